// GPIO pad library against the simulated GPIO communities of both PCH dies.
#include "board/gpio.h"

#include <gtest/gtest.h>

#include "sim/board/board.h"

namespace {

using sim::Access;
using sim::AccessKind;

// Runs the GPIO pad library on a simulated board and checks both what it returns and which
// registers it touches. WithPch describes a board with a chosen PCH and pad states, and the tests
// that reach hardware build a sim::Board from it and hold the result of Activate while they call
// the library. Mmio then picks the sideband accesses out of the board's trace, so the expected
// addresses also check the offsets in the descriptor tables. Loops over PCH cases build a fresh
// board per case, which keeps one case's accesses out of the next one's counts.
constexpr uint16_t kPchH = 0xA2C5;
// The two IDs select the PCH-H and PCH-LP tables. The 0xA14C used further down is recognised as
// neither.
constexpr uint16_t kPchLp = 0x9D50;

sim::Scenario WithPch(uint16_t lpc, std::vector<sim::GpioPadScenario> pads = {}) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = lpc;
  // The reset drops whatever GPIO state the default scenario carries, so it has to come before the
  // pads are assigned.
  s.pch.gpio = {};
  s.pch.gpio.pads = std::move(pads);
  return s;
}

std::vector<Access> Mmio(const sim::Board &board, bool writes) {
  std::vector<Access> out;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kMmio)) {
    // Only addresses whose top byte is 0xFD pass, such as 0xFDAE0708, so other MMIO does not
    // disturb the exact access counts. Trace order is kept, and reads.back() below relies on that.
    if (a.write == writes && (a.address & 0xFF000000) == 0xFD000000) out.push_back(a);
  }
  return out;
}

struct ValidityCase {
  uint16_t lpc;
  GPIO_PAD_ID pad;
  bool valid;
};

// The cases sit on both sides of the limits: 0x0104000C is series 1, group 4, pad 12 of 13, and
// 0x0104000D is the first pad past the end. The unknown PCH is tried with series bytes 1 and 3,
// because its table lookup still yields PCH-H rows.
TEST(GpioPadValidity, FollowsTheSeriesGroupAndPadCount) {
  const ValidityCase cases[] = {
      {kPchH, 0x0104000C, true},    // GPP_E has 13 pads
      {kPchH, 0x0104000D, false},
      {kPchH, 0x010A0000, false},   // there is no group 10
      {kPchH, 0x0109000B, true},    // GPD pad 11
      {kPchH, 0x0106000C, true},
      {kPchH, 0x02050017, false},   // a PCH-LP pad
      {kPchLp, 0x02050017, true},   // GPP_F pad 23
      {kPchLp, 0x02060008, false},  // GPP_G has 8 pads
      {kPchLp, 0x02080000, false},
      {kPchLp, 0x0104000C, false},
      {0xA14C, 0x01000000, false},  // unknown PCH: nothing is valid
      {0xA14C, 0x0104000C, false},
      {0xA14C, 0x03000000, false},
  };
  for (const ValidityCase &c : cases) {
    sim::Board board(WithPch(c.lpc));
    auto active = board.Activate();
    EXPECT_EQ(GpioIsPadValid(c.pad), c.valid ? TRUE : FALSE) << std::hex << c.lpc << " " << c.pad;
  }
}

TEST(GpioGroups, TableBoundsFollowTheSeries) {
  {
    // The enclosing braces end this board and its activation before the PCH-LP board is made, so
    // the two are never active together.
    sim::Board board(WithPch(kPchH));
    auto active = board.Activate();
    UINT32 count = 0;
    EXPECT_EQ(GpioGetGroupTable(&count), mGpioGroupsPchH);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(GpioGetFirstGroup(), 0x100u);
    EXPECT_EQ(GpioGetLastGroup(), 0x109u);
    EXPECT_EQ(GpioGetGroupPadCount(0x104), 13u);
    // Index 10 is the first past the ten rows and must give 0 rather than a value read beyond the
    // table.
    EXPECT_EQ(GpioGetGroupPadCount(0x10A), 0u);
  }
  sim::Board board(WithPch(kPchLp));
  auto active = board.Activate();
  UINT32 count = 0;
  EXPECT_EQ(GpioGetGroupTable(&count), mGpioGroupsPchLp);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(GpioGetFirstGroup(), 0x200u);
  EXPECT_EQ(GpioGetLastGroup(), 0x207u);
  EXPECT_EQ(GpioGetGroupPadCount(0x206), 8u);
  EXPECT_EQ(GpioGetGroupPadCount(0x208), 0u);
}

