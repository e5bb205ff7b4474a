// The simulator's side of a real-processor case (sim_side.h): the case environment of
// fw/qemu/case_env.h over the current board, and the replay.
#include "tests/qemu/sim_side.h"

#include <algorithm>
#include <stdexcept>

#include "fw/qemu/cases.h"
#include "fw/qemu/record.h"
#include "policy/config_block.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/devices/acpi_pm_timer.h"

namespace qemu_test {
namespace {

// The board the case runs on, and where its trace stood at CaseTraceBegin.
sim::Board *g_board = nullptr;
// Points into the SimReplay that ReplayOnSimulator is filling, and is set and cleared together
// with g_board. CaseWrite uses it without a check, so records may be printed only while a replay
// is running.
std::string *g_output = nullptr;
// An index into the machine's access list. ReplayOnSimulator does not reset it, so a case has to
// call CaseTraceBegin before CaseTraceEnd.
size_t g_trace_mark = 0;

// The callbacks below reach the board through here, so one that runs before ReplayOnSimulator sets
// the pointer, or after its Reset clears it, throws instead of dereferencing null.
sim::Board &Current() {
  if (g_board == nullptr) throw std::logic_error("a case environment call outside ReplayOnSimulator");
  return *g_board;
}

// Keeps the low 32 bits and drops the rest without an error. A missing field or a malformed number
// still throws from Record::Number.
uint32_t Field32(const Record &r, const std::string &key) { return static_cast<uint32_t>(r.Number(key)); }

}  // namespace

// Starts from the default scenario and overwrites what the records give, so whatever the run did
// not record keeps its default. CPUID leaf 1 and exactly one cr record are required. A missing
// field leaves here as std::out_of_range from Record::Get and a malformed number as
// std::invalid_argument from Record::Number.
sim::Scenario ScenarioFromQemuInputs(const Transcript &qemu) {
  sim::Scenario s = sim::DefaultScenario();
  s.name = "qemu-replay";
  sim::CpuConfig &cpu = s.cpu;
  bool leaf1 = false;
  // If a leaf was recorded more than once, the last record wins, because each pass overwrites the
  // same fields.
  for (const Record *r : qemu.Of("input", "cpuid")) {
    const uint32_t leaf = Field32(*r, "leaf");
    if (leaf == 0) cpu.max_basic_leaf = Field32(*r, "eax");
    if (leaf == 1) {
      leaf1 = true;
      cpu.signature = Field32(*r, "eax");
      cpu.leaf1_ebx = Field32(*r, "ebx");
      cpu.leaf1_ecx = Field32(*r, "ecx");
      cpu.leaf1_edx = Field32(*r, "edx");
      // The configuration keeps these two features as flags of their own, so they are derived from
      // the recorded words; the default's flags could otherwise contradict them. An ECX of 0x40
      // sets smx, an EDX of 0x1000 sets mtrr.
      cpu.smx = (cpu.leaf1_ecx & (1u << 6)) != 0;
      cpu.mtrr = (cpu.leaf1_edx & (1u << 12)) != 0;
    }
    if (leaf == 0x80000000) cpu.max_extended_leaf = Field32(*r, "eax");
    if (leaf == 0x80000008) {
      // One register holds both widths and the casts cut off the rest: an EAX of 0x3028 gives 0x28
      // = 40 physical and 0x30 = 48 linear address bits.
      cpu.physical_address_bits = static_cast<uint8_t>(Field32(*r, "eax"));
      cpu.linear_address_bits = static_cast<uint8_t>(Field32(*r, "eax") >> 8);
    }
  }
  if (!leaf1) throw std::runtime_error("the QEMU run recorded no CPUID leaf 1 input");
  // Without the address-size leaf the module takes 36 bits, which is also what QEMU models
  // for a processor without long mode.
  if (cpu.max_extended_leaf < 0x80000008) cpu.physical_address_bits = 36;

  const Record &cr = qemu.One("input", "cr");
  cpu.cr0 = Field32(cr, "cr0");
  cpu.cr3 = Field32(cr, "cr3");
  cpu.cr4 = Field32(cr, "cr4");
  cpu.interrupts_enabled = cr.Number("if") != 0;

  sim::MtrrConfig &mtrr = s.mtrr;
  // The default ranges have to go first: the loop appends to the fixed list and only grows the
  // variable one, so old entries would survive beside the recorded ones.
  mtrr.fixed.clear();
  mtrr.variable.clear();
  for (const Record *r : qemu.Of("input", "msr")) {
    const uint32_t index = Field32(*r, "index");
    const uint64_t value = r->Number("value");
    if (index == 0xFE) {
      // A value of 0x508 gives 8 variable ranges, with fixed ranges (bit 8) and write combining
      // (bit 10) both on.
      mtrr.variable_count = static_cast<uint8_t>(value & 0xFF);
      mtrr.fixed_ranges = (value & (1u << 8)) != 0;
      mtrr.write_combining = (value & (1u << 10)) != 0;
    } else if (index == 0x2FF) {
      mtrr.def_type = value;
    } else if (index >= 0x250 && index <= 0x26F) {
      mtrr.fixed.push_back({index, value});
    } else if (index >= 0x200 && index < 0x250) {
      // A variable range takes two consecutive MSRs, the base at the even index and the mask at
      // the odd one, so 0x202 and 0x203 both give pair 1. The list grows on demand: pairs may come
      // in any order, and one that was skipped stays a default entry.
      const size_t pair = (index - 0x200) / 2;
      if (mtrr.variable.size() <= pair) mtrr.variable.resize(pair + 1);
      ((index & 1) == 0 ? mtrr.variable[pair].base : mtrr.variable[pair].mask) = value;
    }
  }

  for (const Record *r : qemu.Of("input", "pci")) {
    if (r->Number("bus") == 0 && r->Number("device") == 0 && r->Number("function") == 0 && r->Number("register") == 0) {
      // The upper half of register 0 is the device ID: 0x12378086 gives 0x1237.
      s.pch.host_bridge_device_id = static_cast<uint16_t>(r->Number("value") >> 16);
    }
  }
  for (const Record *r : qemu.Of("input", "boot")) s.boot.mode = Field32(*r, "mode");

  // What the harness's PEI core held, where the case recorded it: the SMRAM regions HOB (as
  // the only one) and the pre-memory policy with its misc block alone.
  for (const Record *r : qemu.Of("input", "smram_hob")) {
    // A record with present=0 leaves this list empty, so the board has no SMRAM HOB at all.
    // Without any smram_hob record the default scenario's HOBs stay.
    s.smram_hobs.clear();
    if (r->Number("present") == 0) continue;
    sim::SmramHobScenario hob;
    hob.name = "SmramRegions";
    for (const Record *region : qemu.Of("input", "smram_region")) {
      hob.regions.push_back({region->Number("physical_start"), region->Number("cpu_start"), region->Number("size"),
                             region->Number("state")});
    }
    // The length is 0x20 bytes plus 0x20 for each region, so two regions need 0x60. The scenario
    // built here carries no length of its own, so a mismatch would be lost in the replay.
    if (r->Number("length") != 0x20 + 0x20 * hob.regions.size()) {
      throw std::runtime_error("the QEMU run's SMRAM regions HOB is not as long as its descriptors: " + r->Text());
    }
    const uint64_t count = r->Number("region_count");
    if (count > 0xFFFFFFFF) throw std::runtime_error("the QEMU run's SMRAM region count is out of range: " + r->Text());
    // A HOB may claim another number of regions than it holds, and the replay has to repeat that
    // claim: with two regions and region_count=3 the declared count becomes 3.
    if (count != hob.regions.size()) hob.declared_region_count = static_cast<uint32_t>(count);
    s.smram_hobs.push_back(std::move(hob));
  }
  for (const Record *r : qemu.Of("input", "pre_mem_policy")) {
    sim::PreMemPolicyScenario &policy = s.pre_mem_policy;
    // Drops the default policy and its blocks, so that installed=0 replays as a board without a
    // policy.
    policy = {};
    policy.installed = r->Number("installed") != 0;
    if (!policy.installed) continue;
    const uint64_t misc_size = r->Number("misc_size");
    // A misc_size of 0 stands for no misc block, so the block count has to be 0 then and 1
    // otherwise.
    if (r->Number("blocks") != (misc_size != 0 ? 1u : 0u)) {
      throw std::runtime_error("the QEMU run's pre-memory policy holds blocks other than the misc block: " + r->Text());
    }
    if (misc_size == 0) continue;
    // The upper bound protects the cast to 16 bits below, and the lower one leaves room for the
    // block's header.
    if (misc_size < sizeof(CONFIG_BLOCK_HEADER) || misc_size > 0xFFFF || misc_size % 4 != 0) {
      throw std::runtime_error("the QEMU run's pre-memory misc block has a size the replay cannot rebuild: " + r->Text());
    }
    sim::PolicyBlockScenario misc;
    misc.name = "PreMemMiscConfig";
    misc.guid = gPreMemMiscConfigGuid;
    misc.size = static_cast<uint16_t>(misc_size);
    // A block too short for the field does not hold it.
    if (misc_size >= mPreMemMiscReservedAboveSmramSize + 4) {
      misc.fields = {{mPreMemMiscReservedAboveSmramSize, 4, r->Number("reserved_above_smram")}};
    }
    policy.blocks = {misc};
  }

  // The TSC runs at the frequency the harness measured against the PM timer (the median of
  // its measurements).
  std::vector<uint64_t> frequencies;
  for (const Record *r : qemu.Of("measure", "reference")) {
    const uint64_t pm = r->Number("pm_ticks"), tsc = r->Number("tsc_ticks");
    if (pm == 0) throw std::runtime_error("the QEMU run's reference measurement has no PM timer ticks");
    // Keeps the product below within 64 bits; a wrapped one could pass for a plausible frequency.
    if (tsc > ~0ull / sim::AcpiPmTimer::kFrequencyHz) throw std::runtime_error("the QEMU run's reference is too long");
    // Multiplying before dividing keeps the fraction: 2500 TSC ticks over 1000 PM ticks is 2.5
    // times the PM timer's frequency, where dividing first would give 2.
    frequencies.push_back(tsc * sim::AcpiPmTimer::kFrequencyHz / pm);
  }
  if (!frequencies.empty()) {
    std::sort(frequencies.begin(), frequencies.end());
    // With an even number of measurements this is the upper of the two middle ones, not their
    // average.
    const uint64_t hz = frequencies[frequencies.size() / 2];
    if (hz < 1'000'000 || hz > 18'000'000'000ull) {
      throw std::runtime_error("the QEMU run's reference TSC frequency is out of the simulator's range");
    }
    cpu.tsc_hz = hz;
  }
  return s;
}

// The recorded input and the module's own operation are both compared, so each needs an entry.
// Values are matched as text, so the leaf must be spelled the way the records print it.
const std::vector<KnownDifference> &QemuKnownDifferences() {
  static const std::string vendor =
      "QEMU repeats the vendor string in EBX, ECX and EDX of CPUID leaf 0x80000000, which the processor's manual "
      "leaves reserved (0), as the simulator does";
  static const std::vector<KnownDifference> known = {
      {"input", "cpuid", "leaf", "0x80000000", {"ebx", "ecx", "edx"}, vendor},
      {"op", "cpuid", "leaf", "0x80000000", {"ebx", "ecx", "edx"}, vendor},
  };
  return known;
}

namespace {

// --- The case environment over the simulated machine. The harness's own reads go to the
// devices directly: they cost no virtual time and stay out of the trace.

VOID CaseWrite(const CHAR8 *Text, UINTN Length) { g_output->append(Text, Length); }

VOID CaseTraceBegin() { g_trace_mark = Current().machine().trace().accesses().size(); }

// Prints the accesses since CaseTraceBegin in the order they happened. Each op starts zeroed, so a
// field that its kind does not set stays 0.
VOID CaseTraceEnd() {
  sim::Machine &machine = Current().machine();
  const std::vector<sim::Access> &accesses = machine.trace().accesses();
  for (size_t i = g_trace_mark; i < accesses.size(); ++i) {
    const sim::Access &a = accesses[i];
    CASE_OP op = {};
    switch (a.kind) {
      case sim::AccessKind::kMsr:
        op.Kind = a.write ? CaseOpWrmsr : CaseOpRdmsr;
        op.Index = a.address;
        op.Value = a.value;
        break;
      case sim::AccessKind::kCpuid: {
        op.Kind = CaseOpCpuid;
        op.Index = a.address;
        op.Subleaf = static_cast<UINT32>(a.value);
        // The trace entry holds the leaf and the subleaf but not the result, so the processor
        // model is asked again. It is asked directly because an access recorded here would
        // lengthen the list this loop is walking.
        const sim::CpuidResult r = machine.cpu().Cpuid(a.address, static_cast<uint32_t>(a.value));
        op.Registers[0] = r.eax;
        op.Registers[1] = r.ebx;
        op.Registers[2] = r.ecx;
        op.Registers[3] = r.edx;
        break;
      }
      case sim::AccessKind::kCr:
        // Control register reads are skipped, so only writes become records.
        if (!a.write) continue;
        op.Kind = CaseOpWriteCr;
        op.Index = a.address;
        op.Value = a.value;
        break;
      case sim::AccessKind::kWbinvd: op.Kind = CaseOpWbinvd; break;
      case sim::AccessKind::kCli: op.Kind = CaseOpCli; break;
      case sim::AccessKind::kSti: op.Kind = CaseOpSti; break;
      case sim::AccessKind::kSidt: op.Kind = CaseOpSidt; break;
      case sim::AccessKind::kIo:
        op.Kind = a.write ? CaseOpIoWrite : CaseOpIoRead;
        op.Index = a.address;
        op.Subleaf = a.width;
        // The value of a read is left at 0: two reads of one port that return different data give
        // the same op.
        if (a.write) op.Value = a.value;
        break;
      default:
        continue;  // memory-mapped registers are not the processor's
    }
    PrintOp(&op);
  }
}

// Throws when no device answers or the device refuses, since the case would otherwise go on from a
// state it never set up.
VOID CaseWriteMsr(UINT32 Index, UINT64 Value) {
  sim::MsrDevice *device = Current().machine().map().RouteMsr(Index);
  if (device == nullptr || !device->WriteMsr(Index, Value)) {
    throw std::logic_error("the case's own write of MSR " + std::to_string(Index) + " was refused");
  }
}

// Unlike the write, this does not throw: an MSR that is absent or refuses the read gives 0, which
// a caller cannot tell from a register holding 0.
UINT64 CaseReadMsr(UINT32 Index) {
  sim::MsrDevice *device = Current().machine().map().RouteMsr(Index);
  uint64_t value = 0;
  if (device == nullptr || !device->ReadMsr(Index, &value)) return 0;
  return value;
}

VOID CaseCpuid(UINT32 Leaf, UINT32 Subleaf, UINT32 Registers[4]) {
  const sim::CpuidResult r = Current().machine().cpu().Cpuid(Leaf, Subleaf);
  Registers[0] = r.eax;
  Registers[1] = r.ebx;
  Registers[2] = r.ecx;
  Registers[3] = r.edx;
}

// Time-keeping reads go through the machine: waiting on them must move its clock.
UINT64 CaseReadTsc() { return Current().machine().ReadTsc(); }
UINT32 CaseReadPmTimer() { return Current().machine().IoRead(0x1808, 4); }

UINT32 CasePciRead32(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  sim::RegisterDevice *f = Current().machine().map().PciFunction(
      {static_cast<uint8_t>(Bus), static_cast<uint8_t>(Device), static_cast<uint8_t>(Function)});
  // All ones is what a PCI configuration read of an absent function returns on real hardware.
  return f == nullptr ? 0xFFFFFFFF : static_cast<UINT32>(f->Read(Register, 4));
}

UINT32 CaseReadCr(UINT32 Number) {
  const sim::Cpu &cpu = Current().machine().cpu();
  // Any number other than 0 and 3 selects CR4.
  return Number == 0 ? cpu.cr0() : Number == 3 ? cpu.cr3() : cpu.cr4();
}

BOOLEAN CaseInterruptsEnabled() { return Current().machine().cpu().interrupts_enabled() ? TRUE : FALSE; }
EFI_BOOT_MODE CaseBootMode() { return Current().core().boot_mode(); }
const VOID *CaseHobList() { return Current().core().hob_list(); }

VOID *CaseLocatePpi(const EFI_GUID *Guid) {
  VOID *ppi = nullptr;
  return EFI_ERROR(Current().core().LocatePpi(Guid, 0, nullptr, &ppi)) ? nullptr : ppi;
}

// The initializers are positional, so their order must follow the members of CASE_ENV. CaseWrite
// is not among them; RecordSetWriter installs it.
constexpr CASE_ENV kSimEnv = {
    CaseTraceBegin, CaseTraceEnd,    CaseReadMsr,   CaseWriteMsr, CaseCpuid,
    CaseReadTsc,    CaseReadPmTimer, CasePciRead32, CaseReadCr,   CaseInterruptsEnabled,
    CaseBootMode,   CaseHobList,     CaseLocatePpi,
};

}  // namespace

// The globals hold one board at a time, so calls must not nest or overlap on two threads. The
// faults are copied out before the board is destroyed.
SimReplay ReplayOnSimulator(const sim::Scenario &scenario, const std::string &case_name) {
  SimReplay replay;
  sim::Board board(scenario);
  auto active = board.Activate();
  g_board = &board;
  g_output = &replay.output;
  RecordSetWriter(CaseWrite);
  // Clears the writer and the globals on every way out, an exception from RunCase included. It is
  // declared last and so destroyed first, while the board and the output still exist.
  struct Reset {
    ~Reset() {
      RecordSetWriter(nullptr);
      g_board = nullptr;
      g_output = nullptr;
    }
  } reset;
  RunCase(kSimEnv, case_name.c_str());
  replay.faults = board.machine().faults();
  return replay;
}

}  // namespace qemu_test
