// Thunderbolt controller and root port models.
#include "sim/devices/thunderbolt_controller.h"

#include "sim/machine/hex.h"

namespace sim {

namespace {

// Models a command mailbox whose results appear with simulated time, and the bridge port that
// makes it reachable. A command write only records a due time; no timer runs, so later status
// reads and command writes call Update, which compares the clock with that time and changes the
// done bit. The port maps the controller at the secondary bus held in its bus-number register and
// redoes this after each write there.
PciFunctionConfig ControllerConfig(const ThunderboltConfig &c) {
  PciFunctionConfig f;
  f.name = "thunderbolt";
  f.vendor_id = c.vendor_id;
  f.device_id = c.device_id;
  f.class_code = 0x060400;  // its upstream port is a PCI-to-PCI bridge
  f.header_type = 0x01;
  return f;
}

}  // namespace

ThunderboltController::ThunderboltController(Machine &machine, const ThunderboltConfig &config)
    : PciFunction(ControllerConfig(config)), machine_(machine), config_(config), status_(config.status_at_dispatch) {}

const TbtCommandBehaviour *ThunderboltController::BehaviourOf(uint8_t code) const {
  for (const TbtCommandBehaviour &b : config_.commands) {
    if (b.code == code) return &b;
  }
  return nullptr;
}

// Applies what has come due since the last access. The clear goes first: a command written while a
// clear still waits overwrites the shared due_ns_, so both fall due together, and the other order
// would drop the done bit just set.
void ThunderboltController::Update() {
  const uint64_t now = machine_.clock().Now();
  if (clearing_ && now >= due_ns_) {
    clearing_ = false;
    if ((status_ & 1u) != 0) {
      status_ &= ~1u;
      events_.push_back({due_ns_, "cleared", status_});
    }
  }
  if (!pending_) return;
  const TbtCommandBehaviour *b = BehaviourOf(static_cast<uint8_t>(command_ & ~1u));
  const TbtFault fault = b != nullptr ? b->fault : TbtFault::kNone;
  if (fault == TbtFault::kNeverDone) return;
  // Polls and latency must both be met: with polls = 3, the third status read reports done only if
  // the due time has passed too.
  if (fault == TbtFault::kDoneAfterPolls && polls_ < b->polls) return;
  if (now < due_ns_) return;
  pending_ = false;
  status_ |= 1u;
  // Normally the event carries the time the command fell due, not that of the later access that
  // noticed it.
  const uint64_t at = fault == TbtFault::kDoneAfterPolls ? now : due_ns_;
  events_.push_back({at, "done", command_});
  machine_.trace().AddEvent(at, "thunderbolt", "mailbox", "command " + Hex(command_) + " done");
}

uint64_t ThunderboltController::Read(uint32_t offset, unsigned size) {
  if (offset == kStatusMailbox && size == 4) {
    if (config_.status_all_ones) {
      events_.push_back({machine_.clock().Now(), "status", 0xFFFFFFFF});
      return 0xFFFFFFFF;
    }
    // Counted before Update, so the read that reaches the limit already sees the done bit.
    if (pending_) ++polls_;
    Update();
    events_.push_back({machine_.clock().Now(), "status", status_});
    return status_;
  }
  if (offset == kCommandMailbox && size == 4) return command_;
  return PciFunction::Read(offset, size);
}

void ThunderboltController::Write(uint32_t offset, unsigned size, uint64_t value) {
  if (offset == kCommandMailbox && size == 4) {
    // Settles anything already due before command_ and due_ns_ are overwritten, or its event would
    // be lost.
    Update();
    const uint64_t now = machine_.clock().Now();
    command_ = static_cast<uint32_t>(value);
    if ((command_ & 1u) != 0) {
      const TbtCommandBehaviour *b = BehaviourOf(static_cast<uint8_t>(command_ & ~1u));
      pending_ = true;
      polls_ = 0;
      status_ &= ~1u;
      due_ns_ = Clock::After(now, b != nullptr && b->latency_ns != 0 ? b->latency_ns : config_.command_latency_ns);
      events_.push_back({now, "command", command_});
      machine_.trace().AddEvent(now, "thunderbolt", "mailbox", "command " + Hex(command_) + " written");
    } else {
      // Abandons an unfinished command, which then never reports done.
      pending_ = false;
      clearing_ = true;
      due_ns_ = Clock::After(now, config_.clear_latency_ns);
      events_.push_back({now, "clear", status_});
      // With a clear latency of 0 the done bit drops within this write.
      Update();
    }
    return;
  }
  PciFunction::Write(offset, size, value);
}

PcieRootPort::PcieRootPort(Machine &machine, const PciFunctionConfig &config, uint32_t bus_numbers,
                           uint16_t bridge_control, ThunderboltController *downstream)
    : PciFunction(config), machine_(machine), downstream_(downstream) {
  registers().Define(kBusNumbers, 4, bus_numbers, 0xFFFFFFFF);
  registers().Define(kBridgeControl, 2, bridge_control, 0x0FFF);
  Forward();
}

void PcieRootPort::Write(uint32_t offset, unsigned size, uint64_t value) {
  PciFunction::Write(offset, size, value);
  // Catches partial writes too: one byte at 0x19 changes the secondary bus, while a write at 0x1C
  // misses the register.
  if (offset < kBusNumbers + 4 && offset + size > kBusNumbers) {
    bus_writes_.push_back({machine_.clock().Now(), bus_numbers()});
    machine_.trace().AddEvent(machine_.clock().Now(), "thunderbolt", "bus numbers", Hex(bus_numbers()));
    Forward();
  }
}

void PcieRootPort::Forward() {
  AddressMap &map = machine_.map();
  // The old mapping goes first; otherwise rewriting the same bus number would find the
  // controller's own entry below and stop.
  if (mapped_bus_ >= 0) {
    map.UnmapPci({static_cast<uint8_t>(mapped_bus_), 0, 0});
    mapped_bus_ = -1;
  }
  if (downstream_ == nullptr) return;
  const uint32_t numbers = bus_numbers();
  // For example, 0x00030100 gives secondary 1 and subordinate 3, so the controller answers on bus
  // 1.
  const unsigned secondary = (numbers >> 8) & 0xFF, subordinate = (numbers >> 16) & 0xFF;
  // Bus 0 is the root complex's own; a range past the configuration window reaches nothing.
  if (secondary == 0 || secondary > subordinate || secondary >= kEcamBuses) return;
  const PciLocation at{static_cast<uint8_t>(secondary), 0, 0};
  if (map.PciFunction(at) != nullptr) return;  // another function already answers there
  map.MapPci(at, downstream_, "thunderbolt");
  mapped_bus_ = static_cast<int>(secondary);
}

}  // namespace sim
