// Busy polls of the I2C controller skipped by the machine against every round run: the same
// result, the same bytes on the bus at the same times, the same end, fewer reads.
#include <gtest/gtest.h>

#include "i2c/i2c_device_script.h"
#include "i2c/i2c_test_support.h"
#include "i2c/serial_io_i2c.h"

namespace {

using namespace i2c_test;

struct ScriptRun {
  EFI_STATUS status;
  uint64_t end_ns;
  std::vector<sim::I2cTransaction> transactions;
  uint64_t activity;    // accesses, TSC reads and pauses the module made
  uint64_t executed;    // of them, what the machine ran (not the delay loops it skipped)
  uint64_t compressed;  // of them, skipped
};

ScriptRun RunScript(sim::Scenario s, bool exact, uint8_t controller = 4) {
  s.tsc_hob.present = true;
  s.tsc_hob.frequency_hz = s.cpu.tsc_hz;
  s.max_trace_accesses = 1000;
  sim::Board board(s);
  board.machine().set_exact_polls(exact);
  auto active = board.Activate();
  ScriptRun r;
  r.status = RunI2cDeviceScript(controller);
  r.end_ns = board.machine().clock().Now();
  r.transactions = Controller(board, 4).bus().transactions();
  r.activity = board.machine().trace().Activity();
  r.executed = r.activity - 2 * board.machine().trace().skipped_iterations();
  r.compressed = board.machine().trace().compressed();
  EXPECT_TRUE(board.machine().faults().empty());
  return r;
}

void ExpectSameRun(const ScriptRun &compressed, const ScriptRun &exact) {
  EXPECT_EQ(compressed.status, exact.status);
  EXPECT_EQ(compressed.end_ns, exact.end_ns);
  ASSERT_EQ(compressed.transactions.size(), exact.transactions.size());
  for (size_t i = 0; i < exact.transactions.size(); ++i) {
    const sim::I2cTransaction &a = compressed.transactions[i], &b = exact.transactions[i];
    EXPECT_EQ(Describe(a), Describe(b)) << i;
    EXPECT_EQ(a.start_ns, b.start_ns) << i;
    EXPECT_EQ(a.end_ns, b.end_ns) << i;
  }
  EXPECT_EQ(exact.compressed, 0u);
  // What was skipped is exactly what the exact run did on top.
  EXPECT_EQ(compressed.activity + compressed.compressed, exact.activity);
}

class PollCompressionTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(PollCompressionTest, TheScriptRunsAsIfEveryRoundWereRun) {
  const sim::Scenario s = I2cScenario([](sim::SerialIoI2cScenario &c) { c.input_clock_hz = GetParam(); });
  const ScriptRun compressed = RunScript(s, false), exact = RunScript(s, true);
  EXPECT_EQ(compressed.status, EFI_SUCCESS);
  ExpectSameRun(compressed, exact);
  EXPECT_GT(compressed.compressed, 2 * compressed.executed);  // most of the polling is gone
}

INSTANTIATE_TEST_SUITE_P(InputClocks, PollCompressionTest, ::testing::Values(120'000'000ull, 216'000'000ull));

TEST(PollCompression, FaultsEndTheSameWay) {
  for (const sim::I2cFault fault : {sim::I2cFault{sim::I2cFaultKind::kNack, 7, 1, 0},
                                    sim::I2cFault{sim::I2cFaultKind::kHold, 3, 1, 0}}) {
    sim::Scenario s = I2cScenario([&](sim::SerialIoI2cScenario &c) { Target(c, kDevice).fault = fault; });
    s.cpu.tsc_hz = 16'000'000'000;  // a timeout costs 100 ms of simulated time
    const ScriptRun compressed = RunScript(s, false), exact = RunScript(s, true);
    EXPECT_NE(compressed.status, EFI_SUCCESS);
    ExpectSameRun(compressed, exact);
  }
}

}  // namespace
