// The End-of-PEI cache layout, judged by the memory-type decoder on the registers the
// processor holds afterwards (and, for the worked example, the pairs byte for byte).
#include "cache/end_of_pei_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/board/board.h"
#include "sim/machine/memory_type_decoder.h"

namespace {

constexpr uint8_t kUc = 0, kWp = 5, kWb = 6;
constexpr uint64_t k4G = 0x100000000ull;

struct Range {
  uint64_t base, size;
  uint8_t type;
};

// Below 1 MiB the legacy layout; from 1 MiB kWb up to the bottom, kUc from there to 4 GiB.
std::vector<Range> Layout(uint64_t bottom) {
  std::vector<Range> r = {{0, 0xA0000, kWb}, {0xA0000, 0x20000, kUc}, {0xC0000, 0x40000, kWp}};
  if (bottom > 0x100000) r.push_back({0x100000, bottom - 0x100000, kWb});
  if (bottom < k4G) r.push_back({bottom, k4G - bottom, kUc});
  return r;
}

struct CacheCase {
  const char *name;
  std::vector<sim::SmramRegionScenario> regions;
  bool hob = true;
  uint32_t extra = 0x4800000;
  std::vector<Range> below_4g;  // the decoder's map of [0, 4 GiB); above it all kWb
};

const CacheCase kCacheCases[] = {
    {"OneRegionAboveOneMeg", {{0x8B000000, 0x8B000000, 0x800000, 0}}, true, 0x4800000, Layout(0x90000000)},
    {"RegionsInTheFirstMegDoNotCount", {{0xA0000, 0xA0000, 0x20000, 0}, {0x100000, 0x100000, 0x100000, 0}},
     true, 0x80000000, Layout(0x80000000)},
    {"SeveralRegionsAddUpFromTheLowestCpuStart",
     {{0x8C000000, 0x8C000000, 0x400000, 0}, {0x8B000000, 0x8B000000, 0x800000, 0}, {0x8B800000, 0x8B800000, 0x400000, 0}},
     true, 0x3000000, Layout(0x8F000000)},
    {"TwoPiecesBelowTheLargest", {{0x7F000000, 0x7F000000, 0x800000, 0}}, true, 0, Layout(0x7F800000)},
    // 0x70001000 + 0x0FFEF000 has nine set bits beside eight free pairs: the smallest piece stays kWb.
    {"MorePiecesThanPairsLeaveTheSmallestWb", {{0x80000000, 0x80000000, 0x1000, 0}}, true, 0x01FFF000,
     {{0, 0xA0000, kWb}, {0xA0000, 0x20000, kUc}, {0xC0000, 0x40000, kWp}, {0x100000, 0x81FFF000 - 0x100000, kWb},
      {0x81FFF000, 0x1000, kWb}, {0x82000000, k4G - 0x82000000, kUc}}},
    {"NoHobNoExtraUncachesEverythingBelowFourGig", {}, false, 0, {{0, k4G, kUc}}},
    {"NoHobAndExtraGiveOnePair", {}, false, 0x80000000, Layout(0x80000000)},
    // Past 4 GiB the remaining size would wrap around: no uncached range instead.
    {"RegionAboveFourGigUncachesNothing", {{0x100000000ull, 0x100000000ull, 0x800000, 0}}, true, 0,
     {{0, 0xA0000, kWb}, {0xA0000, 0x20000, kUc}, {0xC0000, 0x40000, kWp}, {0x100000, k4G - 0x100000, kWb}}},
};

// The whole 36-bit space: what lies above 4 GiB must stay kWb.
std::vector<Range> MapOfAll(const sim::Board &board) {
  std::vector<Range> out;
  for (const sim::MemoryTypeRange &r : sim::MemoryTypeMap(board.mtrr()->State(), 1ull << 36)) out.push_back({r.base, r.size, r.type});
  return out;
}

bool operator==(const Range &a, const Range &b) { return a.base == b.base && a.size == b.size && a.type == b.type; }

std::vector<Range> Joined(const std::vector<Range> &ranges) {
  std::vector<Range> out;
  for (const Range &r : ranges) {
    if (!out.empty() && out.back().type == r.type && out.back().base + out.back().size == r.base) {
      out.back().size += r.size;
    } else {
      out.push_back(r);
    }
  }
  return out;
}

sim::Scenario ScenarioOf(const CacheCase &c) {
  sim::Scenario s = sim::DefaultScenario();
  s.smram_hobs.clear();
  if (c.hob) s.smram_hobs.push_back({"smram", c.regions, 0});
  s.pre_mem_policy.blocks[0].fields = {{0x40, 4, c.extra}};
  return s;
}

class EndOfPeiCacheTest : public ::testing::TestWithParam<CacheCase> {};

TEST_P(EndOfPeiCacheTest, TheProcessorEndsWithTheFinalLayout) {
  sim::Board board(ScenarioOf(GetParam()));
  auto active = board.Activate();
  (void)ReprogramCacheAtEndOfPei();
  EXPECT_EQ(board.mtrr()->State().def_type, 0xC06u);
  std::vector<Range> want = GetParam().below_4g;
  want.push_back({k4G, (1ull << 36) - k4G, kWb});
  want = Joined(want);
  const std::vector<Range> got = MapOfAll(board);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got[i] == want[i]) << std::hex << "range " << i << ": 0x" << got[i].base << " +0x" << got[i].size
                                   << " type " << int{got[i].type};
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, EndOfPeiCacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EndOfPeiCache, WorkedExampleProgramsThePairsByteForByte) {
  sim::Board board(ScenarioOf(kCacheCases[0]));
  auto active = board.Activate();
  (void)ReprogramCacheAtEndOfPei();
  const sim::MtrrState state = board.mtrr()->State();
  const uint64_t pairs[][2] = {{0xC0000000, 0x7FC0000800}, {0xA0000000, 0x7FE0000800}, {0x90000000, 0x7FF0000800}};
  for (size_t n = 0; n < state.variable.size(); ++n) {
    EXPECT_EQ(state.variable[n].base, n < 3 ? pairs[n][0] : 0) << n;
    EXPECT_EQ(state.variable[n].mask, n < 3 ? pairs[n][1] : 0) << n;
  }
  EXPECT_EQ(state.fixed[0], 0x0606060606060606u);
  EXPECT_EQ(state.fixed[2], 0u);
  for (size_t i = 3; i < 11; ++i) EXPECT_EQ(state.fixed[i], 0x0505050505050505u);
}

