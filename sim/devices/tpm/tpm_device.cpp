// TPM register interfaces. FIFO: Idle -> Ready (commandReady) -> Reception (data bytes,
// Expect while the command's size is not reached) -> Execution (tpmGo) -> Completion
// (dataAvail while response bytes remain). CRB: Idle -> Ready (cmdReady) -> Execution
// (Start, command taken from the data buffer) -> Completion (response in the buffer),
// goIdle back to Idle.
#include "sim/devices/tpm/tpm_device.h"

#include <algorithm>
#include <limits>

#include "sim/machine/hex.h"

namespace sim {
namespace {

// Models the TPM's registers as a state machine driven by register accesses and the simulated
// clock. Read and Write first call Update, which carries out a transition whose time has come, and
// then dispatch to the FIFO or CRB handlers by the configured interface. Both paths meet in
// Execute, which runs the engine at once but holds the response back until response_at_ns_. The
// pending flags and deadlines are shared by both interfaces, and at most one of the two is pending
// at a time. Without a register access state_ does not move, however far the clock has advanced.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr size_t kMaxCommand = 4096;  // FIFO: bytes beyond this are dropped
constexpr uint32_t kCrbBuffer = 0x80;
constexpr uint32_t kCrbBufferSize = 0xF80;

// Identification of each interface: TPM_INTERFACE_ID_x and TPM_INTF_CAPABILITY_x.
constexpr uint32_t kFifoInterfaceId = 0x00002000;  // type 0 (FIFO), version 0, CapFIFO
constexpr uint32_t kCrbInterfaceId = 0x00004011;   // type 1 (CRB), version 1, CapCRB
constexpr uint32_t kTisInterfaceId = 0xFFFFFFFF;   // TIS 1.2 devices do not implement the register
constexpr uint32_t kFifoCapability = 0x30000600;   // interface version 3 (PTP FIFO), 64-byte transfers
constexpr uint32_t kTisCapability = 0x00000600;    // interface version 0 (TIS 1.2)

}  // namespace

// crb_ stores the registers that merely keep what is written, and the buffer from 0x80 to the end
// of the page. Registers with behaviour are answered in ReadCrbByte and WriteCrb. Commands are
// taken from the fixed buffer, whatever the address registers hold.
TpmDevice::TpmDevice(Machine &machine, const TpmConfig &config, std::unique_ptr<TpmCommandEngine> engine)
    : machine_(machine), config_(config), engine_(std::move(engine)) {
  crb_.Define(0x58, 4, 0, 0xFFFFFFFF);  // CMD_SIZE
  crb_.Define(0x5C, 4, 0, 0xFFFFFFFF);  // CMD_LADDR
  crb_.Define(0x60, 4, 0, 0xFFFFFFFF);  // CMD_HADDR
  crb_.Define(0x64, 4, 0, 0xFFFFFFFF);  // RSP_SIZE
  crb_.Define(0x68, 8, 0, ~0ull);       // RSP_ADDR
  crb_.DefineBuffer(kCrbBuffer, kSize - kCrbBuffer);
}

uint32_t TpmDevice::interface_id() const {
  // A value set by the scenario wins over the interface's own, and changes only what is reported:
  // the accesses still follow config_.interface.
  if (config_.interface_id) return *config_.interface_id;
  switch (config_.interface) {
    case TpmInterface::kFifo: return kFifoInterfaceId;
    case TpmInterface::kTis: return kTisInterfaceId;
    case TpmInterface::kCrb: return kCrbInterfaceId;
  }
  return 0;
}

uint32_t TpmDevice::intf_capability() const {
  if (config_.intf_capability) return *config_.intf_capability;
  return config_.interface == TpmInterface::kTis ? kTisCapability
         : config_.interface == TpmInterface::kFifo ? kFifoCapability
                                                    : 0;
}

void TpmDevice::Event(const char *what, const std::string &detail) {
  machine_.trace().AddEvent(machine_.clock().Now(), "tpm", what, detail);
}

void TpmDevice::Update() {
  const uint64_t now = machine_.clock().Now();
  if (ready_pending_ && now >= ready_at_ns_) {
    ready_pending_ = false;
    state_ = State::kReady;
  }
  if (response_pending_ && now >= response_at_ns_) {
    response_pending_ = false;
    state_ = State::kCompletion;
    read_position_ = 0;
    // The CRB response is copied into the buffer only now, over the command, so software that
    // reads early does not see it. Anything beyond 0xF80 bytes is cut off. FIFO reads take their
    // bytes from response_ directly.
    if (config_.interface == TpmInterface::kCrb) {
      const size_t n = std::min<size_t>(response_.size(), kCrbBufferSize);
      for (size_t i = 0; i < n; ++i) crb_.Set(kCrbBuffer + static_cast<uint32_t>(i), 1, response_[i]);
    }
  }
}

void TpmDevice::RequestReady() {
  ++ready_requests_;
  // Ready is entered only by way of the clearing below, and the first data byte leaves it, so
  // command_ is empty in this state and nothing needs resetting.
  if (state_ == State::kReady) return;
  if (state_ == State::kExecution || state_ == State::kReception) Event("abort", "command abandoned");
  state_ = State::kIdle;
  command_.clear();
  response_.clear();
  response_pending_ = false;
  ready_pending_ = true;
  // A repeated request while one is pending starts the wait over; the CRB path leaves the running
  // deadline alone. kNever is the largest 64-bit value, so the comparison in Update stays false.
  ready_at_ns_ = config_.fault == TpmFault::kNeverReady ? kNever : Clock::After(machine_.clock().Now(), config_.ready_ns);
}

void TpmDevice::Execute(std::vector<uint8_t> command) {
  state_ = State::kExecution;
  TpmExchange exchange;
  exchange.command_ns = machine_.clock().Now();
  exchange.command = command;
  Event("command", FormatHex(command));
  std::vector<uint8_t> response = engine_->Execute(command);
  // The engine has run even when the fault withholds its answer, and the exchange is recorded with
  // answered false. No deadline is set, so the state stays Execution until software aborts with
  // commandReady, or goIdle on CRB.
  if (response.empty() || config_.fault == TpmFault::kNoResponse) {
    Event("no response", response.empty() ? "the engine gave no response" : "fault: the response is withheld");
    exchanges_.push_back(std::move(exchange));
    return;
  }
  exchange.answered = true;
  exchange.response = response;
  response_ = std::move(response);
  response_pending_ = true;
  response_at_ns_ = Clock::After(machine_.clock().Now(), config_.response_ns);
  // The trace entry carries the future time of the response, so it may be added before events that
  // happen earlier. It stays in the trace if the command is abandoned.
  machine_.trace().AddEvent(response_at_ns_, "tpm", "response", FormatHex(response_));
  exchanges_.push_back(std::move(exchange));
}

size_t TpmDevice::FifoExpected() const {
  // The big-endian size occupies bytes 2 to 5. Until they are in, the length of a bare header
  // stands in, which keeps Expect set. Bytes 00 00 00 23 then give 35.
  if (command_.size() < 6) return 10;
  return (size_t{command_[2]} << 24) | (size_t{command_[3]} << 16) | (size_t{command_[4]} << 8) | command_[5];
}

uint8_t TpmDevice::FifoStatus() {
  uint8_t sts = 0x80;  // stsValid: Expect and dataAvail are always valid here
  if (state_ == State::kReady) sts |= 0x40;
  if (state_ == State::kReception && (config_.fault == TpmFault::kExpectStuck || command_.size() < FifoExpected())) {
    sts |= 0x08;
  }
  if (state_ == State::kCompletion && read_position_ < response_.size()) sts |= 0x10;
  return sts;
}

uint16_t TpmDevice::FifoBurstCount() {
  if (config_.fault == TpmFault::kBurstCountZero) return 0;
  if (state_ == State::kReady || state_ == State::kReception) return config_.burst_count;
  if (state_ == State::kCompletion) {
    // read_position_ never passes the response size, so the subtraction cannot wrap. With 29 bytes
    // left and a burst count of 32 the answer is 29, and 0 once all are read.
    return static_cast<uint16_t>(std::min<size_t>(config_.burst_count, response_.size() - read_position_));
  }
  return 0;
}

uint8_t TpmDevice::ReadFifoByte(uint32_t offset) {
  switch (offset) {
    case 0x00: return 0xA1;  // TPM_ACCESS: tpmRegValidSts, activeLocality, not established
    case 0x18: return FifoStatus();
    case 0x19: return static_cast<uint8_t>(FifoBurstCount());
    case 0x1A: return static_cast<uint8_t>(FifoBurstCount() >> 8);
    case 0x1B: return config_.family == TpmFamily::k20 ? 0x04 : 0x00;  // tpmFamily
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
      // Reading has a side effect: every byte moves the position on, so a 4-byte access at 0x24
      // takes four response bytes.
      if (state_ == State::kCompletion && read_position_ < response_.size()) return response_[read_position_++];
      return 0xFF;
    default: break;
  }
  // Picks one byte of the 32-bit value, lowest first: of 0x30000600, offset 0x15 gives 0x06 and
  // offset 0x17 gives 0x30.
  if (offset >= 0x14 && offset < 0x18) return static_cast<uint8_t>(intf_capability() >> (8 * (offset - 0x14)));
  if (offset >= 0x30 && offset < 0x34) return static_cast<uint8_t>(interface_id() >> (8 * (offset - 0x30)));
  return 0;
}

void TpmDevice::WriteFifoByte(uint32_t offset, uint8_t value) {
  if (offset == 0x18) {
    // The ready bit is handled before tpmGo. If both are set, the command is dropped first and
    // tpmGo finds nothing to run.
    if (value & 0x40) RequestReady();
    if (value & 0x20) {
      if (state_ == State::kReception && config_.fault != TpmFault::kExpectStuck && command_.size() >= FifoExpected()) {
        Execute(command_);
      } else {
        Event("ignored", "tpmGo without a complete command");
      }
    }
    if ((value & 0x02) && state_ == State::kCompletion) read_position_ = 0;  // responseRetry
    return;
  }
  if (offset >= 0x24 && offset < 0x28) {
    if (state_ == State::kReady) state_ = State::kReception;
    if (state_ != State::kReception) {
      Event("ignored", "data byte outside command reception");
    } else if (command_.size() < kMaxCommand) {
      command_.push_back(value);
    }
  }
  // TPM_ACCESS and the rest: locality 0 stays active; nothing else is writable here.
}

uint8_t TpmDevice::ReadCrbByte(uint32_t offset) {
  if (offset == 0x00) return 0x83;  // LOC_STATE: tpmRegValidSts, locAssigned, locality 0, established
  if (offset == 0x0C) return 0x01;  // LOC_STS: Granted
  if (offset >= 0x30 && offset < 0x34) return static_cast<uint8_t>(interface_id() >> (8 * (offset - 0x30)));
  if (offset == 0x40) return ready_pending_ ? 0x01 : 0x00;              // CTRL_REQ: cmdReady until done
  if (offset == 0x44) return state_ == State::kIdle ? 0x02 : 0x00;      // CTRL_STS: tpmIdle
  if (offset == 0x4C) return state_ == State::kExecution ? 0x01 : 0x00;  // CTRL_START
  return static_cast<uint8_t>(crb_.Read(offset, 1));
}

void TpmDevice::WriteCrb(uint32_t offset, unsigned size, uint64_t value) {
  if (offset == 0x40) {
    // goIdle comes before cmdReady, so a write of 3 drops whatever is running and then begins a
    // new ready wait from Idle.
    if (value & 0x2) {  // goIdle
      ++idle_requests_;
      state_ = State::kIdle;
      ready_pending_ = false;
      response_pending_ = false;
    }
    if (value & 0x1) {  // cmdReady
      ++ready_requests_;
      if (state_ == State::kIdle && !ready_pending_) {
        ready_pending_ = true;
        ready_at_ns_ = config_.fault == TpmFault::kNeverReady ? kNever : Clock::After(machine_.clock().Now(), config_.ready_ns);
      }
    }
    return;
  }
  if (offset == 0x4C) {
    if ((value & 0x1) == 0) return;
    // Completion is accepted as well, so a further command can follow without another cmdReady.
    if (state_ != State::kReady && state_ != State::kCompletion) {
      Event("ignored", "Start while the TPM is not ready");
      return;
    }
    const uint32_t declared = static_cast<uint32_t>(crb_.Read(kCrbBuffer + 2, 4));
    // The size is big-endian in the buffer but read as a little-endian register: 00 00 00 23
    // arrives as 0x23000000 and is swapped to 35. The clamp keeps the copy inside the buffer and
    // at least one header long, so a declared 0 copies 10 bytes.
    const uint32_t be = __builtin_bswap32(declared);
    const uint32_t n = std::clamp<uint32_t>(be, 10, kCrbBufferSize);
    std::vector<uint8_t> command(n);
    for (uint32_t i = 0; i < n; ++i) command[i] = static_cast<uint8_t>(crb_.Read(kCrbBuffer + i, 1));
    Execute(std::move(command));
    return;
  }
  crb_.Write(offset, size, value);  // address and size registers, the data buffer
}

uint64_t TpmDevice::Read(uint32_t offset, unsigned size) {
  Update();
  uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    const uint8_t b = config_.interface == TpmInterface::kCrb ? ReadCrbByte(offset + i) : ReadFifoByte(offset + i);
    // Bytes are read in rising order and placed lowest first. A 4-byte read at 0x18 of a ready TPM
    // 2.0 with burst count 32 gives 0x040020C0.
    value |= uint64_t{b} << (8 * i);
  }
  return value;
}

void TpmDevice::Write(uint32_t offset, unsigned size, uint64_t value) {
  Update();
  if (config_.interface == TpmInterface::kCrb) {
    WriteCrb(offset, size, value);
    return;
  }
  for (unsigned i = 0; i < size; ++i) WriteFifoByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace sim
