// A 24-pin I2C GPIO expander: three 8-bit ports, each with an input, an output, a
// polarity-inversion and a configuration register. A write's first byte is the command:
// bits 6:0 the register, bit 7 auto-increment through the three ports of that register
// kind; further bytes of the write, and the bytes of a read, use the register it selects.
#pragma once

#include <cstdint>

#include "sim/devices/i2c_bus.h"

namespace sim {

struct GpioExpanderPorts {
  uint32_t input = 0;           // levels the board drives onto the pins, pin p at bit p
  uint32_t output = 0xFFFFFF;   // output registers, port 0 in bits 7:0
  uint32_t polarity = 0;
  uint32_t config = 0xFFFFFF;   // 1 = input (the reset state), 0 = output
};

class GpioExpander : public I2cTarget {
 public:
  static constexpr unsigned kPins = 24;

  explicit GpioExpander(const GpioExpanderPorts &ports) : initial_(ports), ports_(ports) {}

  bool Start(bool read) override;
  bool Send(uint8_t byte) override;  // an unknown register in the command is refused
  uint8_t Receive() override;
  void Stop() override {}

  const GpioExpanderPorts &initial() const { return initial_; }
  const GpioExpanderPorts &ports() const { return ports_; }
  // A pin's level: driven from the output register when configured as an output, else the
  // board's input level.
  static bool Level(const GpioExpanderPorts &ports, unsigned pin);
  // What an input register reads: the pin levels of the port, inverted where its polarity
  // bit is set.
  static uint8_t InputRegister(const GpioExpanderPorts &ports, unsigned port);

 private:
  uint32_t *Bank(uint8_t command);  // the register kind of a command byte; null for none
  void Advance();

  GpioExpanderPorts initial_;
  GpioExpanderPorts ports_;
  uint8_t command_ = 0;
  bool expect_command_ = false;  // the first byte of a write selects the register
};

}  // namespace sim
