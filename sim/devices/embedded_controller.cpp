// Embedded controller model.
#include "sim/devices/embedded_controller.h"

#include <cstdio>

namespace sim {

// Models a controller that works through commands on simulated time. Writing a nonzero command
// makes it pending with a due time; nothing runs in the background, so each register access
// advances the clock and calls Complete, which carries out the command once it is due. Configured
// behaviours can delay a command or keep it from finishing.
EmbeddedController::EmbeddedController(Machine &machine, const EcConfig &config)
    : machine_(machine), config_(config), byte_(config.byte), access_mode_on_(config.access_mode_on) {}

const EcCommandBehaviour *EmbeddedController::BehaviourOf(uint8_t command) const {
  for (const EcCommandBehaviour &b : config_.commands) {
    if (b.command == command) return &b;
  }
  return nullptr;
}

void EmbeddedController::Complete() {
  if (pending_ == 0) return;
  const EcCommandBehaviour *b = BehaviourOf(pending_);
  const EcFault fault = b != nullptr ? b->fault : EcFault::kNone;
  if (fault == EcFault::kNeverCompletes) return;
  // Enough polls alone do not finish the command: the busy time checked next must have passed too.
  if (fault == EcFault::kCompletesAfterPolls && polls_ < b->polls) return;
  if (machine_.clock().Now() < done_at_ns_) return;
  // A normal command is stamped with its due time even if noticed later: due at 41000 ns and seen
  // at 60000 ns, it is logged at 41000.
  const uint64_t at = fault == EcFault::kCompletesAfterPolls ? machine_.clock().Now() : done_at_ns_;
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
  char detail[64];
  std::snprintf(detail, sizeof detail, "command %u done: data 0x%02X, byte 0x%02X, access mode %s", pending_,
                registers_[kDataRegister], byte_, access_mode_on_ ? "on" : "off");
  machine_.trace().AddEvent(at, "ec", "command", detail);
  if (!records_.empty() && records_.back().done_ns == 0) {
    records_.back().done_ns = at;
    records_.back().data_after = registers_[kDataRegister];
  }
  pending_ = 0;
  registers_[kCommandRegister] = 0;
}

uint8_t EmbeddedController::ReadRegister(uint8_t offset) {
  machine_.clock().Advance(config_.register_access_ns);
  offset &= 0x0F;
  // Counted before Complete, so with polls set to 3 the third read can already return 0.
  if (offset == kCommandRegister && pending_ != 0) ++polls_;
  Complete();
  return registers_[offset];
}

void EmbeddedController::WriteRegister(uint8_t offset, uint8_t value) {
  machine_.clock().Advance(config_.register_access_ns);
  // A due command must finish before the new value lands, or command 4 would store the new data
  // byte instead of the old one.
  Complete();
  offset &= 0x0F;
  registers_[offset] = value;
  if (offset == kCommandRegister && value != 0) {
    const EcCommandBehaviour *b = BehaviourOf(value);
    // This replaces a command still pending, whose record then keeps done_ns at 0.
    pending_ = value;
    polls_ = 0;
    done_at_ns_ = Clock::After(machine_.clock().Now(), b != nullptr && b->busy_ns != 0 ? b->busy_ns : config_.command_busy_ns);
    records_.push_back({machine_.clock().Now(), 0, value, registers_[kDataRegister], registers_[kDataRegister]});
  }
}

}  // namespace sim
