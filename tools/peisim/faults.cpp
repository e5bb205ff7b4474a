// The fault matrix: its faults, the promises each makes, the runs and the tables.
#include "tools/peisim/faults.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/platform_init.h"
#include "policy/silicon_pre_mem_policy.h"
#include "silicon/tsc_timer.h"
#include "sim/board/board.h"
#include "tools/peisim/names.h"
#include "tools/peisim/parallel.h"
#include "tools/peisim/report.h"

namespace peisim {
namespace {

using sim::AccessKind;

// Takes one base scenario, derives many variants with a single fault each, boots them and checks
// how far each boot strays from the fault-free one. RunFaultMatrix boots the base first, because
// EnumerateFaults needs both the scenario and what that boot did (registers read, allocations
// made, pool used). Each case then edits its own copy of the scenario inside a job, and
// ObserveBoot's result travels back as JSON text. Judge compares it with the base observation and
// collects findings. Cases and outcomes are parallel vectors joined by index, which both the JSON
// and the text table rely on.
constexpr uint64_t kMs = 1'000'000;
// Budgets and device delays are nanoseconds of simulated time. They need 64 bits: 100 * kSecond is
// 100'000'000'000, far past a 32-bit value.
constexpr uint64_t kSecond = 1'000'000'000;

// Configuration-space address of a PCI function: 1 MiB per bus, 32 KiB per device, 4 KiB per
// function. For 0:31.6 that is 0xF0000000 + 0xF8000 + 0x6000 = 0xF00FE000. Arguments are not
// masked, so a function above 7 would run into the device bits.
uint32_t Ecam(uint32_t bus, uint32_t device, uint32_t function) {
  return 0xF0000000u + (bus << 20) + (device << 15) + (function << 12);
}

// Covers the function's whole 4 KiB configuration page. Both ends of a region are inclusive, hence
// + 0xFFF: 0:31.6 gives 0xF00FE000 to 0xF00FEFFF.
WriteRegion PciRegion(uint32_t bus, uint32_t device, uint32_t function, const std::string &name) {
  const uint32_t base = Ecam(bus, device, function);
  return {AccessKind::kMmio, base, base + 0xFFF, name};
}

// The writes of the power-management status clearing: what depends on the PCH's identity,
// its PMC and its status registers.
std::vector<WriteRegion> StatusClearing(const sim::Scenario &s) {
  // The masks drop the low bits of the base registers and align to the block's size. An abase of
  // 0x1801 gives ports 0x1800 to 0x18FF, and a tco_base of 0x0401 gives 0x0400 to 0x041F. The
  // values come from the base scenario, so the regions match the writes of the fault-free boot.
  const uint32_t acpi = s.pch.pmc.abase & 0xFF00u, tco = s.pch.tco_base & 0xFFE0u;
  return {{AccessKind::kIo, acpi, acpi + 0xFF, "acpi"},
          {AccessKind::kIo, tco, tco + 0x1F, "tco"},
          {AccessKind::kMmio, 0xFDAC0000, 0xFDAFFFFF, "gpio communities"},
          PciRegion(0, 31, 6, "lan"),
          PciRegion(0, 31, 2, "pmc")};
}

// Five 4 KiB pages, one for each TPM locality 0 to 4; the last address is inclusive.
const WriteRegion kTpmWindow = {AccessKind::kMmio, 0xFED40000, 0xFED44FFF, "tpm"};
constexpr uint64_t kTpmBudgetNs = 100 * kSecond;  // every budget of the NV reads' exchanges

// Device faults: each device absent, stuck, slow or answering all ones.
void AddDeviceFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  // The lambda runs long after this loop has ended, so the index is captured by value. It stays
  // valid because each case is applied to a fresh copy of the base scenario, never to one another
  // case has already shortened.
  for (size_t i = 0; i < s.me.functions.size(); ++i) {
    const unsigned f = s.me.functions[i].function;
    cases.push_back({"me.functions[" + std::to_string(i) + "] absent", "device",
                     "the function is skipped: no subsystem identifier written to it",
                     [i](sim::Scenario &x) { x.me.functions.erase(x.me.functions.begin() + static_cast<long>(i)); },
                     {PciRegion(0, 22, f, "me-" + std::to_string(f))}});
  }
  if (!s.me.functions.empty()) {
    // With the whole list gone, writes to any of the eight functions of device 22 may vanish.
    // Their pages are adjacent, so one region from 0xF00B0000 to 0xF00B7FFF covers them.
    cases.push_back({"me.functions = []", "device", "no ME function present: no identifier written",
                     [](sim::Scenario &x) { x.me.functions.clear(); },
                     {{AccessKind::kMmio, Ecam(0, 22, 0), Ecam(0, 22, 7) + 0xFFF, "me"}}});
  }
  // Offered only when the base has the device: removing what is already absent would repeat the
  // fault-free boot.
  if (s.pch.lan.present) {
    cases.push_back({"pch.lan.present = false", "device", "no LAN wake status to clear",
                     [](sim::Scenario &x) { x.pch.lan.present = false; }, {PciRegion(0, 31, 6, "lan")}});
  }
  if (!s.pch.pmc.hidden) {
    // The regions are built from the unmodified scenario, since the differences to allow are the
    // base boot's writes that go missing.
    cases.push_back({"pch.pmc.hidden = true", "device",
                     "PMC configuration reads all ones: the status clearing is skipped",
                     [](sim::Scenario &x) { x.pch.pmc.hidden = true; }, StatusClearing(s)});
  }
  for (size_t i = 0; i < s.pci_functions.size(); ++i) {
    const auto &l = s.pci_functions[i].location;
    cases.push_back({"pci_functions[" + std::to_string(i) + "] absent", "device", "the function's writes go",
                     [i](sim::Scenario &x) { x.pci_functions.erase(x.pci_functions.begin() + static_cast<long>(i)); },
                     {PciRegion(l.bus, l.device, l.function, s.pci_functions[i].name)}});
  }
  if (s.ec.present) {
    // An empty region list is the strictest setting: Judge reports any write that appears or
    // disappears.
    cases.push_back({"ec.present = false", "ec", "no EC access PPI: the EC notification never runs",
                     [](sim::Scenario &x) { x.ec.present = false; }, {}});
    // The budget is twice the injected delay, so a boot that sits out the full busy second still
    // stays within its bound, while a wait that repeats several times does not.
    cases.push_back({"ec.command_busy_ns = 1 s", "ec", "the EC command waits out its budget or completes; SUCCESS",
                     [](sim::Scenario &x) { x.ec.command_busy_ns = kSecond; }, {}, {EFI_SUCCESS}, 2 * kSecond});
  }
}

// TPM faults: absent (every register reads 0xFF), each fault setting, and answers beyond
// the module's budgets.
void AddTpmFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.tpm.present) return;
  // Gives the TPM cases their common terms: writes may differ only in the TPM window, the entry
  // point must still succeed, and the time allowance is the long TPM budget.
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply) {
    cases.push_back({std::move(name), "tpm", std::move(expected), std::move(apply), {kTpmWindow}, {EFI_SUCCESS},
                     kTpmBudgetNs});
  };
  add("tpm.present = false", "reads of the TPM find no device (NOT_FOUND); its fallbacks apply",
      [](sim::Scenario &x) { x.tpm.present = false; });
  const bool fifo = s.tpm.interface != sim::TpmInterface::kCrb;
  for (const sim::TpmFault f : {sim::TpmFault::kNeverReady, sim::TpmFault::kBurstCountZero,
                                sim::TpmFault::kExpectStuck, sim::TpmFault::kNoResponse}) {
    // Burst count and Expect are fields of the FIFO status register, which the CRB interface
    // lacks. A CRB TPM therefore gets two of these four faults, a FIFO one all four.
    if (!fifo && (f == sim::TpmFault::kBurstCountZero || f == sim::TpmFault::kExpectStuck)) continue;
    add(std::string("tpm.fault = ") + sim::TpmFaultName(f), "the exchange ends with DEVICE_ERROR within its budget",
        [f](sim::Scenario &x) { x.tpm.fault = f; });
  }
  // The answer comes 10 s after the 90 s budget ends, so the exchange has to be given up. The
  // case's own allowance of 100 s leaves room for that wait.
  add("tpm.response_ns = 100 s", "an answer past the 90 s budget: DEVICE_ERROR at the budget",
      [](sim::Scenario &x) { x.tpm.response_ns = 100 * kSecond; });
  // The delay must stay above the 2 s ready timeout named here; a shorter one would only slow the
  // TPM down and test a successful exchange.
  add("tpm.ready_ns = 3 s", "never ready within 2 s: DEVICE_ERROR, the device left alone",
      [](sim::Scenario &x) { x.tpm.ready_ns = 3 * kSecond; });
}

