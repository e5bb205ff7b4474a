// Test support: boards for the MTRR library and the decoder's view of an image.
#pragma once

#include <memory>
#include <set>

#include "cache/mtrr.h"
#include "pei/utilities.h"
#include "sim/board/board.h"
#include "sim/machine/memory_type_decoder.h"

namespace mtrr_test {

inline std::unique_ptr<sim::Board> MakeBoard(unsigned physical_address_bits = 36, uint8_t vcnt = 10) {
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.physical_address_bits = static_cast<uint8_t>(physical_address_bits);
  s.mtrr.variable_count = vcnt;
  return std::make_unique<sim::Board>(s);
}

inline MTRR_IMAGE FreshImage(uint32_t default_type) {
  MTRR_IMAGE image;
  MemZero(&image, sizeof image);
  image.DefType = default_type;
  return image;
}

// The image as the processor would hold it after the write sequence.
inline sim::MtrrState StateOf(const MTRR_IMAGE &image, unsigned physical_address_bits, unsigned vcnt = 10) {
  sim::MtrrState state;
  state.physical_address_bits = physical_address_bits;
  state.def_type = image.DefType;
  for (size_t i = 0; i < 11; ++i) state.fixed[i] = image.Fixed[i];
  for (unsigned n = 0; n < vcnt && n < MTRR_NUMBER_OF_VARIABLE_MTRR; ++n) {
    state.variable.push_back({image.Variable[n].PhysBase, image.Variable[n].PhysMask});
  }
  return state;
}

// The first address in [base, base + length) whose effective type is not type, or ~0.
inline uint64_t FirstAddressNotOfType(const sim::MtrrState &state, uint64_t base, uint64_t length, uint8_t type) {
  for (const sim::MemoryTypeRange &r : sim::MemoryTypeMap(state, uint64_t{1} << state.physical_address_bits)) {
    const uint64_t lo = std::max(r.base, base), hi = std::min(r.base + r.size, base + length);
    if (lo < hi && r.type != type) return lo;
  }
  return ~0ull;
}

// The first address outside [base, base + length) where a and b give different effective
// types, or ~0. Both maps' boundaries cut the space into pieces of one type each.
inline uint64_t FirstDifferenceOutside(const sim::MtrrState &a, const sim::MtrrState &b, uint64_t base,
                                       uint64_t length) {
  const uint64_t limit = uint64_t{1} << a.physical_address_bits;
  std::set<uint64_t> cuts = {0, base, base + length};
  for (const auto *s : {&a, &b}) {
    for (const sim::MemoryTypeRange &r : sim::MemoryTypeMap(*s, limit)) cuts.insert(r.base);
  }
  for (uint64_t at : cuts) {
    if (at >= limit || (at >= base && at < base + length)) continue;
    if (sim::EffectiveMemoryType(a, at) != sim::EffectiveMemoryType(b, at)) return at;
  }
  return ~0ull;
}

}  // namespace mtrr_test
