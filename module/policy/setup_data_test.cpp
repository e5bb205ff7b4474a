// Reading "Setup": the sizes a producer may store against the reader's fixed buffer, the
// named fields landing at their offsets, and the bytes a shorter variable does not cover.
#include "policy/setup_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim/board/board.h"

namespace {

struct SizeCase {
  const char *name;
  uint32_t stored;  // 0: no variable
  EFI_STATUS status;
};

class SetupSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SetupSizeTest, IsReadWholeOrNotAtAll) {
  sim::Scenario s = sim::DefaultScenario();
  for (auto it = s.variables.begin(); it != s.variables.end();) {
    it = it->name == u"Setup" ? s.variables.erase(it) : it + 1;
  }
  if (GetParam().stored != 0) {
    s.variables.push_back({u"Setup", gSetupVariableGuid, 3, {}, GetParam().stored,
                           {{"EndOfPeiI2cCommandDelay", sim::VariableField::kUnset, 0, 0x2A},
                            {"IoExpanderPin10Level", sim::VariableField::kUnset, 0, 2}}});
  }
  sim::Board board(s);
  auto active = board.Activate();
  SETUP_DATA setup;
  std::memset(&setup, 0xFF, sizeof setup);  // what the stack held before
  EXPECT_EQ(ReadSetupData(&setup), GetParam().status);
  ASSERT_EQ(board.variables().reads().size(), 1u);
  EXPECT_EQ(board.variables().reads()[0].size_in, 0x51Au);
  if (GetParam().status == EFI_SUCCESS) {
    EXPECT_EQ(setup.EndOfPeiI2cCommandDelay, 0x2A);
    EXPECT_EQ(setup.IoExpanderPin10Level, 2);
    EXPECT_EQ(setup.EndOfPeiI2cCommandEnable, 0);
    // Nothing of the stack survives past a shorter variable.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&setup);
    EXPECT_TRUE(std::all_of(bytes + GetParam().stored, bytes + sizeof setup, [](uint8_t b) { return b == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SetupSizeTest,
                         ::testing::Values(SizeCase{"Whole", 0x51A, EFI_SUCCESS},
                                           SizeCase{"ShortButHoldingTheFields", 0x4B9, EFI_SUCCESS},
                                           SizeCase{"EndingBeforeTheCommandEnable", 0x4B8, EFI_SUCCESS},
                                           SizeCase{"OneByteTooLong", 0x51B, EFI_BUFFER_TOO_SMALL},
                                           SizeCase{"Absent", 0, EFI_NOT_FOUND}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