// PPIs, HOBs and PEI core resources of other modules: missing, short, oversized, exhausted.
void AddPeiFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases) {
  cases.push_back({"pre_mem_policy.installed = false", "pei", "no pre-memory policy: no SPD table written",
                   [](sim::Scenario &x) { x.pre_mem_policy.installed = false; }, {}});
  const auto &blocks = s.pre_mem_policy.blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string key = "pre_mem_policy.blocks[" + std::to_string(i) + "]";
    // Selects the wording of the expectation only. Judge never reads the expected text, so both
    // kinds of block are held to the same checks.
    const bool misc = sim::GuidEquals(blocks[i].guid, gPreMemMiscConfigGuid);
    cases.push_back({key + " missing", "pei", misc ? "no misc block: no SPD table written" : "nothing changes",
                     [i](sim::Scenario &x) {
                       auto &b = x.pre_mem_policy.blocks;
                       b.erase(b.begin() + static_cast<long>(i));
                     },
                     {}});
    cases.push_back({key + ".size = 0x1C", "pei", "a block of its header alone: left alone",
                     [i](sim::Scenario &x) {
                       // Data and fields are emptied along with the size, so that the block has no
                       // contents left behind its header.
                       x.pre_mem_policy.blocks[i].size = 0x1C;
                       x.pre_mem_policy.blocks[i].data.clear();
                       x.pre_mem_policy.blocks[i].fields.clear();
                     },
                     {}});
    cases.push_back({key + ".size = 0x8000", "pei", "an oversized block: its known fields are used as they are",
                     [i](sim::Scenario &x) { x.pre_mem_policy.blocks[i].size = 0x8000; }, {}});
  }
  cases.push_back({"pre_mem_policy.free_bytes = 0x8000", "pei", "a container with free room: nothing changes",
                   [](sim::Scenario &x) { x.pre_mem_policy.free_bytes = 0x8000; }, {}});

  // OUT_OF_RESOURCES is the only status accepted here and in the next case, so an entry point that
  // returned success would be a finding.
  cases.push_back({"pei.max_notifications = 0", "pei",
                   "no notification can be registered: the entry point returns OUT_OF_RESOURCES, no callback runs",
                   [](sim::Scenario &x) { x.pei.max_notifications = 0; }, {}, {EFI_OUT_OF_RESOURCES}});
  cases.push_back({"pei.max_notifications = 1", "pei",
                   "the EC notification takes the only entry: the End-of-PEI registration fails (OUT_OF_RESOURCES)",
                   [](sim::Scenario &x) { x.pei.max_notifications = 1; }, {}, {EFI_OUT_OF_RESOURCES}});
  // Measured by ObserveBoot before the module runs. Used as the limit, it leaves exactly nothing:
  // with 0x1200 bytes in use at dispatch, the limit becomes 0x1200.
  const uint32_t pool = observed.pool_at_dispatch;
  cases.push_back({"pei.pool_limit_bytes = " + HexValue(pool) + " (none left for the module)", "pei",
                   "every pool allocation of the module fails: each step's fallback applies",
                   [pool](sim::Scenario &x) { x.pei.pool_limit_bytes = pool; }, {}});
  // Allocations are numbered from 1, in the order the fault-free boot made them. Three allocations
  // give the cases 1, 2 and 3, each failing just that one; a boot without allocations gives none.
  for (uint32_t n = 1; n <= observed.module_allocations; ++n) {
    cases.push_back({"pei.fail_allocation = " + std::to_string(n), "pei",
                     "the allocation's step takes its fallback; nothing else changes",
                     [n](sim::Scenario &x) { x.pei.fail_allocation = n; }, {}});
  }

  // The board firmware of earlier modules: its HOB, its routines behind PCDs, its PPI.
  if (s.board.hob.present) {
    cases.push_back({"board.hob.present = false", "hob", "no board HOB: the board tasks it enables do not run",
                     [](sim::Scenario &x) { x.board.hob.present = false; }, {}});
    cases.push_back({"board.hob.data = \"\"", "hob", "a board HOB without data: handed over as it is",
                     [](sim::Scenario &x) { x.board.hob.data.clear(); }, {}});
    // resize keeps the bytes already there and appends 0xA5, so fields at the front of the data
    // keep their values.
    cases.push_back({"board.hob.data of 0xFF00 bytes", "hob", "an oversized board HOB: handed over as it is",
                     [](sim::Scenario &x) { x.board.hob.data.resize(0xFF00, 0xA5); }, {}});
  }
  if (s.board.info_routine.present) {
    cases.push_back({"board.info_routine.present = false", "pei", "no board routine behind PCD 0x0B: not called",
                     [](sim::Scenario &x) { x.board.info_routine.present = false; }, {}});
  }
  if (s.board.gpio_routine.present) {
    cases.push_back({"board.gpio_routine.present = false", "pei", "no board routine behind PCD 0xED: not called",
                     [](sim::Scenario &x) { x.board.gpio_routine.present = false; }, {}});
  }
  // Here the fault is something added, so the guard is inverted: the case makes sense only when
  // the base scenario has no such PPI.
  if (!s.board.config_ppi.installed) {
    cases.push_back({"board.config_ppi.installed = true (no blocks)", "pei",
                     "another module's board configuration without blocks: the module's own blocks are used",
                     [](sim::Scenario &x) { x.board.config_ppi.installed = true; }, {}});
  }

  // The TSC frequency HOB of an earlier module: present, short, oversized.
  const std::vector<uint8_t> frequency = {0x00, 0x5E, 0xD0, 0xB2, 0x00, 0x00, 0x00, 0x00};  // 3 GHz
  cases.push_back({"tsc_hob.present = true", "hob", "the frequency is taken from the HOB: no measurement",
                   [](sim::Scenario &x) { x.tsc_hob.present = true; }, {}});
  // Appended behind the scenario's own HOBs, with the right GUID but no bytes, so a reader that
  // matches on the GUID alone would still have to check the length.
  cases.push_back({"hobs += TSC frequency HOB without data", "hob",
                   "too short for the frequency: passed over, the frequency measured",
                   [](sim::Scenario &x) { x.hobs.push_back({"short-tsc-frequency", gTscFrequencyHobGuid, {}}); }, {}});
  cases.push_back({"hobs += TSC frequency HOB of 0xFF00 bytes", "hob",
                   "oversized: the frequency is its first eight bytes",
                   [frequency](sim::Scenario &x) {
                     // The eight bytes are little-endian: 00 5E D0 B2 reads as 0xB2D05E00, which
                     // is 3'000'000'000 Hz. They stay in front when the vector grows, so the
                     // frequency remains readable.
                     std::vector<uint8_t> data = frequency;
                     // HOB lengths are 16 bits wide. 0xFF00 bytes of data plus the 24-byte GUID
                     // HOB header make 0xFF18, which still fits, so this is close to the largest
                     // HOB possible.
                     data.resize(0xFF00, 0xA5);
                     x.hobs.push_back({"oversized-tsc-frequency", gTscFrequencyHobGuid, data});
                   },
                   {}});
  // These cases act on the HOBs the scenario itself lists; the ones pushed above exist only inside
  // their own cases.
  for (size_t i = 0; i < s.hobs.size(); ++i) {
    const std::string key = "hobs[" + std::to_string(i) + "]";
    cases.push_back({key + " missing", "hob", "its reader's fallback applies",
                     [i](sim::Scenario &x) { x.hobs.erase(x.hobs.begin() + static_cast<long>(i)); }, {}});
    cases.push_back({key + ".data = \"\"", "hob", "too short for its fields: passed over",
                     [i](sim::Scenario &x) { x.hobs[i].data.clear(); }, {}});
    cases.push_back({key + ".data of 0xFF00 bytes", "hob", "oversized: its known fields are used",
                     [i](sim::Scenario &x) { x.hobs[i].data.resize(0xFF00, 0xA5); }, {}});
  }
}

