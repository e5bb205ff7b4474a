// PMC, ACPI and TCO I/O blocks, integrated LAN.
#include "sim/devices/pch_pmc.h"

namespace sim {

namespace {

// Sets up power-management registers by giving them reset values, masks of plainly writable bits
// and masks of bits that a written 1 clears; the register block then handles ordinary accesses by
// itself. Two devices step in before it: the PMC function reads as all ones and drops writes while
// hidden, and the ACPI block overlays the PM timer's bytes with the running count. Status values
// from the configuration let a scenario start with events already pending.
PciFunctionConfig PmcPciConfig() {
  PciFunctionConfig c;
  c.name = "pmc";
  c.location = {0, 31, 2};
  c.device_id = 0xA2A1;
  c.class_code = 0x058000;  // memory controller, other
  return c;
}

PciFunctionConfig LanPciConfig(uint16_t device_id) {
  PciFunctionConfig c;
  c.name = "lan";
  c.location = {0, 31, 6};
  c.device_id = device_id;
  c.class_code = 0x020000;  // Ethernet controller
  return c;
}

}  // namespace

PmcFunction::PmcFunction(const PmcConfig &config) : PciFunction(PmcPciConfig()), hidden_(config.hidden) {
  RegisterBlock &r = registers();
  r.Define(kAbase, 4, config.abase);        // programmed before this phase; bit 0 reads 1 (I/O space)
  r.Define(kPwrmBase, 4, config.pwrmbase);
  r.Define(kGenPmconA, 4, 0, 0xFFFFFFFF);
  r.Define(kGenPmconB, 4, config.gen_pmcon_b, 0xFFFFFFFF);
}

uint64_t PmcFunction::Read(uint32_t offset, unsigned size) {
  // A 2-byte read gives 0xFFFF. Size 8 is handled apart because shifting a 64-bit value by 64 is
  // undefined.
  if (hidden_) return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
  return PciFunction::Read(offset, size);
}

void PmcFunction::Write(uint32_t offset, unsigned size, uint64_t value) {
  // The registers keep their values while hidden and show them again after set_hidden(false).
  if (!hidden_) PciFunction::Write(offset, size, value);
}

AcpiIoBlock::AcpiIoBlock(AcpiPmTimer &timer, const AcpiStatus &status) : timer_(timer) {
  RegisterBlock &r = registers_;
  r.Define(kPm1Sts, 2, status.pm1_sts, 0, 0xFFFF);
  r.Define(kPm1En, 2, 0, 0xFFFF);
  r.Define(kPm1Cnt, 4, 0, 0xFFFFFFFF);
  r.Define(kSmiEn, 4, 0, 0xFFFFFFFF);
  r.Define(kSmiSts, 4, status.smi_sts, 0, 0xFFFFFFFF);
  r.Define(kDevActSts, 2, status.devact_sts, 0, 0xFFFF);
  for (uint32_t i = 0; i < 4; ++i) {
    r.Define(kGpe0Sts + 4 * i, 4, 0, 0, 0xFFFFFFFF);
    r.Define(kGpe0En + 4 * i, 4, 0, 0xFFFFFFFF);
  }
  // Has to follow the loop: its last pass defines this same register (0x80 + 12 = 0x8C) with value
  // 0 and would wipe the start status.
  r.Set(kGpe0Sts127To96, 4, status.gpe0_sts_127_96);
}

uint64_t AcpiIoBlock::Read(uint32_t offset, unsigned size) {
  if (offset == kPm1Tmr && size == 4) return timer_.Read(0, 4);  // the timer, polled: the common case
  uint64_t value = registers_.Read(offset, size);
  // Bytes of PM1_TMR in the access come from the running timer.
  for (unsigned i = 0; i < size; ++i) {
    const uint32_t at = offset + i;
    if (at < kPm1Tmr || at >= kPm1Tmr + 4) continue;
    const uint64_t byte = (timer_.Read(0, 4) >> (8 * (at - kPm1Tmr))) & 0xFF;
    // A 4-byte read at 0x06 takes timer bytes 0 and 1 into bits 31:16 and keeps the enclosing
    // registers' bytes below them.
    value = (value & ~(0xFFull << (8 * i))) | (byte << (8 * i));
  }
  return value;
}

// The timer is not touched here, so a write over PM1_TMR leaves the running count alone.
void AcpiIoBlock::Write(uint32_t offset, unsigned size, uint64_t value) { registers_.Write(offset, size, value); }

TcoIoBlock::TcoIoBlock(uint16_t tco1_sts, uint16_t tco2_sts) {
  RegisterBlock &r = registers_;
  r.Define(kTcoRld, 2, 0x0004, 0x03FF);
  r.Define(kTco1Sts, 2, tco1_sts, 0, 0xFFFF);
  r.Define(kTco2Sts, 2, tco2_sts, 0, 0xFFFF);
  r.Define(kTco1Cnt, 2, 0, 0xFFFF);
  r.Define(kTco2Cnt, 2, 0x0008, 0xFFFF);
}

LanFunction::LanFunction(uint16_t device_id, uint16_t pmcsr) : PciFunction(LanPciConfig(device_id)) {
  RegisterBlock &r = registers();
  r.Define(0x34, 1, kPmCapability);  // capabilities pointer
  r.Define(kPmCapability, 2, 0xD001);      // power management, next: MSI at 0xD0
  r.Define(kPmCapability + 2, 2, 0xC822);  // PME from D0 and D3hot/cold, version 2
  // With 0x8100 held, writing 0x8100 back clears the status and keeps the enable (0x0100), while
  // writing 0 drops the enable and keeps the status (0x8000).
  r.Define(kPmcsr, 2, pmcsr, 0x0103, kPmcsrPmeStatus);
}

PwrmWindow::PwrmWindow(uint32_t register_18) { registers_.Define(kRegister18, 4, register_18, 0xFFFFFFFF); }

}  // namespace sim
