// The fault matrix's own machinery: what it enumerates from a base boot, and how it judges
// a faulty boot against the fault-free one.
#include "tools/peisim/faults/faults.h"
#include "tools/peisim/report/report.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using peisim::BootObservation;
using peisim::FaultCase;

bool Has(const std::vector<FaultCase> &cases, const std::string &name) {
  return std::any_of(cases.begin(), cases.end(), [&](const FaultCase &c) { return c.name == name; });
}

TEST(FaultMatrix, EnumeratesEveryNTheBootReachesAndEveryRegisterItRead) {
  BootObservation observed;
  observed.module_allocations = 3;
  observed.reads = {{sim::AccessKind::kMsr, 0x17, 8}, {sim::AccessKind::kIo, 0x1800, 2}};
  observed.memory_requests = {{"pool", 12, "pool"}, {"pages", 0x1000, "pages"}, {"hob", 26, "hob"}};
  const std::vector<FaultCase> cases = peisim::EnumerateFaults(sim::DefaultScenario(), observed);
  for (const char *name : {"pei.fail_allocation = 1 (pool)", "pei.fail_allocation = 2 (pages)", "pei.fail_allocation = 3",
                           "pei.memory_exhausted_from = 3 (hob, hob)", "inject msr 0x00000017", "inject io 0x1800/16",
                           "tpm.fault = never_ready", "me.functions[0] absent", "pre_mem_policy.blocks[0].size = 0x1C",
                           "pcds[1] (PcdTokenFc) missing", "variables[0] (SinitSvn).size = 1",
                           "board.hob.present = false", "ec.members.read_register = false",
                           "thunderbolt.commands += {code 0x30, never_done}",
                           "i2c.controllers[1].targets[1] (board-device).fault = nack, every transaction",
                           "i2c_masters[1].start_request_status = TIMEOUT", "smram_hobs[0].declared_region_count = 64",
                           "flash.volume.files[0] (SaFirstFirmwareFile).extended_size = true"}) {
    EXPECT_TRUE(Has(cases, name)) << name;
  }
  EXPECT_FALSE(Has(cases, "pei.fail_allocation = 4"));
  EXPECT_FALSE(Has(cases, "pei.memory_exhausted_from = 4"));
  // Each fault alone: applying one changes the base scenario, and only its own case does so.
  for (const FaultCase &c : cases) {
    sim::Scenario s = sim::DefaultScenario();
    c.apply(s);
    EXPECT_NE(sim::ScenarioToJson(s), sim::ScenarioToJson(sim::DefaultScenario())) << c.name;
  }
}

sim::Access Write(sim::AccessKind kind, uint32_t address, uint64_t value) {
  return sim::Access{0, value, address, kind, 16, true, true};
}

struct JudgeCase {
  const char *name;
  void (*change)(BootObservation &observed, FaultCase &fault);
  const char *finding;  // "" for none
};

