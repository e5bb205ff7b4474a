// The microcode region a board's flash holds: laid out once for boards of one scenario, so a
// board of another scenario built after it must not see the region of the one before.
#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "sim/devices/flash.h"

namespace {

// Boards of these scenarios in turn, each against a region laid out for it alone.
TEST(BoardFlash, EachBoardHoldsTheMicrocodeRegionOfItsOwnScenario) {
  const sim::Scenario base = sim::DefaultScenario();
  ASSERT_FALSE(base.flash.microcode.updates.empty());
  std::vector<sim::Scenario> scenarios(6, base);
  scenarios[1].flash.microcode.updates[0].revision += 1;
  scenarios[2].flash.microcode.updates.back().extended_signatures.push_back({0x906EA, 0x22});
  scenarios[3].flash.microcode.updates.pop_back();
  scenarios[4].flash.microcode.volume_header_length = 0x50;
  scenarios[5].flash.microcode.updates[0].total_size = 0x1000;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < scenarios.size(); ++i) {
      const std::vector<uint8_t> expected = sim::LayOutMicrocodeRegion(scenarios[i].flash.microcode);
      sim::Board board(scenarios[i]);
      const sim::FlashDevice &flash = *board.Find<sim::FlashDevice>();
      size_t differ = 0;
      for (size_t at = 0; at < expected.size(); ++at) {
        differ += flash.Peek(sim::kMicrocodeRegionBase + static_cast<uint32_t>(at)) != expected[at];
      }
      EXPECT_EQ(differ, 0u) << "scenario " << i << ", pass " << pass;
    }
  }
}

}  // namespace
