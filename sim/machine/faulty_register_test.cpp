// Registers made to fail by the scenario (inject.registers): gone whatever device claims
// them, and only they.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "sim/board/board.h"
#include "sim/devices/pch_pmc.h"

namespace {

TEST(FaultyRegister, ReadsAllOnesDropsWritesAndRaisesGpForMsrs) {
  sim::Scenario s = sim::DefaultScenario();
  // The LPC bridge's device ID (0:31.0 + 2) and the ACPI PM1 status register.
  s.inject.registers = {{sim::AccessKind::kMmio, 0xF00F8002, 2}, {sim::AccessKind::kIo, 0x1800, 2},
                        {sim::AccessKind::kMsr, 0x17, 8}};
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(hw::MmioRead16(0xF00F8000), 0x8086);       // the vendor ID beside it answers
  EXPECT_EQ(hw::MmioRead16(0xF00F8002), 0xFFFF);
  EXPECT_EQ(hw::MmioRead32(0xF00F8000), 0xFFFFFFFFu);  // touching it is enough
  EXPECT_EQ(hw::IoRead16(0x1800), 0xFFFF);
  hw::IoWrite16(0x1800, 0xFFFF);  // dropped: the write-1-to-clear status stays set
  EXPECT_EQ(board.Find<sim::AcpiIoBlock>()->Peek(0x00, 2), board.scenario().pch.status.pm1_sts);
  EXPECT_TRUE(board.machine().faults().empty());
  (void)hw::ReadMsr(0x17);
  ASSERT_EQ(board.machine().faults().size(), 1u);
  EXPECT_NE(board.machine().faults()[0].what.find("#GP"), std::string::npos);
}

}  // namespace
