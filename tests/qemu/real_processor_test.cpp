// The firmware object on a real processor model: each case runs in the QEMU image (the checked
// platform_init.o under qemu-system-i386, TCG, q35), then the same case runs on the simulator
// built from what QEMU recorded, and the two are compared record by record. Skipped, with the
// reason, where QEMU or the image is not there.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "tests/qemu/qemu_runner.h"
#include "tests/qemu/sim_side.h"
#include "tests/qemu/transcript.h"

namespace qemu_test {
namespace {

constexpr const char *kModel9E = "qemu32,family=6,model=158,stepping=9,+mtrr";  // family 6 model 0x9E

struct BothSides {
  QemuRun run;
  Transcript qemu;
  Transcript sim;
  std::vector<sim::Fault> sim_faults;
  Comparison comparison;
};

std::string Lines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text += "  " + l + "\n";
  return text;
}

// Runs the case on QEMU and, when it ran to its end, on the simulator built from its inputs.
// Fails the test (non-fatally) with QEMU's output for anything but a clean run.
BothSides RunBothSides(const std::string &cpu, const std::string &case_name) {
  BothSides both;
  both.run = RunQemu({TestImagePath(), cpu, case_name});
  both.qemu = ParseTranscript(both.run.serial);
  const std::string context = "QEMU -cpu " + cpu + " case=" + case_name + "\nserial:\n" + both.run.serial +
                              "\nstderr:\n" + both.run.errors;
  EXPECT_FALSE(both.run.timed_out) << context;
  EXPECT_EQ(both.run.exit_code, kExitCaseDone) << context;
  EXPECT_TRUE(both.qemu.errors.empty()) << Lines(both.qemu.errors);
  EXPECT_TRUE(both.qemu.Of("fault").empty()) << context;
  for (const Record *c : both.qemu.Of("count")) EXPECT_EQ(c->Number("ops_lost"), 0u) << c->Text();
  if (both.qemu.Of("end").size() != 1) {
    ADD_FAILURE() << "the case did not reach its end record\n" << context;
    return both;
  }

  const SimReplay replay = ReplayOnSimulator(ScenarioFromQemuInputs(both.qemu), case_name);
  both.sim = ParseTranscript(replay.output);
  both.sim_faults = replay.faults;
  EXPECT_TRUE(both.sim.errors.empty()) << Lines(both.sim.errors);
  for (const sim::Fault &f : replay.faults) ADD_FAILURE() << "simulator fault: " << f.what;
  both.comparison = CompareTranscripts(both.qemu, both.sim, QemuKnownDifferences());

  uint64_t instructions = 0;
  for (const Record *t : both.qemu.Of("total")) instructions = t->Number("module_instructions");
  std::printf("[ qemu ] %s on -cpu %s: %llu module instructions stepped, QEMU wall %.2f s, %zu ops, %s\n",
              case_name.c_str(), cpu.c_str(), static_cast<unsigned long long>(instructions), both.run.wall_seconds,
              both.qemu.Of("op").size(), both.comparison.Agree() ? "simulator agrees" : "simulator DISAGREES");
  for (const std::string &reason : both.comparison.applied) std::printf("[ qemu ]   known difference: %s\n", reason.c_str());
  return both;
}

std::vector<std::string> ResultTexts(const Transcript &t) {
  std::vector<std::string> texts;
  for (const Record *r : t.Of("result")) texts.push_back(r->Text());
  return texts;
}

class RealProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = QemuUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

// --- Identification, against the values of QEMU's model definitions (the family, model and
// stepping properties its query-cpu-model-expansion reports for each model).

struct IdentifyCase {
  const char *name;
  const char *cpu;
  uint32_t signature;
  uint32_t family_model;
  uint32_t stepping;
};

const IdentifyCase kIdentifyCases[] = {
    // name                cpu       signature  family/model  stepping
    {"Common32BitModel", "qemu32", 0x00000663, 0x00000660, 3},  // family 6, model 6, stepping 3
    {"Kvm32BitModel", "kvm32", 0x00000F61, 0x00000F60, 1},      // family 15, model 6, stepping 1
    {"Family6Model9E", kModel9E, 0x000906E9, 0x000906E0, 9},    // the module's own processor
};

class RealProcessorIdentify : public RealProcessor, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(RealProcessorIdentify, ModuleReportsQemusModelAndTheSimulatorAgrees) {
  const IdentifyCase &c = GetParam();
  const BothSides both = RunBothSides(c.cpu, "identify");
  ASSERT_FALSE(HasFailure());
  const Record &id = both.qemu.One("result", "identity");
  EXPECT_EQ(id.Number("signature"), c.signature);
  EXPECT_EQ(id.Number("family_model"), c.family_model);
  EXPECT_EQ(id.Number("stepping"), c.stepping);
  // q35's host bridge is in no row of the class table.
  EXPECT_EQ(id.Number("host_bridge"), 0x29C0u);
  EXPECT_EQ(id.Number("sku"), 4u) << "CpuSkuUnknown";
  // QEMU models no SMX: no GETSEC, and CR4 untouched.
  const Record &smx = both.qemu.One("result", "smx");
  EXPECT_EQ(smx.Number("supported"), 0u);
  EXPECT_EQ(smx.Number("capabilities"), 0u);
  EXPECT_EQ(smx.Number("cr4_after"), both.qemu.One("input", "cr").Number("cr4"));
  EXPECT_TRUE(both.comparison.Agree()) << Lines(both.comparison.differences);
}

INSTANTIATE_TEST_SUITE_P(Qemu, RealProcessorIdentify, ::testing::ValuesIn(kIdentifyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- MTRRs: detection, the image, the write sequence and the registers read back.

struct MtrrCase {
  const char *name;
  const char *cpu;
  bool supported;
};

const MtrrCase kMtrrCases[] = {
    {"Kvm32BitModel", "kvm32", true},
    {"Family6Model9E", kModel9E, true},
    // QEMU's common 32-bit model has no MTRRs: the fault case.
    {"WithoutMtrrs", "qemu32", false},
};

// Every MTRR a processor with these capabilities has; an access to any other MSR would raise
// #GP on a real processor (QEMU ignores it silently, so the trace is the only witness).
std::set<uint64_t> MtrrRegisters(uint64_t cap) {
  std::set<uint64_t> msrs = {0xFE, 0x2FF};
  if ((cap & (1u << 8)) != 0) msrs.insert({0x250, 0x258, 0x259, 0x268, 0x269, 0x26A, 0x26B, 0x26C, 0x26D, 0x26E, 0x26F});
  for (uint64_t n = 0; n < (cap & 0xFF); ++n) msrs.insert({0x200 + 2 * n, 0x201 + 2 * n});
  return msrs;
}

// The write sequence of one layout, from its CLI to its STI: caches off and flushed before
// the first MTRR write, DefType (with E) last, then flushed and caches on again.
void ExpectWriteSequence(const std::vector<const Record *> &ops, size_t cli) {
  ASSERT_LT(cli + 3, ops.size());
  EXPECT_EQ(ops[cli + 1]->What(), "wrcr");
  EXPECT_EQ(ops[cli + 1]->Number("cr"), 0u);
  EXPECT_NE(ops[cli + 1]->Number("value") & (1u << 30), 0u) << "CR0.CD set first";
  EXPECT_EQ(ops[cli + 2]->What(), "wbinvd");
  size_t last_mtrr = 0, first_mtrr = 0;
  for (size_t i = cli; i < ops.size() && ops[i]->What() != "sti"; ++i) {
    if (ops[i]->What() == "wrmsr") {
      if (first_mtrr == 0) first_mtrr = i;
      last_mtrr = i;
    }
  }
  ASSERT_GT(first_mtrr, cli + 2);
  EXPECT_EQ(ops[last_mtrr]->Number("index"), 0x2FFu);
  EXPECT_NE(ops[last_mtrr]->Number("value") & 0x800, 0u) << "DefType written last, with E";
  ASSERT_LT(last_mtrr + 5, ops.size());
  EXPECT_EQ(ops[last_mtrr + 1]->What(), "wrcr");
  EXPECT_EQ(ops[last_mtrr + 1]->Number("cr"), 3u) << "TLB flushed";
  EXPECT_EQ(ops[last_mtrr + 2]->What(), "wbinvd");
  EXPECT_EQ(ops[last_mtrr + 3]->What(), "wrcr");
  EXPECT_EQ(ops[last_mtrr + 3]->Number("cr"), 0u);
  EXPECT_EQ(ops[last_mtrr + 3]->Number("value") & (3u << 29), 0u) << "CR0.CD and NW clear at the end";
  EXPECT_EQ(ops[last_mtrr + 4]->What(), "wrcr");
  EXPECT_EQ(ops[last_mtrr + 4]->Number("cr"), 4u) << "CR4 restored";
  EXPECT_EQ(ops[last_mtrr + 5]->What(), "sti") << "interrupts were on before";
}

class RealProcessorMtrr : public RealProcessor, public ::testing::WithParamInterface<MtrrCase> {};

TEST_P(RealProcessorMtrr, RegistersReadBackAsTheImageAndTheSimulatorWritesTheSame) {
  const MtrrCase &c = GetParam();
  const BothSides both = RunBothSides(c.cpu, "mtrr");
  ASSERT_FALSE(HasFailure());
  const Record &support = both.qemu.One("result", "support");
  EXPECT_EQ(support.Number("supported"), c.supported ? 1u : 0u);
  const std::vector<const Record *> ops = both.qemu.Of("op");

  if (!c.supported) {
    // Nothing read or written that would fault, and every request refused.
    for (const Record *op : ops) EXPECT_TRUE(op->What() != "rdmsr" && op->What() != "wrmsr") << op->Text();
    for (const Record *r : both.qemu.Of("result", "request")) EXPECT_EQ(r->Number("status"), 0x80000003u) << r->Text();
    EXPECT_TRUE(both.qemu.Of("readback").empty());
  } else {
    uint64_t cap = 0;
    for (const Record *r : both.qemu.Of("input", "msr")) {
      if (r->Number("index") == 0xFE) cap = r->Number("value");
    }
    const std::set<uint64_t> existing = MtrrRegisters(cap);
    for (const Record *op : ops) {
      if (op->What() == "rdmsr" || op->What() == "wrmsr") {
        EXPECT_TRUE(existing.count(op->Number("index"))) << op->Text();
      }
    }
    for (const char *layout : {"wb", "uc"}) {
      std::vector<std::string> image, readback;
      for (const Record *r : both.qemu.Of("image")) {
        if (r->Get("layout") == layout) image.push_back(r->Get("msr") + "=" + r->Get("value"));
      }
      for (const Record *r : both.qemu.Of("readback")) {
        if (r->Get("layout") == layout) readback.push_back(r->Get("msr") + "=" + r->Get("value"));
      }
      EXPECT_FALSE(image.empty());
      EXPECT_EQ(readback, image) << "layout " << layout;
    }
    // Each layout is written from a CLI of its own.
    std::vector<size_t> clis;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i]->What() == "cli") clis.push_back(i);
    }
    ASSERT_EQ(clis.size(), 2u);
    for (size_t cli : clis) ExpectWriteSequence(ops, cli);
    for (const Record *after : both.qemu.Of("result", "after_write")) {
      const Record &before = both.qemu.One("input", "cr");
      EXPECT_EQ(after->Get("cr0"), before.Get("cr0"));
      EXPECT_EQ(after->Get("cr4"), before.Get("cr4"));
      EXPECT_EQ(after->Get("if"), before.Get("if"));
    }
  }
  EXPECT_TRUE(both.comparison.Agree()) << Lines(both.comparison.differences);
}

