// The fault matrix: its faults, the promises each makes, the runs and the tables.
#include "tools/peisim/faults/faults.h"
#include "tools/peisim/faults/compare_host.h"
#include "tools/peisim/support/module_option.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "board/board_info.h"
#include "board/io_expander.h"
#include "core/end_of_pei.h"
#include "core/platform_init.h"
#include "ec/ec_client.h"
#include "i2c/serial_io_i2c.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "silicon/tsc_timer.h"
#include "thunderbolt/thunderbolt.h"
#include "thunderbolt/thunderbolt_regs.h"
#include "sim/board/board.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/support/parallel.h"
#include "tools/peisim/report/report.h"

namespace peisim {
namespace {

using sim::AccessKind;

// Turns one scenario into a matrix of single faults, boots each and judges it against the
// fault-free boot. RunFaultMatrix observes the base boot first, since EnumerateFaults needs its
// reads and memory requests to build the cases. A case carries a change to the scenario, the
// regions whose writes may differ, a time budget and the statuses its callbacks may return. Each
// case is applied to its own copy, booted through ObserveBoot in a job and sent back as JSON;
// Judge then lists broken promises. Cases and outcomes are parallel vectors, and the JSON and text
// tables join them by index.
std::string StatusText(EFI_STATUS s);

constexpr uint64_t kUs = 1'000;
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kSlackNs = 10 * kMs;  // what any fault may shift the boot by without a poll budget
// What a stall costs beyond its interval (its own TSC reads, the frequency HOB lookup): a
// generous allowance, so that a bound fails only on a poll the Parts do not allow.
constexpr uint64_t kStallOverheadNs = 1'000;

// Judge finds a promise by comparing this text with the name ModuleFunctionName gave the call. The
// two must match letter for letter; otherwise the promise is ignored and the callback is held to
// SUCCESS.
constexpr const char *kEcNotify = "EcAccessPpiNotify";
constexpr const char *kEndOfPei = "EndOfPeiCallback";

// A bus takes 1 MiB, a device 32 KiB and a function 4 KiB of the configuration window. Device 31,
// function 5 on bus 0 is 0xF0000000 + 0xF8000 + 0x5000 = 0xF00FD000. The arguments are not
// range-checked: a function of 8 would land in the next device.
uint32_t Ecam(uint32_t bus, uint32_t device, uint32_t function) {
  return 0xF0000000u + (bus << 20) + (device << 15) + (function << 12);
}

// The end is inclusive, so the region is exactly one function's 4 KiB and the neighbouring
// function stays outside.
WriteRegion PciRegion(uint32_t bus, uint32_t device, uint32_t function, const std::string &name) {
  const uint32_t base = Ecam(bus, device, function);
  return {AccessKind::kMmio, base, base + 0xFFF, name};
}

// --- The steps of the flow that write hardware, and the registers each one reads ---------

enum Step : uint32_t {
  // Each step is one bit, so a fault can name several at once. Writes and StepsReading walk the
  // bits from 1 up to kI2cScript; a step added above that bit is skipped until their loop bounds
  // move with it.
  kExpander = 1u << 0,         // board GPIO step: the setup-selected expander output, over I2C4
  kPolicy = 1u << 1,           // silicon policy: TPM NV read, progress codes, microcode revision, SMX
  kStatusClearing = 1u << 2,   // power-management status clearing
  kMeIds = 1u << 3,            // ME subsystem identifiers
  kCache = 1u << 4,            // End of PEI: the MTRRs
  kFlashProtection = 1u << 5,  // End of PEI: BIOS Control of SPI and LPC
  kThunderbolt = 1u << 6,      // End of PEI: PM window bit, root port, mailbox, CMOS flag
  kI2cScript = 1u << 7,        // End of PEI: the chosen controller enabled, the device script
};
// These are the steps lost together when the End-of-PEI callback is not registered, as in the
// max_notifications cases.
constexpr uint32_t kEndOfPeiSteps = kCache | kFlashProtection | kThunderbolt | kI2cScript;
// StepsOfProduct falls back to this mask for a memory request it cannot place, which lets the
// writes of every step differ.
constexpr uint32_t kAllSteps = kExpander | kPolicy | kStatusClearing | kMeIds | kEndOfPeiSteps;

// A Serial-IO I2C controller: its configuration space and its register block, where its
// BAR puts it and at the fixed address a hidden controller is reached at.
std::vector<WriteRegion> I2cController(const sim::Scenario &s, uint8_t index) {
  // The index selects a row in two tables and is not checked here, so it has to be a controller
  // that both of them list.
  const SERIAL_IO_DEVICE_FUNCTION &at = mSerialIoDeviceFunction[index];
  const std::string name = "i2c" + std::to_string(index);
  const uint32_t fixed = mSerialIoFixedBars[index].Bar0;
  std::vector<WriteRegion> r = {PciRegion(0, at.Device, at.Function, name),
                                {AccessKind::kMmio, fixed, fixed + 0xFFF, name + " fixed registers"}};
  for (const auto &c : s.i2c.controllers) {
    // The low twelve bits are dropped before use: a BAR of 0xFE020004 gives 0xFE020000, the start
    // of its 4 KiB block.
    const uint32_t bar = c.bar0 & 0xFFFFF000u;
    // A zero BAR has no address to list, and one equal to the fixed address is already covered by
    // the second region.
    if (c.index == index && bar != 0 && bar != fixed) r.push_back({AccessKind::kMmio, bar, bar + 0xFFF, name + " registers"});
  }
  return r;
}

// The writes a step makes.
std::vector<WriteRegion> StepWrites(const sim::Scenario &s, Step step) {
  switch (step) {
    case kExpander: return I2cController(s, mSerialIoI2c4);
    case kPolicy:
      // The TPM window covers five 4 KiB pages, one for each locality. MSR 0x8B is among the
      // writes because the usual way to read the microcode revision starts by clearing it.
      return {{AccessKind::kMmio, 0xFED40000, 0xFED44FFF, "tpm"},
              {AccessKind::kIo, 0x80, 0x81, "progress codes"},
              {AccessKind::kMsr, 0x8B, 0x8B, "microcode revision"},
              {AccessKind::kCr, 4, 4, "cr4"}};
    case kStatusClearing: {
      // The bases are masked to the size of their windows, 256 ports for ACPI and 32 for TCO. An
      // abase of 0x1801 gives 0x1800 to 0x18FF, and a tco_base of 0x401 gives 0x400 to 0x41F.
      const uint32_t acpi = s.pch.pmc.abase & 0xFF00u, tco = s.pch.tco_base & 0xFFE0u;
      return {{AccessKind::kIo, acpi, acpi + 0xFF, "acpi"},
              {AccessKind::kIo, tco, tco + 0x1F, "tco"},
              {AccessKind::kMmio, 0xFDAC0000, 0xFDAFFFFF, "gpio communities"},
              PciRegion(0, 31, 6, "lan"),
              PciRegion(0, 31, 2, "pmc")};
    }
    // Functions 0 to 7 of device 22 are adjacent, so one region covers all eight: 0xF00B0000 to
    // 0xF00B7FFF.
    case kMeIds: return {{AccessKind::kMmio, Ecam(0, 22, 0), Ecam(0, 22, 7) + 0xFFF, "me"}};
    case kCache:
      // Changing MTRRs involves more than the MTRR registers: caching is switched off through CR0,
      // the TLB flushed through CR3 and global pages turned off through CR4. Those writes belong
      // to the step too.
      return {{AccessKind::kMsr, 0x200, 0x2FF, "mtrrs"},
              {AccessKind::kCr, 0, 0, "cr0"},
              {AccessKind::kCr, 3, 4, "cr3, cr4"}};
    case kFlashProtection:
      // First and last are the same address, because regions are matched by where an access
      // starts. Only a write starting at 0xDC passes; one to another register of the same function
      // is outside.
      return {{AccessKind::kMmio, Ecam(0, 31, 5) + 0xDC, Ecam(0, 31, 5) + 0xDC, "spi bios control"},
              {AccessKind::kMmio, Ecam(0, 31, 0) + 0xDC, Ecam(0, 31, 0) + 0xDC, "lpc bios control"}};
    case kThunderbolt: {
      // pwrmbase is cut to a 64 KiB boundary to match the window's size. The root ports below are
      // devices 27 to 29 with all their functions, one region from 0xF00D8000 to 0xF00EFFFF.
      const uint32_t pwrm = s.pch.pmc.pwrmbase & 0xFFFF0000u;
      // The root port's function comes from the PCH's port numbering: any port may be it.
      return {{AccessKind::kMmio, pwrm, pwrm + 0xFFFF, "pm window"},
              {AccessKind::kMmio, Ecam(0, 27, 0), Ecam(0, 29, 7) + 0xFFF, "root ports"},
              {AccessKind::kMmio, Ecam(0x78, 0, 0), Ecam(0x78, 31, 7) + 0xFFF, "thunderbolt bus 0x78"},
              {AccessKind::kIo, 0x70, 0x71, "rtc cmos"},
              {AccessKind::kIo, 0x80, 0x80, "post code"}};
    }
    case kI2cScript: {
      // The controller is chosen by a PCD at run time, so the step claims I2C0 and I2C4 alike. A
      // fault that moves the script from one to the other still stays within these regions.
      std::vector<WriteRegion> r = I2cController(s, mSerialIoI2c0);
      for (const WriteRegion &w : I2cController(s, mSerialIoI2c4)) r.push_back(w);
      return r;
    }
  }
  // A value that is not a single step, such as two bits joined, matches no case and gets no
  // regions. Callers therefore pass one bit at a time.
  return {};
}

// The registers a step reads beyond its own: a fault there may change the step's writes.
std::vector<WriteRegion> StepInputs(const sim::Scenario &s, Step step) {
  // A step's own registers count as its inputs, since a read-modify-write reads what it writes.
  // The switch adds the registers a step only reads.
  std::vector<WriteRegion> r = StepWrites(s, step);
  const WriteRegion lpc = PciRegion(0, 31, 0, "pch identity");
  const std::vector<WriteRegion> root_port_numbering = {
      {AccessKind::kMmio, 0xFDE00000, 0xFDE4FFFF, "pcie port numbering"},
      {AccessKind::kMmio, 0xFDC90000, 0xFDC9FFFF, "pcie port numbering"}};
  switch (step) {
    case kPolicy: {
      // Flash is mapped so that it ends at 4 GiB. The unsigned subtraction wraps to its first
      // address: a size of 0x1000000 (16 MiB) gives 0xFF000000.
      const uint32_t flash = 0u - s.flash.size;
      r.push_back({AccessKind::kMmio, flash, 0xFFFFFFFF, "flash"});
      r.push_back(lpc);
      r.push_back(PciRegion(0, 0, 0, "host bridge"));
      r.push_back({AccessKind::kMmio, Ecam(0, 22, 0), Ecam(0, 22, 7) + 0xFFF, "me"});
      for (const WriteRegion &w : root_port_numbering) r.push_back(w);
      break;
    }
    case kStatusClearing:
      r.push_back(lpc);
      r.push_back({AccessKind::kMmio, 0xFDEF0000, 0xFDEFFFFF, "dmi sideband"});
      break;
    case kFlashProtection:
      // Only the four bytes of this status count as an outside input of flash protection. A failed
      // read elsewhere in the ME functions gives BIOS Control no leave to change.
      r.push_back({AccessKind::kMmio, Ecam(0, 22, 0) + 0x40, Ecam(0, 22, 0) + 0x43, "me firmware status"});
      break;
    case kThunderbolt:
      // The PM window is found through the PMC's configuration space, so a PMC that reads all ones
      // takes this step's window write with it.
      r.push_back(PciRegion(0, 31, 2, "pmc"));
      r.push_back(lpc);
      for (const WriteRegion &w : root_port_numbering) r.push_back(w);
      break;
    default: break;
  }
  return r;
}

// The regions of all steps in the mask are joined without removing repeats. kExpander with
// kI2cScript lists the I2C4 regions twice; the lookups stop at the first hit, so this shows only
// in the names listed in the JSON.
std::vector<WriteRegion> Writes(const sim::Scenario &s, uint32_t steps) {
  std::vector<WriteRegion> r;
  for (uint32_t bit = 1; bit <= kI2cScript; bit <<= 1) {
    if ((steps & bit) == 0) continue;
    // The loop keeps the returned vector alive, so its elements can be moved out instead of
    // copied.
    for (WriteRegion &w : StepWrites(s, static_cast<Step>(bit))) r.push_back(std::move(w));
  }
  return r;
}

// Both ends of a region are inclusive and the kind has to match, so I/O port 0x80 does not match
// MMIO address 0x80. Only the access's first address is looked at, not its width.
bool Within(AccessKind kind, uint32_t address, const std::vector<WriteRegion> &regions) {
  for (const WriteRegion &r : regions) {
    if (r.kind == kind && address >= r.first && address <= r.last) return true;
  }
  return false;
}

// The steps whose decisions a register feeds.
uint32_t StepsReading(const sim::Scenario &s, AccessKind kind, uint32_t address) {
  // MSRs skip the region lists: 0xFE and 0x200 to 0x2FF count for the cache step, and every other
  // MSR for the policy. The result for an MSR is therefore never zero.
  if (kind == AccessKind::kMsr) return address == 0xFE || (address >= 0x200 && address <= 0x2FF) ? kCache : kPolicy;
  uint32_t steps = 0;
  for (uint32_t bit = 1; bit <= kI2cScript; bit <<= 1) {
    // Several steps can claim one register. A read in the PMC's configuration space at 0xF00FA000
    // sets the bits of status clearing, which owns that region, and of Thunderbolt, which lists it
    // as an input.
    if (Within(kind, address, StepInputs(s, static_cast<Step>(bit)))) steps |= bit;
  }
  return steps;
}

// --- Poll budgets: the simulated time each path may take beyond the fault-free boot -------

// Polls a stall apart, each with its register reads.
uint64_t StallPolls(uint64_t polls, uint64_t interval_ns, uint64_t read_ns) {
  return polls * (interval_ns + read_ns + kStallOverheadNs);
}

// The tick count is multiplied before it is divided, which keeps fractions of a second: 3,000,000
// ticks at 3 GHz give 1,000,000 ns. The frequency must not be zero, and the product has to fit 64
// bits, which holds up to about 18 billion ticks.
uint64_t I2cTransferNs(const sim::Scenario &s) { return mI2cTransferBudgetTicks * kSecond / s.cpu.tsc_hz; }

// The expander's two pin accesses (each stops at its first failing transfer) and the script
// (which stops at its first): three transfers may spend the whole budget.
uint64_t I2cBudget(const sim::Scenario &s) { return 3 * I2cTransferNs(s) + kSlackNs; }

// Every mailbox wait of the normal path (command 0x30, the clear wait, command 0x32) and,
// where the boot can resume the controller, of the handshake (clear wait, command 0x08,
// link wait).
uint64_t ThunderboltBudget(const sim::Scenario &s) {
  // With ten polls per command and fifty for the clear wait, as the fault texts below give them,
  // this is 2 * 10 + 50 = 70 polls.
  uint64_t polls = 2 * mTbtCommandPolls + mTbtClearPolls;
  bool flag = false;
  for (const auto &c : s.cmos) flag |= c.index == 0x71 && c.value != 0;
  // The handshake waits are added only when both conditions hold, a non-zero value at CMOS index
  // 0x71 and a resume from S3 or S4. Any other boot keeps the smaller bound.
  if (flag && (s.boot.mode == BOOT_ON_S3_RESUME || s.boot.mode == BOOT_ON_S4_RESUME)) {
    polls += mTbtClearPolls + mTbtCommandPolls + mTbtLinkPolls;
  }
  // Each poll is charged its interval, two MMIO reads and the stall overhead; the slack is added
  // once, not per poll.
  return StallPolls(polls, mTbtPollIntervalUs * kUs, 2 * s.timing.mmio_ns) + kSlackNs;
}

// Commands 1 and 2 with three attempts each, commands 3 and 4 once: eight waits of 65,535
// polls.
uint64_t EcBudget(const sim::Scenario &s) {
  const uint64_t waits = 2 * mEcModeCommandAttempts + 2;
  // One more than the poll limit is charged, because a wait of 65,535 polls reads the register
  // 65,536 times; the completes_after_polls cases rely on the same count.
  return waits * StallPolls(mEcMaxPolls + 1, mEcPollIntervalUs * kUs, s.ec.register_access_ns) + kSlackNs;
}

// The budget is cut into 30 us polls, each charged its reads and overhead. 750,000 us is 25,000
// polls; at 31 us each that is 775 ms before the MMIO reads and the slack. The division drops a
// remainder, so 200,000 us counts as 6,666 polls, and the slack covers the rest.
uint64_t TpmWait(const sim::Scenario &s, uint64_t budget_us) {
  return StallPolls(budget_us / 30, 30 * kUs, 2 * s.timing.mmio_ns) + kSlackNs;
}

// Every wait of the one exchange a boot makes: for a fault that may stop any of them.
uint64_t TpmExchangeBudget(const sim::Scenario &s) {
  // CRB has no burst counts, so its three waits are simply added: 90.4 s in all.
  if (s.tpm.interface == sim::TpmInterface::kCrb) return TpmWait(s, 200'000 + 200'000 + 90'000'000);
  // Both counts round up to whole bursts, and burst_count must not be zero. With 64 they are 98 /
  // 64 = 1 and 1236 / 64 + 1 = 20.
  const uint64_t bursts_out = (35 + s.tpm.burst_count - 1) / s.tpm.burst_count;
  const uint64_t bursts_in = (0x495 + s.tpm.burst_count - 1) / s.tpm.burst_count + 1;
  const uint64_t go = s.tpm.family == sim::TpmFamily::k12 ? 2'000'000 : 90'000'000;
  // With those 21 bursts and a 90 s response wait this is 2 s + 22 * 0.75 s + 90 s = 108.5 s,
  // before the overhead TpmWait adds. It supposes that every wait runs to its end, so it is a wide
  // upper bound.
  return TpmWait(s, 2'000'000 + (bursts_out + bursts_in + 1) * 750'000 + go);
}

// A fault's steps and budgets in one place.
FaultCase Case(const sim::Scenario &s, std::string name, std::string family, std::string expected,
               std::function<void(sim::Scenario &)> apply, uint32_t steps, uint64_t budget_ns = kSlackNs) {
  // The regions are worked out from the unchanged scenario, not from the one apply produces later.
  // A fault that moves a device needs the new addresses added to may_change separately.
  FaultCase c(std::move(name), std::move(family), std::move(expected), std::move(apply), Writes(s, steps));
  c.budget_ns = budget_ns;
  return c;
}

// Adds a promise without replacing one already there. Judge takes the first promise it finds for a
// function, so a second call on the same case has no effect. The first status in the list is the
// one a finding quotes as expected.
FaultCase &EndOfPeiReturns(FaultCase &c, std::vector<EFI_STATUS> statuses) {
  // The last value is may_skip: the callback may return an error, but it still has to run.
  c.callbacks.push_back({kEndOfPei, std::move(statuses), false});
  return c;
}

// A fault on the bus may or may not reach the script, and may end it in an error or a timeout, so
// any of the three passes.
const std::vector<EFI_STATUS> kScriptStatuses = {EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_TIMEOUT};

// --- Fault families ------------------------------------------------------------------------

// Devices without a section of their own: each absent or hidden.
void AddDeviceFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  // The change captures the index, not a reference to the element: it runs later on another copy
  // of the scenario, where only the position is the same. The families below do the same.
  for (size_t i = 0; i < s.me.functions.size(); ++i) {
    // The function's number, not its place in the list, selects its configuration space. Entry 1
    // may be function 4, at 0xF00B4000.
    const unsigned f = s.me.functions[i].function;
    cases.push_back(Case(s, "me.functions[" + std::to_string(i) + "] absent", "device",
                         "the function is skipped: no subsystem identifier written to it",
                         [i](sim::Scenario &x) { x.me.functions.erase(x.me.functions.begin() + static_cast<long>(i)); },
                         kMeIds | StepsReading(s, AccessKind::kMmio, Ecam(0, 22, f))));
  }
  // With the whole device gone, the status read through it changes as well, so the flash
  // protection and policy steps join the identifiers.
  if (!s.me.functions.empty()) {
    cases.push_back(Case(s, "me.functions = []", "device",
                         "no ME function present: no identifier written; the ME status reads all ones (no "
                         "manufacturing mode)",
                         [](sim::Scenario &x) { x.me.functions.clear(); }, kMeIds | kFlashProtection | kPolicy));
  }
  // Skipped when the bit is already set, since the change would repeat the base boot. Flash
  // protection is not among the steps, so a changed BIOS Control write is reported.
  if ((s.me.host_firmware_status & 0x10) == 0) {
    cases.push_back(Case(s, "me.host_firmware_status |= 0x10 (manufacturing mode)", "device",
                         "without an override request the flash protection stays on; nothing changes",
                         [](sim::Scenario &x) { x.me.host_firmware_status |= 0x10; }, kPolicy));
  }
  if (s.pch.lan.present) {
    cases.push_back(Case(s, "pch.lan.present = false", "device", "no LAN wake status to clear",
                         [](sim::Scenario &x) { x.pch.lan.present = false; }, kStatusClearing));
  }
  // Status clearing and Thunderbolt both locate registers through this configuration space, so
  // both may lose writes.
  if (!s.pch.pmc.hidden) {
    cases.push_back(Case(s, "pch.pmc.hidden = true", "device",
                         "PMC configuration reads all ones: the status clearing and the Thunderbolt PM window bit "
                         "are skipped",
                         [](sim::Scenario &x) { x.pch.pmc.hidden = true; }, kStatusClearing | kThunderbolt));
  }
  for (size_t i = 0; i < s.pci_functions.size(); ++i) {
    const auto &l = s.pci_functions[i].location;
    FaultCase c = Case(s, "pci_functions[" + std::to_string(i) + "] absent", "device", "the function's writes go",
                       [i](sim::Scenario &x) { x.pci_functions.erase(x.pci_functions.begin() + static_cast<long>(i)); },
                       StepsReading(s, AccessKind::kMmio, Ecam(l.bus, l.device, l.function)));
    // StepsReading may name no step for this function, or steps that own other regions. Its own
    // configuration space is added so that writes which vanish with it are allowed either way.
    c.may_change.push_back(PciRegion(l.bus, l.device, l.function, s.pci_functions[i].name));
    cases.push_back(std::move(c));
  }
}

// The EC behind another module's EC access PPI: absent, slow, each command stuck or late,
// its writes failing, each member missing.
void AddEcFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.ec.present) return;
  const uint64_t budget = EcBudget(s);
  // These cases pass no steps, so no hardware write may differ: a failing EC may cost time and
  // change the callback's status, nothing else. The callback still has to run, since may_skip is
  // false.
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply,
                 std::vector<EFI_STATUS> statuses) {
    FaultCase c = Case(s, std::move(name), "ec", std::move(expected), std::move(apply), 0, budget);
    c.callbacks.push_back({kEcNotify, std::move(statuses), false});
    cases.push_back(std::move(c));
  };
  {
    // Here the callback is expected to be absent, so its promise has no statuses and sets
    // may_skip. Nothing is sent to an EC, and the default slack is the bound.
    FaultCase c = Case(s, "ec.present = false", "ec", "no EC access PPI: the EC notification never runs",
                       [](sim::Scenario &x) { x.ec.present = false; }, 0);
    c.callbacks.push_back({kEcNotify, {}, true});
    cases.push_back(std::move(c));
  }
  // 0.9 s and 2 s lie on either side of what one wait allows. The first only slows the commands;
  // the second uses up all three attempts of command 1, and that ends the callback.
  add("ec.command_busy_ns = 0.9 s", "every command completes within its 65,535 polls; SUCCESS",
      [](sim::Scenario &x) { x.ec.command_busy_ns = 900 * kMs; }, {EFI_SUCCESS});
  add("ec.command_busy_ns = 2 s", "command 1 outlasts its polls three times: TIMEOUT, nothing more sent",
      [](sim::Scenario &x) { x.ec.command_busy_ns = 2 * kSecond; }, {EFI_TIMEOUT});
  add("ec.access_mode_on = true", "no command 1; command 2 at the end; SUCCESS",
      [](sim::Scenario &x) { x.ec.access_mode_on = true; }, {EFI_SUCCESS});
  // One row per EC command. The stuck status serves two cases below, the command that never
  // completes and the one that completes one read too late.
  struct Command {
    uint8_t code;
    EFI_STATUS stuck;  // what the callback returns when the command never completes
    const char *what;
  };
  // Command 2 comes after the write, whose status the callback returns.
  const Command commands[] = {{1, EFI_TIMEOUT, "access mode on"},
                              {2, EFI_SUCCESS, "access mode off"},
                              {3, EFI_TIMEOUT, "read"},
                              {4, EFI_TIMEOUT, "write"}};
  for (const Command &k : commands) {
    const std::string key = "ec.commands += {command " + std::to_string(k.code) + " (" + k.what + "), ";
    // Builds the change for one behaviour. The command code and the behaviour are copied into the
    // returned function, because the loop's row is gone by the time it runs.
    auto with = [code = k.code](sim::EcCommandBehaviour b) {
      b.command = code;
      return [b](sim::Scenario &x) { x.ec.commands.push_back(b); };
    };
    add(key + "never_completes}", "the wait ends after its polls: " + StatusText(k.stuck),
        with({0, 0, sim::EcFault::kNeverCompletes, 0, 0}), {k.stuck});
    add(key + "completes_after_polls 1000}", "completes within the polls: SUCCESS",
        with({0, 0, sim::EcFault::kCompletesAfterPolls, 1000, 0}), {EFI_SUCCESS});
    // 65,536 and 65,537 bracket the limit. The last read of a wait still counts, so the first
    // value succeeds and the next one gives the stuck status.
    add(key + "completes_after_polls 65536}", "done on the last of its 65,536 reads: SUCCESS",
        with({0, 0, sim::EcFault::kCompletesAfterPolls, 65536, 0}), {EFI_SUCCESS});
    add(key + "completes_after_polls 65537}", "one read past the polls: " + StatusText(k.stuck),
        with({0, 0, sim::EcFault::kCompletesAfterPolls, 65537, 0}), {k.stuck});
    // Commands 1 and 2 are tried three times, the others once. Three failed writes therefore
    // exhaust a mode command, while one is enough for read or write.
    const bool mode = k.code <= 2;
    add(key + "failed_writes " + (mode ? "3" : "1") + "}",
        mode ? "every attempt's write fails: the write's error (the off command's is ignored)"
             : "the command's write fails: its error",
        with({0, 0, sim::EcFault::kNone, 0, mode ? 3u : 1u}),
        k.code == 2 ? std::vector<EFI_STATUS>{EFI_SUCCESS} : std::vector<EFI_STATUS>{EFI_DEVICE_ERROR});
    // Two failures leave the third attempt, so this case shows whether the retries are used to the
    // end.
    if (mode) {
      add(key + "failed_writes 2}", "the third attempt succeeds: SUCCESS", with({0, 0, sim::EcFault::kNone, 0, 2}),
          {EFI_SUCCESS});
    }
  }
  struct Member {
    const char *name;
    // A pointer to member lets one loop clear a different flag in each case.
    bool sim::EcMembers::*field;
    EFI_STATUS status;
    const char *expected;
  };
  // Without a register read or write no command can be completed, hence UNSUPPORTED. The other
  // three members may be absent and the callback is still expected to return SUCCESS.
  const Member members[] = {
      {"read_register", &sim::EcMembers::read_register, EFI_UNSUPPORTED, "no completion can be seen: UNSUPPORTED"},
      {"write_register", &sim::EcMembers::write_register, EFI_UNSUPPORTED, "no command can be sent: UNSUPPORTED"},
      {"is_access_mode_on", &sim::EcMembers::is_access_mode_on, EFI_SUCCESS, "both mode commands are sent: SUCCESS"},
      {"access_mode_entered", &sim::EcMembers::access_mode_entered, EFI_SUCCESS, "not called: SUCCESS"},
      {"access_mode_left", &sim::EcMembers::access_mode_left, EFI_SUCCESS, "not called: SUCCESS"}};
  for (const Member &m : members) {
    add(std::string("ec.members.") + m.name + " = false", m.expected,
        [field = m.field](sim::Scenario &x) { x.ec.members.*field = false; }, {m.status});
  }
}

