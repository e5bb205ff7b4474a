// Shared register semantics.
#include "sim/devices/register_block.h"

namespace sim {

// Applies register rules byte by byte, so an access may straddle registers or cover part of one.
// Define sets a byte's value and both masks, Write obeys the masks, and Set bypasses them. Bytes
// beyond the block are skipped, or read as 0. A later Define replaces an earlier one for the bytes
// they share.
void RegisterBlock::Define(uint32_t offset, unsigned size, uint64_t reset, uint64_t writable,
                           uint64_t write_one_clears) {
  for (unsigned i = 0; i < size && offset + i < value_.size(); ++i) {
    value_[offset + i] = static_cast<uint8_t>(reset >> (8 * i));
    writable_[offset + i] = static_cast<uint8_t>(writable >> (8 * i));
    clear_on_one_[offset + i] = static_cast<uint8_t>(write_one_clears >> (8 * i));
  }
}

uint64_t RegisterBlock::Read(uint32_t offset, unsigned size) const {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    const uint64_t byte = offset + i < value_.size() ? value_[offset + i] : 0;
    v |= byte << (8 * i);
  }
  return v;
}

void RegisterBlock::Write(uint32_t offset, unsigned size, uint64_t value) {
  for (unsigned i = 0; i < size && offset + i < value_.size(); ++i) {
    const uint8_t in = static_cast<uint8_t>(value >> (8 * i));
    uint8_t &b = value_[offset + i];
    b = static_cast<uint8_t>((b & ~writable_[offset + i]) | (in & writable_[offset + i]));
    // Runs on the already merged byte: with 0x21 stored and a clear mask of 0xFF, writing 0x01
    // leaves 0x20.
    b = static_cast<uint8_t>(b & ~(in & clear_on_one_[offset + i]));
  }
}

void RegisterBlock::Set(uint32_t offset, unsigned size, uint64_t value) {
  for (unsigned i = 0; i < size && offset + i < value_.size(); ++i) value_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void RegisterBlock::Lock(uint32_t offset, unsigned size) {
  for (unsigned i = 0; i < size && offset + i < value_.size(); ++i) writable_[offset + i] = 0;
}

}  // namespace sim