// PCDs and variables of other modules: missing, narrower, wider.
void AddDatabaseFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  for (size_t i = 0; i < s.pcds.size(); ++i) {
    const std::string key = "pcds[" + std::to_string(i) + "]";
    // The database asserts on a token it lacks, as the real one does: a platform built
    // without a PCD the module uses is a build fault, and the assertion is its answer.
    cases.push_back({key + " missing", "pcd", "the PCD database's assertion on the missing token, nothing else",
                     [i](sim::Scenario &x) { x.pcds.erase(x.pcds.begin() + static_cast<long>(i)); }, {},
                     {EFI_SUCCESS}, 10 * kMs, "PCD token " + HexValue(s.pcds[i].token)});
    // The names hold only roughly; what matters is that both picks differ from the entry's own
    // type. kUint8 becomes kBool and kUint64, kUint64 becomes kUint8 and kUint32, and kBool
    // becomes kUint8 and kUint64.
    const sim::PcdType narrower = s.pcds[i].type == sim::PcdType::kUint8 ? sim::PcdType::kBool : sim::PcdType::kUint8;
    const sim::PcdType wider = s.pcds[i].type == sim::PcdType::kUint64 ? sim::PcdType::kUint32 : sim::PcdType::kUint64;
    for (const sim::PcdType type : {narrower, wider}) {
      FaultCase c(key + ".type = " + sim::PcdTypeName(type), "pcd",
                  "a set of the wrong width fails (INVALID_PARAMETER) and is ignored; a get is the database's "
                  "assertion, as for a missing token",
                  [i, type](sim::Scenario &x) {
                    // The value is reset with the type because the old one might not fit: zero is
                    // valid at any width.
                    x.pcds[i].type = type;
                    x.pcds[i].value = 0;
                  },
                  {}, {EFI_SUCCESS}, 10 * kMs, "PCD token " + HexValue(s.pcds[i].token));
      // A PCD that is only ever set raises no assertion, since the failed set is ignored. The
      // fault is therefore tolerated when it comes but not demanded.
      c.fault_required = false;
      cases.push_back(std::move(c));
    }
  }
  for (size_t i = 0; i < s.variables.size(); ++i) {
    const std::string key = "variables[" + std::to_string(i) + "]";
    cases.push_back({key + " missing", "variable", "its reader's fallback applies",
                     [i](sim::Scenario &x) { x.variables.erase(x.variables.begin() + static_cast<long>(i)); }, {}});
    cases.push_back({key + ".size = 1", "variable", "too short for its layout: the reader's fallback applies",
                     [i](sim::Scenario &x) {
                       // The explicit data and fields go too, leaving a one-byte variable with no
                       // contents that would need more room.
                       x.variables[i].size = 1;
                       x.variables[i].data.clear();
                       x.variables[i].fields.clear();
                     },
                     {}});
    // Only the size changes, and the contents stay as the scenario gives them.
    cases.push_back({key + ".size = 0x10000", "variable",
                     "larger than the reader's buffer: BUFFER_TOO_SMALL, the fallback applies",
                     [i](sim::Scenario &x) { x.variables[i].size = 0x10000; }, {}});
  }
}