// TPM faults: absent (every register reads 0xFF), each fault setting, and answers beyond
// the module's budgets. The exchange's failure leaves the policy's fallbacks: only TPM
// registers are written differently.
void AddTpmFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.tpm.present) return;
  const bool crb = s.tpm.interface == sim::TpmInterface::kCrb;
  const bool tpm12 = s.tpm.family == sim::TpmFamily::k12;
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply,
                 uint64_t budget) {
    // Each TPM case is tied to the policy step, whose regions include the TPM's own registers; the
    // writes of other steps have to stay as they were.
    cases.push_back(Case(s, std::move(name), "tpm", std::move(expected), std::move(apply), kPolicy, budget));
  };
  // An absent device leaves no wait to pay for, so the slack is enough.
  add("tpm.present = false", "reads of the TPM find no device (NOT_FOUND); its fallbacks apply",
      [](sim::Scenario &x) { x.tpm.present = false; }, kSlackNs);
  // The ready wait is 2 s on FIFO and twice 200 ms on CRB, given here in microseconds.
  const uint64_t ready = crb ? TpmWait(s, 400'000) : TpmWait(s, 2'000'000);
  // Only a TPM 1.2 on FIFO gets the short 2 s limit; every other combination gets 90 s.
  const uint64_t response = TpmWait(s, crb || !tpm12 ? 90'000'000 : 2'000'000);
  struct Row {
    sim::TpmFault fault;
    // Burst count and the expect bit belong to the FIFO interface, so rows marked here are left
    // out for CRB.
    bool fifo_only;
    uint64_t budget;
  };
  const Row rows[] = {{sim::TpmFault::kNeverReady, false, ready},
                      {sim::TpmFault::kBurstCountZero, true, TpmWait(s, 750'000)},
                      {sim::TpmFault::kExpectStuck, true, TpmWait(s, 750'000)},
                      {sim::TpmFault::kNoResponse, false, response}};
  for (const Row &r : rows) {
    if (crb && r.fifo_only) continue;
    add(std::string("tpm.fault = ") + sim::TpmFaultName(r.fault),
        "the exchange ends with an error at the end of that wait's budget",
        [f = r.fault](sim::Scenario &x) { x.tpm.fault = f; }, r.budget);
  }
  // 100 s lies beyond the longest response limit, 90 s, and the 3 s below lies beyond the longest
  // ready limit, 2 s. Both cases therefore run out whatever the TPM's family and interface.
  add("tpm.response_ns = 100 s", "an answer past the response budget: DEVICE_ERROR at the budget",
      [](sim::Scenario &x) { x.tpm.response_ns = 100 * kSecond; }, response);
  add("tpm.ready_ns = 3 s", "not ready within its budget: DEVICE_ERROR, the device left alone",
      [](sim::Scenario &x) { x.tpm.ready_ns = 3 * kSecond; }, ready);
}

// The Serial-IO I2C controllers and their targets: each controller absent or hidden, each
// target absent, refusing (NACK) and holding the bus.
void AddI2cFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  const uint64_t budget = I2cBudget(s);
  // I2C4 carries the expander and, when chosen, the script; I2C0 only the script. A controller
  // with another index gets 0, so a fault on it may change no write at all.
  auto steps_of = [](uint8_t index) -> uint32_t {
    if (index == mSerialIoI2c4) return kExpander | kI2cScript;
    return index == mSerialIoI2c0 ? uint32_t{kI2cScript} : 0u;
  };
  // Every case here accepts the three script statuses, even on a controller the script does not
  // use, and gets room for three transfers that time out.
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply, uint8_t index) {
    FaultCase c = Case(s, std::move(name), "i2c", std::move(expected), std::move(apply), steps_of(index), budget);
    EndOfPeiReturns(c, kScriptStatuses);
    cases.push_back(std::move(c));
  };
  for (size_t i = 0; i < s.i2c.controllers.size(); ++i) {
    const auto &c = s.i2c.controllers[i];
    const std::string key = "i2c.controllers[" + std::to_string(i) + "]";
    add(key + " absent (I2C" + std::to_string(c.index) + ")",
        "nothing answers: its transfers end with DEVICE_ERROR; the expander is left alone, the script stops",
        [i](sim::Scenario &x) { x.i2c.controllers.erase(x.i2c.controllers.begin() + static_cast<long>(i)); },
        c.index);
    // A controller that is already hidden would only give the base boot again.
    if (!c.hidden) {
      add(key + ".hidden = true", "its configuration reads all ones: the fixed register block is used",
          [i](sim::Scenario &x) { x.i2c.controllers[i].hidden = true; }, c.index);
    }
    for (size_t t = 0; t < c.targets.size(); ++t) {
      const std::string target = key + ".targets[" + std::to_string(t) + "] (" + c.targets[t].name + ")";
      // The target is found again by both indexes when the change runs, so it has to be at the
      // same place in the copy.
      auto fault = [i, t](sim::I2cFault f) {
        return [i, t, f](sim::Scenario &x) { x.i2c.controllers[i].targets[t].fault = f; };
      };
      add(target + " absent", "nothing acknowledges the address: DEVICE_ERROR for each transfer to it",
          [i, t](sim::Scenario &x) {
            auto &targets = x.i2c.controllers[i].targets;
            targets.erase(targets.begin() + static_cast<long>(t));
          },
          c.index);
      // The third value picks the transaction, 0 for all of them and 1 for the first; the last is
      // the hold time in nanoseconds, where 0 means no release.
      add(target + ".fault = nack, every transaction", "each transfer to it: DEVICE_ERROR",
          fault({sim::I2cFaultKind::kNack, 1, 0, 0}), c.index);
      add(target + ".fault = nack, the first transaction", "that transfer: DEVICE_ERROR; the rest as before",
          fault({sim::I2cFaultKind::kNack, 1, 1, 0}), c.index);
      add(target + ".fault = hold, never released", "the bus stays held: each later transfer on it times out",
          fault({sim::I2cFaultKind::kHold, 1, 1, 0}), c.index);
      // This hold ends after 2,000,000 ns, so the transfer is expected to finish late rather than
      // fail.
      add(target + ".fault = hold 2 ms", "the transfer waits out the hold and completes",
          fault({sim::I2cFaultKind::kHold, 1, 1, 2 * kMs}), c.index);
    }
  }
}

// The Thunderbolt controller behind its root port: absent, answering all ones, each mailbox
// command stuck or late, the clear wait outlasted.
void AddThunderboltFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.thunderbolt.controller.present) return;
  const uint64_t budget = ThunderboltBudget(s);
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply) {
    // All cases share the step's regions and the full wait budget, so one that ends early is
    // judged by the same bound as one that polls to the end.
    cases.push_back(Case(s, std::move(name), "thunderbolt", std::move(expected), std::move(apply), kThunderbolt, budget));
  };
  add("thunderbolt.present = false", "the controller reads all ones: no mailbox traffic; Bridge Control still cleared",
      [](sim::Scenario &x) { x.thunderbolt.controller.present = false; });
  add("thunderbolt.status_all_ones = true", "every mailbox poll ends at once; the commands report failure",
      [](sim::Scenario &x) { x.thunderbolt.controller.status_all_ones = true; });
  add("thunderbolt.command_latency_ns = 2 s", "each command outlasts its 10 polls: its result is not acted upon",
      [](sim::Scenario &x) { x.thunderbolt.controller.command_latency_ns = 2 * kSecond; });
  // Running out of this wait does not stop the flow: command 0x32 is still expected to be sent.
  add("thunderbolt.clear_latency_ns = 10 s", "the clear wait spends its 50 polls; command 0x32 follows",
      [](sim::Scenario &x) { x.thunderbolt.controller.clear_latency_ns = 10 * kSecond; });
  // 0x30 and 0x32 belong to the normal path and 0x08 to the resume handshake. On a boot without
  // that handshake the 0x08 cases have no command to act on.
  for (const uint8_t code : {0x30, 0x32, 0x08}) {
    const std::string key = "thunderbolt.commands += {code " + HexValue(code) + ", ";
    auto with = [code](sim::TbtFault fault, uint32_t polls) {
      return [code, fault, polls](sim::Scenario &x) { x.thunderbolt.controller.commands.push_back({code, 0, fault, polls}); };
    };
    add(key + "never_done}", "the command's 10 polls run out; not acted upon", with(sim::TbtFault::kNeverDone, 0));
    // 5 and 11 lie on either side of the ten polls a command gets. An answer on the eleventh poll
    // comes too late.
    add(key + "done_after_polls 5}", "done on the fifth poll", with(sim::TbtFault::kDoneAfterPolls, 5));
    add(key + "done_after_polls 11}", "one poll past the 10: not acted upon", with(sim::TbtFault::kDoneAfterPolls, 11));
  }
}

