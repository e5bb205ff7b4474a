// BIOS Control register model.
#include "sim/devices/bios_control.h"

#include "sim/machine/hex.h"

namespace sim {

// Lays one modelled byte, BIOS Control, over a generic PCI function. Each access goes to
// PciFunction first; if it covers offset 0xDC, a read then has the held byte spliced in, and a
// write passes its matching byte to WriteBiosControl. That method applies the lock rules against
// the value held before the write.
BiosControlFunction::BiosControlFunction(Machine &machine, const PciFunctionConfig &config, uint8_t bios_control)
    : PciFunction(config), machine_(machine), initial_(bios_control), bios_control_(bios_control) {}

uint64_t BiosControlFunction::Read(uint32_t offset, unsigned size) {
  uint64_t value = PciFunction::Read(offset, size);
  if (offset <= kBiosControl && offset + size > kBiosControl) {
    // An access may start below the register: a 2-byte read at 0xDB puts it at shift 8.
    const unsigned shift = 8 * (kBiosControl - offset);
    value = (value & ~(uint64_t{0xFF} << shift)) | (uint64_t{bios_control_} << shift);
  }
  return value;
}

void BiosControlFunction::Write(uint32_t offset, unsigned size, uint64_t value) {
  PciFunction::Write(offset, size, value);
  if (offset <= kBiosControl && offset + size > kBiosControl) {
    WriteBiosControl(static_cast<uint8_t>(value >> (8 * (kBiosControl - offset))));
  }
}

void BiosControlFunction::WriteBiosControl(uint8_t value) {
  const uint8_t was = bios_control_;
  uint8_t now = value & (kWpd | kLe | kEiss);
  if (was & kLe) {
    now |= kLe;                   // LE stays set until reset
    now |= was & kEiss;           // EISS is locked by LE
    // Only a change of WPD from 0 to 1 counts. EISS was merged in above, so writing 0x01 over 0x22
    // makes 0x23, is refused and ends as 0x22.
    if ((now & kWpd) && !(was & kWpd)) {
      machine_.trace().AddEvent(machine_.clock().Now(), "bios-control", "smi",
                                "WPD set with LE: SMI raised" + std::string(now & kEiss ? ", refused outside SMM" : ""));
      if (now & kEiss) now &= ~kWpd;
    }
  }
  bios_control_ = now;
  if (now != value) {
    machine_.trace().AddEvent(machine_.clock().Now(), "bios-control", "locked",
                              "wrote " + Hex(value) + ", holds " + Hex(now));
  }
}

}  // namespace sim