// Each register the fault-free boot read, made to fail: the writes it leads to are that
// device's (and, for the PCH's identity and PMC, the status clearing, which depends on them).
void AddRegisterFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases) {
  // ObserveBoot has already removed repeated reads, so there is one case per space, address and
  // width. A register read at both 8 and 32 bits gives two cases.
  for (const BootObservation::Register &r : observed.reads) {
    FaultCase c;
    c.family = "register";
    // The register is copied into the lambda. Space, address and width together select the reads
    // that fail.
    c.apply = [r](sim::Scenario &x) { x.inject.registers.push_back({r.kind, r.address, r.width}); };
    if (r.kind == AccessKind::kMsr) {
      c.name = "inject msr " + Hex32(r.address);
      c.expected = "#GP on the read, the hardware's answer; nothing else";
      // This must match the wording of the machine's own fault text, because Judge searches for it
      // as a substring. No region is added, so the failed read may not change any write.
      c.expected_fault = "MSR " + sim::Hex(r.address);
    } else if (r.kind == AccessKind::kMmio || r.kind == AccessKind::kMmioBuffer) {
      // Widths in the observed reads are in bytes, and the name shows bits: a width of 4 prints as
      // /32.
      c.name = "inject mmio " + Hex32(r.address) + "/" + std::to_string(r.width * 8);
      c.expected = "reads all ones (absent): the step that reads it takes its absent-device path";
      // This range is 128 buses of 1 MiB, and the shifts undo Ecam. For example, 0xF00FE004 gives
      // bus 0, device 31, function 6, so that function's page may change.
      if (r.address >= 0xF0000000u && r.address < 0xF8000000u) {
        const uint32_t bus = (r.address >> 20) & 0x7F, device = (r.address >> 15) & 0x1F, function = (r.address >> 12) & 7;
        c.may_change.push_back(PciRegion(bus, device, function, "its function"));
        // The status clearing depends on what the functions of device 31 and the host bridge at
        // 0:0.0 report, so failing one of their registers may change writes far from the register
        // itself.
        if ((bus == 0 && device == 31) || (bus == 0 && device == 0 && function == 0)) {
          for (const WriteRegion &w : StatusClearing(s)) c.may_change.push_back(w);
        }
      } else if (r.address >= 0xFD000000u && r.address < 0xFE000000u) {
        // One sideband port spans 64 KiB: a register at 0xFDAC0400 allows 0xFDAC0000 to
        // 0xFDACFFFF.
        c.may_change.push_back({AccessKind::kMmio, r.address & 0xFFFF0000u, r.address | 0xFFFFu, "its sideband port"});
        for (const WriteRegion &w : StatusClearing(s)) c.may_change.push_back(w);
      } else {
        // Anything else in memory space gets the 4 KiB page around it: 0xFED40F00 allows
        // 0xFED40000 to 0xFED40FFF.
        c.may_change.push_back({AccessKind::kMmio, r.address & ~0xFFFu, r.address | 0xFFFu, "its window"});
      }
    } else {
      // Only port I/O can arrive here, because ObserveBoot records no other spaces. The block is
      // 256 ports: 0x1804 allows 0x1800 to 0x18FF.
      c.name = "inject io " + HexValue(r.address) + "/" + std::to_string(r.width * 8);
      c.expected = "reads all ones (absent): the step that reads it takes its absent-device path";
      c.may_change.push_back({AccessKind::kIo, r.address & ~0xFFu, r.address | 0xFFu, "its block"});
    }
    cases.push_back(std::move(c));
  }
}

