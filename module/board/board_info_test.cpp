// The board-information PPI: the block's layout against its PCDs, the conditions on the
// board HOB and routine, the container, and the board lookup across two containers.
#include "board/board_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pei/pei_services.h"
#include "sim/board/board.h"

namespace {

using sim::PcdType;

// The block's PCD fields as laid out for other firmware: {token, offset, width in bytes,
// boolean}, from the layout's own description, not from the module's table.
struct FieldRow {
  // For a Thunderbolt field this is computed from the descriptor's first token, not listed.
  uint32_t token;
  uint8_t offset;
  uint8_t width;
  bool boolean;
};
// Lists every loaded field except BoardFlags, whose bits come from kFlagTokens.
std::vector<FieldRow> LayoutRows() {
  std::vector<FieldRow> rows = {{0x27, 0x20, 4, false}, {0x28, 0x24, 2, false}, {0x29, 0x26, 4, false},
                                {0x2A, 0x2A, 2, false}, {0x1C, 0x2C, 4, false}, {0x1D, 0x30, 2, false},
                                {0x1E, 0x32, 4, false}, {0x1F, 0x36, 2, false}, {0x2B, 0x38, 4, false},
                                {0x2C, 0x3C, 4, false}, {0x26, 0x6D, 4, false}, {0x23, 0x71, 4, false},
                                {0x24, 0x75, 4, false}, {0x25, 0x79, 4, false}, {0x20, 0x7D, 4, false},
                                {0x21, 0x81, 4, false}, {0x22, 0x89, 4, false}, {0xE6, 0xC2, 1, true},
                                {0xE7, 0xC3, 1, false}, {0xE8, 0xC4, 1, false}};
  // A Thunderbolt descriptor: widths in order, booleans marked 0.
  const uint8_t widths[] = {4, 1, 1, 1, 4, 0, 0, 4, 2, 1, 4, 0, 1, 1, 4, 0, 0, 4, 2, 1, 4, 0};
  // The tokens of a descriptor run in field order, so one list of widths serves both controllers.
  // Index 8 follows 17 bytes, which puts token 0xC2 at 0x40 + 0x11 = 0x51 with width 2.
  for (const auto &[first_token, base] : {std::pair<uint32_t, uint8_t>{0xBA, 0x40}, {0xD0, 0x95}}) {
    uint8_t offset = base;
    for (unsigned i = 0; i < std::size(widths); ++i) {
      const uint8_t width = widths[i] == 0 ? 1 : widths[i];
      rows.push_back({first_token + i, offset, width, widths[i] == 0});
      offset = static_cast<uint8_t>(offset + width);
    }
    // A wrong width would shift all later fields. The ends, 0x6D and 0xC2, are where the next
    // fields of the block begin.
    EXPECT_EQ(offset, base + 45);
  }
  return rows;
}
// Index is the bit number, and the order is not that of the tokens: 0x33 is bit 1. A change to the
// module's flag order has to be repeated here.
constexpr uint32_t kFlagTokens[] = {0x2D, 0x33, 0x2E, 0x2F, 0x32, 0x30, 0x31};

// A board whose board-information PCDs all hold distinct values (booleans set by parity),
// so that a field at the wrong place or of the wrong width shows.
sim::Scenario DistinctPcds() {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::PcdEntry &p : s.pcds) {
    for (const FieldRow &row : LayoutRows()) {
      if (p.token != row.token) continue;
      // Adding the token to every byte gives each token its own low byte, so even one-byte fields
      // differ. Token 0x28 yields 0xC9DAEBFC, cut to 0xEBFC for its two bytes. Neighbouring
      // booleans of a descriptor get opposite values.
      p.value = row.boolean ? (row.token & 1) : (0xA1B2C3D4u + row.token * 0x01010101u) & ((1ull << (8 * row.width)) - 1);
    }
  }
  return s;
}

// Counts only a PPI installed by the module itself. Returns null when there is none, which the
// out-of-pool test relies on.
const CONFIG_BLOCK_TABLE_HEADER *InstalledContainer(const sim::Board &board) {
  for (const auto &p : board.core().ppis()) {
    if (p.installer == sim::PeiCore::Caller::kModule && sim::GuidEquals(p.guid, gBoardInfoPpiGuid)) {
      // 0x80000010 is the terminate-list flag together with the PPI flag.
      EXPECT_EQ(p.descriptor->Flags, 0x80000010u);
      return static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(p.descriptor->Ppi);
    }
  }
  return nullptr;
}

// Takes the first block, directly behind the table header, which is enough because the module's
// container holds just one.
const uint8_t *Block(const sim::Board &board) {
  const CONFIG_BLOCK_TABLE_HEADER *table = InstalledContainer(board);
  return table == nullptr ? nullptr : reinterpret_cast<const uint8_t *>(table) + sizeof *table;
}

