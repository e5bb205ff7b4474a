// The silicon steps of whole boots: PCD 0xFA by PCH series, and the status clearing at its
// place in the main flow (after the PCDs, before the ME identifiers; not on S3 resume).
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/board/board.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/pch_pmc.h"

namespace {

using sim::Access;
using sim::AccessKind;

// Boots boards whose PCH identity or boot mode varies and checks what the silicon steps leave
// behind. The first fixture changes the LPC device ID and looks at the value of PCD 0xFA and its
// place before 0xFC. The second compares device registers after the boot with the scenario's
// starting values, then uses the access trace to place the clearing before the ME identifiers.
struct SeriesCase {
  const char *name;
  uint16_t lpc;
  uint64_t sata_ports;
};

class SataPortPcdTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(SataPortPcdTest, Is8OnAPchHAnd3OtherwiseBeforePcdFc) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = GetParam().lpc;
  s.pch.gpio = {};  // the LP die lacks the default board's H-only settings
  sim::Board board(s);
  EXPECT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  EXPECT_TRUE(board.machine().faults().empty());
  EXPECT_EQ(board.pcds().Find(0xFA)->value, GetParam().sata_ports);
  std::vector<uint32_t> order;
  for (const auto &a : board.pcds().accesses()) {
    if (a.set) order.push_back(static_cast<uint32_t>(a.token));
  }
  // Stops the test when fewer than two sets were recorded, because both positions are indexed
  // below.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 0xFAu);
  EXPECT_EQ(order[1], 0xFCu);
}

INSTANTIATE_TEST_SUITE_P(Series, SataPortPcdTest,
                         ::testing::Values(SeriesCase{"SecondGenH", 0xA2C5, 8}, SeriesCase{"FirstGenH", 0xA2C0, 8},
                                           SeriesCase{"Lp", 0x9D50, 3}, SeriesCase{"Unknown", 0xA14C, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ClearingCase {
  const char *name;
  EFI_BOOT_MODE mode;
  bool cleared;
};

class StatusClearingBootTest : public ::testing::TestWithParam<ClearingCase> {};

TEST_P(StatusClearingBootTest, ClearsTheDefaultBoardsStatusExceptOnS3) {
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = GetParam().mode;
  sim::Board board(s);
  board.Boot();
  EXPECT_TRUE(board.machine().faults().empty());
  const auto &acpi = *board.Find<sim::AcpiIoBlock>();
  const auto &tco = *board.Find<sim::TcoIoBlock>();
  const auto &st = s.pch.status;
  // Selects the expected value in each check: the cleared one, or on S3 the scenario's starting
  // value, which shows that the register was left alone.
  const bool c = GetParam().cleared;
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kPm1Sts, 2), c ? 0u : st.pm1_sts);
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kSmiSts, 4), c ? 0u : st.smi_sts);
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kGpe0Sts127To96, 4), c ? 0u : st.gpe0_sts_127_96);
  // Bit 0 is outside the clearing and keeps its starting value: 0x0003 would become 0x0001 after a
  // normal boot and stay 0x0003 after S3.
  EXPECT_EQ(tco.Peek(sim::TcoIoBlock::kTco2Sts, 2), st.tco2_sts & (c ? 1u : 0xFFFFu));
  // In a PCI power-management control register, bit 15 is the PME status and bit 8 the PME enable.
  // The expected 0x0100 therefore has the status gone and the enable bit set.
  EXPECT_EQ(board.Find<sim::LanFunction>()->Peek(0xCC, 2), c ? 0x0100u : s.pch.lan.pmcsr);
  // The address map turns the absolute address into a device and an offset within it, and the read
  // needs that offset, not the address.
  const sim::AddressMap::Route gpp_b_smi = board.machine().map().RouteMmio(0xFDAF0184);
  EXPECT_EQ(gpp_b_smi.device->Read(gpp_b_smi.offset, 4), c ? 0u : 0x10u);

  // The order check needs a clearing write to look for, and S3 has none.
  if (!c) return;
  // The clearing's last write (DEVACT_STS) comes before the first ME identifier.
  const auto &accesses = board.machine().trace().accesses();
  const auto devact = std::find_if(accesses.begin(), accesses.end(),
                                   [](const Access &a) { return a.kind == AccessKind::kIo && a.write && a.address == 0x1844; });
  // The mask drops the function and register bits, so a write to any function of device 22
  // matches: 0xF00B102C becomes 0xF00B0000.
  const auto me = std::find_if(accesses.begin(), accesses.end(), [](const Access &a) {
    return a.kind == AccessKind::kMmio && a.write && (a.address & 0xFFFF8000) == 0xF00B0000;
  });
  ASSERT_NE(devact, accesses.end());
  ASSERT_NE(me, accesses.end());
  // Both iterators become positions in the one trace that holds port and memory accesses alike, so
  // a smaller position means an earlier access.
  EXPECT_LT(devact - accesses.begin(), me - accesses.begin());
}

INSTANTIATE_TEST_SUITE_P(BootModes, StatusClearingBootTest,
                         ::testing::Values(ClearingCase{"Normal", BOOT_WITH_FULL_CONFIGURATION, true},
                                           ClearingCase{"S4", BOOT_ON_S4_RESUME, true},
                                           ClearingCase{"S3", BOOT_ON_S3_RESUME, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
