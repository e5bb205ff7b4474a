// The steps and writes of the flow and the poll budgets: what every fault case's promises are
// made of.
#include "tools/peisim/faults/model.h"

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
#include "tools/peisim/report/names.h"

namespace peisim::fault_model {

uint32_t Ecam(uint32_t bus, uint32_t device, uint32_t function) {
  return 0xF0000000u + (bus << 20) + (device << 15) + (function << 12);
}

WriteRegion PciRegion(uint32_t bus, uint32_t device, uint32_t function, const std::string &name) {
  const uint32_t base = Ecam(bus, device, function);
  return {AccessKind::kMmio, base, base + 0xFFF, name};
}

// A Serial-IO I2C controller: its configuration space and its register block, where its
// BAR puts it and at the fixed address a hidden controller is reached at.
std::vector<WriteRegion> I2cController(const sim::Scenario &s, uint8_t index) {
  const SERIAL_IO_DEVICE_FUNCTION &at = mSerialIoDeviceFunction[index];
  const std::string name = "i2c" + std::to_string(index);
  const uint32_t fixed = mSerialIoFixedBars[index].Bar0;
  std::vector<WriteRegion> r = {PciRegion(0, at.Device, at.Function, name),
                                {AccessKind::kMmio, fixed, fixed + 0xFFF, name + " fixed registers"}};
  for (const auto &c : s.i2c.controllers) {
    const uint32_t bar = c.bar0 & 0xFFFFF000u;
    if (c.index == index && bar != 0 && bar != fixed) r.push_back({AccessKind::kMmio, bar, bar + 0xFFF, name + " registers"});
  }
  return r;
}

// The writes a step makes.
std::vector<WriteRegion> StepWrites(const sim::Scenario &s, Step step) {
  switch (step) {
    case kExpander: return I2cController(s, mSerialIoI2c4);
    case kPolicy:
      return {{AccessKind::kMmio, 0xFED40000, 0xFED44FFF, "tpm"},
              {AccessKind::kIo, 0x80, 0x81, "progress codes"},
              {AccessKind::kMsr, 0x8B, 0x8B, "microcode revision"},
              {AccessKind::kCr, 4, 4, "cr4"}};
    case kStatusClearing: {
      const uint32_t acpi = s.pch.pmc.abase & 0xFF00u, tco = s.pch.tco_base & 0xFFE0u;
      return {{AccessKind::kIo, acpi, acpi + 0xFF, "acpi"},
              {AccessKind::kIo, tco, tco + 0x1F, "tco"},
              {AccessKind::kMmio, 0xFDAC0000, 0xFDAFFFFF, "gpio communities"},
              PciRegion(0, 31, 6, "lan"),
              PciRegion(0, 31, 2, "pmc")};
    }
    case kMeIds: return {{AccessKind::kMmio, Ecam(0, 22, 0), Ecam(0, 22, 7) + 0xFFF, "me"}};
    case kCache:
      return {{AccessKind::kMsr, 0x200, 0x2FF, "mtrrs"},
              {AccessKind::kCr, 0, 0, "cr0"},
              {AccessKind::kCr, 3, 4, "cr3, cr4"}};
    case kFlashProtection:
      return {{AccessKind::kMmio, Ecam(0, 31, 5) + 0xDC, Ecam(0, 31, 5) + 0xDC, "spi bios control"},
              {AccessKind::kMmio, Ecam(0, 31, 0) + 0xDC, Ecam(0, 31, 0) + 0xDC, "lpc bios control"}};
    case kThunderbolt: {
      const uint32_t pwrm = s.pch.pmc.pwrmbase & 0xFFFF0000u;
      // The root port's function comes from the PCH's port numbering: any port may be it.
      return {{AccessKind::kMmio, pwrm, pwrm + 0xFFFF, "pm window"},
              {AccessKind::kMmio, Ecam(0, 27, 0), Ecam(0, 29, 7) + 0xFFF, "root ports"},
              {AccessKind::kMmio, Ecam(0x78, 0, 0), Ecam(0x78, 31, 7) + 0xFFF, "thunderbolt bus 0x78"},
              {AccessKind::kIo, 0x70, 0x71, "rtc cmos"},
              {AccessKind::kIo, 0x80, 0x80, "post code"}};
    }
    case kI2cScript: {
      std::vector<WriteRegion> r = I2cController(s, mSerialIoI2c0);
      for (const WriteRegion &w : I2cController(s, mSerialIoI2c4)) r.push_back(w);
      return r;
    }
  }
  return {};
}

// The registers a step reads beyond its own: a fault there may change the step's writes.
std::vector<WriteRegion> StepInputs(const sim::Scenario &s, Step step) {
  std::vector<WriteRegion> r = StepWrites(s, step);
  const WriteRegion lpc = PciRegion(0, 31, 0, "pch identity");
  const std::vector<WriteRegion> root_port_numbering = {
      {AccessKind::kMmio, 0xFDE00000, 0xFDE4FFFF, "pcie port numbering"},
      {AccessKind::kMmio, 0xFDC90000, 0xFDC9FFFF, "pcie port numbering"}};
  switch (step) {
    case kPolicy: {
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
      r.push_back({AccessKind::kMmio, Ecam(0, 22, 0) + 0x40, Ecam(0, 22, 0) + 0x43, "me firmware status"});
      break;
    case kThunderbolt:
      r.push_back(PciRegion(0, 31, 2, "pmc"));
      r.push_back(lpc);
      for (const WriteRegion &w : root_port_numbering) r.push_back(w);
      break;
    default: break;
  }
  return r;
}

std::vector<WriteRegion> Writes(const sim::Scenario &s, uint32_t steps) {
  std::vector<WriteRegion> r;
  for (uint32_t bit = 1; bit <= kI2cScript; bit <<= 1) {
    if ((steps & bit) == 0) continue;
    for (WriteRegion &w : StepWrites(s, static_cast<Step>(bit))) r.push_back(std::move(w));
  }
  return r;
}

bool Within(AccessKind kind, uint32_t address, const std::vector<WriteRegion> &regions) {
  for (const WriteRegion &r : regions) {
    if (r.kind == kind && address >= r.first && address <= r.last) return true;
  }
  return false;
}

// The steps whose decisions a register feeds.
uint32_t StepsReading(const sim::Scenario &s, AccessKind kind, uint32_t address) {
  if (kind == AccessKind::kMsr) return address == 0xFE || (address >= 0x200 && address <= 0x2FF) ? kCache : kPolicy;
  uint32_t steps = 0;
  for (uint32_t bit = 1; bit <= kI2cScript; bit <<= 1) {
    if (Within(kind, address, StepInputs(s, static_cast<Step>(bit)))) steps |= bit;
  }
  return steps;
}

// --- Poll budgets: the simulated time each path may take beyond the fault-free boot -------

// Polls a stall apart, each with its register reads.
uint64_t StallPolls(uint64_t polls, uint64_t interval_ns, uint64_t read_ns) {
  return polls * (interval_ns + read_ns + kStallOverheadNs);
}

uint64_t I2cTransferNs(const sim::Scenario &s) { return mI2cTransferBudgetTicks * kSecond / s.cpu.tsc_hz; }

// The expander's two pin accesses (each stops at its first failing transfer) and the script
// (which stops at its first): three transfers may spend the whole budget.
uint64_t I2cBudget(const sim::Scenario &s) { return 3 * I2cTransferNs(s) + kSlackNs; }

// Every mailbox wait of the normal path (command 0x30, the clear wait, command 0x32) and,
// where the boot can resume the controller, of the handshake (clear wait, command 0x08,
// link wait).
uint64_t ThunderboltBudget(const sim::Scenario &s) {
  uint64_t polls = 2 * mTbtCommandPolls + mTbtClearPolls;
  bool flag = false;
  for (const auto &c : s.cmos) flag |= c.index == 0x71 && c.value != 0;
  if (flag && (s.boot.mode == BOOT_ON_S3_RESUME || s.boot.mode == BOOT_ON_S4_RESUME)) {
    polls += mTbtClearPolls + mTbtCommandPolls + mTbtLinkPolls;
  }
  return StallPolls(polls, mTbtPollIntervalUs * kUs, 2 * s.timing.mmio_ns) + kSlackNs;
}

// Commands 1 and 2 with three attempts each, commands 3 and 4 once: eight waits of 65,535
// polls.
uint64_t EcBudget(const sim::Scenario &s) {
  const uint64_t waits = 2 * mEcModeCommandAttempts + 2;
  return waits * StallPolls(mEcMaxPolls + 1, mEcPollIntervalUs * kUs, s.ec.register_access_ns) + kSlackNs;
}

uint64_t TpmWait(const sim::Scenario &s, uint64_t budget_us) {
  return StallPolls(budget_us / 30, 30 * kUs, 2 * s.timing.mmio_ns) + kSlackNs;
}

// Every wait of the one exchange a boot makes: for a fault that may stop any of them.
uint64_t TpmExchangeBudget(const sim::Scenario &s) {
  if (s.tpm.interface == sim::TpmInterface::kCrb) return TpmWait(s, 200'000 + 200'000 + 90'000'000);
  const uint64_t bursts_out = (35 + s.tpm.burst_count - 1) / s.tpm.burst_count;
  const uint64_t bursts_in = (0x495 + s.tpm.burst_count - 1) / s.tpm.burst_count + 1;
  const uint64_t go = s.tpm.family == sim::TpmFamily::k12 ? 2'000'000 : 90'000'000;
  return TpmWait(s, 2'000'000 + (bursts_out + bursts_in + 1) * 750'000 + go);
}

FaultCase Case(const sim::Scenario &s, std::string name, std::string family, std::string expected,
               std::function<void(sim::Scenario &)> apply, uint32_t steps, uint64_t budget_ns) {
  FaultCase c(std::move(name), std::move(family), std::move(expected), std::move(apply), Writes(s, steps));
  c.budget_ns = budget_ns;
  return c;
}

FaultCase &EndOfPeiReturns(FaultCase &c, std::vector<EFI_STATUS> statuses) {
  c.callbacks.push_back({kEndOfPei, std::move(statuses), false});
  return c;
}

const std::vector<EFI_STATUS> kScriptStatuses = {EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_TIMEOUT};

std::string StatusText(EFI_STATUS s) {
  const std::string name = StatusName(s);
  return name.empty() ? Hex32(s) : name;
}

}  // namespace peisim::fault_model
