// A Serial-IO I2C controller of the PCH: its PCI function (BAR0 as an earlier module
// assigned it, the command register, power management) and the register block at BAR0,
// a master with a command FIFO in front of an I2C bus. Bus phases take the time the
// programmed SCL counts give over the controller's input clock, with the controller's own
// cycles on top (high: count + spike filter + 7, low: count + 1): a START or repeated START
// and a STOP one SCL period each, a byte with its acknowledge nine. The state follows from
// the time of each access alone, never from how often the registers are read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/devices/i2c_bus.h"
#include "sim/devices/pci_function.h"
#include "sim/devices/register_block.h"
#include "sim/machine/machine.h"

namespace sim {

struct SerialIoI2cConfig {
  std::string name;                      // "i2c4": the trace source and the map's name
  PciLocation location;
  uint16_t device_id = 0;
  uint32_t bar0 = 0;                     // BAR0 as it reads; bits 31:12 place the 4 KiB block
  uint16_t command = 0x0006;             // memory space and bus master enabled
  uint8_t power_state = 0;               // PMCSR bits 1:0; 0 = D0
  uint64_t input_clock_hz = 120'000'000;
  uint32_t fifo_depth = 64;              // transmit and receive FIFO entries
  uint32_t enable_latency_ns = 100;      // IC_ENABLE to IC_ENABLE_STATUS, either way
};

// The controller's configuration space.
class SerialIoFunction : public PciFunction {
 public:
  static constexpr uint32_t kPmcsr = 0x84;
  explicit SerialIoFunction(const SerialIoI2cConfig &config);
  bool memory_space() const { return memory_space_; }
  uint8_t power_state() const { return power_state_; }

 private:
  static PciFunctionConfig Config(const SerialIoI2cConfig &config);
  // Every access of the block asks both: kept from the configuration space as it changes.
  void ConfigurationChanged() override {
    memory_space_ = (Peek(0x04, 2) & 0x2) != 0;
    power_state_ = static_cast<uint8_t>(Peek(kPmcsr, 4) & 3);
  }
  bool memory_space_ = false;
  uint8_t power_state_ = 0;
};

class SerialIoI2cController : public RegisterDevice {
 public:
  static constexpr uint32_t kSize = 0x1000;

  SerialIoI2cController(Machine &machine, const SerialIoFunction &function, const SerialIoI2cConfig &config);

  // Without memory decoding the block reads all ones; powered down (not D0) it reads 0.
  // Accesses are 32 bits wide; another width reads the dword's bytes and writes nothing.
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;

  I2cBus &bus() { return bus_; }
  const I2cBus &bus() const { return bus_; }
  const SerialIoI2cConfig &config() const { return config_; }
  uint32_t base() const { return config_.bar0 & 0xFFFFF000; }
  // Brings the model up to the present: bus phases that have ended by now take effect.
  void Settle() { Update(machine_.clock().Now()); }
  // For tests and reports, without side effects.
  bool enabled() const { return ic_en_; }
  uint32_t Peek(uint32_t offset) const { return static_cast<uint32_t>(registers_.Read(offset, 4)); }
  // SCL periods at the programmed counts. Each bus phase asks: the few lengths asked are
  // kept until the registers they depend on are written.
  uint64_t ScaledPeriodsNs(unsigned periods) const {
    if (periods >= kScaledKept) return ComputeScaledPeriodsNs(periods);
    if (scaled_at_[periods] != register_writes_ + 1) {
      scaled_[periods] = ComputeScaledPeriodsNs(periods);
      scaled_at_[periods] = register_writes_ + 1;
    }
    return scaled_[periods];
  }

  // Between events the registers hold still: a status poll may skip to the next event.
  uint64_t PollVersion() const override { return version_; }
  uint64_t NextChangeNs() const override;

 private:
  enum class Phase {
    kIdle,     // bus free
    kAddress,  // START (or repeated START) and the address byte
    kByte,     // one data byte and its acknowledge
    kStop,
    kWaiting,  // inside a transaction, SCL held low: the FIFO ran empty without a STOP
  };
  struct Command {
    uint16_t bits;       // IC_DATA_CMD as written
    uint64_t queued_ns;  // when it entered the FIFO
  };
  // A FIFO of the configured depth, made once: a poll's status reads ask its size, and each
  // byte pushes and pops, with no allocation past the controller's construction.
  template <typename T>
  class Fifo {
   public:
    explicit Fifo(uint32_t depth) : capacity_(depth == 0 ? 1 : depth), slots_(new T[capacity_]) {}
    bool empty() const { return size_ == 0; }
    uint32_t size() const { return size_; }
    const T &front() const { return slots_[head_]; }
    void pop_front() {
      if (++head_ == capacity_) head_ = 0;
      --size_;
    }
    // The caller holds the size to the configured depth.
    void push_back(const T &value) {
      uint32_t at = head_ + size_++;
      if (at >= capacity_) at -= capacity_;
      slots_[at] = value;
    }
    void clear() { head_ = size_ = 0; }