TEST(GpioOwnership, ReadsThePadsFieldOfItsPadOwnRegister) {
  // Neighbouring pads get different owners, so a shift that is off by one pad would show: pad 10
  // puts 1 in bits 9:8 and pad 11 puts 2 in bits 13:12, which makes 0x2100.
  sim::Board board(WithPch(kPchH, {{"GPP_B", 10, false, 1}, {"GPP_B", 11, false, 2}}));
  auto active = board.Activate();
  // An owner is at most 3, so 9 shows whether the call wrote the variable.
  UINT32 owner = 9;
  ASSERT_EQ(GpioGetPadOwnership(0x0101000A, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, 1u);
  // Taken right after the first call, because the later calls add their own reads to the same
  // trace.
  const auto reads = Mmio(board, false);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].address, 0xFDAF0030u);  // 0x02C + 4: pads 8..15, pad 10 in bits 9:8
  EXPECT_EQ(reads[0].value, 0x00002100u);
  ASSERT_EQ(GpioGetPadOwnership(0x0101000B, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, 2u);
  EXPECT_EQ(GpioIsPadHostOwned(0x0101000B), FALSE);
  // Pad 9 is not listed in the scenario and so has the default owner, the host.
  EXPECT_EQ(GpioIsPadHostOwned(0x01010009), TRUE);
  owner = 9;
  EXPECT_EQ(GpioGetPadOwnership(0x0101001A, &owner), EFI_INVALID_PARAMETER);
  EXPECT_EQ(owner, 9u);
}

struct InputCase {
  const char *name;
  uint16_t lpc;
  GPIO_PAD_ID pad;
  std::vector<sim::GpioPadScenario> pads;
  EFI_STATUS status;
  UINT32 level;
  // Tells whether PAD_CFG_DW0 may be reached at all: a refused pad must be turned away before that
  // read.
  bool reads_pad_cfg;
  uint32_t pad_cfg_address;
};

TEST(GpioInputLevel, IsBit1OfPadCfgDw0OfAHostOwnedValidPad) {
  // Pad 12 lies 12 x 8 = 0x60 above its group's pad 0, so 0xFDAE0708 implies a base of 0xFDAE06A8.
  // Pad 23 lies 0xB8 above 0xFDAC0400. The pad owned elsewhere is set high, to show that ownership
  // decides before the level does.
  const InputCase cases[] = {
      {"HighOnH", kPchH, 0x0106000C, {{"GPP_G", 12, true, 0}}, EFI_SUCCESS, 1, true, 0xFDAE0708},
      {"LowOnH", kPchH, 0x0106000C, {}, EFI_SUCCESS, 0, true, 0xFDAE0708},
      {"HighOnLpGppF", kPchLp, 0x02050017, {{"GPP_F", 23, true, 0}}, EFI_SUCCESS, 1, true, 0xFDAC04B8},
      {"LpPadOnH", kPchH, 0x02050017, {}, EFI_INVALID_PARAMETER, 0, false, 0},
      {"OwnedByMe", kPchH, 0x0106000C, {{"GPP_G", 12, true, 1}}, EFI_UNSUPPORTED, 0, false, 0},
  };
  for (const InputCase &c : cases) {
    sim::Board board(WithPch(c.lpc, c.pads));
    auto active = board.Activate();
    UINT32 level = 7;
    EXPECT_EQ(GpioGetInputLevel(c.pad, &level), c.status) << c.name;
    // 7 is no possible level, so finding it again proves that a failed call left the output alone.
    EXPECT_EQ(level, c.status == EFI_SUCCESS ? c.level : 7u) << c.name;
    const auto reads = Mmio(board, false);
    // The pad configuration is read last, after ownership. Refused cases carry address 0, which
    // Mmio's filter cannot return, so read_cfg is false for them.
    const bool read_cfg = !reads.empty() && reads.back().address == c.pad_cfg_address;
    EXPECT_EQ(read_cfg, c.reads_pad_cfg) << c.name;
    if (!c.reads_pad_cfg) {
      EXPECT_LE(reads.size(), 1u) << c.name;  // at most the ownership read
    }
  }
}

