// The memory-type decoder on hand-made MSR sets: the architecture's precedence rules and
// the coalesced map.
#include "sim/machine/memory_type_decoder.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

constexpr uint64_t kE = kMtrrDefTypeE, kFe = kMtrrDefTypeFe;

// 36-bit addresses: a pair of Size bytes at Base of type Type.
MtrrPair Range(uint64_t base, uint64_t size, uint8_t type) {
  return {base | type, ((~(size - 1)) & 0xFFFFFF000ull) | kMtrrPhysMaskValid};
}

MtrrState State(uint64_t def_type, std::vector<MtrrPair> pairs) {
  MtrrState s;
  s.physical_address_bits = 36;
  s.def_type = def_type;
  s.variable = std::move(pairs);
  return s;
}

struct TypeCase {
  const char *name;
  uint64_t def_type;
  std::vector<MtrrPair> pairs;
  uint64_t address;
  uint8_t type;
};

const TypeCase kTypeCases[] = {
    {"MtrrsOffIsUcWhateverTheRegistersSay", kMemoryTypeWb, {Range(0, 0x100000000, kMemoryTypeWb)}, 0x1000, kMemoryTypeUc},
    {"NoMatchIsTheDefault", kE | kMemoryTypeWb, {Range(0x80000000, 0x10000000, kMemoryTypeUc)}, 0x70000000, kMemoryTypeWb},
    {"OneMatchIsItsType", kE, {Range(0x80000000, 0x10000000, kMemoryTypeWp)}, 0x8FFFF000, kMemoryTypeWp},
    {"EndIsExclusive", kE, {Range(0x80000000, 0x10000000, kMemoryTypeWp)}, 0x90000000, kMemoryTypeUc},
    {"UcWinsOverWb", kE, {Range(0, 0x100000000, kMemoryTypeWb), Range(0xC0000000, 0x40000000, kMemoryTypeUc)},
     0xC0000000, kMemoryTypeUc},
    {"UcWinsOverWp", kE, {Range(0xC0000000, 0x40000000, kMemoryTypeUc), Range(0, 0x100000000, kMemoryTypeWp)},
     0xC0000000, kMemoryTypeUc},
    {"WtWinsOverWb", kE, {Range(0, 0x100000000, kMemoryTypeWb), Range(0x80000000, 0x1000, kMemoryTypeWt)},
     0x80000000, kMemoryTypeWt},
    {"SameTypeTwiceIsThatType", kE, {Range(0, 0x100000000, kMemoryTypeWp), Range(0, 0x1000000, kMemoryTypeWp)},
     0x10000, kMemoryTypeWp},
    {"WpOverWbIsUndefined", kE, {Range(0, 0x100000000, kMemoryTypeWb), Range(0x80000000, 0x1000, kMemoryTypeWp)},
     0x80000000, kMemoryTypeUndefined},
    {"WtOverWpIsUndefined", kE, {Range(0, 0x100000000, kMemoryTypeWp), Range(0x80000000, 0x1000, kMemoryTypeWt)},
     0x80000000, kMemoryTypeUndefined},
    {"AnInvalidPairDoesNotMatch", kE | kMemoryTypeWb, {{0x80000000, 0xFF0000000}}, 0x80000000, kMemoryTypeWb},
    // Mask bits only from 12 to N - 1 count: a base with a bit above the width still matches.
    {"OnlyTheAddressBitsCount", kE, {{0x1000000006, 0xFF0000800}}, 0x00000000, kMemoryTypeWb},
    // A mask with a hole matches every other block.
    {"ANonContiguousMaskMatchesAliases", kE, {{0x6, 0xFEF000800}}, 0x10000000, kMemoryTypeWb},  // bit 28 is the hole
    {"FixedRangesOffLeaveTheFirstMegToVariables", kE, {Range(0, 0x200000, kMemoryTypeWb)}, 0xA0000, kMemoryTypeWb},
};

class EffectiveTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EffectiveTypeTest, FollowsTheArchitecturesPrecedence) {
  const TypeCase &c = GetParam();
  EXPECT_EQ(MemoryTypeName(EffectiveMemoryType(State(c.def_type, c.pairs), c.address)), MemoryTypeName(c.type));
}