// Counts reads only; writes to PCDs are left out.
size_t PcdReads(const sim::Board &board) {
  size_t reads = 0;
  for (const auto &a : board.pcds().accesses()) reads += a.set ? 0 : 1;
  return reads;
}

TEST(BoardInfo, EveryFieldHoldsItsPcdAtItsOffsetAndTheRestIsZero) {
  sim::Scenario s = DistinctPcds();
  sim::Board board(s);
  board.Boot();
  // The message is evaluated only when the assertion fails, so the first fault is never taken from
  // an empty list.
  ASSERT_TRUE(board.machine().faults().empty()) << board.machine().faults()[0].what;
  const CONFIG_BLOCK_TABLE_HEADER *table = InstalledContainer(board);
  ASSERT_NE(table, nullptr);
  // 0xF4 is the 0x24-byte table header plus the 0xD0-byte block, which is why no free bytes
  // remain.
  EXPECT_EQ(table->Header.Size, 0xF4);
  EXPECT_EQ(table->Header.Revision, 1);
  EXPECT_EQ(table->BlockCount, 1);
  EXPECT_EQ(table->FreeBytes, 0u);

  std::vector<uint8_t> expected(0xD0, 0);
  const auto *header = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(Block(board));
  EXPECT_EQ(header->Size, 0xD0);
  EXPECT_EQ(header->Revision, 1);
  EXPECT_TRUE(sim::GuidEquals(header->Guid, gBoardInfoConfigGuid));
  // The header was checked field by field above; copying it in lets the final comparison cover the
  // whole block.
  std::memcpy(expected.data(), header, sizeof *header);
  uint32_t flags = 0;
  // Shifting the raw value works only while each flag PCD holds 0 or 1; a larger value would spill
  // into the next bit.
  for (unsigned bit = 0; bit < std::size(kFlagTokens); ++bit) flags |= board.pcds().Find(kFlagTokens[bit])->value << bit;
  std::memcpy(&expected[0x1C], &flags, 4);
  for (const FieldRow &row : LayoutRows()) {
    const uint64_t value = board.pcds().Find(row.token)->value;
    // Copies the low bytes of a 64-bit value, which assumes a little-endian host, as the module's
    // own copy does.
    std::memcpy(&expected[row.offset], &value, row.width);
  }
  // The board GPIO step rewrites the table and expander fields after the PCDs: the PCD
  // layout is checked on the block as the PCDs left it.
  std::vector<uint8_t> got(Block(board), Block(board) + 0xD0);
  // These are GpioTable, its count and the two expander table addresses. Both sides are zeroed so
  // that they compare equal; the expander counts at 0x30 and 0x36 are still checked.
  for (unsigned at : {0x20u, 0x24u, 0x2Cu, 0x32u}) {
    for (unsigned i = 0; i < (at == 0x24 ? 2u : 4u); ++i) got[at + i] = expected[at + i] = 0;
  }
  EXPECT_EQ(got, expected);
}

// The first flags and the status set up the board; called and loaded are the expected results.
struct ConditionCase {
  const char *name;
  bool hob;
  bool routine;
  EFI_STATUS routine_status;
  bool called;
  bool loaded;
};