// Another module's HOB and block are read no further than their own lengths say.
TEST(EndOfPeiCache, ForeignHobAndBlockAreBoundedByTheirLengths) {
  sim::Scenario s = ScenarioOf(kCacheCases[0]);
  s.smram_hobs[0].declared_region_count = 40;  // the HOB holds one descriptor
  s.smram_hobs.push_back({"second", {{0x40000000, 0x40000000, 0x100000, 0}}, 0});  // only the first HOB counts
  s.pre_mem_policy.blocks[0].size = 0x40;  // no room for ReservedAboveSmramSize at 0x40
  s.pre_mem_policy.blocks[0].fields.clear();
  sim::Board board(s);
  auto active = board.Activate();
  (void)ReprogramCacheAtEndOfPei();
  const std::vector<Range> map = MapOfAll(board);
  ASSERT_GE(map.size(), 2u);
  EXPECT_TRUE(map[map.size() - 2] == (Range{0x8B800000, k4G - 0x8B800000, kUc}));
  EXPECT_TRUE(board.machine().faults().empty());
}

TEST(EndOfPeiCache, S3ResumeAndAProcessorWithoutMtrrsTouchNoMtrr) {
  for (const bool s3 : {true, false}) {
    sim::Scenario s = sim::DefaultScenario();
    if (s3) s.boot.mode = BOOT_ON_S3_RESUME;
    s.cpu.mtrr = s3;  // S3 with MTRRs; a normal boot without them
    sim::Board board(s);
    auto active = board.Activate();
    EXPECT_EQ(ReprogramCacheAtEndOfPei(), s3 ? EFI_SUCCESS : EFI_UNSUPPORTED);
    for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMsr)) {
      EXPECT_FALSE(a.address == 0xFE || (a.address >= 0x200 && a.address <= 0x2FF)) << std::hex << a.address;
    }
    EXPECT_TRUE(board.machine().trace().Filter(sim::AccessKind::kCr, true).empty());
    EXPECT_TRUE(board.machine().faults().empty());
  }
}

}  // namespace
