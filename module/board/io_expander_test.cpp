// I2C GPIO expander pin access against the simulated expander 1 on I2C4: which register a
// pin and kind reach, the read-modify-write on the bus, and what a refused read leaves.
#include "board/io_expander.h"

#include <gtest/gtest.h>

#include "i2c/i2c_test_support.h"
#include "sim/devices/gpio_expander.h"

namespace {

using namespace i2c_test;

struct PinCase {
  const char *name;
  uint8_t pin;
  uint8_t value;
  uint8_t kind;
  sim::GpioExpanderPorts start;
  std::vector<Expected> bus;
  uint8_t result;
  uint32_t output_after, config_after, polarity_after;
};

sim::GpioExpanderPorts Ports(uint32_t output, uint32_t config, uint32_t polarity = 0, uint32_t input = 0) {
  return {input, output, polarity, config};
}

const PinCase kPinCases[] = {
    // Pin 10 is bit 2 of port 1: output register 0x05, configuration 0x0D.
    {"LevelHighWrites05", 10, 1, 0, Ports(0x000000, 0xFFFFFF),
     {{kExpander1, {0x05}, {0x00}}, {kExpander1, {0x05, 0x04}, {}}}, 0, 0x000400, 0xFFFFFF, 0},
    {"LevelAlreadyHighWritesNothing", 10, 1, 0, Ports(0x000400, 0xFFFFFF), {{kExpander1, {0x05}, {0x04}}}, 0,
     0x000400, 0xFFFFFF, 0},
    {"AnyNonZeroValueIsHigh", 10, 2, 0, Ports(0x000000, 0xFFFFFF),
     {{kExpander1, {0x05}, {0x00}}, {kExpander1, {0x05, 0x04}, {}}}, 0, 0x000400, 0xFFFFFF, 0},
    {"OutputDirectionClearsConfigurationBit", 10, 0, 1, Ports(0xFFFFFF, 0xFFFFFF),
     {{kExpander1, {0x0D}, {0xFF}}, {kExpander1, {0x0D, 0xFB}, {}}}, 0, 0xFFFFFF, 0xFFFBFF, 0},
    {"PolarityOfPin23", 23, 1, 3, Ports(0xFFFFFF, 0xFFFFFF),
     {{kExpander1, {0x0A}, {0x00}}, {kExpander1, {0x0A, 0x80}, {}}}, 0, 0xFFFFFF, 0xFFFFFF, 0x800000},
    {"InputLevelOfPin0", 0, 0, 2, Ports(0xFFFFFF, 0xFFFFFF, 0, 0x000001), {{kExpander1, {0x00}, {0x01}}}, 1,
     0xFFFFFF, 0xFFFFFF, 0},
    {"Pin24TouchesNothing", 24, 1, 0, Ports(0, 0xFFFFFF), {}, 0, 0, 0xFFFFFF, 0},
    {"Kind4TouchesNothing", 10, 1, 4, Ports(0, 0xFFFFFF), {}, 0, 0, 0xFFFFFF, 0},
};

class ExpanderPinTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(ExpanderPinTest, ReadsThenWritesOnlyAChangedRegister) {
  const PinCase &c = GetParam();
  sim::Board board(I2cScenario([&](sim::SerialIoI2cScenario &i2c4) {
    sim::I2cTargetScenario &e = Target(i2c4, kExpander1);
    e.input = c.start.input;
    e.output = c.start.output;
    e.config = c.start.config;
    e.polarity = c.start.polarity;
  }));
  auto active = board.Activate();
  EXPECT_EQ(IoExpanderPinAccess(4, 1, c.pin, c.value, c.kind), c.result);
  ExpectTransactions(Controller(board, 4).bus(), c.bus);
  const auto *expander = dynamic_cast<const sim::GpioExpander *>(Controller(board, 4).bus().Find(kExpander1));
  EXPECT_EQ(expander->ports().output, c.output_after);
  EXPECT_EQ(expander->ports().config, c.config_after);
  EXPECT_EQ(expander->ports().polarity, c.polarity_after);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Pins, ExpanderPinTest, ::testing::ValuesIn(kPinCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A register that cannot be read has no known value: a write made up from 0 would drive
// the port's seven other pins low (or turn them into outputs), so none is sent.
TEST(ExpanderRefusal, ARefusedReadIsNotFollowedByAWrite) {
  for (const char *level : {"high", "low"}) {
    sim::Board board(I2cScenario([](sim::SerialIoI2cScenario &i2c4) {
      Target(i2c4, kExpander1).fault = {sim::I2cFaultKind::kNack, 1, 1, 0};  // only the read fails
    }));
    auto active = board.Activate();
    SCOPED_TRACE(level);
    EXPECT_EQ(IoExpanderPinAccess(4, 1, 10, level[0] == 'h' ? 1 : 0, 0), 0);
    ExpectTransactions(Controller(board, 4).bus(), {{kExpander1, {}, {}, false}});
    const auto *expander = dynamic_cast<const sim::GpioExpander *>(Controller(board, 4).bus().Find(kExpander1));
    EXPECT_EQ(expander->ports().output, 0xFFFFFFu);
  }
  // An absent expander: the read is refused and the level reads 0.
  auto board = sim::Board::Default();
  auto active = board->Activate();
  EXPECT_EQ(IoExpanderPinAccess(4, 2, 10, 0, 2), 0);
  ExpectTransactions(Controller(*board, 4).bus(), {{0x24, {}, {}, false}});
}

}  // namespace
