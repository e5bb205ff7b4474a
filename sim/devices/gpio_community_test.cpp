// GPIO communities built in turn with other start states: the registers of one built before
// (kept for the boards of one scenario) must not stand in for another's.
#include <gtest/gtest.h>

#include "sim/devices/gpio_community.h"

namespace {

using Groups = std::vector<std::pair<sim::GpioGroupLayout, sim::GpioGroupState>>;

Groups GroupsOf(uint8_t port) {
  Groups groups;
  for (const sim::GpioGroupLayout &g : sim::GpioLayout(false)) {
    if (g.port == port) groups.push_back({g, sim::GpioGroupState{std::vector<sim::GpioPadState>(g.pads), 0, 0, 0, 0}});
  }
  return groups;
}

TEST(GpioCommunity, EachHoldsTheRegistersOfItsOwnStartState) {
  const uint8_t port = sim::kGpioCommunityPorts[0];
  const Groups plain = GroupsOf(port);
  ASSERT_FALSE(plain.empty());
  Groups high = plain, owned = plain, status = plain;
  high[0].second.pads[3].input_high = true;
  owned[0].second.pads[9].owner = 2;
  status[0].second.gpi_is = 0x5;
  const sim::GpioGroupLayout &g = plain[0].first;
  const uint32_t dw0_pad3 = g.pad_cfg + 8 * 3;
  const struct {
    const Groups *groups;
    uint32_t dw0_pad3, pad_own1, gpi_is;
  } cases[] = {
      {&plain, sim::GpioCommunity::kPadCfgDw0Reset, 0, 0},
      {&high, sim::GpioCommunity::kPadCfgDw0Reset | sim::GpioCommunity::kPadCfgDw0RxState, 0, 0},
      {&owned, sim::GpioCommunity::kPadCfgDw0Reset, 2u << 4, 0},  // pad 9: the second dword, second field
      {&status, sim::GpioCommunity::kPadCfgDw0Reset, 0, 0x5},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto &c : cases) {
      const sim::GpioCommunity community(port, *c.groups);
      EXPECT_EQ(community.Peek(dw0_pad3, 4), c.dw0_pad3) << "pass " << pass;
      EXPECT_EQ(community.Peek(g.pad_own + 4, 4), c.pad_own1) << "pass " << pass;
      EXPECT_EQ(community.Peek(g.gpi_is, 4), c.gpi_is) << "pass " << pass;
    }
  }
}

}  // namespace