// Falls back to the number in hex when the status has no name, so a table cell is never blank.
std::string StatusText(EFI_STATUS s) {
  const std::string name = StatusName(s);
  return name.empty() ? Hex32(s) : name;
}

// The width is printed as it stands because an access carries it in bits, unlike the byte widths
// of the observed reads.
std::string WriteText(const sim::Access &a) {
  return std::string(sim::AccessKindName(a.kind)) + " " + Hex32(a.address) + "/" + std::to_string(a.width) + " = " +
         HexValue(a.value);
}

// Tests the access's first address only, with both ends inclusive, and the space must be the same:
// an I/O write never matches a memory region. An empty list allows nothing.
bool Allowed(const sim::Access &a, const std::vector<WriteRegion> &regions) {
  for (const WriteRegion &r : regions) {
    if (r.kind == a.kind && a.address >= r.first && a.address <= r.last) return true;
  }
  return false;
}

}  // namespace

// The order here is the order of the cases, and so their numbers in the text table.
const FaultFamily kFaultFamilies[] = {
    {"device", AddDeviceFaults},
    {"tpm", AddTpmFaults},
    {"pei", AddPeiFaults},
    {"database", AddDatabaseFaults},
    {"register", AddRegisterFaults},
};
const size_t kFaultFamilyCount = std::size(kFaultFamilies);

std::vector<FaultCase> EnumerateFaults(const sim::Scenario &base, const BootObservation &observed) {
  std::vector<FaultCase> cases;
  for (const FaultFamily &family : kFaultFamilies) family.add(base, observed, cases);
  return cases;
}

