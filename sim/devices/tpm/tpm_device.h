// Discrete TPM at 0xFED40000, locality 0, with the register interfaces of the PC Client
// Platform TPM Profile: FIFO (TIS-compatible) or CRB. The interface is a state machine that
// collects a command, hands the complete command to a command engine and serves the
// response; latencies, burst count and faults come from the scenario.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/devices/register_block.h"
#include "sim/devices/tpm/tpm_config.h"
#include "sim/devices/tpm/tpm_engine.h"
#include "sim/machine/machine.h"

namespace sim {

// One command the interface handed to its engine, and what came back.
struct TpmExchange {
  uint64_t command_ns = 0;
  std::vector<uint8_t> command;
  bool answered = false;  // false: the engine gave nothing, or the fault swallowed it
  std::vector<uint8_t> response;
};

class TpmDevice : public RegisterDevice {
 public:
  static constexpr uint32_t kBase = 0xFED40000;
  static constexpr uint32_t kSize = 0x1000;  // locality 0 only; other localities read all ones

  TpmDevice(Machine &machine, const TpmConfig &config, std::unique_ptr<TpmCommandEngine> engine);

  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;

  const TpmConfig &config() const { return config_; }
  const std::vector<TpmExchange> &exchanges() const { return exchanges_; }
  TpmCommandEngine &engine() { return *engine_; }
  const TpmCommandEngine &engine() const { return *engine_; }
  uint32_t interface_id() const;
  uint32_t intf_capability() const;
  // For tests: how many times a ready request was made (commandReady, cmdReady, goIdle).
  unsigned ready_requests() const { return ready_requests_; }
  unsigned idle_requests() const { return idle_requests_; }

 private:
  enum class State { kIdle, kReady, kReception, kExecution, kCompletion };

  void Update();  // applies what time has made true: ready, response arrived
  void RequestReady();
  void Execute(std::vector<uint8_t> command);
  uint8_t FifoStatus();
  uint16_t FifoBurstCount();
  size_t FifoExpected() const;  // bytes the command being received holds, as far as known
  uint8_t ReadFifoByte(uint32_t offset);
  void WriteFifoByte(uint32_t offset, uint8_t value);
  uint8_t ReadCrbByte(uint32_t offset);
  void WriteCrb(uint32_t offset, unsigned size, uint64_t value);
  void Event(const char *what, const std::string &detail);

  Machine &machine_;
  TpmConfig config_;
  std::unique_ptr<TpmCommandEngine> engine_;
  State state_ = State::kIdle;
  uint64_t ready_at_ns_ = 0;
  bool ready_pending_ = false;
  uint64_t response_at_ns_ = 0;
  bool response_pending_ = false;
  std::vector<uint8_t> command_;
  std::vector<uint8_t> response_;
  size_t read_position_ = 0;
  RegisterBlock crb_{kSize};  // CRB control registers and the data buffer
  std::vector<TpmExchange> exchanges_;
  unsigned ready_requests_ = 0;
  unsigned idle_requests_ = 0;
};

}  // namespace sim