// Memory requests of the module and the steps that use what each one holds.
uint32_t StepsOfProduct(const std::string &product) {
  struct Row {
    const EFI_GUID *guid;
    const char *kind;
    uint32_t steps;
  };
  // The board information feeds the expander output and the Thunderbolt HOB; the policy's
  // container and the microcode copy are the policy's; a missing Thunderbolt HOB ends that
  // preparation early.
  const Row rows[] = {{&gBoardInfoPpiGuid, "ppi", kExpander | kThunderbolt},
                      {&gSiliconPolicyPpiGuid, "ppi", kPolicy},
                      {&gTbtInfoHobGuid, "hob", kThunderbolt}};
  if (product == "pages") return kPolicy;
  // Product texts come from ProductOf and are matched as strings, so both functions must keep the
  // same format: the kind, a space and the GUID.
  for (const Row &r : rows) {
    if (product == std::string(r.kind) + " " + sim::GuidToString(*r.guid)) return r.steps;
  }
  // The prefix includes the space, so a bare "hob", which ProductOf returns for a HOB without a
  // GUID, falls through to kAllSteps along with "pool" and "failed".
  if (product.rfind("hob ", 0) == 0) return 0;  // the module's other HOBs feed nothing it writes
  return kAllSteps;                             // unknown: anything may follow
}

