// The runner's I2C section and its additions to the board section: transactions with their
// times and the bus time, a transaction a held bus never ends, the straps, the decoded GPIO
// table and the expander pins before and after.
#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "tools/peisim/report/report.h"

namespace {

TEST(I2cReport, ListsTheDefaultBootsExpanderTransactionsAndTheBoardsTable) {
  sim::Board board(sim::DefaultScenario());
  const sim::BootResult result = board.Boot();
  const sim::Json report = peisim::BuildReport(board, result);

  const sim::Json &i2c4 = report["i2c"]["controllers"][1];
  EXPECT_EQ(i2c4["name"], "i2c4");
  EXPECT_EQ(i2c4["base"], "0xDF20A000");
  EXPECT_EQ(i2c4["scl_period_ns"], 2475);  // 297 input-clock cycles at 120 MHz
  // The board GPIO step's three expander transfers, then the End-of-PEI script's to the device.
  ASSERT_GT(i2c4["transactions"].size(), 3u);
  for (size_t i = 3; i < i2c4["transactions"].size(); ++i) EXPECT_EQ(i2c4["transactions"][i]["address"], "0x68") << i;
  uint64_t bus = 0;
  for (const sim::Json &t : i2c4["transactions"]) {
    EXPECT_EQ(t["end_ns"].get<uint64_t>() - t["start_ns"].get<uint64_t>(), t["duration_ns"].get<uint64_t>());
    bus += t["duration_ns"].get<uint64_t>();
  }
  EXPECT_EQ(i2c4["bus_time_ns"], bus);
  // The configuration register of port 1, read with a repeated START, then written.
  EXPECT_EQ(i2c4["transactions"][1]["write"], "0d");
  EXPECT_EQ(i2c4["transactions"][1]["read"], "ff");
  EXPECT_EQ(i2c4["transactions"][1]["restarts"], 1);
  EXPECT_EQ(i2c4["transactions"][2]["write"], "0dfb");
  EXPECT_EQ(i2c4["transactions"][2]["duration_ns"], (1 + 9 + 18 + 1) * 2475);

  const sim::Json &b = report["board"];
  EXPECT_EQ(b["straps"]["value"], 7);
  EXPECT_EQ(b["gpio_table"]["name"], "mBoardGpioTableStrap7");
  EXPECT_EQ(b["gpio_table"]["rows"], 197);
  ASSERT_EQ(b["gpio_table"]["entries"].size(), 197u);
  const sim::Json &row = b["gpio_table"]["entries"][55];
  EXPECT_EQ(row["pad_name"], "GPP_C 14");
  EXPECT_EQ(row["mode"], "GPIO");
  EXPECT_EQ(row["ownership"], "GPIO driver");
  EXPECT_EQ(row["direction"], "input");
  EXPECT_EQ(row["interrupt"], "IOxAPIC");
  EXPECT_EQ(row["trigger"], "level");
  EXPECT_EQ(row["reset"], "GPIO reset");
  EXPECT_EQ(b["gpio_table"]["entries"][4]["termination"], "none");  // GPP_A 10's pull-down is strap 5's
  const sim::Json &pin10 = b["expanders"][0]["pins"][10];
  EXPECT_EQ(pin10["direction_before"], "input");
  EXPECT_EQ(pin10["direction_after"], "output");
  EXPECT_EQ(pin10["level_after"], 1);
  EXPECT_EQ(b["expanders"][0]["after"]["config"], "0x00FFFBFF");

  const std::string text = peisim::RenderText(report, {});
  EXPECT_NE(text.find("S = 7"), std::string::npos);
  EXPECT_NE(text.find("mBoardGpioTableStrap7 at " + b["gpio_table"]["address"].get<std::string>() + ", 197 rows"),
            std::string::npos);
  EXPECT_NE(text.find("0x23 expander-1  write 0dfb  ACK, 71.775 us"), std::string::npos);
}

TEST(I2cReport, ATransactionTheBusNeverEndsStaysOpenToTheEndOfTheBoot) {
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.tsc_hz = 16'000'000'000;  // each transfer's budget is 100 ms
  s.max_trace_accesses = 1000;
  for (sim::SerialIoI2cScenario &c : s.i2c.controllers) {
    for (sim::I2cTargetScenario &t : c.targets) {
      if (t.address == 0x23) t.fault = {sim::I2cFaultKind::kHold, 1, 1, 0};
    }
  }
  sim::Board board(s);
  const sim::BootResult result = board.Boot();
  const sim::Json report = peisim::BuildReport(board, result);
  const sim::Json &i2c4 = report["i2c"]["controllers"][1];
  ASSERT_EQ(i2c4["transactions"].size(), 1u);
  const sim::Json &t = i2c4["transactions"][0];
  EXPECT_TRUE(t["end_ns"].is_null());
  EXPECT_TRUE(t["fault"].get<bool>());
  EXPECT_EQ(t["duration_ns"].get<uint64_t>(), board.machine().clock().Now() - t["start_ns"].get<uint64_t>());
  EXPECT_GE(t["duration_ns"].get<uint64_t>(), 200'000'000u);  // both expander accesses spent their budget
  EXPECT_TRUE(i2c4["enabled"].get<bool>());
  EXPECT_EQ(report["board"]["expanders"][0]["after"]["config"], "0x00FFFFFF");
  EXPECT_NE(peisim::RenderText(report, {}).find("still open"), std::string::npos);
}

}  // namespace
