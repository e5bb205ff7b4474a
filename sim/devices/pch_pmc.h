// The PCH's power-management side: the PMC function (0:31.2), which can be hidden from
// configuration space while its I/O blocks keep decoding; the ACPI I/O block at ABASE with
// the PM timer at ABASE + 8; the TCO I/O block; and the integrated LAN function (0:31.6)
// with its PME status.
#pragma once

#include <cstdint>

#include "sim/devices/acpi_pm_timer.h"
#include "sim/devices/pci_function.h"
#include "sim/devices/register_block.h"

namespace sim {

struct PmcConfig {
  bool hidden = false;
  uint16_t abase = 0x1801;
  uint32_t pwrmbase = 0xFE000000;
  uint32_t gen_pmcon_b = 0;
};

class PmcFunction : public PciFunction {
 public:
  static constexpr uint32_t kAbase = 0x40, kPwrmBase = 0x48, kGenPmconA = 0xA0, kGenPmconB = 0xA4;

  explicit PmcFunction(const PmcConfig &config);
  // Hidden: the function does not answer configuration cycles.
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;

  bool hidden() const { return hidden_; }
  void set_hidden(bool hidden) { hidden_ = hidden; }

 private:
  bool hidden_;
};

struct AcpiStatus {
  uint16_t pm1_sts = 0;
  uint32_t smi_sts = 0;
  uint16_t devact_sts = 0;
  uint32_t gpe0_sts_127_96 = 0;
};

// 256 bytes at ABASE. Status registers are write-1-to-clear; the PM timer is read-only.
class AcpiIoBlock : public RegisterDevice {
 public:
  static constexpr uint32_t kSize = 0x100;
  static constexpr uint32_t kPm1Sts = 0x00, kPm1En = 0x02, kPm1Cnt = 0x04, kPm1Tmr = 0x08, kSmiEn = 0x30,
                            kSmiSts = 0x34, kDevActSts = 0x44, kGpe0Sts = 0x80, kGpe0Sts127To96 = 0x8C,
                            kGpe0En = 0x90;

  AcpiIoBlock(AcpiPmTimer &timer, const AcpiStatus &status);
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  uint64_t Peek(uint32_t offset, unsigned size) const { return registers_.Read(offset, size); }

 private:
  AcpiPmTimer &timer_;
  RegisterBlock registers_{kSize};
};

// 32 bytes at the TCO base.
class TcoIoBlock : public RegisterDevice {
 public:
  static constexpr uint32_t kSize = 0x20;
  static constexpr uint32_t kTcoRld = 0x00, kTco1Sts = 0x04, kTco2Sts = 0x06, kTco1Cnt = 0x08, kTco2Cnt = 0x0A;

  TcoIoBlock(uint16_t tco1_sts, uint16_t tco2_sts);
  uint64_t Read(uint32_t offset, unsigned size) override { return registers_.Read(offset, size); }
  void Write(uint32_t offset, unsigned size, uint64_t value) override { registers_.Write(offset, size, value); }
  uint64_t Peek(uint32_t offset, unsigned size) const { return registers_.Read(offset, size); }

 private:
  RegisterBlock registers_{kSize};
};

// The integrated LAN's PCI power-management capability at 0xC8: PMCSR at 0xCC with the
// power state and PME enable writable and PME status (bit 15) write-1-to-clear.
class LanFunction : public PciFunction {
 public:
  static constexpr uint32_t kPmCapability = 0xC8, kPmcsr = 0xCC;
  static constexpr uint16_t kPmcsrPmeStatus = 1u << 15;

  LanFunction(uint16_t device_id, uint16_t pmcsr);
};

// The PM register window at PWRMBASE (64 KiB). Modelled: the 32-bit register at +0x18, whose
// bits software may set and clear; the rest of the window reads 0 and ignores writes.
class PwrmWindow : public RegisterDevice {
 public:
  static constexpr uint32_t kSize = 0x10000, kRegister18 = 0x18;
  explicit PwrmWindow(uint32_t register_18);
  uint64_t Read(uint32_t offset, unsigned size) override { return registers_.Read(offset, size); }
  void Write(uint32_t offset, unsigned size, uint64_t value) override { registers_.Write(offset, size, value); }
  uint64_t Peek(uint32_t offset, unsigned size) const { return registers_.Read(offset, size); }

 private:
  RegisterBlock registers_{kSize};
};

}  // namespace sim