// Stalls measure the TSC again while its HOB cannot be created: about 1 ms each.
uint64_t MemoryBudget(const BootObservation &o, size_t from, size_t to) {
  // from is included, to is not, and the range is cut to the number of requests. If the TSC
  // frequency HOB lies in it, each stall is charged 2 ms: 40 stalls give 80 ms + 10 ms = 90 ms.
  // Otherwise the slack alone is the bound.
  for (size_t i = from; i < to && i < o.memory_requests.size(); ++i) {
    if (o.memory_requests[i].product == "hob " + sim::GuidToString(gTscFrequencyHobGuid)) {
      return o.stalls * 2 * kMs + kSlackNs;
    }
  }
  return kSlackNs;
}

// PPIs, HOBs and PEI core resources of other modules: missing, short, oversized, exhausted.
void AddPeiFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases) {
  // The cache layout takes its reserved size from this policy, so the cache step may change
  // together with the policy step.
  cases.push_back(Case(s, "pre_mem_policy.installed = false", "pei",
                       "no pre-memory policy: no SPD table; the cache layout without its reserved size",
                       [](sim::Scenario &x) { x.pre_mem_policy.installed = false; }, kPolicy | kCache));
  const auto &blocks = s.pre_mem_policy.blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string key = "pre_mem_policy.blocks[" + std::to_string(i) + "]";
    // Only the misc block feeds the cache layout. For any other block a changed MTRR write is
    // reported.
    const bool misc = sim::GuidEquals(blocks[i].guid, gPreMemMiscConfigGuid);
    const uint32_t steps = misc ? kPolicy | kCache : kPolicy;
    cases.push_back(Case(s, key + " missing", "pei",
                         misc ? "no misc block: no SPD table, no reserved size above SMRAM" : "its readers' fallbacks",
                         [i](sim::Scenario &x) {
                           auto &b = x.pre_mem_policy.blocks;
                           b.erase(b.begin() + static_cast<long>(i));
                         },
                         steps));
    // The data and fields are cleared along with the size, so nothing in the scenario still places
    // content past the header.
    cases.push_back(Case(s, key + ".size = 0x1C", "pei", "a block of its header alone: nothing read or written in it",
                         [i](sim::Scenario &x) {
                           x.pre_mem_policy.blocks[i].size = 0x1C;
                           x.pre_mem_policy.blocks[i].data.clear();
                           x.pre_mem_policy.blocks[i].fields.clear();
                         },
                         steps));
    // No step may change here: a block larger than its known layout has to give the same writes as
    // the base boot.
    cases.push_back(Case(s, key + ".size = 0x8000", "pei", "an oversized block: its known fields are used as they are",
                         [i](sim::Scenario &x) { x.pre_mem_policy.blocks[i].size = 0x8000; }, 0));
  }
  cases.push_back(Case(s, "pre_mem_policy.free_bytes = 0x8000", "pei", "a container with free room: nothing changes",
                       [](sim::Scenario &x) { x.pre_mem_policy.free_bytes = 0x8000; }, 0));

  {
    FaultCase c = Case(s, "pei.max_notifications = 0", "pei",
                       "no notification can be registered: the entry point returns OUT_OF_RESOURCES, no callback runs",
                       [](sim::Scenario &x) { x.pei.max_notifications = 0; }, kEndOfPeiSteps);
    // Only this status is accepted now. An entry point that ignored the failed registration and
    // returned SUCCESS would be reported.
    c.entry_statuses = {EFI_OUT_OF_RESOURCES};
    // Both callbacks may be absent. With their empty status lists, one that runs after all is held
    // to SUCCESS.
    c.callbacks = {{kEcNotify, {}, true}, {kEndOfPei, {}, true}};
    cases.push_back(std::move(c));
  }
  {
    FaultCase c = Case(s, "pei.max_notifications = 1", "pei",
                       "the EC notification takes the only entry: the End-of-PEI registration fails (OUT_OF_RESOURCES)",
                       [](sim::Scenario &x) { x.pei.max_notifications = 1; }, kEndOfPeiSteps);
    c.entry_statuses = {EFI_OUT_OF_RESOURCES};
    // The EC callback gets no promise, so with one entry available it still has to run and return
    // SUCCESS.
    c.callbacks = {{kEndOfPei, {}, true}};
    cases.push_back(std::move(c));
  }
  uint32_t pool_steps = 0;
  // Only pool requests count: a limit on the pool leaves pages and HOBs alone, so a step that
  // depends on those alone has to stay the same.
  for (const auto &r : observed.memory_requests) pool_steps |= r.kind == "pool" ? StepsOfProduct(r.product) : 0;
  // The limit is what was already in use before the boot, so a pool request of the module goes
  // past it.
  const uint32_t pool = observed.pool_at_dispatch;
  cases.push_back(Case(s, "pei.pool_limit_bytes = " + HexValue(pool) + " (none left for the module)", "pei",
                       "every pool allocation of the module fails: each step's fallback applies",
                       [pool](sim::Scenario &x) { x.pei.pool_limit_bytes = pool; }, pool_steps));
  // fail_allocation counts pool and page requests but not HOBs, so its number is mapped back to a
  // request here. For pool, HOB, pages the list is 0, 2, and n = 2 names the pages.
  std::vector<size_t> allocations;  // requests that are pool or pages, in order
  for (size_t i = 0; i < observed.memory_requests.size(); ++i) {
    if (observed.memory_requests[i].kind != "hob") allocations.push_back(i);
  }
  for (uint32_t n = 1; n <= observed.module_allocations; ++n) {
    // If more allocations were counted than requests recorded, the name stays empty and
    // StepsOfProduct allows every step.
    const std::string product = n <= allocations.size() ? observed.memory_requests[allocations[n - 1]].product : "";
    cases.push_back(Case(s, "pei.fail_allocation = " + std::to_string(n) + (product.empty() ? "" : " (" + product + ")"),
                         "pei", "the allocation's step takes its fallback; what uses it changes, nothing else",
                         [n](sim::Scenario &x) { x.pei.fail_allocation = n; }, StepsOfProduct(product)));
  }
  for (size_t n = 1; n <= observed.memory_requests.size(); ++n) {
    // This count includes HOBs, and everything from request n on fails, so the steps of all later
    // requests are joined. The set can only shrink as n grows.
    uint32_t steps = 0;
    for (size_t k = n - 1; k < observed.memory_requests.size(); ++k) steps |= StepsOfProduct(observed.memory_requests[k].product);
    const auto &first = observed.memory_requests[n - 1];
    // Of the memory cases, this kind can refuse the TSC frequency HOB, which makes stalls measure
    // the frequency again; MemoryBudget allows for that time.
    cases.push_back(Case(s, "pei.memory_exhausted_from = " + std::to_string(n) + " (" + first.kind + ", " + first.product + ")",
                         "pei", "that request and every later one fail: each step's fallback applies",
                         [n](sim::Scenario &x) { x.pei.memory_exhausted_from = static_cast<uint32_t>(n); }, steps,
                         MemoryBudget(observed, n - 1, observed.memory_requests.size())));
  }
  if (s.variable_service.installed) {
    // The End-of-PEI callback has to return exactly NOT_FOUND; SUCCESS would mean that the
    // unreadable "Setup" went unnoticed. EndOfPeiReturns hands back a reference to c, which is
    // then moved into the list.
    FaultCase c = Case(s, "variable_service.installed = false", "pei",
                       "no variable can be read: every reader's fallback; \"Setup\" unreadable ends the End-of-PEI "
                       "board tasks with NOT_FOUND",
                       [](sim::Scenario &x) { x.variable_service.installed = false; },
                       kExpander | kPolicy | kThunderbolt | kI2cScript);
    cases.push_back(std::move(EndOfPeiReturns(c, {EFI_NOT_FOUND})));
  }

  // The board firmware of earlier modules: its HOB, its routines behind PCDs, its PPI.
  const uint32_t board_steps = kExpander | kThunderbolt;
  if (s.board.hob.present) {
    FaultCase c = Case(s, "board.hob.present = false", "hob",
                       "no board HOB: the board tasks do not run, the End-of-PEI callback returns NOT_FOUND",
                       [](sim::Scenario &x) { x.board.hob.present = false; }, board_steps | kI2cScript);
    cases.push_back(std::move(EndOfPeiReturns(c, {EFI_NOT_FOUND})));
    // Empty or oversized data is not the same as a missing HOB: no promise is added, so the
    // callback is held to SUCCESS.
    cases.push_back(Case(s, "board.hob.data = \"\"", "hob", "a board HOB without data: handed over as it is",
                         [](sim::Scenario &x) { x.board.hob.data.clear(); }, board_steps));
    cases.push_back(Case(s, "board.hob.data of 0xFF00 bytes", "hob", "an oversized board HOB: handed over as it is",
                         [](sim::Scenario &x) { x.board.hob.data.resize(0xFF00, 0xA5); }, board_steps));
  }
  if (s.board.info_routine.present) {
    cases.push_back(Case(s, "board.info_routine.present = false", "pei", "no board routine behind PCD 0x0B: not called",
                         [](sim::Scenario &x) { x.board.info_routine.present = false; }, board_steps));
    // The board block is expected to end up as it does without the routine, so both cases allow
    // the same steps.
    cases.push_back(Case(s, "board.info_routine.status = DEVICE_ERROR", "pei",
                         "the routine failed: the board block's body stays zero, as without the routine",
                         [](sim::Scenario &x) { x.board.info_routine.status = EFI_DEVICE_ERROR; }, board_steps));
  }
  // No step is listed: dropping this routine may not change a single hardware write of the module.
  if (s.board.gpio_routine.present) {
    cases.push_back(Case(s, "board.gpio_routine.present = false", "pei", "no board routine behind PCD 0xED: not called",
                         [](sim::Scenario &x) { x.board.gpio_routine.present = false; }, 0));
  }
  // Another module's board configuration: searched before the module's own blocks.
  const uint32_t config_steps = board_steps | kPolicy;
  // Both cases switch the PPI on, so they apply only to a scenario that leaves it off. The second
  // also clears the blocks, which separates an installed PPI from one that has something to offer.
  if (!s.board.config_ppi.installed) {
    cases.push_back(Case(s, "board.config_ppi.installed = true (its blocks as listed)", "pei",
                         "another module's board configuration: its blocks are used before the module's own",
                         [](sim::Scenario &x) { x.board.config_ppi.installed = true; }, config_steps));
    cases.push_back(Case(s, "board.config_ppi.installed = true (no blocks)", "pei",
                         "another module's board configuration without blocks: the module's own blocks are used",
                         [](sim::Scenario &x) {
                           x.board.config_ppi.installed = true;
                           x.board.config_ppi.blocks.clear();
                         },
                         config_steps));
  }
  for (size_t i = 0; i < s.board.config_ppi.blocks.size(); ++i) {
    const std::string key = "board.config_ppi.blocks[" + std::to_string(i) + "]";
    // A block's size matters only when the PPI is installed, so each block case installs it first.
    // The helper is captured by value because it goes out of scope before the change runs.
    auto installed = [](sim::Scenario &x) { x.board.config_ppi.installed = true; };
    cases.push_back(Case(s, key + ".size = 0x1C (installed)", "pei", "a block of its header alone: no field read from it",
                         [i, installed](sim::Scenario &x) {
                           installed(x);
                           x.board.config_ppi.blocks[i].size = 0x1C;
                           x.board.config_ppi.blocks[i].data.clear();
                           x.board.config_ppi.blocks[i].fields.clear();
                         },
                         config_steps));
    cases.push_back(Case(s, key + ".size = 0x8000 (installed)", "pei", "oversized: its known fields are used",
                         [i, installed](sim::Scenario &x) {
                           installed(x);
                           x.board.config_ppi.blocks[i].size = 0x8000;
                         },
                         config_steps));
  }

  // The I2C master PPIs of another module and the flash-lock override PPI.
  for (size_t i = 0; i < s.i2c_masters.size(); ++i) {
    const std::string key = "i2c_masters[" + std::to_string(i) + "]";
    // A master with another identifier serves another controller, and removing it may change
    // nothing. The cases after this check are for the board's own controller.
    if (!sim::GuidEquals(s.i2c_masters[i].identifier, gBoardI2cControllerGuid)) {
      cases.push_back(Case(s, key + " missing (another controller's)", "pei", "not the board's controller: nothing changes",
                           [i](sim::Scenario &x) { x.i2c_masters.erase(x.i2c_masters.begin() + static_cast<long>(i)); },
                           0));
      continue;
    }
    // One status is promised per case, so an error that the callback swallowed or replaced would
    // be reported.
    auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply, EFI_STATUS status) {
      FaultCase c = Case(s, key + std::move(name), "pei", std::move(expected), std::move(apply), kI2cScript);
      cases.push_back(std::move(EndOfPeiReturns(c, {status})));
    };
    add(" missing", "no instance with the board's identifier: NOT_FOUND; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters.erase(x.i2c_masters.begin() + static_cast<long>(i)); }, EFI_NOT_FOUND);
    // Flipping one bit of the GUID makes sure that it differs from the identifier looked for,
    // while the PPI itself stays in the list.
    add(".identifier = another", "as if missing: NOT_FOUND",
        [i](sim::Scenario &x) { x.i2c_masters[i].identifier.Data1 ^= 1; }, EFI_NOT_FOUND);
    add(".set_bus_frequency_status = DEVICE_ERROR", "its status is the callback's; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters[i].set_bus_frequency_status = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR);
    add(".start_request_status = DEVICE_ERROR", "its status is the callback's; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters[i].start_request_status = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR);
    add(".start_request_status = TIMEOUT", "its status is the callback's; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters[i].start_request_status = EFI_TIMEOUT; }, EFI_TIMEOUT);
  }
  for (const sim::OverridePpi p : {sim::OverridePpi::kRequested, sim::OverridePpi::kNotRequested}) {
    // The base scenario's own setting is skipped. If it is neither of the two, both are tried.
    if (s.flash_protection.override_ppi == p) continue;
    const bool requested = p == sim::OverridePpi::kRequested;
    // Manufacturing mode needs the status bit and at least one ME function: without a function the
    // status reads all ones, which counts as no manufacturing mode.
    const bool mfg = (s.me.host_firmware_status & 0x10) != 0 && !s.me.functions.empty();
    // BIOS Control may change only for a requested override in manufacturing mode; in the other
    // combinations no differing write is allowed.
    cases.push_back(Case(s, std::string("flash_protection.override_ppi = ") + (requested ? "requested" : "not_requested"),
                         "pei",
                         requested && mfg ? "the override in manufacturing mode: the protection off"
                                          : "the protection as before (no override outside manufacturing mode)",
                         [p](sim::Scenario &x) { x.flash_protection.override_ppi = p; },
                         requested && mfg ? uint32_t{kFlashProtection} : 0u));
  }

  // HOBs of earlier modules: the TSC frequency, the SMRAM regions, the silicon settings, others.
  const std::vector<uint8_t> frequency = {0x00, 0x5E, 0xD0, 0xB2, 0x00, 0x00, 0x00, 0x00};  // 3 GHz
  cases.push_back(Case(s, "tsc_hob.present = true", "hob", "the frequency is taken from the HOB: no measurement",
                       [](sim::Scenario &x) { x.tsc_hob.present = true; }, 0, I2cBudget(s)));
  cases.push_back(Case(s, "hobs += TSC frequency HOB without data", "hob",
                       "too short for the frequency: passed over, the frequency measured",
                       [](sim::Scenario &x) { x.hobs.push_back({"short-tsc-frequency", gTscFrequencyHobGuid, {}}); }, 0));
  cases.push_back(Case(s, "hobs += TSC frequency HOB of 0xFF00 bytes", "hob",
                       "oversized: the frequency is its first eight bytes",
                       [frequency](sim::Scenario &x) {
                         // Filler bytes of 0xA5 follow the eight frequency bytes, so a reader that
                         // took its value from another offset would get a different frequency.
                         std::vector<uint8_t> data = frequency;
                         data.resize(0xFF00, 0xA5);
                         x.hobs.push_back({"oversized-tsc-frequency", gTscFrequencyHobGuid, data});
                       },
                       0, I2cBudget(s)));
  // No step is listed for these HOBs: losing, emptying or enlarging one may cost time, up to the
  // I2C budget, but may not change a write.
  for (size_t i = 0; i < s.hobs.size(); ++i) {
    const std::string key = "hobs[" + std::to_string(i) + "]";
    cases.push_back(Case(s, key + " missing", "hob", "its reader's fallback applies",
                         [i](sim::Scenario &x) { x.hobs.erase(x.hobs.begin() + static_cast<long>(i)); }, 0, I2cBudget(s)));
    cases.push_back(Case(s, key + ".data = \"\"", "hob", "too short for its fields: passed over",
                         [i](sim::Scenario &x) { x.hobs[i].data.clear(); }, 0, I2cBudget(s)));
    cases.push_back(Case(s, key + ".data of 0xFF00 bytes", "hob", "oversized: its known fields are used",
                         [i](sim::Scenario &x) { x.hobs[i].data.resize(0xFF00, 0xA5); }, 0, I2cBudget(s)));
  }
  // The changes below index the first HOB, which this check guarantees to exist.
  if (!s.smram_hobs.empty()) {
    cases.push_back(Case(s, "smram_hobs = []", "hob", "no SMRAM regions: the uncached range starts at the reserved size",
                         [](sim::Scenario &x) { x.smram_hobs.clear(); }, kCache));
    cases.push_back(Case(s, "smram_hobs[0].regions = []", "hob", "a HOB without regions: as if none",
                         [](sim::Scenario &x) { x.smram_hobs[0].regions.clear(); }, kCache));
    // The declared count is raised without adding regions, so a reader that went by the count
    // alone would run past the HOB's end.
    cases.push_back(Case(s, "smram_hobs[0].declared_region_count = 64", "hob",
                         "a count past the HOB's end: only the descriptors inside the HOB are read",
                         [](sim::Scenario &x) { x.smram_hobs[0].declared_region_count = 64; }, kCache));
    cases.push_back(Case(s, "smram_hobs[0].regions += 62 of 1 MiB below 1 MiB", "hob",
                         "oversized: regions in the first megabyte do not count; nothing changes",
                         [](sim::Scenario &x) {
                           for (int k = 0; k < 62; ++k) x.smram_hobs[0].regions.push_back({0x1000, 0x1000, 0x100000, 0x1A});
                         },
                         0));
  }
  if (s.silicon_settings_hob.present) {
    cases.push_back(Case(s, "silicon_settings_hob.present = false", "hob",
                         "no HOB: the protection registers are still set, no flag recorded",
                         [](sim::Scenario &x) { x.silicon_settings_hob.present = false; }, 0));
    // The flags need 0x564 bytes, so 0x563 is the largest size that is still too short.
    cases.push_back(Case(s, "silicon_settings_hob.data_size = 0x563", "hob",
                         "one byte too short for the flags: left alone, the registers still set",
                         [](sim::Scenario &x) { x.silicon_settings_hob.data_size = 0x563; }, 0));
    cases.push_back(Case(s, "silicon_settings_hob.data_size = 0xFF00", "hob", "oversized: the flags at their offset",
                         [](sim::Scenario &x) { x.silicon_settings_hob.data_size = 0xFF00; }, 0));
  }
}

// PCDs and variables of other modules: missing, narrower, wider; too short, too long.
// Which step each one feeds: the rest feed only the policy and the board information.
uint32_t StepsOfPcd(const sim::PcdEntry &p) {
  if (p.token_space) {
    // In the board token space one PCD steers BIOS Control; every other entry that names a token
    // space is put down to the policy. Entries without one are looked up by number below.
    if (sim::GuidEquals(*p.token_space, gBoardPcdTokenSpaceGuid) && p.token == mPcdSmmBiosWriteProtect) {
      return kFlashProtection;
    }
    return kPolicy;
  }
  switch (p.token) {
    case mPcdI2cScriptTaskEnable:
    case mPcdI2cScriptController: return kI2cScript;
    case 0x2D: return kExpander;  // the board flag that enables the setup-selected expander output
    // Zero is the strict answer: a PCD listed nowhere above may not change a write when it fails.
    default: return 0;
  }
}

uint32_t StepsOfVariable(const std::string &name) {
  // Names are matched exactly. Unlike an unknown PCD, an unknown variable is put down to the
  // policy.
  if (name == "Setup") return kExpander | kPolicy | kI2cScript;
  if (name == "Thunderbolt" || name == "UsbPortsFactoryConfigFlags") return kThunderbolt;
  return kPolicy;
}

void AddDatabaseFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  for (size_t i = 0; i < s.pcds.size(); ++i) {
    const std::string key = "pcds[" + std::to_string(i) + "] (" + (s.pcds[i].name.empty() ? HexValue(s.pcds[i].token) : s.pcds[i].name) + ")";
    const uint32_t steps = StepsOfPcd(s.pcds[i]);
    // Without its proper value the script may run on a controller where it fails, so cases for
    // this PCD accept the script's error statuses too.
    const bool controller = !s.pcds[i].token_space && s.pcds[i].token == mPcdI2cScriptController;
    // The database asserts on a token it lacks, as the real one does: a platform built
    // without a PCD the module uses is a build fault, and the assertion is its answer.
    FaultCase missing = Case(s, key + " missing", "pcd", "the PCD database's assertion on the missing token; its "
                             "reader's fallback", [i](sim::Scenario &x) { x.pcds.erase(x.pcds.begin() + static_cast<long>(i)); },
                             steps, steps & kI2cScript ? I2cBudget(s) : kSlackNs);
    // Judge looks for this text inside each machine fault. A fault that names another token is
    // still a finding.
    missing.expected_fault = "PCD token " + HexValue(s.pcds[i].token);
    // A pointer PCD is read by its size first, which is 0 for a missing token: no get follows.
    missing.fault_required = s.pcds[i].type != sim::PcdType::kPointer;
    if (controller) EndOfPeiReturns(missing, kScriptStatuses);
    cases.push_back(std::move(missing));
    // The names are loose at the ends of the range. A Uint8 entry is tried as Bool and Uint64, a
    // Uint64 entry as Uint8 and Uint32, and a Bool entry as Uint8 and Uint64; neither choice ever
    // equals the entry's own type.
    const sim::PcdType narrower = s.pcds[i].type == sim::PcdType::kUint8 ? sim::PcdType::kBool : sim::PcdType::kUint8;
    const sim::PcdType wider = s.pcds[i].type == sim::PcdType::kUint64 ? sim::PcdType::kUint32 : sim::PcdType::kUint64;
    for (const sim::PcdType type : {narrower, wider}) {
      FaultCase c = Case(s, key + ".type = " + sim::PcdTypeName(type), "pcd",
                         "a set of the wrong width fails (INVALID_PARAMETER) and is ignored; a get is the database's "
                         "assertion, as for a missing token",
                         [i, type](sim::Scenario &x) {
                           x.pcds[i].type = type;
                           // The value is reset with the type, so no number from the old width
                           // remains.
                           x.pcds[i].value = 0;
                         },
                         steps, steps & kI2cScript ? I2cBudget(s) : kSlackNs);
      c.expected_fault = "PCD token " + HexValue(s.pcds[i].token);
      // A set of the wrong width fails without an assertion, so a boot without a machine fault
      // passes as well.
      c.fault_required = false;
      if (controller) EndOfPeiReturns(c, kScriptStatuses);
      cases.push_back(std::move(c));
    }
  }
  for (size_t i = 0; i < s.variables.size(); ++i) {
    const std::string name = sim::ToUtf8(s.variables[i].name);
    const std::string key = "variables[" + std::to_string(i) + "] (" + name + ")";
    const uint32_t steps = StepsOfVariable(name);
    const bool setup = name == "Setup";
    // read_status counts for "Setup" only. Other variables put no promise on the End-of-PEI
    // callback, which then has to succeed.
    auto add = [&](std::string change, std::string expected, std::function<void(sim::Scenario &)> apply,
                   EFI_STATUS read_status) {
      FaultCase c = Case(s, key + std::move(change), "variable", std::move(expected), std::move(apply), steps);
      // "Setup" unreadable ends the board tasks with the read's status.
      if (setup) EndOfPeiReturns(c, {read_status});
      cases.push_back(std::move(c));
    };
    add(" missing", "NOT_FOUND: its readers' fallbacks apply",
        [i](sim::Scenario &x) { x.variables.erase(x.variables.begin() + static_cast<long>(i)); }, EFI_NOT_FOUND);
    // A one-byte variable can still be read, so "Setup" gives SUCCESS here although its fields are
    // absent.
    add(".size = 1", "too short for its layout: fields past its end are absent, their fallbacks apply",
        [i](sim::Scenario &x) {
          x.variables[i].size = 1;
          x.variables[i].data.clear();
          x.variables[i].fields.clear();
        },
        EFI_SUCCESS);
    add(".size = 0x10000", "larger than every reader's buffer: BUFFER_TOO_SMALL, the fallbacks apply",
        [i](sim::Scenario &x) { x.variables[i].size = 0x10000; }, EFI_BUFFER_TOO_SMALL);
  }
}

// The flash the policy reads in place: the microcode region and the firmware volume behind
// the FFS2 PPI with its two system-agent files. The policy records what it found; no write
// of the module depends on it but the policy's own.
void AddFlashFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply) {
    cases.push_back(Case(s, std::move(name), "flash", std::move(expected), std::move(apply), kPolicy));
  };
  const auto &updates = s.flash.microcode.updates;
  if (!updates.empty()) {
    add("flash.microcode.updates = []", "an empty region: no update for the processor",
        [](sim::Scenario &x) { x.flash.microcode.updates.clear(); });
  }
  for (size_t i = 0; i < updates.size(); ++i) {
    // Updates that come from a file are passed over; the sizes and signatures below are changed
    // only on entries described in the scenario itself.
    if (!updates[i].file.empty()) continue;
    const std::string key = "flash.microcode.updates[" + std::to_string(i) + "]";
    add(key + " missing", "that update is not found",
        [i](sim::Scenario &x) {
          auto &u = x.flash.microcode.updates;
          u.erase(u.begin() + static_cast<long>(i));
        });
    add(key + ".total_size = 0x40000", "an update claiming more than the region: the walk stops inside the region",
        [i](sim::Scenario &x) { x.flash.microcode.updates[i].total_size = 0x40000; });
    add(key + ".total_size = 0x30", "an update shorter than its header: the walk stops",
        [i](sim::Scenario &x) { x.flash.microcode.updates[i].total_size = 0x30; });
    add(key + ".data_size = 0x1000, total_size = 0x800", "data larger than the update's total size: not applicable",
        [i](sim::Scenario &x) {
          // The two sizes contradict each other: 0x1000 bytes of data cannot fit in an update of
          // 0x800.
          x.flash.microcode.updates[i].data_size = 0x1000;
          x.flash.microcode.updates[i].total_size = 0x800;
        });
    add(key + ".extended_signatures = 255 entries", "an extended table past the update's end: not read past it",
        [i](sim::Scenario &x) {
          x.flash.microcode.updates[i].extended_signatures.assign(255, {0x12345, 1});
        });
  }
  // Unlike the cases above, this one is added even when the scenario lists no updates.
  add("flash.microcode.volume_header_length = 0x1000", "the updates further in: found as before or not at all",
      [](sim::Scenario &x) { x.flash.microcode.volume_header_length = 0x1000; });
  if (s.flash.volume.installed) {
    add("flash.volume.installed = false", "no firmware-volume PPI: no file addresses in the policy",
        [](sim::Scenario &x) { x.flash.volume.installed = false; });
  }
  for (size_t i = 0; i < s.flash.volume.files.size(); ++i) {
    const std::string key = "flash.volume.files[" + std::to_string(i) + "] (" + s.flash.volume.files[i].name + ")";
    add(key + " missing", "that file is not found",
        [i](sim::Scenario &x) {
          auto &f = x.flash.volume.files;
          f.erase(f.begin() + static_cast<long>(i));
        });
    add(key + ".data = \"\"", "an empty section: found with no data",
        [i](sim::Scenario &x) { x.flash.volume.files[i].data.clear(); });
    add(key + ".data of 0x100000 bytes", "a section larger than 16 MiB can hold in its short size form",
        [i](sim::Scenario &x) { x.flash.volume.files[i].data.resize(0x100000, 0x5A); });
    // The name shows the value after the flip. The change negates the flag in its copy, which
    // still holds the base value at that point.
    add(key + ".raw_section = " + (s.flash.volume.files[i].raw_section ? "false" : "true"),
        "a section of another type: not the raw data looked for",
        [i](sim::Scenario &x) { x.flash.volume.files[i].raw_section = !x.flash.volume.files[i].raw_section; });
    add(key + ".extended_size = " + (s.flash.volume.files[i].extended_size ? "false" : "true"),
        "the other size form of the section header: the same data found",
        [i](sim::Scenario &x) { x.flash.volume.files[i].extended_size = !x.flash.volume.files[i].extended_size; });
  }
}

