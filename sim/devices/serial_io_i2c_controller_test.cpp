// The Serial-IO I2C controller model through its registers alone, and the GPIO expander
// model through the bus: FIFO depth and its overflow, configuration frozen while enabled,
// disable, re-enable and restart behaviour, state that follows time rather than polling, and the
// expander's register bank.
#include "sim/devices/serial_io_i2c_controller.h"

#include <gtest/gtest.h>

#include <random>

#include "sim/board/board.h"
#include "sim/devices/gpio_expander.h"

namespace {

constexpr uint32_t kI2c4Base = 0xDF20A000;  // the default board's I2C4
constexpr uint32_t kCon = 0x00, kTar = 0x04, kDataCmd = 0x10, kRawIntrStat = 0x34, kClrRxUnder = 0x44,
                   kEnable = 0x6C, kStatus = 0x70, kTxflr = 0x74, kRxflr = 0x78, kEnableStatus = 0x9C;
constexpr uint32_t kActivity = 1u << 0;

class ControllerTest : public ::testing::Test {
 protected:
  explicit ControllerTest(uint32_t fifo_depth = 64) {
    sim::Scenario s = sim::DefaultScenario();
    for (sim::SerialIoI2cScenario &c : s.i2c.controllers) {
      if (c.index == 4) c.fifo_depth = fifo_depth;
    }
    board_ = std::make_unique<sim::Board>(s);
  }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(board_->machine().MmioRead(kI2c4Base + offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { board_->machine().MmioWrite(kI2c4Base + offset, 4, value); }
  void EnableFor(uint8_t address, uint32_t con = 0x65) {
    Write(kEnable, 0);
    Write(kTar, address);
    Write(kCon, con);
    Write(kEnable, 1);
    while (Read(kEnableStatus) == 0) {
    }
  }
  void WaitIdle() {
    while ((Read(kStatus) & kActivity) != 0) {
    }
  }
  sim::SerialIoI2cController &controller() { return *board_->FindAll<sim::SerialIoI2cController>().at(1); }

  std::unique_ptr<sim::Board> board_;
};

TEST_F(ControllerTest, ConfigurationIsFrozenWhileEnabled) {
  EnableFor(0x68);
  Write(kTar, 0x23);
  EXPECT_EQ(Read(kTar), 0x68u);
  Write(kEnable, 0);
  while (Read(kEnableStatus) != 0) {
  }
  Write(kTar, 0x23);
  EXPECT_EQ(Read(kTar), 0x23u);
}

// The block decodes as its function is configured at the time of the access: memory space
// off, all ones; powered down, 0; back on, the registers again. The function is written
// through configuration space, and a capture's bytes replace it.
TEST_F(ControllerTest, BlockFollowsItsFunctionsConfiguration) {
  constexpr uint32_t kFunction = sim::EcamAddress(0, 25, 2, 0), kCommand = 0x04, kPmcsr = 0x84;
  sim::Machine &m = board_->machine();
  const uint32_t con = Read(kCon);
  ASSERT_NE(con, 0u);
  ASSERT_NE(con, 0xFFFFFFFFu);
  const uint32_t command = static_cast<uint32_t>(m.MmioRead(kFunction + kCommand, 2));
  m.MmioWrite(kFunction + kCommand, 2, command & ~0x2u);
  EXPECT_EQ(Read(kCon), 0xFFFFFFFFu);
  m.MmioWrite(kFunction + kCommand, 2, command);
  EXPECT_EQ(Read(kCon), con);
  m.MmioWrite(kFunction + kPmcsr, 4, 3);  // D3
  EXPECT_EQ(Read(kCon), 0u);
  m.MmioWrite(kFunction + kPmcsr, 4, 0);
  EXPECT_EQ(Read(kCon), con);

  auto *function = dynamic_cast<sim::PciFunction *>(m.map().PciFunction({0, 25, 2}));
  ASSERT_NE(function, nullptr);
  std::vector<uint8_t> captured(0x100);
  for (uint32_t i = 0; i < captured.size(); ++i) captured[i] = static_cast<uint8_t>(function->Peek(i, 1));
  captured[kCommand] &= ~0x2u;
  function->StartFrom(captured);
  EXPECT_EQ(Read(kCon), 0xFFFFFFFFu);
}

// Configuration follows IC_ENABLE bit 0, not IC_ENABLE_STATUS: a driver may set up the next
// transfer right after clearing the enable, and enabling again before the disable has
// landed keeps the controller enabled, now with the new target.
TEST(ControllerEnable, ReenabledBeforeTheDisableLandsItStaysEnabledWithTheNewSetUp) {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::SerialIoI2cScenario &c : s.i2c.controllers) {
    if (c.index == 4) c.enable_latency_ns = 1'000'000;  // the window is seen between accesses
  }
  sim::Board board(s);
  sim::Machine &m = board.machine();
  const auto write = [&](uint32_t offset, uint32_t value) { m.MmioWrite(kI2c4Base + offset, 4, value); };
  const auto read = [&](uint32_t offset) { return static_cast<uint32_t>(m.MmioRead(kI2c4Base + offset, 4)); };
  write(kTar, 0x68);
  write(kEnable, 1);
  m.clock().Advance(2'000'000);
  ASSERT_EQ(read(kEnableStatus), 1u);

  write(kEnable, 0);
  write(kTar, 0x23);
  EXPECT_EQ(read(kTar), 0x23u);
  write(kEnable, 1);
  m.clock().Advance(2'000'000);
  EXPECT_EQ(read(kEnableStatus), 1u);
  write(kDataCmd, 0x205);
  while ((read(kStatus) & kActivity) != 0) {
  }
  const auto &t = board.FindAll<sim::SerialIoI2cController>().at(1)->bus().transactions();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].address, 0x23);
  EXPECT_EQ(t[0].written, std::vector<uint8_t>{0x05});
  EXPECT_TRUE(t[0].acknowledged);
}

