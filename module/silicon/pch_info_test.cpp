// PCH identification, SKU limits, sideband reads and root-port mapping on the simulated PCH.
#include "silicon/pch_info.h"

#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "sim/devices/pci_function.h"

namespace {

using sim::Access;
using sim::AccessKind;

sim::Scenario WithLpc(uint16_t device_id) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = device_id;
  return s;
}

// Configuration reads show up here beside the sideband ones, because both windows are
// memory-mapped: ECAM at 0xF0000000 and the sideband at 0xFD000000. Trace order is kept.
std::vector<Access> MmioReads(const sim::Board &board) {
  std::vector<Access> reads;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kMmio)) {
    if (!a.write) reads.push_back(a);
  }
  return reads;
}

struct PchCase {
  const char *name;
  uint16_t device_id;
  PchSeries series;
  PchGeneration generation;
  uint8_t root_ports, sata, usb2, usb3;
};

// Neighbouring IDs differ in their result, which a range comparison would miss: 0xA2C8 is second
// generation, 0xA2C0 and 0xA2D0 on either side of it are first generation, and 0xA2C2 between them
// is unknown. An ID that is not listed has to end with all limits at 0.
const PchCase kPchCases[] = {
    {"SecondGenH", 0xA2C8, PchH, PchGen2, 24, 8, 16, 10},
    {"A2C0IsFirstGenAmongSecondGen", 0xA2C0, PchH, PchGen1, 20, 8, 16, 10},
    {"A2D0IsFirstGenAmongSecondGen", 0xA2D0, PchH, PchGen1, 20, 8, 16, 10},
    {"FirstGenH", 0xA141, PchH, PchGen1, 20, 8, 16, 10},
    {"LastFirstGenH", 0xA156, PchH, PchGen1, 20, 8, 16, 10},
    {"Lp", 0x9D50, PchLp, PchGen1, 12, 3, 12, 6},
    {"UnlistedBetweenFirstGenH", 0xA14C, PchUnknownSeries, PchUnknownGeneration, 0, 0, 0, 0},
    {"UnlistedBetweenSecondGenH", 0xA2C2, PchUnknownSeries, PchUnknownGeneration, 0, 0, 0, 0},
    {"UnlistedBetweenLp", 0x9D44, PchUnknownSeries, PchUnknownGeneration, 0, 0, 0, 0},
    {"AllOnes", 0xFFFF, PchUnknownSeries, PchUnknownGeneration, 0, 0, 0, 0},
};

class PchClassificationTest : public ::testing::TestWithParam<PchCase> {};