// Builds a board, boots it once and reduces the run to what Judge needs. It has to work on plain
// data only, since the result leaves the process as JSON.
BootObservation ObserveBoot(const sim::Scenario &scenario) {
  sim::Board board(scenario);
  BootObservation o;
  // Must be read before Boot: afterwards the figure would include the module's own allocations,
  // and the pool-limit case would no longer leave it empty-handed.
  o.pool_at_dispatch = board.core().pool_used();
  const sim::BootResult result = board.Boot();
  o.entry_status = result.entry_status;
  for (const auto &call : board.core().module_calls()) {
    o.calls.push_back({ModuleFunctionName(call.function), call.status});
    // Sums the time spent inside the module's calls, so simulated time that passes between them
    // does not count against a budget.
    o.module_time_ns += call.end_ns - call.start_ns;
  }
  std::map<std::tuple<int, uint32_t, uint8_t>, bool> seen;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    // Registers only: memory-mapped, I/O and MSRs (SIDT, CPUID and the like are the processor's).
    if (a.kind != AccessKind::kMmio && a.kind != AccessKind::kMmioBuffer && a.kind != AccessKind::kIo &&
        a.kind != AccessKind::kMsr) {
      continue;
    }
    if (a.write) {
      // Writes are kept with their repeats, since Judge compares how often each one occurs. Reads
      // are needed only as a list of distinct registers.
      o.writes.push_back(a);
      continue;
    }
    // For a buffer read the value holds the length in bytes, capped at 8: a 64-byte read is
    // recorded as 8. Other accesses give their width in bits, so 32 becomes 4.
    const uint8_t bytes = a.kind == AccessKind::kMmioBuffer ? static_cast<uint8_t>(std::min<uint64_t>(a.value, 8))
                                                            : static_cast<uint8_t>(a.width / 8);
    // emplace reports true only for a key not seen before, so the list holds each register once,
    // in the order of first reading.
    if (seen.emplace(std::make_tuple(static_cast<int>(a.kind), a.address, bytes), true).second) {
      o.reads.push_back({a.kind, a.address, bytes});
    }
  }
  for (const sim::Fault &f : board.machine().faults()) o.machine_faults.push_back(f.what);
  o.module_allocations = board.core().module_allocations();
  // A report that throws is itself a result to record. Letting the exception out would lose the
  // rest of the observation and look like a boot that never came back.
  try {
    const Json report = BuildReport(board, result);
    o.report_whole = !report.dump().empty() && !RenderText(report, TextOptions{}).empty();
  } catch (const std::exception &) {
    o.report_whole = false;
  }
  return o;
}

// Accesses are stored as bare arrays, so their position carries the meaning and FromJson has to
// read them in exactly this order.
Json BootObservation::ToJson() const {
  Json calls_json = Json::array(), writes_json = Json::array(), reads_json = Json::array();
  for (const Call &c : calls) calls_json.push_back({{"function", c.function}, {"status", Hex32(c.status)}});
  for (const sim::Access &a : writes) {
    writes_json.push_back({static_cast<int>(a.kind), a.address, a.width, a.value, a.time_ns, a.claimed});
  }
  for (const Register &r : reads) reads_json.push_back({static_cast<int>(r.kind), r.address, r.width});
  return {{"entry_status", Hex32(entry_status)}, {"calls", calls_json}, {"module_time_ns", module_time_ns},
          {"writes", writes_json}, {"reads", reads_json}, {"machine_faults", machine_faults},
          {"module_allocations", module_allocations}, {"pool_at_dispatch", pool_at_dispatch},
          {"report_whole", report_whole}};
}

BootObservation BootObservation::FromJson(const Json &j) {
  // Statuses travel as hex text; base 16 accepts the 0x prefix, and stoul throws on text that is
  // not a number.
  auto status = [](const Json &s) { return static_cast<EFI_STATUS>(std::stoul(s.get<std::string>(), nullptr, 16)); };
  BootObservation o;
  o.entry_status = status(j["entry_status"]);
  for (const Json &c : j["calls"]) o.calls.push_back({c["function"].get<std::string>(), status(c["status"])});
  o.module_time_ns = j["module_time_ns"].get<uint64_t>();
  for (const Json &w : j["writes"]) {
    sim::Access a{};
    a.kind = static_cast<AccessKind>(w[0].get<int>());
    a.address = w[1].get<uint32_t>();
    a.width = w[2].get<uint8_t>();
    a.value = w[3].get<uint64_t>();
    a.time_ns = w[4].get<uint64_t>();
    a.claimed = w[5].get<bool>();
    // Not part of the JSON, because the writes list holds nothing but writes, so it is restored
    // here.
    a.write = true;
    o.writes.push_back(a);
  }
  for (const Json &r : j["reads"]) {
    o.reads.push_back({static_cast<AccessKind>(r[0].get<int>()), r[1].get<uint32_t>(), r[2].get<uint8_t>()});
  }
  o.machine_faults = j["machine_faults"].get<std::vector<std::string>>();
  o.module_allocations = j["module_allocations"].get<uint32_t>();
  o.pool_at_dispatch = j["pool_at_dispatch"].get<uint32_t>();
  o.report_whole = j["report_whole"].get<bool>();
  return o;
}