const JudgeCase kJudgeCases[] = {
    {"Unchanged", [](BootObservation &, FaultCase &) {}, ""},
    {"AWriteOnThePath",
     [](BootObservation &o, FaultCase &f) {
       o.writes.push_back(Write(sim::AccessKind::kIo, 0x1804, 1));
       f.may_change = {{sim::AccessKind::kIo, 0x1800, 0x18FF, "acpi"}};
     },
     ""},
    {"AWriteOffThePath", [](BootObservation &o, FaultCase &) { o.writes.push_back(Write(sim::AccessKind::kIo, 0x40, 1)); },
     "write not on this fault's path: + io 0x00000040/16 = 0x1"},
    {"AMissingWrite", [](BootObservation &o, FaultCase &) { o.writes.clear(); },
     "write not on this fault's path: - mmio 0xF00B0000/16 = 0x5"},
    {"AWriteMadeOnceMore", [](BootObservation &o, FaultCase &) { o.writes.insert(o.writes.begin(), o.writes[0]); },
     "write not on this fault's path: + mmio 0xF00B0000/16 = 0x5"},
    {"AnotherStatus", [](BootObservation &o, FaultCase &) { o.entry_status = EFI_DEVICE_ERROR; },
     "entry point returned EFI_DEVICE_ERROR, expected EFI_SUCCESS"},
    {"AFailingCallback", [](BootObservation &o, FaultCase &) { o.calls.push_back({"EndOfPeiCallback", EFI_TIMEOUT}); },
     "EndOfPeiCallback returned EFI_TIMEOUT"},
    {"OverTheBound", [](BootObservation &o, FaultCase &f) { o.module_time_ns = 1000 + f.budget_ns + 1; },
     "of simulated time; the bound is"},
    {"AMachineFault", [](BootObservation &o, FaultCase &) { o.machine_faults = {"#GP: RDMSR of MSR 0x17"}; },
     "machine fault: #GP"},
    {"TheExpectedMachineFault",
     [](BootObservation &o, FaultCase &f) {
       o.machine_faults = {"#GP: RDMSR of MSR 0x17, which the processor does not implement"};
       f.expected_fault = "MSR 0x17";
     },
     ""},
    {"AMissingExpectedFault", [](BootObservation &, FaultCase &f) { f.expected_fault = "MSR 0x17"; },
     "no machine fault, expected one naming MSR 0x17"},
    {"AnExpectedFaultTheModuleNeverMeets",
     [](BootObservation &, FaultCase &f) {
       f.expected_fault = "PCD token 0x7777";
       f.reached = [](const BootObservation &) { return false; };
     },
     ""},
    {"ABrokenReport", [](BootObservation &o, FaultCase &) { o.report_whole = false; }, "the report could not be built whole"},
    {"ACallbackErrorOnItsPath",
     [](BootObservation &o, FaultCase &f) {
       o.calls.push_back({"EndOfPeiCallback", EFI_NOT_FOUND});
       f.callbacks = {{"EndOfPeiCallback", {EFI_NOT_FOUND}, false}};
     },
     ""},
    {"ACallbackSuccessWhereAnErrorIsDue",
     [](BootObservation &o, FaultCase &f) {
       o.calls.push_back({"EndOfPeiCallback", EFI_SUCCESS});
       f.callbacks = {{"EndOfPeiCallback", {EFI_TIMEOUT}, false}};
     },
     "EndOfPeiCallback returned EFI_SUCCESS, expected EFI_TIMEOUT"},
    {"ACallbackThatDidNotRun", [](BootObservation &o, FaultCase &) { o.calls.pop_back(); }, "EcAccessPpiNotify did not run"},
    {"ACallbackThatMayNotRun",
     [](BootObservation &o, FaultCase &f) {
       o.calls.pop_back();
       f.callbacks = {{"EcAccessPpiNotify", {}, true}};
     },
     ""},
};

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, FindsWhatBreaksAPromiseAndNothingElse) {
  BootObservation base;
  base.calls = {{"PlatformInitEntryPoint", EFI_SUCCESS}, {"EcAccessPpiNotify", EFI_SUCCESS}};
  base.module_time_ns = 1000;
  base.writes = {Write(sim::AccessKind::kMmio, 0xF00B0000, 5)};
  base.report_whole = true;
  BootObservation observed = base;
  FaultCase fault("a fault", "test", "nothing changes", [](sim::Scenario &) {});
  GetParam().change(observed, fault);
  const BootObservation copy = BootObservation::Decode(observed.Encode());  // as it comes from the child
  const peisim::FaultOutcome judged = peisim::Judge(fault, base, &copy, "");
  // As the worker that judged it sends it: all the matrix prints of it, none of the writes.
  const peisim::FaultOutcome outcome = peisim::FaultOutcome::Decode(judged.Encode());
  EXPECT_EQ(outcome.differing_writes, judged.differing_writes);
  EXPECT_EQ(outcome.findings, judged.findings);
  EXPECT_EQ(outcome.reached, judged.reached);
  EXPECT_EQ(outcome.crash, judged.crash);
  EXPECT_EQ(outcome.observed.entry_status, judged.observed.entry_status);
  EXPECT_EQ(outcome.observed.calls.size(), judged.observed.calls.size());
  EXPECT_EQ(outcome.observed.module_time_ns, judged.observed.module_time_ns);
  EXPECT_EQ(outcome.observed.machine_faults, judged.observed.machine_faults);
  EXPECT_EQ(outcome.observed.report_whole, judged.observed.report_whole);
  EXPECT_TRUE(outcome.observed.writes.empty());
  if (std::string(GetParam().finding).empty()) {
    EXPECT_TRUE(outcome.findings.empty()) << outcome.findings[0];
  } else {
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_NE(outcome.findings[0].find(GetParam().finding), std::string::npos) << outcome.findings[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, JudgeTest, ::testing::ValuesIn(kJudgeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The matrix compares writes: a boot whose polls fill the trace with reads still shows every
// write (the old observation lost the End-of-PEI work of a TPM waiting out its 90 s).
TEST(FaultMatrix, ObservesEveryWriteOfABootWhoseReadsOverflowTheTrace) {
  const BootObservation whole = peisim::ObserveBoot(sim::DefaultScenario());
  sim::Scenario s = sim::DefaultScenario();
  s.max_trace_accesses = 100;
  const BootObservation cut = peisim::ObserveBoot(s);
  ASSERT_GT(whole.writes.size(), 100u);
  ASSERT_EQ(cut.writes.size(), whole.writes.size());
  for (size_t i = 0; i < whole.writes.size(); ++i) {
    EXPECT_EQ(cut.writes[i].address, whole.writes[i].address) << i;
    EXPECT_EQ(cut.writes[i].value, whole.writes[i].value) << i;
  }
}

// A PCD the module never reads cannot fail it: taking it away is no finding, and its row
// says the fault was not reached; one the module reads still needs the database's assertion.
TEST(FaultMatrix, APcdTheModuleNeverReadsIsNotReached) {
  sim::Scenario s = sim::DefaultScenario();
  s.pcds.push_back({0x7777, std::nullopt, sim::PcdType::kUint32, 5, {}, "Unread"});
  const BootObservation base = peisim::ObserveBoot(s);
  const std::vector<FaultCase> cases = peisim::EnumerateFaults(s, base);
  const std::string unread = "pcds[" + std::to_string(s.pcds.size() - 1) + "] (Unread) missing";
  for (const std::string &name : {unread, std::string("pcds[1] (PcdTokenFc) missing")}) {
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const FaultCase &f) { return f.name == name; });
    ASSERT_NE(c, cases.end()) << name;
    sim::Scenario faulty = s;
    c->apply(faulty);
    const BootObservation observed = peisim::ObserveBoot(faulty);
    const peisim::FaultOutcome outcome = peisim::Judge(*c, base, &observed, "");
    EXPECT_EQ(outcome.reached, name != unread) << name;
    EXPECT_TRUE(outcome.findings.empty()) << name << ": " << outcome.findings[0];
    peisim::FaultMatrix matrix{base, {*c}, {outcome}};
    EXPECT_EQ(peisim::FaultMatrixJson(matrix)["faults"][0]["reached"], name != unread) << name;
    EXPECT_EQ(peisim::FaultMatrixText(matrix).find("not reached") != std::string::npos, name == unread) << name;
  }
}

// A command fault on a board that already describes the command takes that entry's place:
// appended behind it, it would never be played, and the fault would test nothing.
TEST(FaultMatrix, ACommandFaultReplacesTheBoardsOwnEntryForTheCommand) {
  sim::Scenario s = sim::DefaultScenario();
  s.ec.commands = {{1, 5000, sim::EcFault::kNone, 0, 0}};
  s.thunderbolt.controller.commands = {{0x30, 1000, sim::TbtFault::kNone, 0}};
  const std::vector<FaultCase> cases = peisim::EnumerateFaults(s, BootObservation{});
  for (const char *name : {"ec.commands += {command 1 (access mode on), never_completes}",
                           "thunderbolt.commands += {code 0x30, never_done}"}) {
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const FaultCase &f) { return f.name == name; });
    ASSERT_NE(c, cases.end()) << name;
    sim::Scenario faulty = s;
    c->apply(faulty);
    ASSERT_EQ(faulty.ec.commands.size(), 1u) << name;
    ASSERT_EQ(faulty.thunderbolt.controller.commands.size(), 1u) << name;
    EXPECT_TRUE(faulty.ec.commands[0].fault == sim::EcFault::kNeverCompletes ||
                faulty.thunderbolt.controller.commands[0].fault == sim::TbtFault::kNeverDone)
        << name;
    EXPECT_NO_THROW(sim::LoadScenario(sim::ScenarioToJson(faulty))) << name;
  }
}

