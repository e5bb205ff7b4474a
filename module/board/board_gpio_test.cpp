// The board GPIO step against the simulated board: the strap value and the table it
// records, the tables' contents against the PCH-H pad list, the Setup-driven expander
// output, the board routine, another module's block and one too short for the fields.
#include "board/board_gpio.h"

#include <gtest/gtest.h>

#include <set>

#include "board/board_info.h"
#include "core/platform_init.h"
#include "i2c/i2c_test_support.h"
#include "policy/setup_data.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/gpio_expander.h"

namespace {

using namespace i2c_test;

// PCD values that show whether the step replaced or kept a field.
constexpr uint32_t kPcdTable = 0xFFE40000, kPcdExpanderTable = 0xFFE50000;
constexpr uint16_t kPcdCount = 0x40, kPcdExpanderCount = 3;

sim::Scenario BoardScenario(uint8_t straps) {
  sim::Scenario s = sim::DefaultScenario();
  s.board.straps = straps;
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token == 0x27) p.value = kPcdTable;
    if (p.token == 0x28) p.value = kPcdCount;
    if (p.token == 0x1C || p.token == 0x1E) p.value = kPcdExpanderTable;
    if (p.token == 0x1D || p.token == 0x1F) p.value = kPcdExpanderCount;
  }
  return s;
}

// A packed field by value: the fields of the board-information block are unaligned, and a
// reference to one (as EXPECT_EQ takes its arguments) would be misaligned.
template <typename T>
T Value(T field) {
  return field;
}

BOARD_INFO_CONFIG *InUse(sim::Board &board) {
  auto active = board.Activate();
  BOARD_INFO_CONFIG *block = nullptr;
  (void)FindBoardConfigBlock(&gBoardInfoConfigGuid, &block);
  return block;
}

class StrapTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(StrapTest, RecordsTheTableOfTheVariantOrKeepsThePcdTable) {
  const uint8_t straps = GetParam();
  sim::Board board(BoardScenario(straps));
  ASSERT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  const BOARD_INFO_CONFIG *block = InUse(board);
  ASSERT_NE(block, nullptr);
  const BOARD_GPIO_ENTRY *tables[] = {mBoardGpioTableStrap5, mBoardGpioTableStrap6, mBoardGpioTableStrap7};
  if (straps >= 5) {
    EXPECT_EQ(Value(block->GpioTable), reinterpret_cast<uintptr_t>(tables[straps - 5]));
    EXPECT_EQ(Value(block->GpioTableCount), 197);
  } else {
    EXPECT_EQ(Value(block->GpioTable), kPcdTable);
    EXPECT_EQ(Value(block->GpioTableCount), kPcdCount);
  }
  // The expander slots are cleared whatever the straps; their counts stay as loaded.
  EXPECT_EQ(Value(block->ExpanderTable1), 0u);
  EXPECT_EQ(Value(block->ExpanderTable2), 0u);
  EXPECT_EQ(Value(block->ExpanderTable1Count), kPcdExpanderCount);
  EXPECT_EQ(Value(block->ExpanderTable2Count), kPcdExpanderCount);

  auto active = board.Activate();
  const size_t before = board.machine().trace().accesses().size();
  EXPECT_EQ(BoardReadStrap(), straps);
  // GPP_F 12, GPP_F 13, GPP_C 10 in that order, through the PCH-H rows.
  const auto &a = board.machine().trace().accesses();
  ASSERT_EQ(a.size() - before, 3u);
  EXPECT_EQ(a[before].address, 0xFDAE0648u);
  EXPECT_EQ(a[before + 1].address, 0xFDAE0650u);
  EXPECT_EQ(a[before + 2].address, 0xFDAE0450u);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryValue, StrapTest, ::testing::Range<uint8_t>(0, 8));

