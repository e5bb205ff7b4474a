// I2C bus core.
#include "sim/devices/i2c_bus.h"

#include <algorithm>
#include <stdexcept>

#include "sim/machine/hex.h"

namespace sim {

// Passes the master's bus phases on to the attached targets and logs each transaction. The first
// Start appends a record, and Send, Receive and Stop work on that last record until Stop closes
// it; a Start in between counts as a restart. selected_ is null after a refused address, so later
// bytes are logged but reach no target. Whether a fault acts is decided once, at the opening
// Start, from the target's own transaction count.
const char *I2cFaultKindName(I2cFaultKind kind) {
  switch (kind) {
    case I2cFaultKind::kNone: return "none";
    case I2cFaultKind::kNack: return "nack";
    case I2cFaultKind::kHold: return "hold";
  }
  return "";
}

void I2cBus::Attach(uint8_t address, std::string name, std::unique_ptr<I2cTarget> target, const I2cFault &fault) {
  if (SlotOf(address) != nullptr) throw std::invalid_argument("two targets at I2C address " + Hex(address));
  slots_.push_back(Slot{address, std::move(name), std::move(target), fault, 0});
  selected_ = nullptr;  // the vector may have moved
}

I2cBus::Slot *I2cBus::SlotOf(uint8_t address) {
  for (Slot &s : slots_) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

const I2cBus::Slot *I2cBus::SlotOf(uint8_t address) const {
  for (const Slot &s : slots_) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

bool I2cBus::FaultActs(const Slot &slot) const {
  const I2cFault &f = slot.fault;
  // The second test also keeps the unsigned subtraction below from wrapping. With transaction = 2
  // and count = 3 the fault acts on transactions 2, 3 and 4; at 5, 5 - 2 = 3 is no longer below 3.
  if (f.kind == I2cFaultKind::kNone || slot.transactions < f.transaction) return false;
  return f.count == 0 || slot.transactions - f.transaction < f.count;
}

I2cTarget *I2cBus::Find(uint8_t address) const {
  const Slot *s = SlotOf(address);
  return s ? s->target.get() : nullptr;
}

std::vector<uint8_t> I2cBus::addresses() const {
  std::vector<uint8_t> out;
  for (const Slot &s : slots_) out.push_back(s.address);
  std::sort(out.begin(), out.end());
  return out;
}

const std::string &I2cBus::name(uint8_t address) const {
  static const std::string kNone;
  const Slot *s = SlotOf(address);
  return s ? s->name : kNone;
}

I2cFault I2cBus::fault(uint8_t address) const {
  const Slot *s = SlotOf(address);
  return s ? s->fault : I2cFault{};
}

bool I2cBus::Start(uint8_t address, bool read, uint64_t start_ns) {
  Slot *slot = SlotOf(address);
  stretch_ns_ = 0;
  if (!open_) {
    I2cTransaction t;
    t.address = address;
    t.target = slot ? slot->name : "";
    t.start_ns = start_ns;
    t.end_ns = kI2cForever;
    t.written.reserve(kBytesReserved);  // a register's address and value: no regrowth
    if (transactions_.empty()) transactions_.reserve(kTransactionsReserved);
    transactions_.push_back(std::move(t));
    open_ = true;
    if (slot != nullptr) {
      // Counted before the check because fault numbers start from 1. A repeated START does not
      // come here, so it neither counts nor changes the decision.
      ++slot->transactions;
      transactions_.back().fault = FaultActs(*slot);
    }
  } else {
    ++transactions_.back().restarts;
  }
  I2cTransaction &t = transactions_.back();
  selected_ = nullptr;
  const bool faulty = t.fault && slot != nullptr;
  bool ack = slot != nullptr && !(faulty && slot->fault.kind == I2cFaultKind::kNack);
  if (ack) ack = slot->target->Start(read);
  // A refusal leaves the transaction open: the master still has to call Stop, or its next Start is
  // taken as a restart.
  if (!ack) {
    t.acknowledged = false;
    t.refused = "address";
    return false;
  }
  selected_ = slot;
  // Only the opening START stretches the clock; a restart in the same transaction runs with no
  // hold.
  if (faulty && slot->fault.kind == I2cFaultKind::kHold && t.restarts == 0) {
    stretch_ns_ = slot->fault.hold_ns == 0 ? kI2cForever : slot->fault.hold_ns;
  }
  return true;
}

bool I2cBus::Send(uint8_t byte) {
  stretch_ns_ = 0;
  if (!open_) return false;
  I2cTransaction &t = transactions_.back();
  // Recorded before the target answers, so a refused byte is in the list too and size() - 1 is its
  // index. Only the first refusal is named.
  t.written.push_back(byte);
  const bool ack = selected_ != nullptr && selected_->target->Send(byte);
  if (!ack && t.acknowledged) {
    t.acknowledged = false;
    t.refused = "byte " + std::to_string(t.written.size() - 1);
  }
  return ack;
}

uint8_t I2cBus::Receive() {
  stretch_ns_ = 0;
  if (!open_) return 0xFF;
  // Nobody drives SDA: the pull-up makes every bit a 1.
  const uint8_t byte = selected_ != nullptr ? selected_->target->Receive() : 0xFF;
  transactions_.back().read.push_back(byte);
  return byte;
}

void I2cBus::Stop(uint64_t end_ns) {
  if (!open_) return;
  if (selected_ != nullptr) selected_->target->Stop();
  transactions_.back().end_ns = end_ns;
  open_ = false;
  selected_ = nullptr;
  stretch_ns_ = 0;
}

}  // namespace sim
