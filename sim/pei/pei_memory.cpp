// Fixed-address PEI memory from anonymous mappings.
#include "sim/pei/pei_memory.h"

#include <sys/mman.h>

#include <new>

namespace sim {

PeiMemory::PeiMemory(uint32_t size) : size_(size) {
  // Slots of 256 MiB from the preferred base; the first free one is used.
  for (uint32_t slot = 0; slot < 4 && base_ == nullptr; ++slot) {
    void *want = reinterpret_cast<void *>(uintptr_t{kPreferredBase} + slot * 0x10000000u);
    void *got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) continue;
    if (got != want) {
      munmap(got, size);  // an old kernel ignored the flag and placed it elsewhere
      continue;
    }
    base_ = static_cast<uint8_t *>(got);
    fixed_ = slot == 0;
  }
  if (base_ == nullptr) {
    void *got = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t *>(got);
  }
}

PeiMemory::~PeiMemory() { munmap(base_, size_); }

bool PeiMemory::Contains(const void *p, size_t length) const {
  const auto *b = static_cast<const uint8_t *>(p);
  return b >= base_ && b + length <= base_ + size_ && b + length >= b;
}

}  // namespace sim
