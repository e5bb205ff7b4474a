// Fixed-address PEI memory from anonymous mappings.
#include "sim/pei/pei_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace sim {
namespace {

// Zeroed regions given back by earlier machines, reused whole, by size and address.
struct Spare {
  uint8_t *base;
  uint32_t size;
  bool fixed;
};
std::mutex spares_mutex;
std::vector<Spare> &Spares() {
  static std::vector<Spare> spares;
  return spares;
}

}  // namespace

PeiMemory::PeiMemory(uint32_t size) : size_(size) {
  {
    // The lowest spare of this size: the preferred address when it is among them.
    std::lock_guard<std::mutex> lock(spares_mutex);
    auto &spares = Spares();
    size_t best = spares.size();
    for (size_t i = 0; i < spares.size(); ++i) {
      if (spares[i].size == size && (best == spares.size() || spares[i].base < spares[best].base)) best = i;
    }
    if (best != spares.size()) {
      base_ = spares[best].base;
      fixed_ = spares[best].fixed;
      spares.erase(spares.begin() + static_cast<long>(best));
      return;
    }
  }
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

PeiMemory::~PeiMemory() {
  if (!recyclable_ || written_bottom_ > written_top_ || written_top_ > size_) {
    munmap(base_, size_);
    return;
  }
  std::memset(base_, 0, written_bottom_);
  std::memset(base_ + written_top_, 0, size_ - written_top_);
  std::lock_guard<std::mutex> lock(spares_mutex);
  Spares().push_back(Spare{base_, size_, fixed_});
}

bool PeiMemory::Contains(const void *p, size_t length) const {
  const auto *b = static_cast<const uint8_t *>(p);
  return b >= base_ && b + length <= base_ + size_ && b + length >= b;
}

}  // namespace sim