class SmallFifoTest : public ControllerTest {
 protected:
  SmallFifoTest() : ControllerTest(4) {}
};

TEST_F(SmallFifoTest, TransmitFifoHoldsItsDepthAndOverflows) {
  EnableFor(0x68);
  for (uint32_t i = 0; i < 10; ++i) Write(kDataCmd, i);  // the first goes to the bus at once
  EXPECT_EQ(Read(kTxflr), 4u);
  EXPECT_EQ(Read(kStatus) & 0x2, 0u);        // TFNF clear
  EXPECT_NE(Read(kRawIntrStat) & 0x8, 0u);   // TX_OVER
}

TEST_F(ControllerTest, EmptyReceiveFifoUnderflows) {
  EnableFor(0x68);
  EXPECT_EQ(Read(kDataCmd), 0u);
  EXPECT_NE(Read(kRawIntrStat) & 0x1, 0u);
  EXPECT_EQ(Read(kClrRxUnder), 1u);
  EXPECT_EQ(Read(kRawIntrStat) & 0x1, 0u);
}

TEST_F(ControllerTest, DisableWhileWaitingForCommandsSendsAStop) {
  EnableFor(0x68);
  Write(kDataCmd, 0x10);  // no STOP: the master holds SCL low after the byte
  board_->machine().clock().Advance(100'000);
  EXPECT_NE(Read(kStatus) & kActivity, 0u);
  EXPECT_TRUE(controller().bus().open());
  Write(kEnable, 0);
  while (Read(kEnableStatus) != 0) {
  }
  ASSERT_EQ(controller().bus().transactions().size(), 1u);
  EXPECT_FALSE(controller().bus().open());
  EXPECT_EQ(controller().bus().transactions()[0].written, std::vector<uint8_t>{0x10});
}

TEST_F(ControllerTest, WithoutRestartADirectionChangeIsANewTransaction) {
  EnableFor(0x68, 0x45);  // restart enable clear
  Write(kDataCmd, 0x31);
  Write(kDataCmd, 0x300);
  WaitIdle();
  const auto &t = controller().bus().transactions();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].written, std::vector<uint8_t>{0x31});
  EXPECT_EQ(t[1].read.size(), 1u);
  EXPECT_EQ(Read(kRxflr), 1u);
}

