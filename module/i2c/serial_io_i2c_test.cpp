// Serial-IO I2C controller access against the simulated controllers: where the register
// block is found, the IC_DATA_CMD words of each kind of transfer and the bus time they
// take, refusals and their recovery, and the budget.
#include "i2c/serial_io_i2c.h"

#include <gtest/gtest.h>

#include "i2c/i2c_test_support.h"

namespace {

using namespace i2c_test;

struct BarCase {
  const char *name;
  bool listed;  // the scenario has controller 4
  bool hidden;
  uint32_t bar0;
  uint32_t expected;
};

const BarCase kBarCases[] = {
    {"AssignedBarWithoutItsFlags", true, false, 0xDF20A004, 0xDF20A000},
    {"HiddenFunctionGivesTheFixedAddress", true, true, 0, 0xFE028000},
    {"AbsentFunctionGivesTheFixedAddress", false, false, 0, 0xFE028000},
};

class SerialIoBarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(SerialIoBarTest, FindsTheRegisterBlock) {
  const BarCase &c = GetParam();
  sim::Scenario s = I2cScenario([&](sim::SerialIoI2cScenario &i2c4) {
    i2c4.hidden = c.hidden;
    i2c4.bar0 = c.bar0;
  });
  if (!c.listed) std::erase_if(s.i2c.controllers, [](const auto &x) { return x.index == 4; });
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(SerialIoGetBar(4), c.expected);
  EXPECT_EQ(SerialIoGetBar(0), 0xFE020000u);  // the default board's I2C0 keeps its fixed BAR
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Locations, SerialIoBarTest, ::testing::ValuesIn(kBarCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One transfer to the board device, which answers reads with 0xA0, 0xA1, ...
struct SequenceCase {
  const char *name;
  std::vector<uint8_t> write;
  uint8_t read_length;
  std::vector<uint32_t> data_cmd;  // what IC_DATA_CMD receives, in order
  unsigned scl_periods;            // the transaction's length on the bus
};

const SequenceCase kSequenceCases[] = {
    // START, address, bytes, STOP: 1 + 9 + 9n + 1 periods; a repeated START adds 1 + 9.
    {"OneByteWrite", {0x5A}, 0, {0x25A}, 1 + 9 + 9 + 1},
    {"RegisterRead", {0x31}, 1, {0x031, 0x300}, 1 + 9 + 9 + 10 + 9 + 1},
    {"ThreeByteRead", {}, 3, {0x100, 0x100, 0x300}, 1 + 9 + 27 + 1},
    {"TwoByteWrite", {0x05, 0x04}, 0, {0x005, 0x204}, 1 + 9 + 18 + 1},
    {"SixByteWriteThenSixByteRead", {1, 2, 3, 4, 5, 6}, 6,
     {0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x100, 0x100, 0x100, 0x100, 0x100, 0x300}, 1 + 9 + 54 + 10 + 54 + 1},
};

class TransferSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(TransferSequenceTest, QueuesTheCommandsAndKeepsTheBusBusy) {
  const SequenceCase &c = GetParam();
  sim::Board board(I2cScenario([](sim::SerialIoI2cScenario &i2c4) {
    Target(i2c4, kDevice).read_data = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  }));
  auto active = board.Activate();
  std::vector<uint8_t> read(c.read_length + 1, 0xEE);
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, static_cast<UINT8>(c.write.size()), c.write.data(), c.read_length,
                         read.data()),
            EFI_SUCCESS);

  EXPECT_EQ(DataCmdWrites(board, kI2c4), c.data_cmd);
  const std::vector<uint8_t> answers = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  const std::vector<uint8_t> answered(answers.begin(), answers.begin() + c.read_length);
  ExpectTransactions(Controller(board, 4).bus(), {{kDevice, c.write, answered}});
  for (size_t i = 0; i < c.read_length; ++i) EXPECT_EQ(read[i], 0xA0 + i);
  EXPECT_EQ(read[c.read_length], 0xEE);  // nothing beyond ReadLength

  // The module feeds the FIFO faster than the bus drains it: no stretch beyond the floor.
  const sim::I2cTransaction &t = Controller(board, 4).bus().transactions().front();
  EXPECT_EQ(t.end_ns - t.start_ns, Controller(board, 4).ScaledPeriodsNs(c.scl_periods));
  EXPECT_EQ(Controller(board, 4).ScaledPeriodsNs(1), 2400u);  // (0x80 + 0xA0) counts at 120 MHz
  EXPECT_FALSE(Controller(board, 4).enabled());
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, TransferSequenceTest, ::testing::ValuesIn(kSequenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TransferArguments, BadLengthsOrBuffersTouchNoRegister) {
  auto board = sim::Board::Default();
  auto active = board->Activate();
  UINT8 byte = 0;
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, 0, &byte, 0, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, 1, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, 1, &byte, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BlockAccesses(*board, kI2c4, false), 0u);
}

struct UnusableCase {
  const char *name;
  std::function<void(sim::SerialIoI2cScenario &)> change;
};

const UnusableCase kUnusableCases[] = {
    {"PoweredDownReadsZero", [](sim::SerialIoI2cScenario &c) { c.power_state = 3; }},
    {"MemoryDecodeOffReadsAllOnes", [](sim::SerialIoI2cScenario &c) { c.command = 0x0004; }},
};

class UnusableControllerTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableControllerTest, IsADeviceErrorWithNothingWritten) {
  sim::Board board(I2cScenario(GetParam().change));
  auto active = board.Activate();
  const UINT8 byte = 0x5A;
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, 1, &byte, 0, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(BlockAccesses(board, kI2c4, true), 0u);
  EXPECT_EQ(BlockAccesses(board, kI2c4, false), 1u);  // IC_CON, once
}

