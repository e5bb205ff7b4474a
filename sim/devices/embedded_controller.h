// Embedded controller as its EC module reaches it: sixteen interface registers, a command
// register at 0x0C that reads back the command until the EC has finished it, and a data
// register at 0x0D. Commands: 1 access mode on, 2 off, 3 read the EC byte into the data
// register, 4 write the data register to the EC byte (3 and 4 act only in access mode).
#pragma once

#include <cstdint>

#include "sim/machine/machine.h"

namespace sim {

struct EcConfig {
  bool present = true;
  uint8_t byte = 0xC5;                  // the EC byte commands 3 and 4 read and write
  bool access_mode_on = false;          // at dispatch
  uint32_t command_busy_ns = 40'000;    // time from a command write to its completion
  uint32_t register_access_ns = 1'000;  // one interface register access of the EC module
};

class EmbeddedController {
 public:
  static constexpr uint8_t kCommandRegister = 0x0C;
  static constexpr uint8_t kDataRegister = 0x0D;

  EmbeddedController(Machine &machine, const EcConfig &config);

  uint8_t ReadRegister(uint8_t offset);
  void WriteRegister(uint8_t offset, uint8_t value);

  bool access_mode_on() const { return access_mode_on_; }
  uint8_t byte() const { return byte_; }

 private:
  void Complete();  // finishes the pending command once its time has come

  Machine &machine_;
  EcConfig config_;
  uint8_t registers_[16] = {};
  uint8_t byte_;
  bool access_mode_on_;
  uint8_t pending_ = 0;
  uint64_t done_at_ns_ = 0;
};

}  // namespace sim
