// Memory-type decoder.
#include "sim/machine/memory_type_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace sim {

// Works out memory types from a set of MTRR values, for one address or as a map of ranges. This
// table ties each slot of MtrrState::fixed to its MSR and addresses, so its order must match that
// array. A single address goes through the enable bit, then the fixed ranges, then the variable
// pairs. The map takes the fixed part unit by unit and finds the rest by halving the address space
// until each block has one type, with MapBuilder joining equal neighbours.
const std::array<FixedRangeRegister, 11> kFixedRangeRegisters = {{
    {0x250, 0x00000, 0x10000},
    {0x258, 0x80000, 0x4000},
    {0x259, 0xA0000, 0x4000},
    {0x268, 0xC0000, 0x1000},
    {0x269, 0xC8000, 0x1000},
    {0x26A, 0xD0000, 0x1000},
    {0x26B, 0xD8000, 0x1000},
    {0x26C, 0xE0000, 0x1000},
    {0x26D, 0xE8000, 0x1000},
    {0x26E, 0xF0000, 0x1000},
    {0x26F, 0xF8000, 0x1000},
}};

namespace {

constexpr uint64_t kFixedLimit = 0x100000;
constexpr uint64_t kPage = 0x1000;

// The bits of a base or mask that take part in matching: 12 .. N - 1.
uint64_t AddressBits(const MtrrState &s) { return ((uint64_t{1} << s.physical_address_bits) - 1) & ~(kPage - 1); }

// Leaves the global enable bit to the callers, which test it first. The address matters only as
// below 1 MiB or not, so MemoryTypeMap can ask once with address 0.
bool FixedRangesApply(const MtrrState &s, uint64_t address) {
  return address < kFixedLimit && s.fixed_supported && (s.def_type & kMtrrDefTypeFe) != 0;
}

uint8_t FixedType(const MtrrState &s, uint64_t address) {
  for (size_t i = 0; i < kFixedRangeRegisters.size(); ++i) {
    const FixedRangeRegister &r = kFixedRangeRegisters[i];
    if (address >= r.base && address < r.base + 8ull * r.unit) {
      // Byte n of the register types unit n. For 0xC2000 the register at 0xC0000 has 4 KiB units,
      // so n is 2 and the shift is 16.
      return static_cast<uint8_t>(s.fixed[i] >> (8 * ((address - r.base) / r.unit)));
    }
  }
  return kMemoryTypeUc;  // not reached: the registers cover the whole first megabyte
}

// The combination of the types of every variable range that matches.
uint8_t VariableType(const MtrrState &s, uint64_t address) {
  const uint64_t bits = AddressBits(s);
  bool any = false, uc = false, wt = false, wb = false, other = false;
  uint8_t first = 0;
  bool all_same = true;
  for (const MtrrPair &p : s.variable) {
    if ((p.mask & kMtrrPhysMaskValid) == 0) continue;
    // A pair matches when address and base agree in every bit its mask selects. With base
    // 0x80000000 and mask bits 0xFF0000000, 0x8FFFF000 differs only below the mask and matches;
    // 0x90000000 differs in bit 28 and does not.
    if (((address ^ p.base) & p.mask & bits) != 0) continue;
    const uint8_t type = static_cast<uint8_t>(p.base);
    if (!any) first = type;
    all_same = all_same && type == first;
    any = true;
    uc = uc || type == kMemoryTypeUc;
    wt = wt || type == kMemoryTypeWt;
    wb = wb || type == kMemoryTypeWb;
    other = other || (type != kMemoryTypeUc && type != kMemoryTypeWt && type != kMemoryTypeWb);
  }
  if (!any) return static_cast<uint8_t>(s.def_type);
  // Tested before the mixing rules, so overlapping pairs of one type keep it, even WP or a
  // reserved code.
  if (all_same) return first;
  if (uc) return kMemoryTypeUc;
  // A third type spoils the WT and WB rule: WT, WB and WP together are undefined.
  if (!other && wt && wb) return kMemoryTypeWt;
  return kMemoryTypeUndefined;
}

// Collects ranges in ascending order, up to a maximum count. MemoryTypeMap uses one for the final
// map and a second for the walk over the variable pairs.
class MapBuilder {
 public:
  MapBuilder(const MtrrState &s, uint64_t start, uint64_t limit, size_t max_ranges)
      : s_(s), start_(start), limit_(limit), max_ranges_(max_ranges) {}

  void Emit(uint64_t base, uint64_t size, uint8_t type) {
    // Joining comes before the count check, so a full map can still grow its last range. Once a
    // block is left out, the gap keeps later ones from joining, and the map stays a gapless
    // prefix.
    if (!map_.empty() && map_.back().type == type && map_.back().base + map_.back().size == base) {
      map_.back().size += size;
    } else if (map_.size() < max_ranges_) {
      map_.push_back({base, size, type});
    } else {
      full_ = true;
    }
  }