// Findings accumulate, so one case can fail several checks at once. Only a null observation ends
// the work early, since without one there is nothing to compare; the crash text is used in that
// case alone.
FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BootObservation *observed,
                   const std::string &crash) {
  FaultOutcome out;
  if (observed == nullptr) {
    out.crash = crash;
    out.findings.push_back("the boot did not come back: " + crash);
    return out;
  }
  out.observed = *observed;
  const BootObservation &o = *observed;
  // The list of accepted statuses must not be empty, because the message quotes its first entry.
  if (std::find(fault.entry_statuses.begin(), fault.entry_statuses.end(), o.entry_status) == fault.entry_statuses.end()) {
    out.findings.push_back("entry point returned " + StatusText(o.entry_status) + ", expected " +
                           StatusText(fault.entry_statuses.front()));
  }
  // Starts at 1 because the first recorded call is the entry point, whose status was checked just
  // above and may rightly be an error.
  for (size_t i = 1; i < o.calls.size(); ++i) {
    if (EFI_ERROR(o.calls[i].status)) {
      out.findings.push_back(o.calls[i].function + " returned " + StatusText(o.calls[i].status));
    }
  }
  // The budget comes on top of the fault-free time. With a base of 5 ms and a budget of 2 s, the
  // boot may take up to and including 2.005 s.
  const uint64_t bound = base.module_time_ns + fault.budget_ns;
  if (o.module_time_ns > bound) {
    out.findings.push_back("took " + FormatTime(o.module_time_ns) + " of simulated time; the bound is " +
                           FormatTime(bound));
  }
  // Writes compared as multisets of (space, address, width, value): times may shift.
  auto key = [](const sim::Access &a) { return std::make_tuple(static_cast<int>(a.kind), a.address, a.width, a.value); };
  std::map<std::tuple<int, uint32_t, uint8_t, uint64_t>, int> count;
  // Base writes count down and observed ones up, so equal multisets end at zero. If the base
  // writes A twice and this boot writes A once and B once, A ends at -1 and B at +1.
  for (const sim::Access &a : base.writes) --count[key(a)];
  for (const sim::Access &a : o.writes) ++count[key(a)];
  auto report_difference = [&](const sim::Access &a, int difference) {
    const std::string text = std::string(difference > 0 ? "+ " : "- ") + WriteText(a);
    out.differing_writes.push_back(text);
    if (!Allowed(a, fault.may_change)) out.findings.push_back("write not on this fault's path: " + text);
  };
  for (const sim::Access &a : o.writes) {
    // The reference allows the count to be cleared once reported, so a write that occurs three
    // times too often gives one line, not three.
    if (int &c = count[key(a)]; c > 0) {
      report_difference(a, c);
      c = 0;
    }
  }
  // Missing writes may not occur in the observed list at all, so they are found by walking the
  // base. The surplus ones are already at zero by now.
  for (const sim::Access &a : base.writes) {
    if (int &c = count[key(a)]; c < 0) {
      report_difference(a, c);
      c = 0;
    }
  }
  for (const std::string &f : o.machine_faults) {
    if (fault.expected_fault.empty() || f.find(fault.expected_fault) == std::string::npos) {
      out.findings.push_back("machine fault: " + f);
    }
  }
  // Checks only that some fault occurred: one with the wrong text has already been reported by the
  // loop above.
  if (!fault.expected_fault.empty() && fault.fault_required && o.machine_faults.empty()) {
    out.findings.push_back("no machine fault, expected one naming " + fault.expected_fault);
  }
  if (!o.report_whole) out.findings.push_back("the report could not be built whole");
  return out;
}

// Counts the cases that have findings, not the findings themselves: a case with three adds 1.
size_t FaultMatrix::findings() const {
  size_t n = 0;
  for (const FaultOutcome &o : outcomes) n += !o.findings.empty();
  return n;
}

FaultMatrix RunFaultMatrix(const sim::Scenario &base, unsigned workers,
                           const std::function<void(size_t, size_t)> &progress) {
  FaultMatrix matrix;
  // The fault-free boot in a child too: every boot starts from the same process state.
  std::vector<JobResult> first = RunJobs(1, 1, [&](size_t) { return ObserveBoot(base).ToJson().dump(); }, {});
  // Without a base observation there are no registers to enumerate and nothing to compare with, so
  // the whole run stops here.
  if (!first[0].output) throw std::runtime_error("the fault-free boot did not come back: " + first[0].failure);
  matrix.base = BootObservation::FromJson(Json::parse(*first[0].output));
  // The list is complete before the jobs start; they read it by reference and by index, so it must
  // not change while they run.
  matrix.cases = EnumerateFaults(base, matrix.base);

  const std::vector<JobResult> results = RunJobs(
      matrix.cases.size(), workers,
      [&](size_t i) {
        // A copy for each job keeps the base as it was, so faults never add up.
        sim::Scenario s = base;
        matrix.cases[i].apply(s);
        return ObserveBoot(s).ToJson().dump();
      },
      progress);
  for (size_t i = 0; i < matrix.cases.size(); ++i) {
    if (results[i].output) {
      const BootObservation o = BootObservation::FromJson(Json::parse(*results[i].output));
      matrix.outcomes.push_back(Judge(matrix.cases[i], matrix.base, &o, ""));
    } else {
      matrix.outcomes.push_back(Judge(matrix.cases[i], matrix.base, nullptr, results[i].failure));
    }
  }
  return matrix;
}