TEST_P(PchClassificationTest, SeriesGenerationAndLimitsFollowTheDeviceId) {
  const PchCase &c = GetParam();
  sim::Board board(WithLpc(c.device_id));
  auto active = board.Activate();
  EXPECT_EQ(GetPchSeries(), c.series);
  EXPECT_EQ(GetPchGeneration(), c.generation);
  EXPECT_EQ(GetPchMaxRootPortCount(), c.root_ports);
  EXPECT_EQ(GetPchMaxSataPortCount(), c.sata);
  EXPECT_EQ(GetPchMaxUsb2PortCount(), c.usb2);
  EXPECT_EQ(GetPchMaxUsb3PortCount(), c.usb3);
  // 0xAA is no valid device (0 to 31) and 0xBB no valid function (0 to 7), so outputs that still
  // hold them were not written.
  UINT32 device = 0xAA, function = 0xBB;
  const EFI_STATUS first = GetPchRootPortDevFun(0, &device, &function);
  // Index 0 has to be below the limit too, and with a limit of 0 no index is.
  if (c.root_ports == 0) {
    EXPECT_EQ(first, EFI_INVALID_PARAMETER);
    EXPECT_EQ(device, 0xAAu);
    EXPECT_EQ(function, 0xBBu);
  } else {
    EXPECT_EQ(first, EFI_SUCCESS);
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

// The name field becomes the last part of the test name, so it has to be unique in the table and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(DeviceIds, PchClassificationTest, ::testing::ValuesIn(kPchCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Replaces the LPC bridge by one with another device ID, as if the hardware changed.
void SwapLpc(sim::Board &board, sim::PciFunction &replacement) {
  board.machine().map().UnmapPci({0, 31, 0});
  board.machine().map().MapPci({0, 31, 0}, &replacement, "lpc");
}

sim::PciFunction LpcWith(uint16_t device_id) {
  sim::PciFunctionConfig c;
  c.location = {0, 31, 0};
  c.device_id = device_id;
  return sim::PciFunction(c);
}

// The address is the bridge's device ID register in ECAM: 0xF0000000 + (31 << 15) + 0x02 =
// 0xF00F8002. The comparison adds 1 for a match and 0 otherwise.
size_t LpcReads(const sim::Board &board) {
  size_t n = 0;
  for (const Access &a : MmioReads(board)) n += a.address == 0xF00F8002;
  return n;
}

TEST(PchCache, AKnownPchIsFinalAndIsNotReadAgain) {
  sim::Board board(WithLpc(0xA2C8));
  auto active = board.Activate();
  EXPECT_EQ(GetPchSeries(), PchH);
  EXPECT_EQ(GetPchGeneration(), PchGen2);
  sim::PciFunction lp = LpcWith(0x9D50);
  SwapLpc(board, lp);
  // Taken after the swap and after both values are known, so an unchanged count at the end shows
  // that the last two calls were answered from the cache.
  const size_t reads = LpcReads(board);
  EXPECT_EQ(GetPchSeries(), PchH);
  EXPECT_EQ(GetPchGeneration(), PchGen2);
  EXPECT_EQ(LpcReads(board), reads);
}

TEST(PchCache, AnUnknownPchIsReadAgainOnEveryCall) {
  sim::Board board(WithLpc(0xA14C));
  auto active = board.Activate();
  EXPECT_EQ(GetPchSeries(), PchUnknownSeries);
  EXPECT_EQ(GetPchSeries(), PchUnknownSeries);
  // Two calls gave two reads, so an unknown result was not kept.
  EXPECT_EQ(LpcReads(board), 2u);
  sim::PciFunction lp = LpcWith(0x9D50);
  SwapLpc(board, lp);
  EXPECT_EQ(GetPchSeries(), PchLp);
  EXPECT_EQ(GetPchGeneration(), PchGen1);
}

// The inner scope ends the first board and its activation before the second board exists. A series
// still cached from the first boot would show here as PchLp instead of PchH.
TEST(PchCache, IsBackToUnknownForTheNextBoot) {
  {
    sim::Board board(WithLpc(0x9D50));
    auto active = board.Activate();
    EXPECT_EQ(GetPchSeries(), PchLp);
  }
  sim::Board board(WithLpc(0xA2C8));
  auto active = board.Activate();
  EXPECT_EQ(GetPchSeries(), PchH);
}

struct PcrCase {
  UINT32 size;
  UINT16 offset;
  bool accepted;
};

// Offset 0 fits each alignment, so sizes 3, 8 and 0 are refused for the size alone. 0x2776 is a
// multiple of 2 but not of 4, so size 4 is refused there for the offset alone.
TEST(PchPcrRead, AcceptsOnlyNaturallyAlignedOneTwoOrFourByteReads) {
  const PcrCase cases[] = {
      {1, 0x2779, true}, {2, 0x2778, true}, {4, 0x2778, true}, {4, 0x0002, false},
      {2, 0x0001, false}, {4, 0x2776, false}, {3, 0x0000, false}, {8, 0x0000, false}, {0, 0x0000, false},
  };
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  for (const PcrCase &c : cases) {
    // The trace length before the call shows whether a refused read still reached the hardware:
    // the argument check has to come before the access.
    const size_t before = board.machine().trace().accesses().size();
    UINT32 data = 0xDEADBEEF;
    const EFI_STATUS status = PchPcrRead(0xEF, c.offset, c.size, &data);
    EXPECT_EQ(status, c.accepted ? EFI_SUCCESS : EFI_INVALID_PARAMETER) << c.size << "@" << c.offset;
    if (!c.accepted) {
      EXPECT_EQ(data, 0xDEADBEEFu);
      EXPECT_EQ(board.machine().trace().accesses().size(), before);
    }
  }
}

TEST(PchPcrRead, ReadsTheTcoBaseAtPortEfOffset2778) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  UINT32 data = 0;
  ASSERT_EQ(PchPcrRead(0xEF, 0x2778, 2, &data), EFI_SUCCESS);
  // The raw register value comes back, low bits included; masking it to the base 0x0400 is left to
  // the caller.
  EXPECT_EQ(data, 0x0401u);
  const Access &a = board.machine().trace().accesses().back();
  EXPECT_EQ(a.address, 0xFDEF2778u);
  EXPECT_EQ(a.width, 16);
}

struct RootPortCase {
  const char *name;
  uint16_t lpc;
  UINT32 index;
  bool processor_mapping;   // GetRootPortDevFun instead of GetPchRootPortDevFun
  EFI_STATUS status;
  UINT32 device, function;
  uint32_t sideband_address;  // 0: no sideband read expected
};

// Index 21 appears with both mappings: the PCH one reads the controller and gives 27.1, the
// processor one gives 1.1 (21 - 20) with no sideband read. Index 20 through the processor mapping
// works even on an unknown PCH, whose own limit is 0.
const RootPortCase kRootPortCases[] = {
    {"Index5ThroughE1", 0xA2C8, 5, false, EFI_SUCCESS, 28, 2, 0xFDE10000},
    {"Index7ThroughE1", 0xA2C8, 7, false, EFI_SUCCESS, 28, 0, 0xFDE10000},
    {"Index12OnLpIsBeyondItsLimit", 0x9D50, 12, false, EFI_INVALID_PARAMETER, 0, 0, 0},
    {"Index12OnSecondGenH", 0xA2C8, 12, false, EFI_SUCCESS, 29, 3, 0xFDE30000},
    {"Index20OnFirstGenHIsBeyondItsLimit", 0xA2C0, 20, false, EFI_INVALID_PARAMETER, 0, 0, 0},
    {"Index21OnSecondGenHThroughC9", 0xA2C8, 21, false, EFI_SUCCESS, 27, 1, 0xFDC90000},
    {"Index24IsBeyondEveryLimit", 0xA2C8, 24, false, EFI_INVALID_PARAMETER, 0, 0, 0},
    {"ProcessorPort21WithoutThePch", 0xA2C8, 21, true, EFI_SUCCESS, 1, 1, 0},
    {"ProcessorPort20OnUnknownPch", 0xA14C, 20, true, EFI_SUCCESS, 1, 0, 0},
    {"Index4ViaTheProcessorMapping", 0xA2C8, 4, true, EFI_SUCCESS, 28, 3, 0xFDE10000},
    {"Index4OnUnknownPch", 0xA14C, 4, true, EFI_INVALID_PARAMETER, 0, 0, 0},
};

class RootPortTest : public ::testing::TestWithParam<RootPortCase> {};

TEST_P(RootPortTest, MapsThroughTheControllersPortNumbering) {
  const RootPortCase &c = GetParam();
  sim::Scenario s = WithLpc(c.lpc);
  // Each root port takes 4 bits, the controller's first port lowest. Index 5 is the second port of
  // the controller starting at 4, so it uses bits 7:4 of 0x0123, which give function 2; index 7
  // uses bits 15:12 and gives 0.
  s.pch.pcie_controllers[1].port_numbering = 0x00000123;  // 0xE1: ports 4..7 at functions 3, 2, 1, 0
  s.pch.pcie_controllers[3].port_numbering = 0x00004563;  // 0xE3: port 12 at function 3
  s.pch.pcie_controllers[5].port_numbering = 0x0000321C;  // 0xC9: bit 3 is not part of the function
  sim::Board board(s);
  auto active = board.Activate();
  (void)GetPchSeries();  // classification reads are not the mapping's
  (void)GetPchGeneration();
  UINT32 device = 0xAA, function = 0xBB;
  const EFI_STATUS status = c.processor_mapping ? GetRootPortDevFun(c.index, &device, &function)
                                                : GetPchRootPortDevFun(c.index, &device, &function);
  ASSERT_EQ(status, c.status);
  if (status == EFI_SUCCESS) {
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(function, c.function);
  } else {
    EXPECT_EQ(device, 0xAAu);
    EXPECT_EQ(function, 0xBBu);
  }
  std::vector<Access> reads;  // sideband reads only: an unknown PCH reads its LPC ID again
  for (const Access &a : MmioReads(board)) {
    // The top byte separates the sideband window (0xFD) from configuration reads (0xF0).
    if ((a.address & 0xFF000000) == 0xFD000000) reads.push_back(a);
  }
  if (c.sideband_address == 0) {
    EXPECT_TRUE(reads.empty());
  } else {
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads.back().address, c.sideband_address);
    EXPECT_EQ(reads.back().width, 32);
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, RootPortTest, ::testing::ValuesIn(kRootPortCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