// Each register the fault-free boot read, made to fail: the writes it leads to are those of
// the steps that read it.
void AddRegisterFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases) {
  // reads holds each combination of kind, address and width once, so an address read in two widths
  // gives two cases.
  for (const BootObservation::Register &r : observed.reads) {
    FaultCase c;
    c.family = "register";
    c.apply = [r](sim::Scenario &x) { x.inject.registers.push_back({r.kind, r.address, r.width}); };
    const uint32_t steps = StepsReading(s, r.kind, r.address);
    c.may_change = Writes(s, steps);
    if (r.kind == AccessKind::kMsr) {
      c.name = "inject msr " + Hex32(r.address);
      c.expected = "#GP on the read, the hardware's answer; the step that reads it works on without it";
      // A failing MSR raises a machine fault, so its text becomes the expected one. I/O and MMIO
      // cases set no expected text, and a machine fault there is a finding.
      c.expected_fault = "MSR " + sim::Hex(r.address);
    } else {
      // The recorded width is in bytes and the name shows bits: 4 becomes /32.
      c.name = r.kind == AccessKind::kIo ? "inject io " + HexValue(r.address) + "/" + std::to_string(r.width * 8)
                                         : "inject mmio " + Hex32(r.address) + "/" + std::to_string(r.width * 8);
      c.expected = "reads all ones (absent): the steps that read it take their absent-device path";
      if (steps == 0) {  // no step claims it: its own window
        // The window is 256 ports or 4 KiB around the register: MMIO 0xFD6A0123 gives 0xFD6A0000
        // to 0xFD6A0FFF, and port 0xCF8 gives 0xC00 to 0xCFF.
        const uint32_t mask = r.kind == AccessKind::kIo ? 0xFFu : 0xFFFu;
        c.may_change.push_back({r.kind, r.address & ~mask, r.address | mask, "its window"});
      }
    }
    // The steps' own polls may run their course on a register that is gone.
    c.budget_ns = kSlackNs;
    // The largest matching budget wins; budgets are not added up. A register that feeds both I2C
    // and Thunderbolt is bound by the longer of the two.
    if (steps & (kExpander | kI2cScript)) c.budget_ns = std::max(c.budget_ns, I2cBudget(s));
    if (steps & kThunderbolt) c.budget_ns = std::max(c.budget_ns, ThunderboltBudget(s));
    // Which wait of the exchange a TPM register stops depends on the register, so the sum of all
    // waits is the bound here.
    if (Within(r.kind, r.address, {{AccessKind::kMmio, 0xFED40000, 0xFED44FFF, "tpm"}})) {
      c.budget_ns = std::max(c.budget_ns, TpmExchangeBudget(s));
    }
    if (steps & kI2cScript) EndOfPeiReturns(c, kScriptStatuses);
    cases.push_back(std::move(c));
  }
}