struct KindCase {
  GPIO_GROUP_REGISTER_KIND kind;
  UINT32 group;
  EFI_STATUS status;
  uint32_t address;  // 0: nothing written
};

TEST(GpioGroupRegister, WritesTheRegisterOfItsKindOrNothing) {
  // The six kinds on group 0x100 have six different addresses, so two swapped cases in
  // GroupRegisterOffset would be caught.
  const KindCase cases[] = {
      {0, 0x100, EFI_SUCCESS, 0xFDAF00D0}, {1, 0x100, EFI_SUCCESS, 0xFDAF0160},
      {2, 0x100, EFI_SUCCESS, 0xFDAF0140}, {3, 0x100, EFI_SUCCESS, 0xFDAF01A0},
      {4, 0x100, EFI_SUCCESS, 0xFDAF0180}, {5, 0x100, EFI_SUCCESS, 0xFDAF01E0},
      {4, 0x105, EFI_SUCCESS, 0xFDAE018C}, {1, 0x109, EFI_SUCCESS, 0xFDAD0160},
      {4, 0x109, EFI_UNSUPPORTED, 0},      {5, 0x109, EFI_UNSUPPORTED, 0},
      {6, 0x100, EFI_UNSUPPORTED, 0},      {6, 0x109, EFI_UNSUPPORTED, 0},
      {0xFFFFFFFF, 0x100, EFI_UNSUPPORTED, 0},
      {4, 0x005, EFI_SUCCESS, 0xFDAE018C},  // only the low byte names the group
      {4, 0x10A, EFI_INVALID_PARAMETER, 0}, // beyond the table
      {4, 0x1FF, EFI_INVALID_PARAMETER, 0},
  };
  for (const KindCase &c : cases) {
    sim::Board board(WithPch(kPchH));
    auto active = board.Activate();
    EXPECT_EQ(GpioWriteGroupRegister(c.kind, c.group, 0, 0x00A5A5A5), c.status) << c.kind << " " << std::hex << c.group;
    const auto writes = Mmio(board, true);
    if (c.address == 0) {
      EXPECT_TRUE(writes.empty()) << c.kind << " " << std::hex << c.group;
    } else {
      // ASSERT stops the test here if nothing was written, before writes[0] is indexed.
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0].address, c.address);
      EXPECT_EQ(writes[0].value, 0x00A5A5A5u);
    }
  }
}

TEST(GpioGroupRegister, DwordIndexStepsByFourBytes) {
  sim::Board board(WithPch(kPchLp));
  auto active = board.Activate();
  EXPECT_EQ(GpioWriteGroupRegister(GpioHostSwOwnRegister, 0x201, 2, 1), EFI_SUCCESS);
  // at(0) throws when there was no write, where plain indexing would be undefined.
  EXPECT_EQ(Mmio(board, true).at(0).address, 0xFDAF00DCu);  // 0x0D4 + 2 x 4
}

