// An I2C bus: targets attached by 7-bit address, each seeing only start, send, receive and
// stop; an address no target claims is not acknowledged. The bus records every
// transaction (START to STOP) and injects a target's scenario faults: no acknowledge on
// its Nth transactions, or SCL held low so that the master's transfer cannot finish.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What a device on the bus implements.
class I2cTarget {
 public:
  virtual ~I2cTarget() = default;
  // Addressed by a START or repeated START, for a read or a write; returns its acknowledge.
  virtual bool Start(bool read) = 0;
  virtual bool Send(uint8_t byte) = 0;  // a byte from the master; returns the acknowledge
  virtual uint8_t Receive() = 0;        // the next byte for the master
  virtual void Stop() = 0;
};

enum class I2cFaultKind : uint8_t {
  kNone,
  kNack,  // the address is not acknowledged
  kHold,  // the address is acknowledged, then SCL is held low for hold_ns
};
const char *I2cFaultKindName(I2cFaultKind kind);

struct I2cFault {
  I2cFaultKind kind = I2cFaultKind::kNone;
  uint32_t transaction = 1;  // the first faulty transaction addressed to the target, from 1
  uint32_t count = 1;        // how many in a row; 0: every one from `transaction` on
  uint64_t hold_ns = 0;      // kHold: how long SCL stays low; 0: never released
};

constexpr uint64_t kI2cForever = std::numeric_limits<uint64_t>::max();

struct I2cTransaction {
  uint8_t address = 0;
  std::string target;             // the attached target's name; "" when none claims the address
  uint64_t start_ns = 0;          // START begins
  uint64_t end_ns = 0;            // STOP ends; kI2cForever while the transaction is open
  std::vector<uint8_t> written;   // data bytes the target acknowledged or refused, in order
  std::vector<uint8_t> read;      // data bytes the master received
  unsigned restarts = 0;          // repeated STARTs inside the transaction
  bool acknowledged = true;       // false: the address or a data byte was refused
  std::string refused;            // "address" or "byte N" (from 0) when not acknowledged
  bool fault = false;             // a scenario fault acted on this transaction
};

class I2cBus {
 public:
  // The target's own number of transactions, counted from 1, decides when its fault acts.
  void Attach(uint8_t address, std::string name, std::unique_ptr<I2cTarget> target, const I2cFault &fault = {});

  // The master's side, at the times its bus phases end. Start opens a transaction (or
  // continues the open one with a repeated START) and returns the address acknowledge.
  bool Start(uint8_t address, bool read, uint64_t start_ns);
  // After an acknowledged address: how long the addressed target holds SCL low before the
  // next bus phase can run (0, a fault's hold time, or kI2cForever).
  uint64_t StretchNs() const { return stretch_ns_; }
  bool Send(uint8_t byte);
  uint8_t Receive();
  void Stop(uint64_t end_ns);
  bool open() const { return open_; }

  const std::vector<I2cTransaction> &transactions() const { return transactions_; }
  I2cTarget *Find(uint8_t address) const;
  std::vector<uint8_t> addresses() const;  // attached targets, in address order
  const std::string &name(uint8_t address) const;
  I2cFault fault(uint8_t address) const;  // none for an address without a target

 private:
  struct Slot {
    uint8_t address;
    std::string name;
    std::unique_ptr<I2cTarget> target;
    I2cFault fault;
    uint32_t transactions = 0;
  };
  Slot *SlotOf(uint8_t address);
  const Slot *SlotOf(uint8_t address) const;
  bool FaultActs(const Slot &slot) const;

  std::vector<Slot> slots_;
  // Room made at once for what a board's end-of-PEI script does on a bus.
  static constexpr size_t kTransactionsReserved = 128;
  static constexpr size_t kBytesReserved = 8;
  std::vector<I2cTransaction> transactions_;
  bool open_ = false;
  Slot *selected_ = nullptr;  // the acknowledging target of the open transaction
  uint64_t stretch_ns_ = 0;
};

}  // namespace sim