// Whether software polls or not, the bus phases end at the same simulated times.
TEST(ControllerTime, StateFollowsTimeNotPolling) {
  std::vector<std::pair<uint64_t, uint64_t>> spans[2];
  for (int polled = 0; polled < 2; ++polled) {
    auto board = sim::Board::Default();
    sim::Machine &m = board->machine();
    m.MmioWrite(kI2c4Base + kEnable, 4, 0);
    m.MmioWrite(kI2c4Base + kTar, 4, 0x68);
    m.MmioWrite(kI2c4Base + kEnable, 4, 1);
    m.clock().Advance(1000);
    for (uint32_t cmd : {0x01u, 0x02u, 0x203u, 0x100u, 0x300u}) m.MmioWrite(kI2c4Base + kDataCmd, 4, cmd);
    const uint64_t until = m.clock().Now() + 1'000'000;
    if (polled == 1) {
      while (m.clock().Now() < until) (void)m.MmioRead(kI2c4Base + kStatus, 4);
    } else {
      m.clock().Advance(until - m.clock().Now());
      (void)m.MmioRead(kI2c4Base + kStatus, 4);
    }
    for (const sim::I2cTransaction &t : board->FindAll<sim::SerialIoI2cController>().at(1)->bus().transactions()) {
      spans[polled].emplace_back(t.start_ns, t.end_ns);
    }
  }
  EXPECT_EQ(spans[0].size(), 2u);
  EXPECT_EQ(spans[0], spans[1]);
}

// Random register traffic: whatever software writes, the FIFOs stay within their depth,
// every closed transaction ends after it began, and nothing faults.
TEST(ControllerRandomWrites, KeepTheModelConsistent) {
  auto board = sim::Board::Default();
  sim::Machine &m = board->machine();
  std::mt19937 random(20240601);
  const uint32_t offsets[] = {0x00, 0x04, 0x10, 0x1C, 0x20, 0x2C, 0x30, 0x34, 0x40, 0x54, 0x6C, 0x70, 0x9C, 0x7C, 0xF4};
  for (int i = 0; i < 20000; ++i) {
    const uint32_t offset = offsets[random() % std::size(offsets)];
    if (random() % 3 == 0) {
      const uint32_t value = offset == 0x04 ? 0x60 + random() % 16 : offset == 0x10 ? random() % 0x400 : random();
      m.MmioWrite(kI2c4Base + offset, 4, value);
    } else {
      (void)m.MmioRead(kI2c4Base + offset, 4);
    }
    if (random() % 50 == 0) m.clock().Advance(random() % 200'000);
    ASSERT_LE(m.MmioRead(kI2c4Base + kTxflr, 4), 64u);
    ASSERT_LE(m.MmioRead(kI2c4Base + kRxflr, 4), 64u);
  }
  for (const sim::I2cTransaction &t : board->FindAll<sim::SerialIoI2cController>().at(1)->bus().transactions()) {
    if (t.end_ns != sim::kI2cForever) {
      EXPECT_GT(t.end_ns, t.start_ns);
    }
  }
  EXPECT_TRUE(m.faults().empty());
}

TEST(GpioExpanderModel, RegistersAutoIncrementAndInputsFollowPinsAndPolarity) {
  sim::GpioExpanderPorts ports;
  ports.input = 0x00F00F;
  sim::GpioExpander expander(ports);
  // Output ports 0..2 with auto-increment, then configure port 0 as outputs.
  ASSERT_TRUE(expander.Start(false));
  for (uint8_t b : {0x84, 0x11, 0x22, 0x33}) ASSERT_TRUE(expander.Send(b));
  expander.Stop();
  ASSERT_TRUE(expander.Start(false));
  for (uint8_t b : {0x0C, 0x00}) ASSERT_TRUE(expander.Send(b));
  expander.Stop();
  ASSERT_TRUE(expander.Start(false));
  for (uint8_t b : {0x09, 0xFF}) ASSERT_TRUE(expander.Send(b));  // invert port 1
  expander.Stop();
  EXPECT_EQ(expander.ports().output, 0x332211u);

  // Input registers: port 0 drives 0x11 out, port 1 reads its 0xF0 inverted, port 2 0x00.
  ASSERT_TRUE(expander.Start(false));
  ASSERT_TRUE(expander.Send(0x80));
  ASSERT_TRUE(expander.Start(true));
  EXPECT_EQ(expander.Receive(), 0x11);
  EXPECT_EQ(expander.Receive(), 0x0F);
  EXPECT_EQ(expander.Receive(), 0x00);
  expander.Stop();

  ASSERT_TRUE(expander.Start(false));
  EXPECT_FALSE(expander.Send(0x03));  // no such register
  EXPECT_FALSE(expander.Send(0x0F));
}

}  // namespace