std::string StatusText(EFI_STATUS s) {
  const std::string name = StatusName(s);
  return name.empty() ? Hex32(s) : name;
}

std::string WriteText(const sim::Access &a) {
  return std::string(sim::AccessKindName(a.kind)) + " " + Hex32(a.address) + "/" + std::to_string(a.width) + " = " +
         HexValue(a.value);
}

bool Allowed(const sim::Access &a, const std::vector<WriteRegion> &regions) {
  // This check decides whether a differing write becomes a finding. As in Within, both ends are
  // inclusive and only the start address counts.
  for (const WriteRegion &r : regions) {
    if (r.kind == a.kind && a.address >= r.first && a.address <= r.last) return true;
  }
  return false;
}

}  // namespace

// The order of this table fixes the order of the cases, and with it the numbers in the text
// report. Moving a family renumbers the cases around it.
const FaultFamily kFaultFamilies[] = {
    {"device", AddDeviceFaults},
    {"ec", AddEcFaults},
    {"tpm", AddTpmFaults},
    {"i2c", AddI2cFaults},
    {"thunderbolt", AddThunderboltFaults},
    {"pei", AddPeiFaults},
    {"database", AddDatabaseFaults},
    {"flash", AddFlashFaults},
    {"register", AddRegisterFaults},
};
const size_t kFaultFamilyCount = std::size(kFaultFamilies);

