// A discrete Thunderbolt controller behind a PCH PCI Express root port. The root port (a
// type-1 header) forwards configuration cycles for its secondary bus; the controller's
// configuration space answers there, at device 0 function 0, and nowhere else. The
// controller's mailbox: a command register the host writes (bit 0 valid, code in 7:1 and
// up) and a status register whose bit 0 the controller sets when the command is done and
// clears when the host writes 0 to the command register.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/pci_function.h"
#include "sim/machine/machine.h"

namespace sim {

enum class TbtFault : uint8_t {
  kNone,
  kNeverDone,       // the done bit never sets
  kDoneAfterPolls,  // done only once the status has been read `polls` times after the command
  kAllOnes,         // the status register reads all ones (the controller fell off the bus)
};

struct TbtCommandBehaviour {
  uint8_t code = 0;             // the command code (the value written less bit 0)
  uint64_t latency_ns = 0;      // 0: the controller's command_latency_ns
  TbtFault fault = TbtFault::kNone;
  uint32_t polls = 0;           // for kDoneAfterPolls
};

struct TbtMailboxEvent {
  uint64_t time_ns;
  std::string what;  // "command", "status" (a read), "done", "clear", "cleared"
  uint32_t value;    // the command written, or the status at that moment
};

struct ThunderboltConfig {
  bool present = true;
  uint16_t vendor_id = 0x8086;
  uint16_t device_id = 0x15DA;
  uint64_t command_latency_ns = 20'000'000;  // from a command write to its done bit
  uint64_t clear_latency_ns = 0;             // from the clearing write to the done bit dropping
  bool status_all_ones = false;              // every status read gives all ones
  uint32_t status_at_dispatch = 0;           // what an earlier phase left in the status register
  std::vector<TbtCommandBehaviour> commands;
};

class ThunderboltController : public PciFunction {
 public:
  static constexpr uint32_t kStatusMailbox = 0x548, kCommandMailbox = 0x54C;
  ThunderboltController(Machine &machine, const ThunderboltConfig &config);
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  const std::vector<TbtMailboxEvent> &mailbox() const { return events_; }
  uint32_t status() const { return status_; }

 private:
  const TbtCommandBehaviour *BehaviourOf(uint8_t code) const;
  void Update();  // the done bit and the clear take effect once their time has come

  Machine &machine_;
  ThunderboltConfig config_;
  uint32_t status_;
  uint32_t command_ = 0;
  bool pending_ = false;
  bool clearing_ = false;
  uint64_t due_ns_ = 0;
  uint32_t polls_ = 0;
  std::vector<TbtMailboxEvent> events_;
};

struct RootPortBusEvent {
  uint64_t time_ns;
  uint32_t value;  // the bus-number dword written
};

// The root port: bus numbers at 0x18 and Bridge Control at 0x3E writable; the controller
// (if any) appears at the secondary bus while the port forwards it.
class PcieRootPort : public PciFunction {
 public:
  static constexpr uint32_t kBusNumbers = 0x18, kBridgeControl = 0x3E;
  PcieRootPort(Machine &machine, const PciFunctionConfig &config, uint32_t bus_numbers, uint16_t bridge_control,
               ThunderboltController *downstream);
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  uint32_t bus_numbers() const { return static_cast<uint32_t>(Peek(kBusNumbers, 4)); }
  uint16_t bridge_control() const { return static_cast<uint16_t>(Peek(kBridgeControl, 2)); }
  const std::vector<RootPortBusEvent> &bus_writes() const { return bus_writes_; }

 private:
  void Forward();

  Machine &machine_;
  ThunderboltController *downstream_;
  int mapped_bus_ = -1;
  std::vector<RootPortBusEvent> bus_writes_;
};

}  // namespace sim