INSTANTIATE_TEST_SUITE_P(Qemu, RealProcessorMtrr, ::testing::ValuesIn(kMtrrCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The End-of-PEI cache layout from the SMRAM regions HOB and the pre-memory policy that
// the harness's PEI core holds, over what an earlier phase left in the MTRRs.

using MsrValues = std::vector<std::pair<uint64_t, uint64_t>>;  // (MSR, value) in order

struct EndOfPeiCase {
  const char *name;
  const char *cpu;
  const char *case_name;
  uint64_t status;
  bool written;
  MsrValues uncached;  // the pairs (PhysBase, PhysMask) from pair 0; the rest are written 0
};

// The pieces of 4 GiB - 0x90000000, largest first, with a 36-bit address width.
const MsrValues kThreePieces = {{0xC0000000, 0xFC0000800}, {0xA0000000, 0xFE0000800}, {0x90000000, 0xFF0000800}};

const EndOfPeiCase kEndOfPeiCases[] = {
    {"Kvm32BitModel", "kvm32", "eop_cache", 0, true, kThreePieces},
    {"Family6Model9E", kModel9E, "eop_cache", 0, true, kThreePieces},
    // Without the policy the reserved size is 0: 4 GiB - 0x7A5A5000 in ten pieces, of which the
    // six firmware pairs take the six largest; the last piece's request finds no pair.
    {"WithoutPolicyPairsRunOut", "kvm32", "eop_cache_no_policy", 0x80000009, true,
     {{0x80000000, 0xF80000800},
      {0x7C000000, 0xFFC000800},
      {0x7B000000, 0xFFF000800},
      {0x7A800000, 0xFFF800800},
      {0x7A600000, 0xFFFE00800},
      {0x7A5C0000, 0xFFFFC0800}}},
    {"S3Resume", "kvm32", "eop_cache_s3", 0, false, {}},
    // QEMU's common 32-bit model has no MTRRs: every request UNSUPPORTED, nothing written.
    {"WithoutMtrrs", "qemu32", "eop_cache", 0x80000003, false, {}},
};

// The final layout: write-back default with fixed and variable ranges on, the legacy areas in
// the fixed-range registers, the uncached pieces in the pairs from 0, every other pair clear.
MsrValues FinalLayout(const MsrValues &uncached, uint64_t pairs) {
  MsrValues layout = {{0x250, 0x0606060606060606}, {0x258, 0x0606060606060606}, {0x259, 0}};
  for (uint64_t msr : {0x268, 0x269, 0x26A, 0x26B, 0x26C, 0x26D, 0x26E, 0x26F}) layout.push_back({msr, 0x0505050505050505});
  for (uint64_t n = 0; n < pairs; ++n) {
    const std::pair<uint64_t, uint64_t> pair = n < uncached.size() ? uncached[n] : std::pair<uint64_t, uint64_t>{0, 0};
    layout.push_back({0x200 + 2 * n, pair.first});
    layout.push_back({0x201 + 2 * n, pair.second});
  }
  layout.push_back({0x2FF, 0xC06});
  return layout;
}

MsrValues MsrRecords(const std::vector<const Record *> &records, const char *index_key) {
  MsrValues values;
  for (const Record *r : records) values.push_back({r->Number(index_key), r->Number("value")});
  return values;
}

class RealProcessorEndOfPei : public RealProcessor, public ::testing::WithParamInterface<EndOfPeiCase> {};

TEST_P(RealProcessorEndOfPei, WritesTheDocumentedLayoutThatReadsBackAndTheSimulatorWritesTheSame) {
  const EndOfPeiCase &c = GetParam();
  const BothSides both = RunBothSides(c.cpu, c.case_name);
  ASSERT_FALSE(HasFailure());
  const Record &result = both.qemu.One("result", "end_of_pei_cache");
  EXPECT_EQ(result.Number("status"), c.status);
  const Record &before = both.qemu.One("input", "cr");
  EXPECT_EQ(result.Get("cr0"), before.Get("cr0"));
  EXPECT_EQ(result.Get("cr4"), before.Get("cr4"));
  EXPECT_EQ(result.Get("if"), before.Get("if"));
  const std::vector<const Record *> ops = both.qemu.Of("op");
  const MsrValues inputs = MsrRecords(both.qemu.Of("input", "msr"), "index");
  const MsrValues readback = MsrRecords(both.qemu.Of("readback"), "msr");

  if (!c.written) {
    EXPECT_TRUE(both.qemu.Of("op", "wrmsr").empty());
    if (std::string(c.cpu) == "qemu32") {
      EXPECT_TRUE(both.qemu.Of("op", "rdmsr").empty()) << "no MTRR read on a processor without them";
      EXPECT_TRUE(readback.empty());
    } else {
      // S3 resume: the boot mode read, nothing else.
      ASSERT_EQ(ops.size(), 1u);
      EXPECT_EQ(ops[0]->What(), "sidt");
      std::map<uint64_t, uint64_t> left(inputs.begin(), inputs.end());
      left.erase(0xFE);
      const std::map<uint64_t, uint64_t> read(readback.begin(), readback.end());
      EXPECT_EQ(read, left)
          << "every MTRR as the earlier phase left it";
    }
  } else {
    uint64_t cap = 0, def_type = 0;
    for (const auto &[msr, value] : inputs) {
      if (msr == 0xFE) cap = value;
      if (msr == 0x2FF) def_type = value;
    }
    EXPECT_EQ(def_type, 0x800u) << "the earlier phase's layout was in place";
    const std::set<uint64_t> existing = MtrrRegisters(cap);
    for (const Record *op : ops) {
      if (op->What() == "rdmsr" || op->What() == "wrmsr") {
        EXPECT_TRUE(existing.count(op->Number("index"))) << op->Text();
      }
    }
    std::vector<size_t> clis;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i]->What() == "cli") clis.push_back(i);
    }
    ASSERT_EQ(clis.size(), 1u) << "one write of the whole image";
    ExpectWriteSequence(ops, clis[0]);

    // The MSR writes: MTRRs off (DefType without E and FE), then the image the library
    // computed, written whole: the fixed ranges, every pair up to VCNT, DefType.
    const MsrValues final_layout = FinalLayout(c.uncached, cap & 0xFF);
    MsrValues expected_writes = {{0x2FF, def_type & ~0xC00ull}};
    expected_writes.insert(expected_writes.end(), final_layout.begin(), final_layout.end());
    EXPECT_EQ(MsrRecords(both.qemu.Of("op", "wrmsr"), "index"), expected_writes);
    EXPECT_EQ(readback, final_layout) << "every MTRR read back with RDMSR";
  }
  EXPECT_TRUE(both.comparison.Agree()) << Lines(both.comparison.differences);
}

