// Embedded controller model.
#include "sim/devices/embedded_controller.h"

#include <cstdio>

namespace sim {

// Models a controller that finishes commands after a delay, without any timer of its own. Each
// register access first advances the simulated clock, then lets Complete apply a command whose
// time has come, and only then touches the registers. State therefore changes only during an
// access, and the access mode and byte getters can lag behind the clock until the next one.
EmbeddedController::EmbeddedController(Machine &machine, const EcConfig &config)
    : machine_(machine), config_(config), byte_(config.byte), access_mode_on_(config.access_mode_on) {}

void EmbeddedController::Complete() {
  if (pending_ == 0 || machine_.clock().Now() < done_at_ns_) return;
  char detail[64];
  switch (pending_) {
    case 1: access_mode_on_ = true; break;
    case 2: access_mode_on_ = false; break;
    case 3:
      if (access_mode_on_) registers_[kDataRegister] = byte_;
      break;
    case 4:
      if (access_mode_on_) byte_ = registers_[kDataRegister];
      break;
    default: break;  // unknown commands complete without effect
  }
  std::snprintf(detail, sizeof detail, "command %u done: data 0x%02X, byte 0x%02X, access mode %s", pending_,
                registers_[kDataRegister], byte_, access_mode_on_ ? "on" : "off");
  // Stamped with the time the command was due, which can be earlier than the access that noticed
  // it.
  machine_.trace().AddEvent(done_at_ns_, "ec", "command", detail);
  pending_ = 0;
  registers_[kCommandRegister] = 0;
}

uint8_t EmbeddedController::ReadRegister(uint8_t offset) {
  machine_.clock().Advance(config_.register_access_ns);
  Complete();
  return registers_[offset & 0x0F];
}

void EmbeddedController::WriteRegister(uint8_t offset, uint8_t value) {
  machine_.clock().Advance(config_.register_access_ns);
  Complete();
  offset &= 0x0F;
  registers_[offset] = value;
  // A new command replaces one still pending and restarts the delay. With the default timings, a
  // command written at time 0 is due at 41,000 ns, and the 40th read in a row finds the command
  // register at 0.
  if (offset == kCommandRegister && value != 0) {
    pending_ = value;
    done_at_ns_ = machine_.clock().Now() + config_.command_busy_ns;
  }
}

}  // namespace sim