// The tables' pads against the PCH-H die's own pad list (the simulator's), and the
// encoding rule every configuration word follows.
TEST(BoardGpioTables, ListEveryPchHPadButThoseOfTheBoardInOrder) {
  std::vector<uint32_t> pads;
  const std::vector<sim::GpioGroupLayout> &layout = sim::GpioLayout(false);
  for (uint32_t g = 0; g < layout.size(); ++g) {
    for (uint32_t pad = 0; pad < layout[g].pads; ++pad) {
      const std::set<uint32_t> left_out = {1, 2, 3, 4, 5, 9, 14};
      if (g == 0 && left_out.count(pad)) continue;
      pads.push_back(0x01000000 | (g << 16) | pad);
    }
  }
  ASSERT_EQ(pads.size(), 197u);
  for (const BOARD_GPIO_ENTRY *table : {mBoardGpioTableStrap5, mBoardGpioTableStrap6, mBoardGpioTableStrap7}) {
    for (size_t i = 0; i < 197; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(table[i].Pad, pads[i]);
      // A field's code is 0 (unchanged) or odd; lock, other settings and reserved bits are 0.
      const struct {
        uint32_t word;
        unsigned shift, bits;
      } fields[] = {{table[i].Config0, 0, 5},  {table[i].Config0, 5, 2},  {table[i].Config0, 7, 6},
                    {table[i].Config0, 13, 2}, {table[i].Config0, 15, 5}, {table[i].Config0, 20, 4},
                    {table[i].Config0, 24, 8}, {table[i].Config1, 0, 9}};
      for (const auto &f : fields) {
        const uint32_t code = (f.word >> f.shift) & ((1u << f.bits) - 1);
        EXPECT_TRUE(code == 0 || (code & 1) != 0) << "bits from " << f.shift;
      }
      EXPECT_EQ(table[i].Config1 >> 9, 0u);
    }
  }
  const BOARD_GPIO_ENTRY first = mBoardGpioTableStrap5[0], last = mBoardGpioTableStrap5[196];
  EXPECT_EQ(std::make_tuple(first.Pad, first.Config0, first.Config1), std::make_tuple(0x01000000u, 0x0D0083E1u, 1u));
  EXPECT_EQ(std::make_tuple(last.Pad, last.Config0, last.Config1), std::make_tuple(0x0109000Bu, 0x09008283u, 1u));
}

