// The ACPI power-management timer: a free-running 24-bit counter at 3.579545 MHz since
// reset, read as a 32-bit I/O register whose upper byte is zero.
#pragma once

#include "sim/machine/machine.h"

namespace sim {

class AcpiPmTimer : public RegisterDevice {
 public:
  static constexpr uint64_t kFrequencyHz = 3'579'545;
  explicit AcpiPmTimer(Machine &machine) : machine_(machine) {}

  uint32_t Count() const { return static_cast<uint32_t>(TicksAt(machine_.clock().Now(), kFrequencyHz) & 0xFFFFFF); }
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t, unsigned, uint64_t) override {}  // read-only

 private:
  Machine &machine_;
};

}  // namespace sim