class BoardInfoConditionTest : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(BoardInfoConditionTest, LoadsThePcdsOnlyWithTheHobAndTheRoutinesConsent) {
  const ConditionCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.board.hob.present = c.hob;
  s.board.info_routine = {c.routine, c.routine_status};
  sim::Board board(s);
  auto active = board.Activate();
  // Calls the builder directly instead of booting, so the later GPIO step cannot alter the block
  // before it is examined.
  EXPECT_EQ(BuildBoardInfoPpi(), EFI_SUCCESS);
  ASSERT_NE(Block(board), nullptr);  // installed on every path
  const auto &calls = board.board_routines().calls();
  ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
  if (c.called) {
    // The routine must receive the data behind the GUID HOB header, not the HOB itself.
    EXPECT_EQ(calls[0].argument, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(board.board_hob() + 1)));
  }
  const uint8_t *body = Block(board) + sizeof(CONFIG_BLOCK_HEADER);
  // Looks at the 0xB4 bytes after the header. It can tell loaded from not loaded only because the
  // default scenario has at least one nonzero board PCD.
  const bool zero = std::all_of(body, body + 0xD0 - sizeof(CONFIG_BLOCK_HEADER), [](uint8_t b) { return b == 0; });
  EXPECT_EQ(zero, !c.loaded);
  // Without the HOB not even the routine's PCD is read.
  if (!c.hob) {
    EXPECT_EQ(PcdReads(board), 0u);
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

// The warning case returns 1, which has the error bit clear, so the PCDs must load just as for
// success.
INSTANTIATE_TEST_SUITE_P(
    Paths, BoardInfoConditionTest,
    ::testing::Values(ConditionCase{"HobAndRoutineAgreeing", true, true, EFI_SUCCESS, true, true},
                      ConditionCase{"NoHob", false, true, EFI_SUCCESS, false, false},
                      ConditionCase{"NoRoutine", true, false, EFI_SUCCESS, false, false},
                      ConditionCase{"RoutineRefusing", true, true, EFI_DEVICE_ERROR, true, false},
                      ConditionCase{"RoutineWarning", true, true, 0x00000001, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardInfo, FlagsTakeTheirBooleanTokensBitByBit) {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::PcdEntry &p : s.pcds) {
    for (uint32_t token : kFlagTokens) {
      // Token 0x32 is fifth in the list and so bit 4, giving 0x11 with bit 0. A module that
      // numbered the bits in token order would give 0x21.
      if (p.token == token) p.value = (token == 0x2D || token == 0x32) ? 1 : 0;
    }
  }
  sim::Board board(s);
  auto active = board.Activate();
  ASSERT_EQ(BuildBoardInfoPpi(), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<const BOARD_INFO_CONFIG *>(Block(board))->BoardFlags, 0x11u);
}

TEST(BoardInfo, NoPoolForTheDescriptorInstallsNothing) {
  sim::Scenario s = sim::DefaultScenario();
  sim::Board probe(s);
  {
    // The probe's activation ends with this scope, before the second board is activated.
    auto active = probe.Activate();
    // Measures the pool a full build uses. The limit derived from it works only while the
    // descriptor is the build's last pool allocation.
    ASSERT_EQ(BuildBoardInfoPpi(), EFI_SUCCESS);
  }
  // Room for everything before the descriptor, as the probe used it, and not for the descriptor.
  s.pei.pool_limit_bytes = probe.core().pool_used() - 12;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(BuildBoardInfoPpi(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(InstalledContainer(board), nullptr);
}

// A block of the board-information GUID in another module's board configuration.
sim::PolicyBlockScenario ForeignInfoBlock(uint16_t size) {
  sim::PolicyBlockScenario b;
  b.name = "foreign-board-info";
  b.guid = gBoardInfoConfigGuid;
  b.size = size;
  // Offset, width and value: a marker in BoardFlags that tells this block from the module's own.
  b.fields = {{0x1C, 4, 0xFEEDu}};
  return b;
}

TEST(BoardLookup, PrefersAnotherModulesBlockAndFallsBackToItsOwn) {
  constexpr EFI_GUID kOther = {0x44AFDD70, 0xA7B1, 0x406F, {0x87, 0x8D, 0x8B, 0x4E, 0xB8, 0x1B, 0x57, 0xDF}};
  sim::Scenario s = sim::DefaultScenario();
  s.board.config_ppi.installed = true;
  sim::PolicyBlockScenario other;
  other.guid = kOther;
  other.size = 0x20;
  // The wanted block comes second, so the search has to step over another GUID first.
  s.board.config_ppi.blocks = {other, ForeignInfoBlock(0xD0)};
  sim::Board board(s);
  auto active = board.Activate();
  ASSERT_EQ(BuildBoardInfoPpi(), EFI_SUCCESS);

  BOARD_INFO_CONFIG *found = nullptr;
  EXPECT_EQ(FindBoardConfigBlock(&gBoardInfoConfigGuid, &found), EFI_SUCCESS);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->BoardFlags, 0xFEEDu);  // the other module's block wins
  EXPECT_NE(reinterpret_cast<const uint8_t *>(found), Block(board));

  // Starts as a non-null pointer to show that a failed lookup clears it.
  VOID *block = reinterpret_cast<VOID *>(1);
  constexpr EFI_GUID kNowhere = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // In neither container: the status is still success, so callers have to test the pointer.
  EXPECT_EQ(FindBoardConfigBlock(&kNowhere, &block), EFI_SUCCESS);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(FindBoardConfigBlock(&kOther, &block), EFI_SUCCESS);
  EXPECT_NE(block, nullptr);
}

TEST(BoardLookup, FindsTheModulesOwnBlockWithoutAnotherModule) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  VOID *block = nullptr;
  EXPECT_EQ(FindBoardConfigBlock(&gBoardInfoConfigGuid, &block), EFI_SUCCESS);
  // Success with a null pointer also covers the case where neither PPI is installed.
  EXPECT_EQ(block, nullptr);  // before the PPI exists
  ASSERT_EQ(BuildBoardInfoPpi(), EFI_SUCCESS);
  EXPECT_EQ(FindBoardConfigBlock(&gBoardInfoConfigGuid, &block), EFI_SUCCESS);
  EXPECT_EQ(block, Block(board));
}

}  // namespace
