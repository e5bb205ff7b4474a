// The processor's MTRR registers as the module reaches them: which exist, what they
// refuse, and what they hold.
#include "sim/machine/mtrr.h"

#include <gtest/gtest.h>

#include "sim/board/board.h"

namespace sim {
namespace {

// One register access and its expected outcome. value is used by writes only, and name becomes
// part of the test's name, so it must be unique and contain only letters, digits or underscores.
struct MsrCase {
  const char *name;
  uint8_t vcnt;
  bool fix;
  uint32_t msr;
  bool write;
  uint64_t value;
  bool faults;
};

// The test runs these with 36 address bits. With VCNT 10 the last pair is number 9, whose mask is
// 0x200 + 2 * 9 + 1 = 0x213, so 0x214 belongs to no pair. 0x1000000006 sets bit 36, the first
// above the width; 0x1C06 adds bit 12 to the accepted 0xC06; and the value for 0x258 puts the
// reserved type 2 in byte 1.
const MsrCase kMsrCases[] = {
    {"CapReads", 10, true, 0xFE, false, 0, false},
    {"CapIsReadOnly", 10, true, 0xFE, true, 0x50A, true},
    {"LastPairExists", 10, true, 0x213, true, 0xFFF000800, false},
    {"PairBeyondVcntDoesNot", 10, true, 0x214, false, 0, true},
    {"FixedWithoutFixDoesNot", 10, false, 0x250, false, 0, true},
    {"FixedTakesValidTypes", 10, true, 0x26F, true, 0x0605040100050604, false},
    {"FixedRefusesAReservedType", 10, true, 0x258, true, 0x0000000000000200, true},
    {"DefTypeTakesEFeAndAType", 10, true, 0x2FF, true, 0xC06, false},
    {"DefTypeRefusesReservedBits", 10, true, 0x2FF, true, 0x1C06, true},
    {"BaseRefusesABitAboveTheWidth", 10, true, 0x200, true, 0x1000000006, true},
    {"BaseRefusesReservedTypeSeven", 10, true, 0x200, true, 0x80000007, true},
    {"MaskRefusesLowBits", 10, true, 0x201, true, 0xFF0000801, true},
    {"NoOtherMtrrNumber", 10, true, 0x257, false, 0, true},
};

class MtrrMsrTest : public ::testing::TestWithParam<MsrCase> {};

TEST_P(MtrrMsrTest, ExistsAndAcceptsAsTheProcessorDoes) {
  const MsrCase &c = GetParam();
  Scenario s = DefaultScenario();
  s.cpu.physical_address_bits = 36;
  s.mtrr.variable_count = c.vcnt;
  s.mtrr.fixed_ranges = c.fix;
  Board board(s);
  if (c.write) {
    board.machine().WriteMsr(c.msr, c.value);
    // An accepted write must read back unchanged. This read counts towards the faults checked at
    // the end, so it has to succeed as well.
    if (!c.faults) {
      EXPECT_EQ(board.machine().ReadMsr(c.msr), c.value);
    }
  } else {
    const uint64_t value = board.machine().ReadMsr(c.msr);
    // 0x50A is WC (0x400) plus FIX (0x100) plus the pair count 10.
    if (c.msr == 0xFE) {
      EXPECT_EQ(value, 0x50Au);  // VCNT 10, FIX, WC
    }
  }
  EXPECT_EQ(board.machine().faults().size(), c.faults ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Registers, MtrrMsrTest, ::testing::ValuesIn(kMsrCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MtrrRegisters, HoldTheScenariosValuesAndRefuseWhatTheProcessorWouldNot) {
  Scenario s = DefaultScenario();
  s.mtrr.def_type = 0xC06;
  // Listed out of order on purpose: 0x250 comes second here but must land in fixed[0].
  s.mtrr.fixed = {{0x259, 0x0000000000000000}, {0x250, 0x0606060606060606}};
  // The mask's highest bit is 38, so it fits the 39 address bits expected below but not 36.
  s.mtrr.variable = {{0xC0000000, 0x7FC0000800}};
  Board board(s);
  const MtrrState held = board.mtrr()->State();
  EXPECT_EQ(held.def_type, 0xC06u);
  EXPECT_EQ(held.fixed[0], 0x0606060606060606u);
  ASSERT_EQ(held.variable.size(), 10u);
  EXPECT_EQ(held.variable[0].mask, 0x7FC0000800u);
  EXPECT_EQ(held.physical_address_bits, 39u);

  s.cpu.physical_address_bits = 36;  // the mask now sets bits the processor does not have
  EXPECT_THROW({ Board refused(s); }, ScenarioError);
}

TEST(MtrrScenario, RefusesWhatNoProcessorHasWithThePath) {
  // 41 pairs is one over the limit of 40, and 0x251 is not a fixed-range register's number.
  const struct {
    const char *json;
    const char *path;
  } cases[] = {
      {R"({"mtrr": {"variable_count": 41}})", "mtrr.variable_count"},
      {R"({"mtrr": {"fixed": [{"msr": "0x251", "value": "0"}]}})", "mtrr.fixed[0].msr"},
      {R"({"mtrr": {"variable_count": 1, "variable": [{}, {}]}})", "mtrr.variable"},
      {R"({"mtrr": {"fixed_ranges": false, "fixed": [{"msr": "0x250", "value": "0"}]}})", "mtrr.fixed"},
  };
  for (const auto &c : cases) {
    try {
      LoadScenarioText(c.json, "test.json");
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const ScenarioError &e) {
      EXPECT_EQ(e.path(), c.path) << e.what();
    }
  }
}

TEST(MtrrRegisters, AProcessorWithoutMtrrsHasNone) {
  Scenario s = DefaultScenario();
  s.cpu.mtrr = false;
  Board board(s);
  EXPECT_EQ(board.mtrr(), nullptr);
  // With no MTRRs even the capability register is absent, so reading it is the one fault.
  board.machine().ReadMsr(0xFE);
  EXPECT_EQ(board.machine().faults().size(), 1u);
}

}  // namespace
}  // namespace sim
