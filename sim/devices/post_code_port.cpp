// Progress-code port model.
#include "sim/devices/post_code_port.h"

namespace sim {

// Keeps the last byte written to each of the two ports for reading back, and logs every write with
// its time. Bytes past the second port read 0xFF.
uint64_t PostCodePort::Read(uint32_t offset, unsigned size) {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= uint64_t{offset + i < 2 ? latched_[offset + i] : uint8_t{0xFF}} << (8 * i);
  return v;
}

void PostCodePort::Write(uint32_t offset, unsigned size, uint64_t value) {
  for (unsigned i = 0; i < size && offset + i < 2; ++i) latched_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  // One entry per access, so a 16-bit write is logged whole.
  codes_.push_back(PostCode{machine_.clock().Now(), static_cast<uint16_t>(kBase + offset), static_cast<uint8_t>(size * 8),
                            static_cast<uint32_t>(value)});
}

}  // namespace sim