INSTANTIATE_TEST_SUITE_P(Controllers, UnusableControllerTest, ::testing::ValuesIn(kUnusableCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TransferRefused, AbortIsADeviceErrorAndTheNextTransferWorks) {
  auto board = sim::Board::Default();
  auto active = board->Activate();
  const UINT8 data[2] = {0x05, 0x04};
  UINT8 in = 0;
  EXPECT_EQ(I2cWriteRead(kI2c4, 0x50, 2, data, 0, nullptr), EFI_DEVICE_ERROR);  // nobody at 0x50
  EXPECT_EQ(Controller(*board, 4).Peek(kIcEnable) & 1, 0u);
  EXPECT_FALSE(Controller(*board, 4).enabled());
  EXPECT_EQ(I2cWriteRead(kI2c4, 0x51, 1, data, 1, &in), EFI_DEVICE_ERROR);
  // The expander refuses register 0x03, which it does not have: a data-byte refusal.
  const UINT8 unknown[2] = {0x03, 0x00};
  EXPECT_EQ(I2cWriteRead(kI2c4, kExpander1, 2, unknown, 0, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(I2cWriteRead(kI2c4, kExpander1, 2, data, 0, nullptr), EFI_SUCCESS);
  ExpectTransactions(Controller(*board, 4).bus(), {{0x50, {}, {}, false},
                                                   {0x51, {}, {}, false},
                                                   {kExpander1, {0x03}, {}, false},
                                                   {kExpander1, {0x05, 0x04}, {}}});
  EXPECT_TRUE(board->machine().faults().empty());
}

// A refused write ends idle once the controller's STOP is out. With register accesses
// slower than the refused transaction, the completion check sees ACTIVITY clear before
// TX_ABRT has been looked at; the refusal must still be reported.
TEST(TransferRefused, SlowRegisterAccessDoesNotHideTheRefusal) {
  sim::Scenario s = I2cScenario();
  s.timing.mmio_ns = 50000;  // the address, its refusal and the STOP take 26.4 us
  sim::Board board(s);
  auto active = board.Activate();
  const UINT8 byte = 0x5A;
  EXPECT_EQ(I2cWriteRead(kI2c4, 0x50, 1, &byte, 0, nullptr), EFI_DEVICE_ERROR);
  EXPECT_FALSE(Controller(board, 4).enabled());
}

// IC_ENABLE_STATUS reading all ones (the register is gone) never shows IC_EN clear: the
// disable wait ends at once instead of spending the transfer's budget, which would make
// each record of the device script cost the whole budget.
TEST(TransferRefused, AnEnableStatusOfAllOnesEndsTheDisableWait) {
  sim::Scenario s = I2cScenario();
  s.inject.registers = {{sim::AccessKind::kMmio, kI2c4 + 0x9C, 4}};
  sim::Board board(s);
  auto active = board.Activate();
  const UINT8 data[2] = {0x10, 0x18};
  const uint64_t start = board.machine().clock().Now();
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, 2, data, 0, nullptr), EFI_SUCCESS);
  EXPECT_LT(board.machine().clock().Now() - start, 1'000'000u);  // the budget is 444 ms
  ExpectTransactions(Controller(board, 4).bus(), {{kDevice, {0x10, 0x18}, {}}});
}

struct BudgetCase {
  const char *name;
  std::function<void(sim::SerialIoI2cScenario &)> change;
  uint32_t enable_after;  // IC_ENABLE bit 0 when the transfer returns
};

const BudgetCase kBudgetCases[] = {
    // The enable is never confirmed: the controller is left enabled.
    {"EnableNeverConfirmed", [](sim::SerialIoI2cScenario &c) { c.enable_latency_ns = 1'000'000'000; }, 1},
    // The device holds SCL low after its address: the transfer never ends on the bus.
    {"BusHeld",
     [](sim::SerialIoI2cScenario &c) { Target(c, kDevice).fault = {sim::I2cFaultKind::kHold, 1, 1, 0}; }, 0},
};

class TransferBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(TransferBudgetTest, TimesOutAfterTheBudget) {
  sim::Scenario s = I2cScenario(GetParam().change);
  s.cpu.tsc_hz = 16'000'000'000;  // the budget is 100 ms of simulated time
  s.max_trace_accesses = 1000;
  sim::Board board(s);
  auto active = board.Activate();
  const UINT8 data[2] = {0x10, 0x18};
  const uint64_t start = board.machine().clock().Now();
  EXPECT_EQ(I2cWriteRead(kI2c4, kDevice, 2, data, 0, nullptr), EFI_TIMEOUT);
  const uint64_t spent = board.machine().clock().Now() - start;
  EXPECT_GE(spent, 100'000'000u);
  EXPECT_LT(spent, 100'010'000u);
  EXPECT_EQ(Controller(board, 4).Peek(kIcEnable) & 1, GetParam().enable_after);
}

INSTANTIATE_TEST_SUITE_P(Faults, TransferBudgetTest, ::testing::ValuesIn(kBudgetCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