  // The aligned block [base, base + 2^order): one range when every pair matches all of it or
  // none of it, else its halves.
  void Walk(uint64_t base, unsigned order) {
    const uint64_t size = uint64_t{1} << order;
    // Prunes blocks outside [start_, limit_) and ends the recursion once a range was left out;
    // without that, a mask with holes could mean visiting every page.
    if (full_ || base >= limit_ || base + size <= start_) return;
    // A block crossing start_ or limit_ is split even if uniform, so ranges are cut exactly there.
    // Both are page multiples, so a single page never straddles them, and masks cannot tell
    // addresses within a page apart.
    if ((base >= start_ && base + size <= limit_ && Uniform(base, size)) || size == kPage) {
      Emit(base, size, VariableType(s_, base));
      return;
    }
    Walk(base, order - 1);
    Walk(base + size / 2, order - 1);
  }

  std::vector<MemoryTypeRange> &map() { return map_; }
  bool full() const { return full_; }

 private:
  bool Uniform(uint64_t base, uint64_t size) const {
    const uint64_t bits = AddressBits(s_);
    for (const MtrrPair &p : s_.variable) {
      if ((p.mask & kMtrrPhysMaskValid) == 0) continue;
      // The mask bits that vary inside the block. With none, the whole block gets the same answer
      // from this pair. Otherwise the pair misses the block entirely if the higher bits differ, or
      // matches only part of it and forces a split.
      const uint64_t inside = p.mask & bits & (size - 1);
      if (inside == 0) continue;                                    // matches all or none
      if (((base ^ p.base) & p.mask & bits & ~(size - 1)) != 0) continue;  // matches none
      return false;
    }
    return true;
  }

  const MtrrState &s_;
  uint64_t start_;
  uint64_t limit_;
  size_t max_ranges_;
  bool full_ = false;  // a range was left out: the map ends before limit
  std::vector<MemoryTypeRange> map_;
};

}  // namespace

uint8_t EffectiveMemoryType(const MtrrState &state, uint64_t address) {
  if ((state.def_type & kMtrrDefTypeE) == 0) return kMemoryTypeUc;
  if (FixedRangesApply(state, address)) return FixedType(state, address);
  return VariableType(state, address);
}

std::vector<MemoryTypeRange> MemoryTypeMap(const MtrrState &state, uint64_t limit) {
  bool complete = true;
  return MemoryTypeMap(state, limit, SIZE_MAX, &complete);
}

std::vector<MemoryTypeRange> MemoryTypeMap(const MtrrState &state, uint64_t limit, size_t max_ranges, bool *complete) {
  *complete = true;
  if (limit == 0) return {};
  if (max_ranges == 0) {
    *complete = false;
    return {};
  }
  if ((state.def_type & kMtrrDefTypeE) == 0) return {{0, limit, kMemoryTypeUc}};
  uint64_t start = 0;
  MapBuilder builder(state, 0, limit, max_ranges);
  // The fixed ranges replace the variable pairs for the whole first megabyte, so the walk then
  // starts above it.
  if (FixedRangesApply(state, 0)) {
    for (size_t i = 0; i < kFixedRangeRegisters.size(); ++i) {
      const FixedRangeRegister &r = kFixedRangeRegisters[i];
      for (unsigned unit = 0; unit < 8; ++unit) {
        const uint64_t base = r.base + uint64_t{unit} * r.unit;
        if (base >= limit) break;
        // The last unit is cut at limit: for limit 0x72000, the 64 KiB unit at 0x70000 gives
        // 0x2000 bytes.
        builder.Emit(base, std::min<uint64_t>(r.unit, limit - base), static_cast<uint8_t>(state.fixed[i] >> (8 * unit)));
      }
    }
    start = kFixedLimit;
  }
  if (start < limit) {
    MapBuilder variable(state, start, limit, max_ranges);
    // Starts at 0 rather than at start, because Uniform needs blocks aligned to their size; Walk
    // skips what lies below start.
    variable.Walk(0, state.physical_address_bits);
    // Passing the ranges through the first builder joins a range across the 1 MiB border when the
    // types agree, and applies max_ranges to the total.
    for (const MemoryTypeRange &r : variable.map()) builder.Emit(r.base, r.size, r.type);
    *complete = !variable.full();
  }
  *complete = *complete && !builder.full();
  // map() returns a reference, so without the move the whole vector would be copied.
  return std::move(builder.map());
}

std::string MemoryTypeName(uint8_t type) {
  switch (type) {
    case kMemoryTypeUc: return "UC";
    case kMemoryTypeWc: return "WC";
    case kMemoryTypeWt: return "WT";
    case kMemoryTypeWp: return "WP";
    case kMemoryTypeWb: return "WB";
    case kMemoryTypeUndefined: return "undefined";
    default: {
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "reserved (0x%X)", type);
      return buffer;
    }
  }
}

}  // namespace sim