   private:
    uint32_t capacity_;
    std::unique_ptr<T[]> slots_;
    uint32_t head_ = 0, size_ = 0;
  };

  // Nothing happens between events: a read before the next one has nothing to bring up.
  void Update(uint64_t now) {
    const uint64_t t = NextEventNs();
    if (t != kI2cForever && t <= now) Advance(now);
  }
  void Advance(uint64_t now);
  // When Update next has something to do; kI2cForever: never. Everything it depends on
  // changes only with the version, so it is worked out once per version; so are the status
  // registers, which a poll reads again and again in between.
  uint64_t NextEventNs() const {
    if (next_event_version_ != version_) {
      next_event_ns_ = ComputeNextEventNs();
      next_event_version_ = version_;
    }
    return next_event_ns_;
  }
  uint64_t ComputeNextEventNs() const;
  void BeginCommand(uint64_t at);
  void EndPhase();
  void Abort(uint32_t source, uint64_t at);
  void EnterPhase(Phase phase, uint64_t start, uint64_t duration_ns);
  void RequestEnable(bool enable, uint64_t now);
  void WriteDataCmd(uint16_t bits, uint64_t now);
  uint32_t RawInterrupts() const {
    if (raw_version_ != version_) {
      raw_interrupts_ = ComputeRawInterrupts();
      raw_version_ = version_;
    }
    return raw_interrupts_;
  }
  uint32_t Status() const {
    if (status_version_ != version_) {
      status_ = ComputeStatus();
      status_version_ = version_;
    }
    return status_;
  }
  uint64_t ComputeScaledPeriodsNs(unsigned periods) const;
  uint32_t ComputeRawInterrupts() const;
  uint32_t ComputeStatus() const;
  uint32_t ReadClear(uint32_t offset);
  void Event(uint64_t at, const char *what, std::string detail);

  Machine &machine_;
  const SerialIoFunction &function_;
  SerialIoI2cConfig config_;
  RegisterBlock registers_{kSize};  // the plain registers; the rest is computed below
  I2cBus bus_;

  bool ic_en_ = false;               // IC_ENABLE_STATUS.IC_EN
  bool enable_change_pending_ = false;
  bool enable_change_to_ = false;
  uint64_t enable_change_at_ = 0;
  bool disabling_ = false;           // IC_ENABLE cleared while the bus was busy

  Phase phase_ = Phase::kIdle;
  uint64_t phase_start_ = 0;
  uint64_t phase_end_ = 0;           // kI2cForever while a target holds SCL low
  uint64_t free_at_ = 0;             // when the bus went idle or the master began waiting
  bool reading_ = false;             // direction of the open transaction
  uint8_t target_ = 0;               // IC_TAR as the transaction's START took it
  Command current_{0, 0};
  Fifo<Command> tx_{config_.fifo_depth};
  Fifo<uint8_t> rx_{config_.fifo_depth};
  bool tx_flushed_ = false;          // after an abort, until TX_ABRT is cleared
  uint32_t raw_ = 0;                 // latched IC_RAW_INTR_STAT bits
  uint32_t abort_source_ = 0;        // IC_TX_ABRT_SOURCE
  uint64_t version_ = 1;             // counts every change a read could see
  // Worked out at the version stamped beside them (0: never).
  mutable uint64_t next_event_ns_ = kI2cForever, next_event_version_ = 0;
  mutable uint32_t status_ = 0, raw_interrupts_ = 0;
  mutable uint64_t status_version_ = 0, raw_version_ = 0;
  uint64_t register_writes_ = 0;     // writes that changed a plain register
  static constexpr unsigned kScaledKept = 11;  // lengths up to START, address and acknowledge
  mutable uint64_t scaled_[kScaledKept] = {}, scaled_at_[kScaledKept] = {};  // at register_writes_ + 1
};

}  // namespace sim