// Expects one outcome for each case at the same index, as RunFaultMatrix leaves them.
Json FaultMatrixJson(const FaultMatrix &matrix) {
  auto calls = [](const BootObservation &o) {
    Json j = Json::array();
    for (const auto &c : o.calls) j.push_back({{"function", c.function}, {"status", Hex32(c.status)}});
    return j;
  };
  Json faults = Json::array();
  for (size_t i = 0; i < matrix.cases.size(); ++i) {
    const FaultCase &c = matrix.cases[i];
    const FaultOutcome &o = matrix.outcomes[i];
    Json allowed = Json::array();
    for (const WriteRegion &r : c.may_change) allowed.push_back(r.name);
    // A crashed boot has no entry status, so null is written instead of a number that could be
    // taken for a real one.
    faults.push_back({{"fault", c.name},
                      {"family", c.family},
                      {"expected", c.expected},
                      {"came_back", o.crash.empty()},
                      {"crash", o.crash},
                      {"entry_status", o.crash.empty() ? Json(Hex32(o.observed.entry_status)) : Json(nullptr)},
                      {"calls", calls(o.observed)},
                      {"time_ns", o.observed.module_time_ns},
                      {"bound_ns", matrix.base.module_time_ns + c.budget_ns},
                      {"writes_may_change", allowed},
                      {"differing_writes", o.differing_writes},
                      {"machine_faults", o.observed.machine_faults},
                      {"report_whole", o.observed.report_whole},
                      {"findings", o.findings}});
  }
  return {{"base", {{"entry_status", Hex32(matrix.base.entry_status)},
                    {"calls", calls(matrix.base)},
                    {"time_ns", matrix.base.module_time_ns},
                    {"writes", matrix.base.writes.size()},
                    {"registers_read", matrix.base.reads.size()},
                    {"module_allocations", matrix.base.module_allocations}}},
          {"faults", faults},
          {"fault_count", matrix.cases.size()},
          {"finding_count", matrix.findings()}};
}

std::string FaultMatrixText(const FaultMatrix &matrix) {
  std::vector<std::vector<std::string>> rows = {
      {"#", "fault", "entry", "callbacks", "time / bound", "writes +/-", "machine faults", "report", "verdict"}};
  for (size_t i = 0; i < matrix.cases.size(); ++i) {
    const FaultCase &c = matrix.cases[i];
    const FaultOutcome &o = matrix.outcomes[i];
    std::string callbacks;
    // Skips call 0, the entry point, which has a column of its own.
    for (size_t k = 1; k < o.observed.calls.size(); ++k) {
      callbacks += (callbacks.empty() ? "" : ", ") + StatusText(o.observed.calls[k].status);
    }
    size_t added = 0;
    // Relies on the "+ " or "- " that Judge puts before each difference. With five lines of which
    // two start with a plus, the cell reads +2 -3.
    for (const std::string &w : o.differing_writes) added += w[0] == '+';
    rows.push_back({std::to_string(i + 1), c.name,
                    o.crash.empty() ? StatusText(o.observed.entry_status) : "crashed",
                    callbacks.empty() ? "-" : callbacks,
                    FormatTime(o.observed.module_time_ns) + " / " + FormatTime(matrix.base.module_time_ns + c.budget_ns),
                    "+" + std::to_string(added) + " -" + std::to_string(o.differing_writes.size() - added),
                    std::to_string(o.observed.machine_faults.size()), o.observed.report_whole ? "whole" : "BROKEN",
                    o.findings.empty() ? "ok" : "FINDING"});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto &row : rows) {
    // Each row needs as many cells as the header, since the widths are sized from it and indexed
    // by column.
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  std::string out;
  for (const auto &row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      // Pads to the column's width plus two blanks, except in the last column, so lines carry no
      // trailing blanks.
      line += row[k] + (k + 1 < row.size() ? std::string(widths[k] - row[k].size() + 2, ' ') : "");
    }
    out += line + "\n";
  }
  for (size_t i = 0; i < matrix.outcomes.size(); ++i) {
    for (const std::string &f : matrix.outcomes[i].findings) {
      // Uses the same 1-based number as the table's first column, so a finding can be traced to
      // its row.
      out += "finding #" + std::to_string(i + 1) + " (" + matrix.cases[i].name + "): " + f + "\n";
    }
  }
  out += std::to_string(matrix.cases.size()) + " faults, " + std::to_string(matrix.findings()) +
         " with findings; fault-free boot: " + StatusText(matrix.base.entry_status) + " in " +
         FormatTime(matrix.base.module_time_ns) + ", " + std::to_string(matrix.base.writes.size()) + " writes, " +
         std::to_string(matrix.base.reads.size()) + " registers read, " +
         std::to_string(matrix.base.module_allocations) + " allocations\n";
  return out;
}

}  // namespace peisim