// Every row of the three tables against the board's own description: the configuration
// pairs by code, strap 5's codes as runs of pads per group, and the rows where straps 6
// and 7 differ from it.
TEST(BoardGpioTables, EveryRowCarriesItsConfiguration) {
  const std::pair<uint32_t, uint32_t> pairs[36] = {
      {},
      {0x0D0083E1, 1}, {0x0D000583, 1}, {0x09008283, 1}, {0x0D00E2E1, 1}, {0x0B000583, 1}, {0x0D0085E1, 1},
      {0x0D00A2E1, 1}, {0x0B0085E1, 1}, {0x0B000283, 1}, {0x0D0005E1, 1}, {0x0B008063, 1}, {0x0D008283, 1},
      {0x0D008383, 1}, {0x0B00E2E1, 1}, {0x0D0003E1, 1}, {0x09000283, 1}, {0x09000583, 1}, {0x091485A3, 1},
      {0x0B0005E1, 1}, {0x0B008283, 1}, {0x0B3185A1, 1}, {0x0D000283, 1}, {0x0D128DA1, 1}, {0x0D328DA1, 1},
      {0x0D348DA1, 1}, {0x0D3885A1, 1}, {0x0D7485A1, 1}, {0x0000E2E1, 1}, {0x0B000381, 1}, {0x0B008381, 1},
      {0x0D000381, 1}, {0x0D008381, 9}, {0x09002283, 1}, {0x09002381, 1}, {0x0D1885E1, 1},
  };
  struct Run {
    uint8_t group, first, last, code;
  };
  const Run strap5[] = {
      {0, 0, 0, 1},    {0, 6, 6, 31},   {0, 7, 8, 1},    {0, 10, 10, 32}, {0, 11, 12, 1},  {0, 13, 13, 30},
      {0, 15, 15, 29}, {0, 16, 23, 1},  {1, 0, 1, 1},    {1, 2, 2, 10},   {1, 3, 3, 19},   {1, 4, 4, 28},
      {1, 5, 10, 2},   {1, 11, 12, 1},  {1, 13, 13, 20}, {1, 14, 14, 12}, {1, 15, 17, 1},  {1, 18, 18, 6},
      {1, 19, 19, 4},  {1, 20, 20, 21}, {1, 21, 21, 1},  {1, 22, 23, 6},  {2, 0, 1, 5},    {2, 2, 2, 8},
      {2, 3, 4, 5},    {2, 5, 5, 8},    {2, 6, 7, 1},    {2, 8, 8, 2},    {2, 9, 9, 22},   {2, 10, 10, 6},
      {2, 11, 14, 1},  {2, 15, 15, 27}, {2, 16, 17, 11}, {2, 18, 18, 1},  {2, 19, 19, 4},  {2, 20, 21, 7},
      {2, 22, 22, 26}, {2, 23, 23, 1},  {3, 0, 0, 24},   {3, 1, 3, 1},    {3, 4, 4, 23},   {3, 5, 8, 1},
      {3, 9, 9, 14},   {3, 10, 12, 1},  {3, 13, 13, 7},  {3, 14, 14, 1},  {3, 15, 15, 14}, {3, 16, 23, 1},
      {4, 0, 0, 13},   {4, 1, 1, 7},    {4, 2, 2, 1},    {4, 3, 3, 8},    {4, 4, 5, 3},    {4, 6, 7, 1},
      {4, 8, 8, 12},   {4, 9, 9, 4},    {4, 10, 10, 8},  {4, 11, 11, 4},  {4, 12, 12, 10}, {5, 0, 0, 4},
      {5, 1, 1, 13},   {5, 2, 3, 1},    {5, 4, 4, 4},    {5, 5, 5, 34},   {5, 6, 6, 16},   {5, 7, 7, 1},
      {5, 8, 9, 4},    {5, 10, 11, 1},  {5, 12, 13, 6},  {5, 14, 18, 1},  {5, 19, 21, 9},  {5, 22, 23, 1},
      {6, 0, 11, 1},   {6, 12, 12, 25}, {6, 13, 15, 1},  {6, 16, 16, 7},  {6, 17, 20, 1},  {6, 21, 21, 8},
      {6, 22, 22, 1},  {6, 23, 23, 7},  {7, 0, 0, 2},    {7, 1, 23, 1},   {8, 0, 2, 2},    {8, 3, 3, 1},
      {8, 4, 8, 2},    {8, 9, 9, 1},    {8, 10, 10, 10}, {9, 0, 1, 5},    {9, 2, 2, 18},   {9, 3, 3, 17},
      {9, 4, 6, 3},    {9, 7, 7, 1},    {9, 8, 11, 3},
  };
  struct Difference {
    size_t row;
    uint8_t strap6, strap7;
  };
  const Difference differences[] = {
      {1, 31, 15},  {4, 32, 15},  {7, 30, 15},  {8, 29, 15},  {21, 28, 15},  {55, 1, 35},  {74, 14, 1},
      {90, 7, 1},   {107, 33, 1}, {111, 4, 1},  {176, 2, 1},  {183, 2, 1},   {184, 2, 1},
  };
  std::vector<uint32_t> pads;
  std::vector<uint8_t> codes[3];
  for (const Run &r : strap5) {
    for (unsigned pad = r.first; pad <= r.last; ++pad) {
      pads.push_back(0x01000000u | uint32_t{r.group} << 16 | pad);
      codes[0].push_back(r.code);
    }
  }
  ASSERT_EQ(pads.size(), 197u);
  codes[1] = codes[2] = codes[0];
  for (const Difference &d : differences) {
    codes[1][d.row] = d.strap6;
    codes[2][d.row] = d.strap7;
  }
  const BOARD_GPIO_ENTRY *tables[] = {mBoardGpioTableStrap5, mBoardGpioTableStrap6, mBoardGpioTableStrap7};
  for (size_t t = 0; t < 3; ++t) {
    for (size_t i = 0; i < 197; ++i) {
      SCOPED_TRACE("strap " + std::to_string(t + 5) + " row " + std::to_string(i));
      EXPECT_EQ(tables[t][i].Pad, pads[i]);
      EXPECT_EQ(std::make_pair(tables[t][i].Config0, tables[t][i].Config1), pairs[codes[t][i]]);
    }
  }
}

