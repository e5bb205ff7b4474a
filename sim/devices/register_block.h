// Register semantics as data: per byte a value, a writable mask and a write-1-to-clear
// mask, defined register by register. Undefined bytes read 0 and ignore writes (reserved).
// Devices keep their registers here and add code only for side effects.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// Storage is by pages of kPage bytes, made when a register in them is first defined or set:
// a board's many register blocks (a 4 KiB configuration space per PCI function, 64 KiB
// sideband windows) cost only the pages that hold registers.
class RegisterBlock {
 public:
  explicit RegisterBlock(uint32_t size) : size_(size), index_((size + kPage - 1) / kPage, 0) {}

  // size bytes at offset: reset value, bits software may write, bits a 1 clears.
  void Define(uint32_t offset, unsigned size, uint64_t reset, uint64_t writable = 0, uint64_t write_one_clears = 0);
  // length bytes at offset, each reading 0 and taking every bit software writes (a buffer).
  void DefineBuffer(uint32_t offset, uint32_t length);

  // Software's view: little-endian, any size 1..8 at any offset inside the block.
  uint64_t Read(uint32_t offset, unsigned size) const {
    if (offset % kPage + size <= kPage && offset + size <= size_) {  // the common case, inline
      const Page *p = Find(offset);
      if (p == nullptr) return 0;
      // The host is little-endian, as the target. Copies of a fixed size are plain loads; one
      // of a run-time size is a library call, and this is every register read of a board.
      const uint8_t *at = p->value + offset % kPage;
      switch (size) {
        case 1: return at[0];
        case 2: { uint16_t v; __builtin_memcpy(&v, at, 2); return v; }
        case 4: { uint32_t v; __builtin_memcpy(&v, at, 4); return v; }
        case 8: { uint64_t v; __builtin_memcpy(&v, at, 8); return v; }
        default: { uint64_t v = 0; __builtin_memcpy(&v, at, size); return v; }
      }
    }
    return ReadAcrossPages(offset, size);
  }
  void Write(uint32_t offset, unsigned size, uint64_t value);

  // The hardware's side: set bits directly (a status event), whatever the masks say.
  void Set(uint32_t offset, unsigned size, uint64_t value);
  void SetBits(uint32_t offset, unsigned size, uint64_t bits) { Set(offset, size, Read(offset, size) | bits); }
  void Lock(uint32_t offset, unsigned size);  // read-only from now on (write-once registers)

  uint32_t size() const { return size_; }

 private:
  static constexpr uint32_t kPage = 64;
  struct Page {
    uint8_t value[kPage];
    uint8_t writable[kPage];
    uint8_t clear_on_one[kPage];
  };

  Page *Find(uint32_t offset) { return index_[offset / kPage] == 0 ? nullptr : &pages_[index_[offset / kPage] - 1]; }
  const Page *Find(uint32_t offset) const {
    return index_[offset / kPage] == 0 ? nullptr : &pages_[index_[offset / kPage] - 1];
  }
  // The page of offset, made when it is not yet: most registers land in a page made already.
  Page &Made(uint32_t offset) {
    const uint32_t slot = index_[offset / kPage];
    return slot != 0 ? pages_[slot - 1] : Make(offset);
  }
  Page &Make(uint32_t offset);
  uint64_t ReadAcrossPages(uint32_t offset, unsigned size) const;

  uint32_t size_;
  std::vector<uint32_t> index_;  // per page: 1 + its place in pages_, or 0 (never defined)
  std::vector<Page> pages_;
};

}  // namespace sim
