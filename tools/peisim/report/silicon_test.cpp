// The silicon section of the report: identification, TSC source and the status registers.
#include <gtest/gtest.h>

#include "silicon/tsc_timer.h"
#include "tools/peisim/report/report.h"

namespace {

peisim::Json Silicon(sim::Board &board) {
  const sim::BootResult result = board.Boot();
  return peisim::BuildReport(board, result)["silicon"];
}

TEST(SiliconReport, ShowsTheDefaultBoardsIdentityAndClearedStatus) {
  auto board = sim::Board::Default();
  const peisim::Json s = Silicon(*board);
  EXPECT_EQ(s["pch"]["series"], "PCH-H");
  EXPECT_EQ(s["pch"]["generation_value"], 2);
  EXPECT_EQ(s["pch"]["limits"]["root_ports"], 24);
  EXPECT_EQ(s["cpu"]["signature"], "0x000906E9");
  EXPECT_EQ(s["cpu"]["stepping"], 9);
  EXPECT_EQ(s["cpu"]["class"], "desktop");
  const peisim::Json &pm1 = s["status_registers"][0];
  EXPECT_EQ(pm1["name"], "PM1_STS");
  EXPECT_EQ(pm1["before"], "0x8100");
  EXPECT_EQ(pm1["after"], "0x0000");
  EXPECT_EQ(pm1["before_bits"], peisim::Json::array({8, 15}));
  EXPECT_EQ(pm1["writes"], 1);
  EXPECT_EQ(s["status_registers"][5]["after"], "0x0001");  // TCO2_STS bit 0 stays
}

TEST(SiliconReport, TellsAMeasuredFrequencyFromAnInheritedOne) {
  sim::Scenario inherited = sim::DefaultScenario();
  inherited.tsc_hob = {true, 2'400'000'000};
  sim::Board with_hob(inherited);
  const peisim::Json a = Silicon(with_hob)["tsc"];
  EXPECT_TRUE(a["hob"].get<bool>());
  EXPECT_FALSE(a["measured"].get<bool>());
  EXPECT_EQ(a["frequency_hz"], 2'400'000'000u);
  EXPECT_EQ(a["frequency_hex"], "0x000000008F0D1800");

  auto measured = sim::Board::Default();
  {
    auto active = measured->Activate();
    (void)MicroSecondStall(1);
  }
  const peisim::Json b = Silicon(*measured)["tsc"];
  EXPECT_TRUE(b["measured"].get<bool>());
  EXPECT_NEAR(b["frequency_hz"].get<double>(), 3.6e9, 3.6e9 * 0.003);
}

TEST(SiliconReport, AnUnknownPchOnAnLpDieHasNoLimits) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = 0x9D44;
  s.pch.gpio = {};
  sim::Board board(s);
  const peisim::Json r = Silicon(board);
  EXPECT_EQ(r["pch"]["series"], "unknown");
  EXPECT_EQ(r["pch"]["limits"]["sata_ports"], 0);
  EXPECT_EQ(r["pch"]["gpio_die"], "PCH-LP");
  EXPECT_EQ(r["status_registers"].size(), 7u + 5u);  // five LP groups have GPI_SMI_STS
}

}  // namespace