TEST(BoardGpioTables, VariantsDifferOnlyInTheirRows) {
  const auto differing = [](const BOARD_GPIO_ENTRY *a, const BOARD_GPIO_ENTRY *b) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < 197; ++i) {
      if (a[i].Config0 != b[i].Config0 || a[i].Config1 != b[i].Config1) rows.push_back(i);
    }
    return rows;
  };
  EXPECT_EQ(differing(mBoardGpioTableStrap5, mBoardGpioTableStrap6), (std::vector<size_t>{107, 183, 184}));
  // Row 183 (GPP_I 9) is code 1 in both: only strap 6 changes it.
  EXPECT_EQ(differing(mBoardGpioTableStrap5, mBoardGpioTableStrap7),
            (std::vector<size_t>{1, 4, 7, 8, 21, 55, 74, 90, 107, 111, 176, 184}));
  // Strap 7 turns GPP_C 14 into an I/O APIC level input, and GPP_F 5 of strap 6 drives low.
  EXPECT_EQ(mBoardGpioTableStrap7[55].Config0, 0x0D1885E1u);
  EXPECT_EQ(mBoardGpioTableStrap6[107].Config0, 0x09002283u);
  EXPECT_EQ(mBoardGpioTableStrap5[4].Config1, 0x00000009u);  // GPP_A 10: the one pull-down
}

// How "Setup" and board flag bit 0 decide the expander traffic.
struct SetupCase {
  const char *name;
  bool flag;               // board flag bit 0 (PCD 0x2D)
  int32_t setup_size;      // -1: no "Setup"
  uint8_t level;           // IoExpanderPin10Level, when the variable holds it
  bool variable_read;
  std::vector<Expected> bus;
};

const SetupCase kSetupCases[] = {
    {"FlagClearReadsNothing", false, 0x51A, 1, false, {}},
    // Power-on output 0xFF: level 1 is there already, only the direction is written.
    {"LevelTwoIsHigh", true, 0x51A, 2, true,
     {{kExpander1, {0x05}, {0xFF}}, {kExpander1, {0x0D}, {0xFF}}, {kExpander1, {0x0D, 0xFB}, {}}}},
    {"LevelZeroIsLow", true, 0x51A, 0, true,
     {{kExpander1, {0x05}, {0xFF}}, {kExpander1, {0x05, 0xFB}, {}}, {kExpander1, {0x0D}, {0xFF}},
      {kExpander1, {0x0D, 0xFB}, {}}}},
    {"LargerThanItsLayoutIsAbsent", true, 0x51B, 1, true, {}},
    {"NoVariable", true, -1, 1, true, {}},
    // A variable that ends before byte 0x46 does not hold the level: nothing is driven.
    {"ShortWithoutTheField", true, 0x40, 1, true, {}},
    {"ShortHoldingTheField", true, 0x47, 0, true,
     {{kExpander1, {0x05}, {0xFF}}, {kExpander1, {0x05, 0xFB}, {}}, {kExpander1, {0x0D}, {0xFF}},
      {kExpander1, {0x0D, 0xFB}, {}}}},
};

class SetupExpanderTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupExpanderTest, DrivesPin10OfExpander1AsSetupSays) {
  const SetupCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token == 0x2D) p.value = c.flag ? 1 : 0;
  }
  std::erase_if(s.variables, [](const sim::Variable &v) { return v.name == u"Setup"; });
  if (c.setup_size >= 0) {
    sim::Variable setup{u"Setup", gSetupVariableGuid, 3, {}, static_cast<uint32_t>(c.setup_size), {}};
    if (c.setup_size > 0x46) setup.fields = {{"IoExpanderPin10Level", sim::VariableField::kUnset, 0, c.level}};
    s.variables.push_back(setup);
  }
  sim::Board board(s);
  ASSERT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  ExpectTransactions(Controller(board, 4).bus(), c.bus);
  size_t setup_reads = 0;
  for (const sim::VariableRead &r : board.variables().reads()) setup_reads += r.name == u"Setup";
  EXPECT_EQ(setup_reads, c.variable_read ? 1u : 0u);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, SetupExpanderTest, ::testing::ValuesIn(kSetupCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BoardGpioRoutine, IsCalledOnceAfterTheBlockAndNotAtAllWithoutAnAddress) {
  for (bool present : {true, false}) {
    sim::Scenario s = sim::DefaultScenario();
    s.board.gpio_routine.present = present;
    sim::Board board(s);
    ASSERT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
    size_t calls = 0;
    for (const auto &call : board.board_routines().calls()) {
      if (call.which != sim::BoardRoutines::Which::kGpio) continue;
      ++calls;
      // The board GPIO step runs before the PCH classification's PCD writes.
      for (const sim::PcdAccess &a : board.pcds().accesses()) {
        if (a.set) {
          EXPECT_LT(call.time_ns, a.time_ns);
        }
      }
    }
    EXPECT_EQ(calls, present ? 1u : 0u);
  }
}

