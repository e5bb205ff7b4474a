// A PCI function's 4 KiB configuration space with a type-0 header: read-only identity,
// command and status, and subsystem IDs (write-once where the hardware makes them so).
// Further registers come from the scenario; devices with behaviour derive from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/register_block.h"
#include "sim/machine/address_map.h"

namespace sim {

struct PciRegisterInit {
  uint16_t offset = 0;
  uint8_t size = 4;
  uint32_t value = 0;
  uint32_t writable_mask = 0;
};

struct PciFunctionConfig {
  std::string name;
  PciLocation location;
  uint16_t vendor_id = 0x8086;
  uint16_t device_id = 0;
  uint8_t revision_id = 0;
  uint32_t class_code = 0;  // base class, subclass, programming interface
  uint8_t header_type = 0;
  uint16_t subsystem_vendor_id = 0;
  uint16_t subsystem_id = 0;
  bool subsystem_write_once = true;  // SVID/SID lock at the first write
  std::vector<PciRegisterInit> registers;
};

class PciFunction : public RegisterDevice {
 public:
  static constexpr uint32_t kSubsystemIds = 0x2C;

  explicit PciFunction(const PciFunctionConfig &config);

  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;

  const PciFunctionConfig &config() const { return config_; }
  // A capture of the real function: its bytes replace the values the model started with,
  // the model's writable bits and side effects stay (docs/capture.md).
  void StartFrom(const std::vector<uint8_t> &captured);
  uint64_t Peek(uint32_t offset, unsigned size) const { return config_space_.Read(offset, size); }

 protected:
  RegisterBlock &registers() { return config_space_; }
  // After software's write and after a capture's bytes: for a model that keeps a view of
  // its configuration at hand.
  virtual void ConfigurationChanged() {}

 private:
  PciFunctionConfig config_;
  RegisterBlock config_space_{0x1000};
};

}  // namespace sim
