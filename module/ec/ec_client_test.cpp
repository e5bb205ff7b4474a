// The EC client: the command sequence and the byte it writes, the access mode already on,
// the bounded completion wait, the retries of the mode commands, and missing PPI members.
#include "ec/ec_client.h"

#include <gtest/gtest.h>

#include "sim/board/board.h"

namespace {

struct EcCase {
  const char *name;
  uint8_t byte;
  bool mode_on;
  std::vector<sim::EcCommandBehaviour> behaviour;
  sim::EcMembers members;
  EFI_STATUS status;
  std::vector<uint8_t> commands;  // reaching the EC, in order
  uint8_t byte_after;
  uint64_t max_ns;  // the callback's simulated time
};

const sim::EcMembers kAll;
const sim::EcMembers kNoModeQuery{true, true, false, true, true};
const sim::EcMembers kNoWrite{true, false, true, true, true};

const EcCase kEcCases[] = {
    // Budgets include the first stall's TSC measurement (about 1 ms).
    {"ReadsClearsTopBitsAndWritesBack", 0xC5, false, {}, kAll, EFI_SUCCESS, {1, 3, 4, 2}, 0x05, 2'000'000},
    {"AllOnesBecomes3F", 0xFF, false, {}, kAll, EFI_SUCCESS, {1, 3, 4, 2}, 0x3F, 2'000'000},
    // Already on: no command 1; command 2 still, the mode reading on.
    {"ModeAlreadyOnSkipsCommand1", 0xC5, true, {}, kAll, EFI_SUCCESS, {3, 4, 2}, 0x05, 2'000'000},
    // Without the query both mode commands go every time, command 1 again before command 4.
    {"WithoutTheModeQueryCommand1GoesTwice", 0xC5, true, {}, kNoModeQuery, EFI_SUCCESS, {1, 3, 1, 4, 2}, 0x05, 2'000'000},
    // 65,535 polls 15 us apart: about a second, then TIMEOUT; no command 4 and no command 2.
    {"Command3NeverCompletes", 0xC5, false, {{3, 0, sim::EcFault::kNeverCompletes, 0, 0}}, kAll, EFI_TIMEOUT, {1, 3},
     0xC5, 1'300'000'000},
    {"Command3CompletesAfterTenPolls", 0xC5, false, {{3, 0, sim::EcFault::kCompletesAfterPolls, 10, 0}}, kAll,
     EFI_SUCCESS, {1, 3, 4, 2}, 0x05, 2'000'000},
    // Three attempts for command 1: two refused writes, the third goes through.
    {"Command1SucceedsAtTheThirdAttempt", 0xC5, false, {{1, 0, sim::EcFault::kNone, 0, 2}}, kAll, EFI_SUCCESS,
     {1, 3, 4, 2}, 0x05, 2'000'000},
    // Refused three times: the callback ends with that status, the data register untouched.
    {"Command1RefusedThreeTimes", 0xC5, false, {{1, 0, sim::EcFault::kNone, 0, 3}}, kAll, EFI_DEVICE_ERROR, {}, 0xC5,
     2'000'000},
    // Command 2 gets its three attempts too; its failure does not change the result.
    {"Command2AtTheThirdAttempt", 0xC5, false, {{2, 0, sim::EcFault::kNone, 0, 2}}, kAll, EFI_SUCCESS, {1, 3, 4, 2}, 0x05,
     2'000'000},
    {"Command2RefusedThreeTimesIsIgnored", 0xC5, false, {{2, 0, sim::EcFault::kNone, 0, 3}}, kAll, EFI_SUCCESS, {1, 3, 4},
     0x05, 2'000'000},
    {"NoWriteRegisterIsUnsupported", 0xC5, false, {}, kNoWrite, EFI_UNSUPPORTED, {}, 0xC5, 2'000'000},
};

class EcClientTest : public ::testing::TestWithParam<EcCase> {};

TEST_P(EcClientTest, UpdatesTheEcByteThroughItsCommands) {
  const EcCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.ec.byte = c.byte;
  s.ec.access_mode_on = c.mode_on;
  s.ec.commands = c.behaviour;
  s.ec.members = c.members;
  sim::Board board(s);
  ASSERT_EQ(board.InstallEcAccessPpi(), EFI_SUCCESS);  // before dispatch: no notification yet
  auto active = board.Activate();
  const uint64_t start = board.machine().clock().Now();
  EXPECT_EQ(EcAccessPpiNotify(nullptr, nullptr, nullptr), c.status);
  std::vector<uint8_t> commands;
  for (const sim::EcCommandRecord &r : board.ec()->commands()) commands.push_back(r.command);
  EXPECT_EQ(commands, c.commands);
  EXPECT_EQ(board.ec()->byte(), c.byte_after);
  EXPECT_LE(board.machine().clock().Now() - start, c.max_ns);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, EcClientTest, ::testing::ValuesIn(kEcCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EcClient, TheTimeoutComesAfter65535PollsAndTheModeIsNotLeft) {
  sim::Scenario s = sim::DefaultScenario();
  s.ec.commands = {{3, 0, sim::EcFault::kNeverCompletes, 0, 0}};
  sim::Board board(s);
  ASSERT_EQ(board.InstallEcAccessPpi(), EFI_SUCCESS);
  auto active = board.Activate();
  EXPECT_EQ(EcAccessPpiNotify(nullptr, nullptr, nullptr), EFI_TIMEOUT);
  ASSERT_EQ(board.ec()->commands().size(), 2u);
  const uint64_t command3 = board.ec()->commands()[1].written_ns;
  size_t stalls = 0;
  for (const sim::Spin &spin : board.machine().trace().spins()) stalls += spin.start_ns > command3;
  EXPECT_EQ(stalls, 65535u);
  EXPECT_TRUE(board.ec()->access_mode_on());
  EXPECT_EQ(board.ec_access_ppi()->left_calls(), 0u);
}

TEST(EcClient, RegisterWrappersRefuseOffsetsAboveFifteenAndAMissingPpi) {
  auto board = sim::Board::Default();
  ASSERT_EQ(board->InstallEcAccessPpi(), EFI_SUCCESS);
  auto active = board->Activate();
  UINT8 value = 0;
  EXPECT_EQ(EcReadRegister(16, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EcWriteRegister(16, 0), EFI_INVALID_PARAMETER);
  sim::Scenario s = sim::DefaultScenario();
  s.ec.present = false;
  sim::Board without(s);
  auto active2 = without.Activate();
  EXPECT_EQ(EcAccessPpiNotify(nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
}

}  // namespace
