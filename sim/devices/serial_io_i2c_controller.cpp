// Serial-IO I2C controller model.
#include "sim/devices/serial_io_i2c_controller.h"

#include <algorithm>

#include "sim/machine/hex.h"

namespace sim {
namespace {

// The register block as the PCH data sheet's I2C interface lays it out.
constexpr uint32_t kIcCon = 0x00;
constexpr uint32_t kIcTar = 0x04;
constexpr uint32_t kIcDataCmd = 0x10;
constexpr uint32_t kIcSsSclHcnt = 0x14;
constexpr uint32_t kIcSsSclLcnt = 0x18;
constexpr uint32_t kIcFsSclHcnt = 0x1C;
constexpr uint32_t kIcFsSclLcnt = 0x20;
constexpr uint32_t kIcIntrStat = 0x2C;
constexpr uint32_t kIcIntrMask = 0x30;
constexpr uint32_t kIcRawIntrStat = 0x34;
constexpr uint32_t kIcRxTl = 0x38;
constexpr uint32_t kIcTxTl = 0x3C;
constexpr uint32_t kIcClrIntr = 0x40;
constexpr uint32_t kIcClrRxUnder = 0x44;
constexpr uint32_t kIcClrRxOver = 0x48;
constexpr uint32_t kIcClrTxOver = 0x4C;
constexpr uint32_t kIcClrTxAbrt = 0x54;
constexpr uint32_t kIcClrActivity = 0x5C;
constexpr uint32_t kIcClrStopDet = 0x60;
constexpr uint32_t kIcClrStartDet = 0x64;
constexpr uint32_t kIcEnable = 0x6C;
constexpr uint32_t kIcStatus = 0x70;
constexpr uint32_t kIcTxflr = 0x74;
constexpr uint32_t kIcRxflr = 0x78;
constexpr uint32_t kIcSdaHold = 0x7C;
constexpr uint32_t kIcTxAbrtSource = 0x80;
constexpr uint32_t kIcEnableStatus = 0x9C;
constexpr uint32_t kIcFsSpklen = 0xA0;
constexpr uint32_t kIcCompParam1 = 0xF4;
constexpr uint32_t kIcCompType = 0xFC;

// IC_CON
constexpr uint32_t kConMasterMode = 1u << 0;
constexpr uint32_t kConSpeedShift = 1;  // 2:1, 1 standard, 2 fast, 3 high speed
constexpr uint32_t kConRestartEnable = 1u << 5;
// IC_DATA_CMD
constexpr uint16_t kCmdRead = 1u << 8;
constexpr uint16_t kCmdStop = 1u << 9;
// IC_RAW_INTR_STAT
constexpr uint32_t kRxUnder = 1u << 0;
constexpr uint32_t kRxOver = 1u << 1;
constexpr uint32_t kRxFull = 1u << 2;
constexpr uint32_t kTxOver = 1u << 3;
constexpr uint32_t kTxEmpty = 1u << 4;
constexpr uint32_t kTxAbrt = 1u << 6;
constexpr uint32_t kActivity = 1u << 8;
constexpr uint32_t kStopDet = 1u << 9;
constexpr uint32_t kStartDet = 1u << 10;
// IC_TX_ABRT_SOURCE
constexpr uint32_t kAbrt7bAddrNoack = 1u << 0;
constexpr uint32_t kAbrtTxdataNoack = 1u << 3;
// IC_STATUS
constexpr uint32_t kStActivity = 1u << 0;
constexpr uint32_t kStTfnf = 1u << 1;
constexpr uint32_t kStTfe = 1u << 2;
constexpr uint32_t kStRfne = 1u << 3;
constexpr uint32_t kStRff = 1u << 4;
constexpr uint32_t kStMstActivity = 1u << 5;

// SCL phases in input-clock cycles beyond the programmed counts: the high phase adds the
// spike filter's length and 7 cycles of SCL synchronisation, the low phase 1 cycle. The
// counts have floors tied to the filter as well.
constexpr uint64_t kHighExtraCycles = 7;
constexpr uint64_t kLowExtraCycles = 1;
// With a spike length of 1 the counts are held to at least 1 + 5 = 6 high and 1 + 7 = 8 low. The
// shortest SCL period is then (6 + 1 + 7) + (8 + 1) = 23 input-clock cycles.
constexpr uint64_t kHighFloorOverSpike = 5;
constexpr uint64_t kLowFloorOverSpike = 7;

// Bus phases in SCL periods.
constexpr unsigned kStartPeriods = 1;
constexpr unsigned kBytePeriods = 9;  // eight data bits and the acknowledge
constexpr unsigned kStopPeriods = 1;

// Registers software may only change while IC_ENABLE bit 0 is clear (the controller may
// still be finishing its last transfer then).
bool ConfigurationRegister(uint32_t offset) {
  switch (offset) {
    case kIcCon: case kIcTar: case kIcSsSclHcnt: case kIcSsSclLcnt: case kIcFsSclHcnt: case kIcFsSclLcnt:
    case kIcSdaHold: case kIcFsSpklen:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Evaluated as the argument of the PciFunction constructor, before any member of SerialIoFunction
// exists, so it is static and works from the configuration alone.
PciFunctionConfig SerialIoFunction::Config(const SerialIoI2cConfig &c) {
  PciFunctionConfig f;
  f.name = c.name;
  f.location = c.location;
  f.device_id = c.device_id;
  f.class_code = 0x0C8000;  // serial bus controller, other
  // Bit 7 of the header type marks a multi-function device. Function 0 carries it, because
  // enumeration looks there before it probes functions 1 to 7.
  f.header_type = c.location.function == 0 ? 0x80 : 0x00;
  f.registers = {
      {0x10, 4, c.bar0, 0},         // BAR0, fixed by an earlier module
      {0x14, 4, 0, 0},              // BAR0 upper dword: the block sits below 4 GiB
      {0x34, 1, 0x80, 0},           // capabilities pointer
      {0x80, 2, 0x0001, 0},         // power-management capability, last in the list
      {0x82, 2, 0x0003, 0},         // PMC: version 3
      {kPmcsr, 4, c.power_state, 0x3},
  };
  return f;
}

SerialIoFunction::SerialIoFunction(const SerialIoI2cConfig &config) : PciFunction(Config(config)) {
  registers().Define(0x04, 2, config.command, 0x0547);
  // A virtual call made while the PciFunction constructor runs cannot reach this class's override,
  // so the kept copies are first taken here. With the default command 0x0006, bit 1 is set and
  // memory_space() turns true; without this call the register block would go on reading all ones.
  ConfigurationChanged();
}

// Only plain registers are defined here. Status, FIFO levels and interrupt state are computed in
// Read, so a write to their offsets changes nothing, and IC_ENABLE is stored through Set because
// it has no writable mask.
SerialIoI2cController::SerialIoI2cController(Machine &machine, const SerialIoFunction &function,
                                             const SerialIoI2cConfig &config)
    : machine_(machine), function_(function), config_(config) {
  RegisterBlock &r = registers_;
  r.Define(kIcCon, 4, 0x0000007D, 0x000003FF);  // master, fast mode, restart enabled, slave disabled
  r.Define(kIcTar, 4, 0x00000055, 0x00001FFF);
  r.Define(kIcSsSclHcnt, 4, 0x0190, 0xFFFF);
  r.Define(kIcSsSclLcnt, 4, 0x01D6, 0xFFFF);
  r.Define(kIcFsSclHcnt, 4, 0x003C, 0xFFFF);
  r.Define(kIcFsSclLcnt, 4, 0x0082, 0xFFFF);
  r.Define(kIcIntrMask, 4, 0x000008FF, 0x00000FFF);
  r.Define(kIcRxTl, 4, 0, 0xFF);
  r.Define(kIcTxTl, 4, 0, 0xFF);
  r.Define(kIcSdaHold, 4, 0x00000001, 0x00FFFFFF);
  r.Define(kIcFsSpklen, 4, 0x01, 0xFF);  // spike filter of standard and fast mode, in input-clock cycles
  // The parameter fields hold the depth less one: 64 entries give 0x3F in both, and the whole
  // register reads 0x003F3F0A.
  const uint32_t depth = config.fifo_depth - 1;
  r.Define(kIcCompParam1, 4, (depth << 16) | (depth << 8) | (2u << 2) | 2u);  // FIFO depths, fast mode, 32-bit APB
  r.Define(kIcCompType, 4, 0x44570140);
}

// Length of a number of SCL periods in ns, from the counts, the spike filter and the input clock.
// ScaledPeriodsNs keeps the result until register_writes_ moves, so it may depend on nothing but
// plain registers and the fixed configuration; any other input would leave stale lengths in use.
uint64_t SerialIoI2cController::ComputeScaledPeriodsNs(unsigned periods) const {
  const uint32_t con = Peek(kIcCon);
  // Any speed value other than 1 takes the fast-mode counts, high speed included.
  const bool standard = ((con >> kConSpeedShift) & 3) == 1;
  const uint64_t spike = std::max<uint64_t>(Peek(kIcFsSpklen), 1);
  // The controller cannot run SCL faster than its minimum counts, whatever is programmed.
  const uint64_t hcnt = std::max<uint64_t>(Peek(standard ? kIcSsSclHcnt : kIcFsSclHcnt), spike + kHighFloorOverSpike);
  const uint64_t lcnt = std::max<uint64_t>(Peek(standard ? kIcSsSclLcnt : kIcFsSclLcnt), spike + kLowFloorOverSpike);
  const uint64_t high = hcnt + spike + kHighExtraCycles;
  const uint64_t low = lcnt + kLowExtraCycles;
  const uint64_t clock = config_.input_clock_hz;
  // Periods are multiplied before the one rounding up, so the error does not grow with the length.
  // The reset counts give (60 + 1 + 7) + (130 + 1) = 199 cycles. At 120 MHz one period is 1659 ns
  // and nine are 14925 ns, not 9 * 1659 = 14931.
  return (uint64_t{periods} * (high + low) * 1'000'000'000ull + clock - 1) / clock;
}

void SerialIoI2cController::Event(uint64_t at, const char *what, std::string detail) {
  machine_.trace().AddEvent(at, config_.name, what, std::move(detail));
}

// Callers pass the time of the event that starts the phase, not the time of the access that
// brought the model up to date. Phases therefore follow each other without drift, however late the
// registers are read.
void SerialIoI2cController::EnterPhase(Phase phase, uint64_t start, uint64_t duration_ns) {
  phase_ = phase;
  phase_start_ = start;
  phase_end_ = Clock::After(start, duration_ns);  // kI2cForever stays forever
}

// The earliest of three things: the end of the phase on the bus, the start of the next queued
// command, and a scheduled change of ic_en_. The result is cached by version_, so whatever changes
// one of its inputs must raise version_ too.
uint64_t SerialIoI2cController::ComputeNextEventNs() const {
  // In kIdle and kWaiting phase_end_ still holds the end of an earlier phase, so it must not
  // count.
  const bool on_bus = phase_ == Phase::kAddress || phase_ == Phase::kByte || phase_ == Phase::kStop;
  const uint64_t phase_end = on_bus ? phase_end_ : kI2cForever;
  uint64_t next_command = kI2cForever;
  // IC_CON last: the queue is empty through most of a transfer.
  if ((phase_ == Phase::kIdle || phase_ == Phase::kWaiting) && ic_en_ && !disabling_ && !tx_.empty() &&
      (Peek(kIcCon) & kConMasterMode) != 0) {
    // A command starts when both it and the bus are ready. With free_at_ at 5000, one queued at
    // 3000 starts at 5000 and one queued at 8000 starts at 8000.
    next_command = std::max(free_at_, tx_.front().queued_ns);
  }
  const uint64_t enable_change = enable_change_pending_ ? enable_change_at_ : kI2cForever;
  return std::min({phase_end, next_command, enable_change});
}

uint64_t SerialIoI2cController::NextChangeNs() const {
  const uint64_t t = NextEventNs();
  return t == kI2cForever ? kNoChange : t;
}

// Plays out the events due by now one at a time, in time order, each handled at its own time. One
// event may create the next, so the schedule is asked again on every turn.
void SerialIoI2cController::Advance(uint64_t now) {
  for (;;) {
    const uint64_t t = NextEventNs();
    if (t == kI2cForever || t > now) return;
    // Makes the cached schedule, status and interrupt values stale before the state changes. The
    // handlers below must not ask those cached getters midway, or a half-changed state would be
    // kept under the new version.
    ++version_;
    const bool on_bus = phase_ == Phase::kAddress || phase_ == Phase::kByte || phase_ == Phase::kStop;
    const uint64_t phase_end = on_bus ? phase_end_ : kI2cForever;
    const uint64_t enable_change = enable_change_pending_ ? enable_change_at_ : kI2cForever;
    if (t == enable_change) {
      enable_change_pending_ = false;
      // The one place ic_en_ changes; RequestEnable and the end of a STOP merely schedule it. A
      // completed disable also empties the receive FIFO, so bytes not read by then are lost.
      ic_en_ = enable_change_to_;
      if (!ic_en_) {
        disabling_ = false;
        tx_.clear();
        rx_.clear();
      }
    } else if (t == phase_end) {
      EndPhase();
    } else {
      BeginCommand(t);
    }
  }
}

// Needs a queued command and a phase of kIdle or kWaiting, which ComputeNextEventNs ensures. The
// command continues the open transaction, forces a STOP first, or sends a START or repeated START
// with the address.
void SerialIoI2cController::BeginCommand(uint64_t at) {
  const Command command = tx_.front();
  const bool read = (command.bits & kCmdRead) != 0;
  if (phase_ == Phase::kWaiting && read == reading_) {
    // The command leaves the FIFO as its byte goes on the bus. EndPhase works from current_, so a
    // disable or an abort can empty tx_ without losing the byte in progress.
    tx_.pop_front();
    current_ = command;
    EnterPhase(Phase::kByte, at, ScaledPeriodsNs(kBytePeriods));
    return;
  }
  if (phase_ == Phase::kWaiting && (Peek(kIcCon) & kConRestartEnable) == 0) {
    // No repeated START allowed: the direction change costs a STOP and a new START, and
    // the command waits for the bus to be free again.
    EnterPhase(Phase::kStop, at, ScaledPeriodsNs(kStopPeriods));
    // The command stays at the front of tx_. When the STOP ends the phase is kIdle, so the same
    // command comes back here and takes the START path.
    return;
  }
  tx_.pop_front();
  current_ = command;
  reading_ = read;
  target_ = static_cast<uint8_t>(Peek(kIcTar) & 0x7F);  // IC_TAR may change once IC_ENABLE is cleared
  raw_ |= kStartDet | kActivity;
  // One START period and nine for the address byte: at the reset counts 10 * 199 = 1990 cycles, or
  // 16584 ns at 120 MHz.
  EnterPhase(Phase::kAddress, at, ScaledPeriodsNs(kStartPeriods + kBytePeriods));
}

// Applies the outcome of the phase that has just ended and picks the next one. The bus is asked at
// the end of each phase, so a target's answer takes effect once its byte has been clocked out.
void SerialIoI2cController::EndPhase() {
  const uint64_t at = phase_end_;
  switch (phase_) {
    case Phase::kAddress: {
      if (!bus_.Start(target_, reading_, phase_start_)) {
        Abort(kAbrt7bAddrNoack, at);
        return;
      }
      // A disable that arrived during the address byte ends the transaction here, and the
      // command's data byte is never sent.
      if (disabling_) {
        EnterPhase(Phase::kStop, at, ScaledPeriodsNs(kStopPeriods));
        return;
      }
      const uint64_t stretch = bus_.StretchNs();
      // Forever is passed on unchanged: with the byte time added it would no longer equal
      // kI2cForever. Such a phase has no end of its own.
      EnterPhase(Phase::kByte, at, stretch == kI2cForever ? kI2cForever : stretch + ScaledPeriodsNs(kBytePeriods));
      return;
    }
    case Phase::kByte: {
      if ((current_.bits & kCmdRead) != 0) {
        const uint8_t byte = bus_.Receive();
        if (rx_.size() < config_.fifo_depth) {
          rx_.push_back(byte);
        } else {
          // The bytes already in the FIFO stay and the new one is dropped; the transaction itself
          // goes on.
          raw_ |= kRxOver;
          Event(at, "rx overflow", "byte " + Hex(byte) + " lost: the receive FIFO is full");
        }
      } else if (!bus_.Send(static_cast<uint8_t>(current_.bits))) {
        Abort(kAbrtTxdataNoack, at);
        return;
      }
      if ((current_.bits & kCmdStop) != 0 || disabling_) {
        EnterPhase(Phase::kStop, at, ScaledPeriodsNs(kStopPeriods));
      } else {
        phase_ = Phase::kWaiting;
        // A command already queued starts exactly at this byte's end, with no gap on the bus.
        free_at_ = at;
      }
      return;
    }
    case Phase::kStop: {
      // Closes the transaction first, since the record read next is the one it belongs to.
      bus_.Stop(at);
      const I2cTransaction &t = bus_.transactions().back();
      std::string detail = Hex(t.address);
      detail.reserve(16 + 2 * (t.written.size() + t.read.size()) + t.refused.size());
      if (!t.written.empty()) detail.append(" write ").append(FormatHex(t.written));
      if (!t.read.empty()) detail.append(" read ").append(FormatHex(t.read));
      if (t.acknowledged) {
        detail += " ACK";
      } else {
        detail.append(" NACK ").append(t.refused);
      }
      // Traced when the transaction ends but stamped with its start, so entries are not added in
      // time order.
      Event(t.start_ns, "transaction", std::move(detail));
      phase_ = Phase::kIdle;
      free_at_ = at;
      raw_ |= kStopDet;
      if (disabling_ && (registers_.Read(kIcEnable, 4) & 1) != 0) {
        disabling_ = false;  // enabled again before the disable took effect: it never does
      } else if (disabling_) {
        // The latency counts from the end of the STOP. disabling_ stays set until Advance applies
        // the change, which keeps further commands from starting meanwhile.
        enable_change_pending_ = true;
        enable_change_to_ = false;
        enable_change_at_ = Clock::After(at, config_.enable_latency_ns);
      }
      return;
    }
    case Phase::kIdle:
    case Phase::kWaiting:
      return;
  }
}

// Ends the transaction after a refused address or data byte. The STOP still goes out, so the
// transaction is closed and traced like any other.
void SerialIoI2cController::Abort(uint32_t source, uint64_t at) {
  abort_source_ |= source;
  raw_ |= kTxAbrt;
  tx_.clear();
  rx_.clear();
  // Without this, the rest of a transfer still being written by software would start a new
  // transaction from its middle. ReadClear releases it.
  tx_flushed_ = true;
  EnterPhase(Phase::kStop, at, ScaledPeriodsNs(kStopPeriods));
}

// Handles each write of IC_ENABLE, whose new bit Write has already stored. A repeated request
// changes nothing: it does not restart a latency that is already running.
void SerialIoI2cController::RequestEnable(bool enable, uint64_t now) {
  if (enable) {
    if (disabling_) {
      // Enabled again before the disable took effect, so it never does. On an idle bus that
      // is at once; a STOP already on its way still goes out first.
      if (phase_ == Phase::kIdle) {
        disabling_ = false;
        enable_change_pending_ = false;
      }
      // disabling_ stays set here; the end of the STOP finds IC_ENABLE set again and drops the
      // disable.
      return;
    }
    if (!ic_en_ && !enable_change_pending_) {
      enable_change_pending_ = true;
      enable_change_to_ = true;
      enable_change_at_ = Clock::After(now, config_.enable_latency_ns);
    }
    return;
  }
  if (!ic_en_) {
    enable_change_pending_ = false;  // an enable still on its way is called off
    return;
  }
  if (disabling_ || enable_change_pending_) return;
  disabling_ = true;
  // Received bytes stay readable until the disable takes effect.
  tx_.clear();  // commands not yet on the bus are dropped
  switch (phase_) {
    case Phase::kIdle:
      enable_change_pending_ = true;
      enable_change_to_ = false;
      // On an idle bus only the latency remains: cleared at 1000 ns, the default 100 ns lets
      // ic_en_ drop at 1100.
      enable_change_at_ = Clock::After(now, config_.enable_latency_ns);
      break;
    case Phase::kWaiting:
      EnterPhase(Phase::kStop, now, ScaledPeriodsNs(kStopPeriods));
      break;
    default:
      break;  // the phase on the bus ends first, then a STOP
  }
}

void SerialIoI2cController::WriteDataCmd(uint16_t bits, uint64_t now) {
  // Setting IC_ENABLE is not enough: until the latency has passed ic_en_ is false and commands are
  // lost, so software must wait for IC_ENABLE_STATUS. After a re-enable during a disable, commands
  // are accepted but wait until disabling_ clears.
  if (!ic_en_ || (disabling_ && (registers_.Read(kIcEnable, 4) & 1) == 0)) {
    Event(now, "command dropped", Hex(bits) + ": the controller is not enabled");
    return;
  }
  if (tx_flushed_) {
    Event(now, "command dropped", Hex(bits) + ": the transmit FIFO is held flushed until TX_ABRT is cleared");
    return;
  }
  // Fifo::push_back does not check for room; this test keeps it from overwriting queued commands.
  if (tx_.size() >= config_.fifo_depth) {
    raw_ |= kTxOver;
    Event(now, "tx overflow", Hex(bits) + " dropped: the transmit FIFO is full");
    return;
  }
  tx_.push_back(Command{bits, now});
}

// TX_EMPTY and RX_FULL follow the FIFO levels and are never latched, so the clear registers do not
// affect them. A threshold of 3 sets TX_EMPTY at 3 or fewer commands, but RX_FULL only from the
// fourth byte on.
uint32_t SerialIoI2cController::ComputeRawInterrupts() const {
  uint32_t raw = raw_;
  if (tx_.size() <= Peek(kIcTxTl)) raw |= kTxEmpty;
  if (rx_.size() > Peek(kIcRxTl)) raw |= kRxFull;
  return raw;
}

uint32_t SerialIoI2cController::ComputeStatus() const {
  uint32_t s = 0;
  // Waiting with SCL held low counts as active. With both FIFOs empty the status is 0x06 on an
  // idle bus and 0x27 inside a transaction.
  if (phase_ != Phase::kIdle) s |= kStActivity | kStMstActivity;
  if (tx_.size() < config_.fifo_depth) s |= kStTfnf;
  if (tx_.empty()) s |= kStTfe;
  if (!rx_.empty()) s |= kStRfne;
  if (rx_.size() >= config_.fifo_depth) s |= kStRff;
  return s;
}

// The clear-on-read registers: each returns whether its interrupt was set.
uint32_t SerialIoI2cController::ReadClear(uint32_t offset) {
  uint32_t bits = 0;
  switch (offset) {
    case kIcClrIntr: bits = kRxUnder | kRxOver | kTxOver | kTxAbrt | kActivity | kStopDet | kStartDet; break;
    case kIcClrRxUnder: bits = kRxUnder; break;
    case kIcClrRxOver: bits = kRxOver; break;
    case kIcClrTxOver: bits = kTxOver; break;
    case kIcClrTxAbrt: bits = kTxAbrt; break;
    // While a phase other than kIdle lasts, nothing is cleared and the read returns 0.
    case kIcClrActivity: bits = phase_ == Phase::kIdle ? kActivity : 0; break;
    case kIcClrStopDet: bits = kStopDet; break;
    case kIcClrStartDet: bits = kStartDet; break;
    default: return 0;
  }
  const uint32_t was = raw_ & bits;
  raw_ &= ~bits;
  // Reached through IC_CLR_INTR as well as IC_CLR_TX_ABRT. Either read wipes the abort source, so
  // software must read IC_TX_ABRT_SOURCE first.
  if ((bits & kTxAbrt) != 0) {
    abort_source_ = 0;
    tx_flushed_ = false;  // the transmit FIFO is released
  }
  return was != 0 ? 1 : 0;
}

uint64_t SerialIoI2cController::Read(uint32_t offset, unsigned size) {
  // These two exits leave the model where it is. Nothing is lost, as the next access that gets
  // through plays out the missed events at their own times.
  if (!function_.memory_space()) return ~0ull;
  if (function_.power_state() != 0) return 0;
  const uint64_t now = machine_.clock().Now();
  Update(now);
  const uint32_t dword = offset & ~3u;
  uint32_t value = 0;
  if (size != 4 || (offset & 3) != 0) {
    // Narrow or unaligned reads have no side effects: no byte is popped and no interrupt cleared.
    // Computed registers such as IC_STATUS read 0 this way.
    value = static_cast<uint32_t>(registers_.Read(dword, 4));  // plain registers only
  } else {
    switch (dword) {
      case kIcDataCmd:
        ++version_;
        if (rx_.empty()) {
          raw_ |= kRxUnder;
          value = 0;
        } else {
          value = rx_.front();
          rx_.pop_front();
        }
        break;
      case kIcIntrStat: value = RawInterrupts() & Peek(kIcIntrMask); break;
      case kIcRawIntrStat: value = RawInterrupts(); break;
      // The bit software asked for; IC_ENABLE_STATUS gives the state in effect, which lags behind
      // it.
      case kIcEnable: value = static_cast<uint32_t>(registers_.Read(kIcEnable, 4)); break;
      case kIcStatus: value = Status(); break;
      case kIcTxflr: value = static_cast<uint32_t>(tx_.size()); break;
      case kIcRxflr: value = static_cast<uint32_t>(rx_.size()); break;
      case kIcTxAbrtSource: value = abort_source_; break;
      case kIcEnableStatus: value = ic_en_ ? 1 : 0; break;
      case kIcClrIntr: case kIcClrRxUnder: case kIcClrRxOver: case kIcClrTxOver: case kIcClrTxAbrt:
      case kIcClrActivity: case kIcClrStopDet: case kIcClrStartDet:
        ++version_;
        value = ReadClear(dword);
        break;
      default: value = static_cast<uint32_t>(registers_.Read(dword, 4)); break;
    }
  }
  if (size == 4 && (offset & 3) == 0) return value;  // how the module reads: nothing to shift
  // Two bytes at 0xFE take the dword 0x44570140 from 0xFC, shift it by 16 and give 0x4457. Bytes
  // past the end of the dword read 0.
  return (value >> (8 * (offset & 3))) & (size >= 4 ? 0xFFFFFFFFull : (1ull << (8 * size)) - 1);
}

void SerialIoI2cController::Write(uint32_t offset, unsigned size, uint64_t value) {
  if (!function_.memory_space() || function_.power_state() != 0) return;
  const uint64_t now = machine_.clock().Now();
  Update(now);
  // Raised after Update, so past events are settled first, and before the change, so that cached
  // values are worked out again.
  ++version_;
  if (size != 4 || (offset & 3) != 0) {
    Event(now, "write ignored", Hex(offset) + ": the block takes 32-bit accesses only");
    return;
  }
  const uint32_t v = static_cast<uint32_t>(value);
  if (offset == kIcDataCmd) {
    WriteDataCmd(static_cast<uint16_t>(v & 0x7FF), now);
  } else if (offset == kIcEnable) {
    // Stored before the request is handled, since WriteDataCmd and the end of a STOP read this bit
    // to tell a disable from one called off.
    registers_.Set(kIcEnable, 4, v & 1);
    RequestEnable((v & 1) != 0, now);
  } else if (ConfigurationRegister(offset) && (registers_.Read(kIcEnable, 4) & 1) != 0) {
    Event(now, "write ignored", Hex(offset) + " := " + Hex(v) + ": only while IC_ENABLE is clear");
  } else {
    // The module programs the same counts before every transfer: only a change counts.
    const uint64_t before = registers_.Read(offset, 4);
    registers_.Write(offset, 4, v);
    // Compared after the masks have been applied, so a write that alters only reserved bits keeps
    // the cached phase lengths.
    if (registers_.Read(offset, 4) != before) ++register_writes_;
  }
}

}  // namespace sim
