// A PCH function with the BIOS Control register (BIOS_CTL, configuration offset 0xDC): the SPI
// controller (0:31.5) and the LPC/eSPI bridge (0:31.0) each have one. Bits modelled: WPD
// (0, BIOS write-protect disable), LE (1, lock enable: once set it stays set until reset) and
// EISS (5, BIOS writes enabled only from SMM: with LE set it cannot be cleared, and WPD can
// then be set only from SMM, which the simulated processor never is in).
#pragma once

#include <cstdint>

#include "sim/devices/pci_function.h"
#include "sim/machine/machine.h"

namespace sim {

class BiosControlFunction : public PciFunction {
 public:
  static constexpr uint32_t kBiosControl = 0xDC;
  static constexpr uint8_t kWpd = 1u << 0, kLe = 1u << 1, kEiss = 1u << 5;

  BiosControlFunction(Machine &machine, const PciFunctionConfig &config, uint8_t bios_control);
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;

  uint8_t bios_control() const { return bios_control_; }
  uint8_t initial_bios_control() const { return initial_; }

 private:
  void WriteBiosControl(uint8_t value);

  Machine &machine_;
  uint8_t initial_;
  uint8_t bios_control_;
};

}  // namespace sim
