// The processor's memory-type rules over its MTRRs (the processor manual's MTRR chapter),
// written from the architecture and not from any way of programming them: the effective
// type of a physical address, and the whole map below a limit. Tests use it as an oracle,
// the runner to show the memory map.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kMemoryTypeUc = 0;
constexpr uint8_t kMemoryTypeWc = 1;
constexpr uint8_t kMemoryTypeWt = 4;
constexpr uint8_t kMemoryTypeWp = 5;
constexpr uint8_t kMemoryTypeWb = 6;
// Overlapping variable ranges whose types the architecture does not combine (anything but
// UC with any, or WT with WB): the processor's behaviour there is undefined.
constexpr uint8_t kMemoryTypeUndefined = 0xFF;

constexpr uint32_t kMtrrDefTypeFe = 1u << 10;
constexpr uint32_t kMtrrDefTypeE = 1u << 11;
constexpr uint64_t kMtrrPhysMaskValid = 1u << 11;

struct MtrrPair {
  uint64_t base = 0;  // IA32_MTRR_PHYSBASEn
  uint64_t mask = 0;  // IA32_MTRR_PHYSMASKn
};

// The MTRR MSRs as the processor holds them.
struct MtrrState {
  unsigned physical_address_bits = 36;
  bool fixed_supported = true;            // IA32_MTRRCAP.FIX
  uint64_t def_type = 0;                  // IA32_MTRR_DEF_TYPE
  std::array<uint64_t, 11> fixed{};       // 0x250, 0x258, 0x259, 0x268 .. 0x26F
  std::vector<MtrrPair> variable;         // pairs 0 .. VCNT - 1
};

struct FixedRangeRegister {
  uint32_t msr;
  uint32_t base;
  uint32_t unit;  // each of the eight type bytes covers one unit
};
extern const std::array<FixedRangeRegister, 11> kFixedRangeRegisters;

struct MemoryTypeRange {
  uint64_t base = 0;
  uint64_t size = 0;
  uint8_t type = kMemoryTypeUc;
  bool operator==(const MemoryTypeRange &) const = default;
};

// The effective memory type at a physical address below 2^physical_address_bits.
uint8_t EffectiveMemoryType(const MtrrState &state, uint64_t address);

// Every address in [0, limit) as ranges of one effective type, adjacent equal types joined.
// limit is a multiple of 4 KiB and at most 2^physical_address_bits.
std::vector<MemoryTypeRange> MemoryTypeMap(const MtrrState &state, uint64_t limit);
// The same map, ended after its first max_ranges ranges: masks with holes can cut the space
// into more ranges than memory holds. *complete tells whether the map reaches limit.
std::vector<MemoryTypeRange> MemoryTypeMap(const MtrrState &state, uint64_t limit, size_t max_ranges, bool *complete);

// "UC", "WC", "WT", "WP", "WB", "undefined", or "reserved (0x2)" for a code with no type.
std::string MemoryTypeName(uint8_t type);

}  // namespace sim