INSTANTIATE_TEST_SUITE_P(Rules, EffectiveTypeTest, ::testing::ValuesIn(kTypeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FixedRanges, DecideTheFirstMegOnlyWithFeAndE) {
  MtrrState s = State(kE | kFe | kMemoryTypeUc, {Range(0, 0x200000, kMemoryTypeWb)});
  s.fixed[0] = 0x0600000000000000;  // 0x70000..0x7FFFF WB
  s.fixed[3] = 0x0000000005050000;  // 0xC2000..0xC3FFF WP
  EXPECT_EQ(EffectiveMemoryType(s, 0x6F000), kMemoryTypeUc);  // the fixed byte, not the WB pair
  EXPECT_EQ(EffectiveMemoryType(s, 0x70000), kMemoryTypeWb);
  EXPECT_EQ(EffectiveMemoryType(s, 0xC1000), kMemoryTypeUc);
  EXPECT_EQ(EffectiveMemoryType(s, 0xC2000), kMemoryTypeWp);
  EXPECT_EQ(EffectiveMemoryType(s, 0xC3FFF), kMemoryTypeWp);
  EXPECT_EQ(EffectiveMemoryType(s, 0x100000), kMemoryTypeWb);  // above: the pair
  s.fixed_supported = false;
  EXPECT_EQ(EffectiveMemoryType(s, 0x6F000), kMemoryTypeWb);
}

TEST(MemoryTypeMap, CoalescesEqualNeighboursAndCoversEverything) {
  MtrrState s = State(kE | kFe | kMemoryTypeUc,
                      {Range(0, 0x80000000, kMemoryTypeWb), Range(0x7F000000, 0x1000000, kMemoryTypeUc),
                       Range(0x80000000, 0x10000000, kMemoryTypeWb), Range(0xFF000000, 0x1000000, kMemoryTypeWp)});
  for (int i : {0, 1}) s.fixed[i] = 0x0606060606060606;
  for (int i = 3; i < 11; ++i) s.fixed[i] = 0x0505050505050505;
  const std::vector<MemoryTypeRange> expected = {
      {0x0, 0xA0000, kMemoryTypeWb},           {0xA0000, 0x20000, kMemoryTypeUc},
      {0xC0000, 0x40000, kMemoryTypeWp},       {0x100000, 0x7EF00000, kMemoryTypeWb},
      {0x7F000000, 0x1000000, kMemoryTypeUc},  {0x80000000, 0x10000000, kMemoryTypeWb},
      {0x90000000, 0x6F000000, kMemoryTypeUc}, {0xFF000000, 0x1000000, kMemoryTypeWp},
      {0x100000000, 0xF00000000, kMemoryTypeUc},
  };
  EXPECT_EQ(MemoryTypeMap(s, 1ull << 36), expected);
  // Below a limit the last range is cut there.
  const auto low = MemoryTypeMap(s, 0x7F800000);
  ASSERT_EQ(low.size(), 5u);
  EXPECT_EQ(low.back(), (MemoryTypeRange{0x7F000000, 0x800000, kMemoryTypeUc}));
}

TEST(MemoryTypeMap, AgreesWithTheTypeOfEveryPageOnAMessySet) {
  // Overlaps of every kind and a mask with holes, on a 24-bit-wide space kept small enough
  // to visit every page.
  MtrrState s;
  s.physical_address_bits = 24;
  s.def_type = kE | kFe | kMemoryTypeWb;
  s.fixed[1] = 0x0004000500060001;
  s.variable = {{0x000006, 0xF80800}, {0x040004, 0xFC0800}, {0x050005, 0xFF0800}, {0x300000, 0xF30800},
                {0xA00005, 0xE00800}, {0xA80006, 0xF80800}, {0x000004, 0x000000}};
  const auto map = MemoryTypeMap(s, 1u << 24);
  uint64_t next = 0;
  for (const MemoryTypeRange &r : map) {
    ASSERT_EQ(r.base, next);
    for (uint64_t a = r.base; a < r.base + r.size; a += 0x1000) {
      ASSERT_EQ(EffectiveMemoryType(s, a), r.type) << std::hex << a;
    }
    next = r.base + r.size;
  }
  EXPECT_EQ(next, 1u << 24);
  for (size_t i = 1; i < map.size(); ++i) EXPECT_NE(map[i].type, map[i - 1].type);
}

TEST(MemoryTypeMap, EndsAfterItsLimitOfRangesOnAMaskWithHoles) {
  // Bit 12 alone: every other page of the 52-bit space, 2^39 ranges of WB and UC.
  MtrrState s;
  s.physical_address_bits = 52;
  s.def_type = kE | kMemoryTypeUc;
  s.variable = {{kMemoryTypeWb, 0x1000 | kMtrrPhysMaskValid}};
  bool complete = true;
  const auto map = MemoryTypeMap(s, 1ull << 52, 100, &complete);
  EXPECT_FALSE(complete);
  ASSERT_EQ(map.size(), 100u);
  for (size_t i = 0; i < map.size(); ++i) {
    EXPECT_EQ(map[i], (MemoryTypeRange{i * 0x1000, 0x1000, i % 2 == 0 ? kMemoryTypeWb : kMemoryTypeUc})) << i;
  }
  // A map within the limit is whole, however close it comes.
  s.variable = {{kMemoryTypeWb, 0xFFFFFF000 | kMtrrPhysMaskValid}};
  s.physical_address_bits = 36;
  EXPECT_EQ(MemoryTypeMap(s, 1ull << 36, 2, &complete).size(), 2u);
  EXPECT_TRUE(complete);
}

TEST(MemoryTypeMap, MtrrsOffIsOneUcRange) {
  EXPECT_EQ(MemoryTypeMap(State(kFe | kMemoryTypeWb, {Range(0, 0x1000, kMemoryTypeWb)}), 1ull << 36),
            (std::vector<MemoryTypeRange>{{0, 1ull << 36, kMemoryTypeUc}}));
}

}  // namespace
}  // namespace sim
