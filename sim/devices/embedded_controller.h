// Embedded controller as its EC module reaches it: sixteen interface registers, a command
// register at 0x0C that reads back the command until the EC has finished it, and a data
// register at 0x0D. Commands: 1 access mode on, 2 off, 3 read the EC byte into the data
// register, 4 write the data register to the EC byte (3 and 4 act only in access mode).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

enum class EcFault : uint8_t {
  kNone,
  kNeverCompletes,       // the command register keeps reading the command
  kCompletesAfterPolls,  // completes once the command register has been read `polls` times
};

// How the EC handles one command code.
struct EcCommandBehaviour {
  uint8_t command = 0;
  uint32_t busy_ns = 0;       // 0: the EC's command_busy_ns
  EcFault fault = EcFault::kNone;
  uint32_t polls = 0;
  uint32_t failed_writes = 0;  // the EC module's WriteRegister fails this many writes of the command
};

// Members the EC module's PPI has; an absent one is null.
struct EcMembers {
  bool read_register = true;
  bool write_register = true;
  bool is_access_mode_on = true;
  bool access_mode_entered = true;
  bool access_mode_left = true;
};

struct EcConfig {
  bool present = true;
  uint8_t byte = 0xC5;                  // the EC byte commands 3 and 4 read and write
  bool access_mode_on = false;          // at dispatch
  uint32_t command_busy_ns = 40'000;    // time from a command write to its completion
  uint32_t register_access_ns = 1'000;  // one interface register access of the EC module
  EcMembers members;
  std::vector<EcCommandBehaviour> commands;
};

struct EcCommandRecord {
  uint64_t written_ns;
  uint64_t done_ns;  // 0: never completed
  uint8_t command;
  uint8_t data_before;
  uint8_t data_after;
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
  uint8_t initial_byte() const { return config_.byte; }
  const EcConfig &config() const { return config_; }
  const EcCommandBehaviour *BehaviourOf(uint8_t command) const;
  const std::vector<EcCommandRecord> &commands() const { return records_; }

 private:
  void Complete();  // finishes the pending command once its time has come

  Machine &machine_;
  EcConfig config_;
  uint8_t registers_[16] = {};
  uint8_t byte_;
  bool access_mode_on_;
  uint8_t pending_ = 0;
  uint64_t done_at_ns_ = 0;
  uint32_t polls_ = 0;
  std::vector<EcCommandRecord> records_;
};

}  // namespace sim
