// Shared register semantics.
#include "sim/devices/register_block.h"

#include <algorithm>
#include <cstring>

namespace sim {

RegisterBlock::Page &RegisterBlock::Make(uint32_t offset) {
  uint32_t &slot = index_[offset / kPage];
  if (slot == 0) {
    if (pages_.empty()) pages_.reserve(std::min<size_t>(index_.size(), 8));
    pages_.emplace_back();  // zeroed in place: no page-sized temporary to copy
    slot = static_cast<uint32_t>(pages_.size());
  }
  return pages_[slot - 1];
}

void RegisterBlock::Define(uint32_t offset, unsigned size, uint64_t reset, uint64_t writable,
                           uint64_t write_one_clears) {
  // Dword registers, as most are, and the configuration header's bytes and words: a copy of
  // a fixed size each (the host is little-endian, as the target).
  const auto put = [&](auto width) {
    using T = decltype(width);
    Page &p = Made(offset);
    const uint32_t at = offset % kPage;
    const auto v = static_cast<T>(reset), w = static_cast<T>(writable), c = static_cast<T>(write_one_clears);
    __builtin_memcpy(p.value + at, &v, sizeof(T));
    __builtin_memcpy(p.writable + at, &w, sizeof(T));
    __builtin_memcpy(p.clear_on_one + at, &c, sizeof(T));
  };
  if ((size == 4 || size == 2 || size == 1) && offset % kPage + size <= kPage && offset + size <= size_) {
    if (size == 4) {
      put(uint32_t{});
    } else if (size == 2) {
      put(uint16_t{});
    } else {
      put(uint8_t{});
    }
    return;
  }
  // A board defines some thousands of bytes: a page is found once for the bytes in it.
  const unsigned length = std::min<uint64_t>(size, offset < size_ ? size_ - offset : 0);
  for (unsigned i = 0; i < length;) {
    Page &p = Made(offset + i);
    const uint32_t at = (offset + i) % kPage;
    const unsigned end = std::min<unsigned>(length, i + (kPage - at));
    for (uint32_t j = at; i < end; ++i, ++j) {
      p.value[j] = static_cast<uint8_t>(reset);
      p.writable[j] = static_cast<uint8_t>(writable);
      p.clear_on_one[j] = static_cast<uint8_t>(write_one_clears);
      reset >>= 8;
      writable >>= 8;
      write_one_clears >>= 8;
    }
  }
}

void RegisterBlock::DefineBuffer(uint32_t offset, uint32_t length) {
  // Room for the pages the buffer makes, at once: a FIFO window makes dozens, which made one
  // by one would move the pages made before them again and again.
  const uint64_t end = std::min<uint64_t>(uint64_t{offset} + length, size_);
  if (offset < end) {
    size_t fresh = 0;
    for (uint64_t page = offset / kPage; page <= (end - 1) / kPage; ++page) fresh += index_[page] == 0 ? 1 : 0;
    pages_.reserve(pages_.size() + fresh);
  }
  for (uint32_t at = offset; at < offset + length && at < size_;) {
    Page &p = Make(at);
    const uint32_t in = at % kPage;
    const uint32_t n = std::min(kPage - in, offset + length - at);
    std::memset(p.value + in, 0, n);
    std::memset(p.writable + in, 0xFF, n);
    std::memset(p.clear_on_one + in, 0, n);
    at += n;
  }
}

uint64_t RegisterBlock::ReadAcrossPages(uint32_t offset, unsigned size) const {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    if (offset + i >= size_) break;
    const Page *p = Find(offset + i);
    if (p != nullptr) v |= uint64_t{p->value[(offset + i) % kPage]} << (8 * i);
  }
  return v;
}

void RegisterBlock::Write(uint32_t offset, unsigned size, uint64_t value) {
  if (offset % kPage + size <= kPage && offset + size <= size_) {
    // Within one page, as a register is: the page found once.
    Page *p = Find(offset);
    if (p == nullptr) return;  // reserved: the write is dropped
    for (uint32_t at = offset % kPage, end = at + size; at < end; ++at, value >>= 8) {
      const uint8_t in = static_cast<uint8_t>(value);
      uint8_t &b = p->value[at];
      b = static_cast<uint8_t>((b & ~p->writable[at]) | (in & p->writable[at]));
      b = static_cast<uint8_t>(b & ~(in & p->clear_on_one[at]));
    }
    return;
  }
  for (unsigned i = 0; i < size && offset + i < size_; ++i) {
    Page *p = Find(offset + i);
    if (p == nullptr) continue;  // reserved: the write is dropped
    const uint32_t at = (offset + i) % kPage;
    const uint8_t in = static_cast<uint8_t>(value >> (8 * i));
    uint8_t &b = p->value[at];
    b = static_cast<uint8_t>((b & ~p->writable[at]) | (in & p->writable[at]));
    b = static_cast<uint8_t>(b & ~(in & p->clear_on_one[at]));
  }
}

void RegisterBlock::Set(uint32_t offset, unsigned size, uint64_t value) {
  if (offset % kPage + size <= kPage && offset + size <= size_) {
    // Within one page, as a register is: the page found (or made) once.
    uint8_t *at = Made(offset).value + offset % kPage;
    for (unsigned i = 0; i < size; ++i, value >>= 8) at[i] = static_cast<uint8_t>(value);
    return;
  }
  for (unsigned i = 0; i < size && offset + i < size_; ++i) {
    Make(offset + i).value[(offset + i) % kPage] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void RegisterBlock::Lock(uint32_t offset, unsigned size) {
  for (unsigned i = 0; i < size && offset + i < size_; ++i) {
    if (Page *p = Find(offset + i)) p->writable[(offset + i) % kPage] = 0;
  }
}

}  // namespace sim
