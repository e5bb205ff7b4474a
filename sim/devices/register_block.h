// Register semantics as data: per byte a value, a writable mask and a write-1-to-clear
// mask, defined register by register. Undefined bytes read 0 and ignore writes (reserved).
// Devices keep their registers here and add code only for side effects.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class RegisterBlock {
 public:
  explicit RegisterBlock(uint32_t size) : value_(size), writable_(size), clear_on_one_(size) {}

  // size bytes at offset: reset value, bits software may write, bits a 1 clears.
  void Define(uint32_t offset, unsigned size, uint64_t reset, uint64_t writable = 0, uint64_t write_one_clears = 0);

  // Software's view: little-endian, any size 1..8 at any offset inside the block.
  uint64_t Read(uint32_t offset, unsigned size) const;
  void Write(uint32_t offset, unsigned size, uint64_t value);

  // The hardware's side: set bits directly (a status event), whatever the masks say.
  void Set(uint32_t offset, unsigned size, uint64_t value);
  void SetBits(uint32_t offset, unsigned size, uint64_t bits) { Set(offset, size, Read(offset, size) | bits); }
  void Lock(uint32_t offset, unsigned size);  // read-only from now on (write-once registers)

  uint32_t size() const { return static_cast<uint32_t>(value_.size()); }

 private:
  std::vector<uint8_t> value_;
  std::vector<uint8_t> writable_;
  std::vector<uint8_t> clear_on_one_;
};

}  // namespace sim
