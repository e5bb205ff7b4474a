// The boot flash: read-only memory mapped just below 4 GiB. Reads return the contents;
// writes are dropped (the part is not in a programming mode) and leave a trace event. Only
// the written stretches are held; the rest reads erased (0xFF).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine/address_map.h"

namespace sim {

class Machine;

class FlashDevice : public RegisterDevice {
 public:
  struct Stretch {
    uint32_t address;  // where it starts in the 4 GiB space
    std::vector<uint8_t> bytes;
  };
  // size bytes mapped at 4 GiB - size, holding the stretches (which must lie inside).
  FlashDevice(Machine &machine, uint32_t size, std::vector<Stretch> stretches);
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  bool ReadBlock(uint32_t offset, uint8_t *destination, uint32_t length) override;

  uint32_t base() const { return static_cast<uint32_t>(0x100000000ull - size_); }
  uint32_t size() const { return size_; }
  // The byte at a 4 GiB address inside the flash, without side effects.
  uint8_t Peek(uint32_t address) const;
  // What a flash programmer leaves between boots: the stretch replaces the contents it
  // overlaps, and the rest of the stretches it overlaps reads erased. For fuzz targets that
  // serve new flash contents on one board.
  void Program(Stretch stretch);

 private:
  const Stretch *StretchAt(uint64_t address) const;

  Machine &machine_;
  uint32_t size_;
  std::vector<Stretch> stretches_;
};

}  // namespace sim