TEST(GpioSmiStatus, ClearingEmptiesEveryGroupsSmiStatusAndNothingElse) {
  sim::Scenario s = WithPch(kPchH);
  // GPP_A and GPP_I start with SMI status bits to clear. GPP_I's GPI_IS bit and GPD's GPE status
  // are there to survive.
  s.pch.gpio.groups = {{"GPP_A", 0, 0, 0x00800001, 0}, {"GPP_I", 0x1, 0, 0x400, 0}, {"GPD", 0, 0x3, 0, 0}};
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(GpioClearAllGpiSmiStatus(), EFI_SUCCESS);
  // Ten groups less GPD, which has no GPI_SMI_STS, leave nine, with a single status register
  // apiece.
  EXPECT_EQ(Mmio(board, true).size(), 9u);
  // Reads the simulated device directly through the address map, without going through the library
  // under test.
  auto peek = [&](uint32_t address) {
    const sim::AddressMap::Route r = board.machine().map().RouteMmio(address);
    return r.device->Read(r.offset, 4);
  };
  EXPECT_EQ(peek(0xFDAF0180), 0u);
  EXPECT_EQ(peek(0xFDAC0180), 0u);
  EXPECT_EQ(peek(0xFDAC0100), 0x1u);  // GPI_IS is not the clearing's
  EXPECT_EQ(peek(0xFDAD0140), 0x3u);  // nor GPD's GPE status
}

TEST(GpioShortTable, RejectsRowsAndPadsOutsideIt) {
  sim::Board board(WithPch(kPchH));
  auto active = board.Activate();
  UINT32 rx = 5;
  EXPECT_EQ(GpioShortTableReadRx(18, 0, &rx), EFI_INVALID_PARAMETER);
  // Row 12 is 8 + 4, PCH-H group 4, whose 13 pads end at pad 12.
  EXPECT_EQ(GpioShortTableReadRx(12, 13, &rx), EFI_INVALID_PARAMETER);  // PCH-H GPP_E
  EXPECT_EQ(GpioShortTableReadRx(6, 8, &rx), EFI_INVALID_PARAMETER);    // PCH-LP GPP_G
  EXPECT_EQ(rx, 5u);
  // Bounds have to be tested before the register is read. This check must also stay ahead of the
  // calls below, since the last of them names an existing row and can cause a read.
  EXPECT_TRUE(Mmio(board, false).empty());
  EXPECT_EQ(GpioGetPchHPadInputLevel(10, 0), FALSE);  // row 18
  EXPECT_EQ(GpioGetPchHPadInputLevel(248, 0), FALSE); // (248 + 8) mod 256 = row 0, a PCH-LP row
}

TEST(GpioShortTable, ReadsPchHRowsWhateverTheSeries) {
  for (uint16_t lpc : {kPchH, kPchLp, uint16_t{0xA14C}}) {
    for (bool high : {false, true}) {
      sim::Scenario s = WithPch(lpc);
      if (lpc != kPchLp) s.pch.gpio.pads = {{"GPP_F", 12, high, 1}};  // owned elsewhere: not checked
      sim::Board board(s);
      auto active = board.Activate();
      const BOOLEAN level = GpioGetPchHPadInputLevel(5, 12);
      const auto reads = Mmio(board, false);
      // A single read means PAD_OWN was not consulted, although the pad has owner 1 and
      // GpioGetInputLevel would refuse it.
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0].address, 0xFDAE0648u);  // GPP_F base 0x5E8 + 12 x 8
      // On the PCH-LP die that address is no pad configuration: it reads 0.
      EXPECT_EQ(level, lpc != kPchLp && high ? TRUE : FALSE) << std::hex << lpc << high;
      UINT32 rx = 9;
      // Row 13 is 8 + 5, the same pad as above, reached without the wrapper.
      ASSERT_EQ(GpioShortTableReadRx(13, 12, &rx), EFI_SUCCESS);
      // The raw masked bit is returned, so a high pad gives 2 here where the wrapper gives TRUE.
      EXPECT_EQ(rx, lpc != kPchLp && high ? 2u : 0u);
    }
  }
}

}  // namespace
