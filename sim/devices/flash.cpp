// Boot flash model.
#include "sim/devices/flash.h"

#include <cstring>

#include "sim/machine/hex.h"
#include "sim/machine/machine.h"

namespace sim {

FlashDevice::FlashDevice(Machine &machine, std::vector<uint8_t> image) : machine_(machine), image_(std::move(image)) {}

uint64_t FlashDevice::Read(uint32_t offset, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    const uint64_t at = uint64_t{offset} + i;
    value |= uint64_t{at < image_.size() ? image_[at] : uint8_t{0xFF}} << (8 * i);
  }
  return value;
}

void FlashDevice::Write(uint32_t offset, unsigned size, uint64_t value) {
  machine_.trace().AddEvent(machine_.clock().Now(), "flash", "write ignored",
                            Hex(base() + offset) + " (" + std::to_string(size) + " bytes) = " + Hex(value));
}

bool FlashDevice::ReadBlock(uint32_t offset, uint8_t *destination, uint32_t length) {
  if (uint64_t{offset} + length > image_.size()) return false;
  std::memcpy(destination, image_.data() + offset, length);
  return true;
}

}  // namespace sim