// The command prints the matrix by the stream writer; the tree is what the tests and readers
// see: both the same document, a crashed row (null status) and empty lists among them.
TEST(FaultMatrix, ItsPrintedJsonIsItsTreesDump) {
  BootObservation base;
  base.calls = {{"PlatformInitEntryPoint", EFI_SUCCESS}};
  base.writes = {Write(sim::AccessKind::kIo, 0x80, 1)};
  BootObservation changed = base;
  changed.writes = {Write(sim::AccessKind::kIo, 0x80, 2)};
  changed.machine_faults = {"#GP: \"quoted\""};
  FaultCase ok("a = 1", "test", "nothing changes", [](sim::Scenario &) {});
  FaultCase crashed("b = 2", "test", "it crashes", [](sim::Scenario &) {}, {{sim::AccessKind::kIo, 0x80, 0x80, "port 80"}});
  const peisim::FaultMatrix matrix{
      base, {ok, crashed}, {peisim::Judge(ok, base, &changed, ""), peisim::Judge(crashed, base, nullptr, "killed by signal 11")}};
  EXPECT_EQ(peisim::FaultMatrixJsonText(matrix), peisim::FaultMatrixJson(matrix).dump(2) + "\n");
  EXPECT_TRUE(peisim::FaultMatrixJson(matrix)["faults"][1]["entry_status"].is_null());
}

