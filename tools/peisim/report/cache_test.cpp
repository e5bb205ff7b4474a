// The cache section of the report on MTRRs the module leaves alone (no fixed ranges, so no
// MTRR support in its eyes): the memory map as the processor's rules give it.
#include <gtest/gtest.h>

#include "tools/peisim/report/report.h"

namespace {

peisim::Json Cache(const sim::Scenario &scenario) {
  sim::Board board(scenario);
  const sim::BootResult result = board.Boot();
  return peisim::BuildReport(board, result)["cache"];
}

sim::Scenario WithPair(uint64_t phys_base, uint64_t phys_mask) {
  sim::Scenario s = sim::DefaultScenario();
  s.mtrr.fixed_ranges = false;
  s.mtrr.def_type = 0x800;  // on, UC default
  s.mtrr.variable = {{phys_base, phys_mask}};
  return s;
}

TEST(CacheReport, MapsAContiguousPairWhole) {
  const peisim::Json c = Cache(WithPair(0x80000006, 0x7FC0000800));  // 1 GiB WB at 2 GiB, 39 bits
  EXPECT_TRUE(c["memory_map_complete"].get<bool>());
  ASSERT_EQ(c["memory_map"].size(), 3u);
  EXPECT_EQ(c["memory_map"][1]["base"], "0x80000000");
  EXPECT_EQ(c["memory_map"][1]["type_name"], "WB");
}

TEST(CacheReport, AMaskWithHolesEndsTheMapInsteadOfExhaustingMemory) {
  // Every other page of the 39-bit space: 2^27 ranges.
  const peisim::Json c = Cache(WithPair(0x6, 0x1800));
  EXPECT_FALSE(c["memory_map_complete"].get<bool>());
  EXPECT_EQ(c["memory_map"].size(), 4096u);
  EXPECT_EQ(c["memory_map"][4095]["base"], "0xFFF000");
}

}  // namespace