std::vector<FaultCase> EnumerateFaults(const sim::Scenario &base, const BootObservation &observed) {
  std::vector<FaultCase> cases;
  for (const FaultFamily &family : kFaultFamilies) family.add(base, observed, cases);
  return cases;
}

namespace {

// What a module memory request became: a PPI's descriptor or interface, a GUID HOB.
std::string ProductOf(const sim::Board &board, const sim::PeiCore::MemoryRequest &r) {
  using Kind = sim::PeiCore::MemoryRequest::Kind;
  // An address of zero marks a request that was refused, so it is checked before the address is
  // used as a pointer.
  if (r.address == 0) return "failed";
  if (r.kind == Kind::kHob) {
    // The 32-bit address is used directly as a pointer, so this has to run while the board and its
    // memory exist. Only a GUID extension HOB has a Name; any other type is reported without one.
    const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(static_cast<uintptr_t>(r.address));
    return hob->Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION ? "hob " + sim::GuidToString(hob->Name) : "hob";
  }
  for (const auto &p : board.core().ppis()) {
    if (p.installer != sim::PeiCore::Caller::kModule) continue;
    const auto descriptor = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.descriptor));
    const auto ppi = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.descriptor->Ppi));
    // A match needs the start address of the descriptor or of the interface. An interface placed
    // further inside an allocation is not recognised, and the request stays "pool" or "pages".
    if (r.address == descriptor || r.address == ppi) return "ppi " + sim::GuidToString(p.guid);
  }
  return r.kind == Kind::kPages ? "pages" : "pool";
}

const char *KindName(sim::PeiCore::MemoryRequest::Kind kind) {
  // AddPeiFaults compares these texts with "pool" and "hob", so changing one here changes which
  // cases it builds.
  switch (kind) {
    case sim::PeiCore::MemoryRequest::Kind::kPool: return "pool";
    case sim::PeiCore::MemoryRequest::Kind::kPages: return "pages";
    case sim::PeiCore::MemoryRequest::Kind::kHob: return "hob";
  }
  return "?";
}

}  // namespace

BootObservation ObserveBoot(const sim::Scenario &scenario) {
  sim::Board board(scenario);
  // The module is set before pool_used is read below, so pool taken by this step is part of the
  // figure that later serves as the pool limit.
  if (MatrixModule() != nullptr) UseModule(board, *MatrixModule());
  // This has to be set before Boot: Judge compares all writes, and one dropped from a full trace
  // would look like a difference.
  board.machine().trace().set_keep_writes(true);
  BootObservation o;
  o.pool_at_dispatch = board.core().pool_used();
  const sim::BootResult result = board.Boot();
  o.entry_status = result.entry_status;
  // The first call is the entry point and the rest are callbacks, which is why Judge and the text
  // table start at index 1. The time is a sum over the calls, so time spent between them does not
  // count.
  for (const auto &call : board.core().module_calls()) {
    o.calls.push_back({ModuleFunctionName(call.function), call.status});
    o.module_time_ns += call.end_ns - call.start_ns;
  }
  // The map serves as a set: emplace tells whether this kind, address and width came up before.
  // reads therefore keeps the order of first use.
  std::map<std::tuple<int, uint32_t, uint8_t>, bool> seen;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    // Registers, MSRs and control registers (SIDT, CPUID and the like only read the processor).
    const bool cr = a.kind == AccessKind::kCr;
    if (a.kind != AccessKind::kMmio && a.kind != AccessKind::kMmioBuffer && a.kind != AccessKind::kIo &&
        a.kind != AccessKind::kMsr && !cr) {
      continue;
    }
    if (a.write) {
      o.writes.push_back(a);
      continue;
    }
    if (cr) continue;  // a control register cannot be made to fail
    // For a buffer access the value holds its length, which is cut to 8: a 64-byte read is
    // recorded as 8 bytes. For the other kinds the width in bits is divided by 8.
    const uint8_t bytes = a.kind == AccessKind::kMmioBuffer ? static_cast<uint8_t>(std::min<uint64_t>(a.value, 8))
                                                            : static_cast<uint8_t>(a.width / 8);
    if (seen.emplace(std::make_tuple(static_cast<int>(a.kind), a.address, bytes), true).second) {
      o.reads.push_back({a.kind, a.address, bytes});
    }
  }
  for (const sim::Fault &f : board.machine().faults()) o.machine_faults.push_back(f.what);
  o.module_allocations = board.core().module_allocations();
  // ProductOf runs after the boot, because memory can be matched to a PPI only once that PPI is
  // installed.
  for (const auto &r : board.core().module_memory_requests()) o.memory_requests.push_back({KindName(r.kind), r.size, ProductOf(board, r)});
  // Spins the trace had to drop are added to those it kept, so that MemoryBudget works with the
  // full count.
  o.stalls = board.machine().trace().spins().size() + board.machine().trace().spins_dropped();
  // An exception while building or rendering is something to judge, not a reason to lose the
  // observation. The report counts as whole only when both the JSON and the text come out
  // non-empty.
  try {
    const Json report = BuildReport(board, result);
    o.report_whole = !report.dump().empty() && !RenderText(report, TextOptions{}).empty();
  } catch (const std::exception &) {
    o.report_whole = false;
  }
  return o;
}

