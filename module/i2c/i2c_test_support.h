// Boards with Serial-IO I2C controllers set up as a test needs, and the checks the I2C
// tests share: a bus's transactions against a table of expected ones, and the commands the
// module queued in IC_DATA_CMD.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/devices/serial_io_i2c_controller.h"

namespace i2c_test {

constexpr uint32_t kI2c0 = 0xFE020000;  // the default board's I2C0: its fixed address
constexpr uint32_t kI2c4 = 0xDF20A000;  // the default board's I2C4: an assigned BAR
constexpr uint8_t kDevice = 0x68;
constexpr uint8_t kExpander1 = 0x23;
constexpr uint32_t kIcDataCmd = 0x10;
constexpr uint32_t kIcEnable = 0x6C;
constexpr uint32_t kIcStatus = 0x70;

// The default board, with I2C4 (and its targets) changed as the test needs.
inline sim::Scenario I2cScenario(const std::function<void(sim::SerialIoI2cScenario &)> &change_i2c4 = {}) {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::SerialIoI2cScenario &c : s.i2c.controllers) {
    if (c.index == 4 && change_i2c4) change_i2c4(c);
  }
  return s;
}

inline sim::I2cTargetScenario &Target(sim::SerialIoI2cScenario &c, uint8_t address) {
  for (sim::I2cTargetScenario &t : c.targets) {
    if (t.address == address) return t;
  }
  throw std::logic_error("no such target");
}

inline sim::SerialIoI2cController &Controller(const sim::Board &board, uint8_t index) {
  for (sim::SerialIoI2cController *c : board.FindAll<sim::SerialIoI2cController>()) {
    if (c->config().name == "i2c" + std::to_string(index)) return *c;
  }
  throw std::logic_error("no such controller");
}

// One row of an expected transaction list.
struct Expected {
  uint8_t address;
  std::vector<uint8_t> written;
  std::vector<uint8_t> read;
  bool acknowledged = true;
};

inline std::string Describe(const sim::I2cTransaction &t) {
  return sim::Hex(t.address) + " w[" + sim::FormatHex(t.written) + "] r[" + sim::FormatHex(t.read) + "] " +
         (t.acknowledged ? "ACK" : "NACK " + t.refused);
}

// The bus saw exactly these transactions, each closed by a STOP.
inline void ExpectTransactions(const sim::I2cBus &bus, const std::vector<Expected> &rows) {
  const std::vector<sim::I2cTransaction> &seen = bus.transactions();
  ASSERT_EQ(seen.size(), rows.size()) << (seen.empty() ? "no transaction" : "last: " + Describe(seen.back()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("transaction " + std::to_string(i) + ": " + Describe(seen[i]));
    EXPECT_EQ(seen[i].address, rows[i].address);
    EXPECT_EQ(seen[i].written, rows[i].written);
    EXPECT_EQ(seen[i].read, rows[i].read);
    EXPECT_EQ(seen[i].acknowledged, rows[i].acknowledged);
    EXPECT_NE(seen[i].end_ns, sim::kI2cForever);
  }
}

// What the module wrote to IC_DATA_CMD of the block at base, in order.
inline std::vector<uint32_t> DataCmdWrites(const sim::Board &board, uint32_t base) {
  std::vector<uint32_t> out;
  for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMmio, true)) {
    if (a.address == base + kIcDataCmd) out.push_back(static_cast<uint32_t>(a.value));
  }
  return out;
}

// Accesses to the block at base.
inline size_t BlockAccesses(const sim::Board &board, uint32_t base, bool writes_only) {
  size_t n = 0;
  for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMmio, writes_only)) {
    n += a.address >= base && a.address < base + 0x1000;
  }
  return n;
}

}  // namespace i2c_test
