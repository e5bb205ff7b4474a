// Permanent PEI memory: one region at a fixed address, so that the addresses the module
// sees (and stores in HOBs and policies) are the same from run to run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class PeiMemory {
 public:
  static constexpr uint32_t kPreferredBase = 0x50000000;

  explicit PeiMemory(uint32_t size);
  ~PeiMemory();
  PeiMemory(const PeiMemory &) = delete;
  PeiMemory &operator=(const PeiMemory &) = delete;

  uint8_t *base() const { return base_; }
  uint32_t size() const { return size_; }
  uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_)); }
  // False when the preferred addresses were taken (another live machine): the run works
  // but its addresses differ from a run alone.
  bool at_fixed_address() const { return fixed_; }
  bool Contains(const void *p, size_t length = 1) const;

  // The owner's word that only [0, bottom) and [top, size) were written: on destruction the
  // region is zeroed there and kept for the next PeiMemory of its size, instead of being
  // unmapped and faulted in again page by page.
  void SetWrittenRanges(uint32_t bottom, uint32_t top) {
    written_bottom_ = bottom;
    written_top_ = top;
    recyclable_ = true;
  }

 private:
  uint8_t *base_ = nullptr;
  uint32_t size_ = 0;
  bool fixed_ = false;
  bool recyclable_ = false;
  uint32_t written_bottom_ = 0, written_top_ = 0;
};

}  // namespace sim