INSTANTIATE_TEST_SUITE_P(Qemu, RealProcessorEndOfPei, ::testing::ValuesIn(kEndOfPeiCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The TSC against q35's PM timer, placed where the module reads it.

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The frequency and stall checks that hold on both sides. Medians, since a host that
// deschedules the emulated processor between a timer read and the TSC read beside it spoils
// a single measurement (the published one, taken once, is therefore only reported).
void ExpectTimingHolds(const Transcript &t, const char *side) {
  SCOPED_TRACE(side);
  std::vector<double> references, module;
  for (const Record *r : t.Of("measure", "reference")) {
    references.push_back(static_cast<double>(r->Number("tsc_ticks")) * 3579545.0 /
                         static_cast<double>(r->Number("pm_ticks")));
  }
  for (const Record *m : t.Of("measure", "module_frequency")) module.push_back(static_cast<double>(m->Number("hz")));
  ASSERT_EQ(references.size(), 3u);
  ASSERT_EQ(module.size(), 5u);
  const double hz = Median(references);
  // A 1 ms window against the harness's 20 ms ones; a wrong window or scale is far off.
  EXPECT_NEAR(Median(module) / hz, 1.0, 0.03) << "median of the module's measurements against " << hz << " Hz";

  // The stall waited the TSC ticks that the published frequency gives.
  const double published = static_cast<double>(t.One("measure", "hob_frequency").Number("hz"));
  EXPECT_GT(published, 0);
  const Record &stall = t.One("measure", "stall");
  EXPECT_EQ(stall.Number("microseconds"), 10000u);
  EXPECT_GE(static_cast<double>(stall.Number("tsc_ticks")), 10000 * published / 1e6);
}

TEST_F(RealProcessor, TscStallMeasuresAgainstThePmTimerOnceAndTheSimulatorAgrees) {
  const BothSides both = RunBothSides("kvm32", "tsc");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(both.qemu.One("input", "pm_timer").Number("counting"), 1u);
  EXPECT_EQ(ResultTexts(both.qemu),
            (std::vector<std::string>{
                "result what=stall returned=1000 second_returned=1000 hob_found=1 hob_length=0x20 hob_reused=1 "
                "second_hob=0",
                "result what=time ns_of_one_second=1000000000 ns_of_zero=0 zero_stall_returned=0"}));
  // The traced stall found the HOB: the services table, and no port.
  for (const Record *op : both.qemu.Of("op")) EXPECT_EQ(op->What(), "sidt") << op->Text();
  ExpectTimingHolds(both.qemu, "qemu");
  ExpectTimingHolds(both.sim, "simulator");
  EXPECT_TRUE(both.comparison.Agree()) << Lines(both.comparison.differences);
}

// --- The module's PEI services layer over the image's own PEI core, found through SIDT.

TEST_F(RealProcessor, PeiServicesThroughTheIdtBehaveAsTheSimulatorsCore) {
  const BothSides both = RunBothSides("kvm32", "services");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(ResultTexts(both.qemu),
            (std::vector<std::string>{
                "result what=table signature_ok=1 boot_status=0x0 boot_mode=0x0",
                "result what=ppi install=0x0 install_not_a_ppi=0x80000002 locate=0x0 located_first=1 "
                "locate_instance_1_before=0x8000000E install_two=0x0 locate_instance_1_after=0x0 located_second=1",
                "result what=notify status=0x0 at_once=1 at_once_with_first=1 after_second_install=2 last_with_second=1",
                "result what=hob created=1 length=0x20 found_is_created=1",
                "result what=memory pool=1 pool_aligned_8=1 pages=1 pages_aligned_4k=1"}));
  // One SIDT per service call: the table is found again every time.
  EXPECT_EQ(both.qemu.Of("op", "sidt").size(), both.qemu.Of("op").size());
  EXPECT_TRUE(both.comparison.Agree()) << Lines(both.comparison.differences);
}

// --- The launcher: bounded, and nothing left behind.

TEST_F(RealProcessor, ImageThatNeverEndsIsKilledAtTheTimeoutAndReaped) {
  const QemuRun run = RunQemu({TestImagePath(), "kvm32", "hang", std::chrono::milliseconds(1500)});
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_LT(run.wall_seconds, 1.5 + 10) << "bounded by the timeout";
  ASSERT_GT(run.pid, 0);
  errno = 0;
  EXPECT_EQ(::kill(run.pid, 0), -1);  // reaped: not even a zombie
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(RealProcessor, UnknownCaseEndsWithTheBadCaseStatus) {
  const QemuRun run = RunQemu({TestImagePath(), "kvm32", "nosuch"});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, kExitBadCase);
  const Transcript t = ParseTranscript(run.serial);
  EXPECT_EQ(t.One("error").Text(), "error what=unknown_case case=nosuch");
  EXPECT_TRUE(t.Of("begin").empty());
}

}  // namespace
}  // namespace qemu_test
