// The boot flash: read-only memory mapped just below 4 GiB. Reads return the image; writes
// are dropped (the part is not in a programming mode) and leave a trace event.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine/address_map.h"

namespace sim {

class Machine;

class FlashDevice : public RegisterDevice {
 public:
  // The image is mapped at 4 GiB - image.size().
  FlashDevice(Machine &machine, std::vector<uint8_t> image);
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  bool ReadBlock(uint32_t offset, uint8_t *destination, uint32_t length) override;

  uint32_t base() const { return static_cast<uint32_t>(0x100000000ull - image_.size()); }
  uint32_t size() const { return static_cast<uint32_t>(image_.size()); }
  const std::vector<uint8_t> &image() const { return image_; }

 private:
  Machine &machine_;
  std::vector<uint8_t> image_;
};

}  // namespace sim