// This is how an observation gets from a job back to RunFaultMatrix. Several lists are written as
// bare arrays, so their positions must match what FromJson reads.
Json BootObservation::ToJson() const {
  Json calls_json = Json::array(), writes_json = Json::array(), reads_json = Json::array();
  for (const Call &c : calls) calls_json.push_back({{"function", c.function}, {"status", Hex32(c.status)}});
  for (const sim::Access &a : writes) {
    // The order is kind, address, width, value, time, claimed; FromJson reads them as indexes 0 to
    // 5.
    writes_json.push_back({static_cast<int>(a.kind), a.address, a.width, a.value, a.time_ns, a.claimed});
  }
  for (const Register &r : reads) reads_json.push_back({static_cast<int>(r.kind), r.address, r.width});
  Json requests = Json::array();
  for (const MemoryRequest &r : memory_requests) requests.push_back({r.kind, r.size, r.product});
  return {{"entry_status", Hex32(entry_status)}, {"calls", calls_json}, {"module_time_ns", module_time_ns},
          {"writes", writes_json}, {"reads", reads_json}, {"machine_faults", machine_faults},
          {"module_allocations", module_allocations}, {"memory_requests", requests}, {"stalls", stalls},
          {"pool_at_dispatch", pool_at_dispatch}, {"report_whole", report_whole}};
}

// Every key is read without a default, so a field added here has to be added to ToJson as well.
BootObservation BootObservation::FromJson(const Json &j) {
  // Base 16 accepts the 0x prefix that Hex32 writes. Text that is no number throws.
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
    // Only writes were put in this list, so the flag was not sent and is set again here.
    a.write = true;
    o.writes.push_back(a);
  }
  for (const Json &r : j["reads"]) {
    o.reads.push_back({static_cast<AccessKind>(r[0].get<int>()), r[1].get<uint32_t>(), r[2].get<uint8_t>()});
  }
  o.machine_faults = j["machine_faults"].get<std::vector<std::string>>();
  o.module_allocations = j["module_allocations"].get<uint32_t>();
  for (const Json &r : j["memory_requests"]) {
    o.memory_requests.push_back({r[0].get<std::string>(), r[1].get<uint32_t>(), r[2].get<std::string>()});
  }
  o.stalls = j["stalls"].get<uint64_t>();
  o.pool_at_dispatch = j["pool_at_dispatch"].get<uint32_t>();
  o.report_whole = j["report_whole"].get<bool>();
  return o;
}

FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BootObservation *observed,
                   const std::string &crash) {
  FaultOutcome out;
  // A null observation means the job gave no output. That is then the only finding: without calls,
  // times and writes nothing else can be judged, and the observed part stays at its defaults.
  if (observed == nullptr) {
    out.crash = crash;
    out.findings.push_back("the boot did not come back: " + crash);
    return out;
  }
  out.observed = *observed;
  const BootObservation &o = *observed;
  // The list must hold at least one status, since the message quotes the first.
  if (std::find(fault.entry_statuses.begin(), fault.entry_statuses.end(), o.entry_status) == fault.entry_statuses.end()) {
    out.findings.push_back("entry point returned " + StatusText(o.entry_status) + ", expected " +
                           StatusText(fault.entry_statuses.front()));
  }
  // Returns the first promise for a function. Null leaves the callback to the strict defaults: it
  // has to run and return SUCCESS.
  auto promise = [&](const std::string &function) -> const CallbackPromise * {
    for (const CallbackPromise &p : fault.callbacks) {
      if (p.function == function) return &p;
    }
    return nullptr;
  };
  for (size_t i = 1; i < o.calls.size(); ++i) {
    const CallbackPromise *p = promise(o.calls[i].function);
    const std::vector<EFI_STATUS> success = {EFI_SUCCESS};
    // A promise with an empty status list is treated like no promise at this point, so SUCCESS is
    // required.
    const std::vector<EFI_STATUS> &allowed = p != nullptr && !p->statuses.empty() ? p->statuses : success;
    if (std::find(allowed.begin(), allowed.end(), o.calls[i].status) == allowed.end()) {
      out.findings.push_back(o.calls[i].function + " returned " + StatusText(o.calls[i].status) + ", expected " +
                             StatusText(allowed.front()));
    }
  }
  // The base boot decides which callbacks are due. One that is absent now is a finding unless its
  // promise allows skipping; one that did not run in the base boot either is not asked for.
  for (size_t i = 1; i < base.calls.size(); ++i) {
    const std::string &function = base.calls[i].function;
    const bool ran = std::any_of(o.calls.begin(), o.calls.end(), [&](const auto &c) { return c.function == function; });
    const CallbackPromise *p = promise(function);
    if (!ran && (p == nullptr || !p->may_skip)) out.findings.push_back(function + " did not run");
  }
  // Only an upper bound is kept: a base of 120 ms with the 10 ms slack allows 130 ms, and a faster
  // boot passes.
  const uint64_t bound = base.module_time_ns + fault.budget_ns;
  if (o.module_time_ns > bound) {
    out.findings.push_back("took " + FormatTime(o.module_time_ns) + " of simulated time; the bound is " +
                           FormatTime(bound));
  }
  // Writes compared as multisets of (space, address, width, value): times may shift.
  auto key = [](const sim::Access &a) { return std::make_tuple(static_cast<int>(a.kind), a.address, a.width, a.value); };
  std::map<std::tuple<int, uint32_t, uint8_t, uint64_t>, int> count;
  // Base writes count down and observed writes up, so zero means equal. A write made twice in the
  // base boot and once now ends at -1, and one made once and only now at +1.
  for (const sim::Access &a : base.writes) --count[key(a)];
  for (const sim::Access &a : o.writes) ++count[key(a)];
  auto report_difference = [&](const sim::Access &a, int difference) {
    // One line is written per distinct write, whatever the size of the difference: a count of 3
    // still gives a single "+" line. FaultMatrixText relies on this first character.
    const std::string text = std::string(difference > 0 ? "+ " : "- ") + WriteText(a);
    out.differing_writes.push_back(text);
    // Every difference is recorded for the tables, but only those outside the case's regions
    // become findings.
    if (!Allowed(a, fault.may_change)) out.findings.push_back("write not on this fault's path: " + text);
  };
  for (const sim::Access &a : o.writes) {
    // Setting the count to zero keeps a repeated write from being reported again. This pass takes
    // the added writes in the order they were made.
    if (int &c = count[key(a)]; c > 0) {
      report_difference(a, c);
      c = 0;
    }
  }
  // Writes that went away are taken from the base list, since one that no longer happens at all is
  // not in the observed list.
  for (const sim::Access &a : base.writes) {
    if (int &c = count[key(a)]; c < 0) {
      report_difference(a, c);
      c = 0;
    }
  }
  for (const std::string &f : o.machine_faults) {
    // An empty expected_fault makes every machine fault a finding. Otherwise each fault has to
    // contain the text, so an expected fault does not hide a different one.
    if (fault.expected_fault.empty() || f.find(fault.expected_fault) == std::string::npos) {
      out.findings.push_back("machine fault: " + f);
    }
  }
  // It is enough here that some fault occurred, because the loop above has already reported those
  // that name something else.
  if (!fault.expected_fault.empty() && fault.fault_required && o.machine_faults.empty()) {
    out.findings.push_back("no machine fault, expected one naming " + fault.expected_fault);
  }
  if (!o.report_whole) out.findings.push_back("the report could not be built whole");
  return out;
}

size_t FaultMatrix::findings() const {
  size_t n = 0;
  // Counts cases with findings, not single findings: an outcome with three adds one.
  for (const FaultOutcome &o : outcomes) n += !o.findings.empty();
  return n;
}

FaultMatrix RunFaultMatrix(const sim::Scenario &base, unsigned workers,
                           const std::function<void(size_t, size_t)> &progress) {
  FaultMatrix matrix;
  // The fault-free boot in a child too: every boot starts from the same process state.
  std::vector<JobResult> first = RunJobs(1, 1, [&](size_t) { return ObserveBoot(base).ToJson().dump(); }, {});
  // No case can be built or judged without the base boot, so its failure ends the run with an
  // exception instead of an empty matrix.
  if (!first[0].output) throw std::runtime_error("the fault-free boot did not come back: " + first[0].failure);
  matrix.base = BootObservation::FromJson(Json::parse(*first[0].output));
  // The cases are complete before the jobs start. The jobs refer to them by index, so the list
  // must not change while they run.
  matrix.cases = EnumerateFaults(base, matrix.base);

  const std::vector<JobResult> results = RunJobs(
      matrix.cases.size(), workers,
      [&](size_t i) {
        // Each job changes its own copy, so no fault carries over into another case. The copy's
        // trace limit is then only ever lowered: a scenario that asks for fewer than 65,536
        // accesses keeps its own value.
        sim::Scenario s = base;
        matrix.cases[i].apply(s);
        // Only the writes are compared, and every write is kept: a long poll needs no room
        // for its reads.
        s.max_trace_accesses = std::min<uint32_t>(s.max_trace_accesses, 1u << 16);
        return ObserveBoot(s).ToJson().dump();
      },
      progress);
  // Outcomes are added in case order, one for each case whether its boot came back or not. That
  // keeps outcomes[i] with cases[i], which the tables depend on.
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

Json FaultMatrixJson(const FaultMatrix &matrix) {
  // Shared by the base section and the fault rows, so both show calls in the same form. The entry
  // point is included here, unlike in the text table's callbacks column.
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
    // After a crash the entry status is null, since a default value would look like a real status.
    // The other observed fields stay in the row with their defaults; came_back tells the two
    // apart.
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
  // The base boot is summed up by counts; its writes and registers are not listed.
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
    for (size_t k = 1; k < o.observed.calls.size(); ++k) {
      callbacks += (callbacks.empty() ? "" : ", ") + StatusText(o.observed.calls[k].status);
    }
    size_t added = 0;
    // The first character tells added writes from missing ones, and the missing are the remainder:
    // five lines with two "+" give "+2 -3".
    for (const std::string &w : o.differing_writes) added += w[0] == '+';
    rows.push_back({std::to_string(i + 1), c.name,
                    o.crash.empty() ? StatusText(o.observed.entry_status) : "crashed",
                    callbacks.empty() ? "-" : callbacks,
                    FormatTime(o.observed.module_time_ns) + " / " + FormatTime(matrix.base.module_time_ns + c.budget_ns),
                    "+" + std::to_string(added) + " -" + std::to_string(o.differing_writes.size() - added),
                    std::to_string(o.observed.machine_faults.size()), o.observed.report_whole ? "whole" : "BROKEN",
                    o.findings.empty() ? "ok" : "FINDING"});
  }
  // widths is sized from the header row and indexed by cell, so no row may have more cells than
  // the header.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto &row : rows) {
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  std::string out;
  for (const auto &row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      // Each cell is padded to its column's width plus two spaces. The last cell gets no padding,
      // so lines do not end in blanks.
      line += row[k] + (k + 1 < row.size() ? std::string(widths[k] - row[k].size() + 2, ' ') : "");
    }
    out += line + "\n";
  }
  // Findings follow the table under the same number as their row, counted from 1.
  for (size_t i = 0; i < matrix.outcomes.size(); ++i) {
    for (const std::string &f : matrix.outcomes[i].findings) {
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
