// Boot flash model.
#include "sim/devices/flash.h"

#include <cstring>

#include "sim/machine/hex.h"
#include "sim/machine/machine.h"

namespace sim {

// Serves flash contents from a sparse list of byte stretches. Read assembles a value byte by byte
// through Peek, while ReadBlock copies in bulk from a single stretch. Lookups take the first
// stretch holding an address, and Program removes whatever the new one overlaps before adding it.
FlashDevice::FlashDevice(Machine &machine, uint32_t size, std::vector<Stretch> stretches)
    : machine_(machine), size_(size), stretches_(std::move(stretches)) {}

const FlashDevice::Stretch *FlashDevice::StretchAt(uint64_t address) const {
  for (const Stretch &s : stretches_) {
    // The sum is 64-bit because a stretch may end at 4 GiB: 0xFFFFF000 plus 0x1000 would wrap to 0
    // in 32 bits.
    if (address >= s.address && address < s.address + uint64_t{s.bytes.size()}) return &s;
  }
  return nullptr;
}

uint8_t FlashDevice::Peek(uint32_t address) const {
  const Stretch *s = StretchAt(address);
  return s == nullptr ? 0xFF : s->bytes[address - s->address];
}

void FlashDevice::Program(Stretch stretch) {
  const uint64_t first = stretch.address, end = first + stretch.bytes.size();
  // Ends are exclusive, so a stretch that only touches the new one survives.
  std::erase_if(stretches_, [&](const Stretch &s) { return s.address < end && first < s.address + uint64_t{s.bytes.size()}; });
  if (!stretch.bytes.empty()) stretches_.push_back(std::move(stretch));  // an empty one would never be replaced
}

uint64_t FlashDevice::Read(uint32_t offset, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) value |= uint64_t{Peek(base() + offset + i)} << (8 * i);
  return value;
}

void FlashDevice::Write(uint32_t offset, unsigned size, uint64_t value) {
  machine_.trace().AddEvent(machine_.clock().Now(), "flash", "write ignored",
                            Hex(base() + offset) + " (" + std::to_string(size) + " bytes) = " + Hex(value));
}

bool FlashDevice::ReadBlock(uint32_t offset, uint8_t *destination, uint32_t length) {
  const uint64_t address = uint64_t{base()} + offset;
  const Stretch *s = StretchAt(address);
  // A range that leaves its stretch is refused with the destination untouched, even if another
  // stretch follows directly.
  if (s == nullptr || address + length > s->address + uint64_t{s->bytes.size()}) return false;
  std::memcpy(destination, s->bytes.data() + (address - s->address), length);
  return true;
}

}  // namespace sim
