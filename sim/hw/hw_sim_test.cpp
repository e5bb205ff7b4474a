// The simulator's hw backend makes the accesses the firmware backend's instructions make.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "sim/board/board.h"

namespace {

// IA-32 general registers hold 32 bits: a 64-bit register is two 32-bit accesses, low half
// first, in the firmware; the host build must trace the same two.
TEST(HwSimBackend, SixtyFourBitRegistersAreTwoThirtyTwoBitAccessesLowFirst) {
  auto board = sim::Board::Default();
  auto active = board->Activate();
  const size_t before = board->machine().trace().accesses().size();
  const uint64_t vendor_and_device = hw::MmioRead64(0xF00F8000);  // LPC bridge: IDs, then command/status
  EXPECT_EQ(vendor_and_device & 0xFFFF, 0x8086u);
  hw::MmioWrite64(0xF00F8040, 0x1122334455667788ull);
  const auto &accesses = board->machine().trace().accesses();
  ASSERT_EQ(accesses.size(), before + 4);
  const struct {
    uint32_t address;
    bool write;
    uint64_t value;
  } expected[] = {{0xF00F8000, false, vendor_and_device & 0xFFFFFFFF},
                  {0xF00F8004, false, vendor_and_device >> 32},
                  {0xF00F8040, true, 0x55667788},
                  {0xF00F8044, true, 0x11223344}};
  for (size_t i = 0; i < 4; ++i) {
    const sim::Access &a = accesses[before + i];
    EXPECT_EQ(a.address, expected[i].address) << i;
    EXPECT_EQ(a.width, 32) << i;
    EXPECT_EQ(a.write, expected[i].write) << i;
    EXPECT_EQ(a.value, expected[i].value) << i;
  }
}

}  // namespace