// Another module's board-information block: it is the one updated, and a short one only
// as far as it reaches. A block follows it, so that a write past its end would show.
struct ForeignCase {
  const char *name;
  uint16_t size;
  bool table_written;
  bool expander_driven;
};

const ForeignCase kForeignCases[] = {
    {"WholeBlock", 0xD0, true, true},
    {"EndsAfterTheTableCount", 0x28, true, true},
    {"HoldsOnlyTheFlags", 0x20, false, true},
    {"HeaderOnly", 0x1C, false, false},
};

class ForeignBlockTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignBlockTest, IsUpdatedAsFarAsItReaches) {
  const ForeignCase &c = GetParam();
  constexpr EFI_GUID kNext = {0x44AFDD70, 0xA7B1, 0x406F, {0x87, 0x8D, 0x8B, 0x4E, 0xB8, 0x1B, 0x57, 0xDF}};
  sim::Scenario s = BoardScenario(7);
  s.board.config_ppi.installed = true;
  sim::PolicyBlockScenario foreign;
  foreign.guid = gBoardInfoConfigGuid;
  foreign.size = c.size;
  std::vector<uint8_t> body(c.size - 28, 0x5A);
  if (c.size >= 0x20) {
    body[0] = 0x01;  // BoardFlags: bit 0 only
    body[1] = body[2] = body[3] = 0;
  }
  foreign.data = body;
  sim::PolicyBlockScenario next;
  next.guid = kNext;
  next.size = 0x40;
  next.data = std::vector<uint8_t>(0x40 - 28, 0xA5);
  s.board.config_ppi.blocks = {foreign, next};
  sim::Board board(s);
  ASSERT_EQ(board.RunEntryPoint(), EFI_SUCCESS);

  const auto *bytes = reinterpret_cast<const uint8_t *>(board.board_config_ppi()) + sizeof(CONFIG_BLOCK_TABLE_HEADER);
  const auto *found = reinterpret_cast<const BOARD_INFO_CONFIG *>(bytes);
  EXPECT_EQ(found, InUse(board));
  if (c.table_written) {
    EXPECT_EQ(Value(found->GpioTable), reinterpret_cast<uintptr_t>(mBoardGpioTableStrap7));
    EXPECT_EQ(Value(found->GpioTableCount), 197);
  }
  for (uint32_t i = 28; i < c.size; ++i) {
    const bool field = (i >= 0x20 && i < 0x26 && c.table_written) || (i >= 0x2C && i < 0x30) || (i >= 0x32 && i < 0x36);
    if (!field) {
      EXPECT_EQ(bytes[i], i < 0x20 ? body[i - 28] : 0x5A) << "byte " << i;
    }
  }
  for (uint32_t i = 28; i < 0x40; ++i) EXPECT_EQ(bytes[c.size + i], 0xA5) << "next block, byte " << i;

  // The module's own block keeps its PCD table: the other module's block is the one in use.
  const sim::PeiCore::InstalledPpi *info = nullptr;
  for (const auto &p : board.core().ppis()) {
    if (sim::GuidEquals(p.guid, gBoardInfoPpiGuid)) info = &p;
  }
  ASSERT_NE(info, nullptr);
  const auto *own = reinterpret_cast<const BOARD_INFO_CONFIG *>(
      static_cast<const uint8_t *>(info->descriptor->Ppi) + sizeof(CONFIG_BLOCK_TABLE_HEADER));
  EXPECT_EQ(Value(own->GpioTable), kPcdTable);
  EXPECT_EQ(Controller(board, 4).bus().transactions().empty(), !c.expander_driven);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ForeignBlockTest, ::testing::ValuesIn(kForeignCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