// Every fault's report is rendered as text to check it whole: the summary of its writes per
// target, in the order each was first written to, each unclaimed address a target of its own,
// and a value that is no string refused as the tree's reader refuses it.
TEST(FaultMatrix, TheReportsTextSummarisesWritesPerTargetInFirstWriteOrder) {
  sim::Board board(sim::DefaultScenario());
  const sim::BootResult result = board.Boot();
  sim::Json report = peisim::BuildReport(board, result);
  auto write = [](const char *target, const char *address, const char *value) {
    return sim::Json{{"time_ns", 0}, {"kind", "io"},   {"address", address},
                     {"width", 8},   {"value", value}, {"target", target}};
  };
  // A write laid out unlike the others: its members found by key all the same.
  const sim::Json reordered = {{"target", "b"}, {"value", "0x4"}, {"kind", "io"}, {"address", "0x84"}, {"width", 8}};
  for (const sim::Json &fourth : {write("b", "0x84", "0x4"), reordered}) {
    report["hw_writes"] = sim::Json::array({write("a", "0x80", "0x1"), write("", "0x90", "0x2"), write("a", "0x80", "0x3"),
                                            fourth, write("", "0x90", "0x5"), write("", "0x94", "0x6")});
    const std::string text = peisim::RenderText(report, peisim::TextOptions{});
    EXPECT_NE(text.find("Hardware writes\n  a: 2 write(s), last 0x3\n  io 0x90 (unclaimed): 2 write(s), last 0x5\n"
                        "  b: 1 write(s), last 0x4\n  io 0x94 (unclaimed): 1 write(s), last 0x6\n  accesses:"),
              std::string::npos)
        << text;
  }
  report["hw_writes"][2]["value"] = nullptr;
  EXPECT_THROW(peisim::RenderText(report, peisim::TextOptions{}), sim::Json::type_error);
}

TEST(FaultMatrix, ABootThatDoesNotComeBackIsAFinding) {
  FaultCase fault("a fault", "test", "nothing changes", [](sim::Scenario &) {});
  const peisim::FaultOutcome outcome = peisim::Judge(fault, BootObservation{}, nullptr, "killed by signal 11");
  ASSERT_EQ(outcome.findings.size(), 1u);
  EXPECT_EQ(outcome.findings[0], "the boot did not come back: killed by signal 11");
}

}  // namespace
