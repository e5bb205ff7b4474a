// Captured PCI functions on a board: one without a model reads as captured and takes writes
// only where a generic function would; a model at a captured place starts from the bytes.
#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "sim/devices/captured_function.h"

namespace sim {
namespace {

std::vector<uint8_t> CapturedHeader(uint16_t device_id) {
  std::vector<uint8_t> c(64, 0);
  c[0] = 0x86, c[1] = 0x80, c[2] = static_cast<uint8_t>(device_id), c[3] = static_cast<uint8_t>(device_id >> 8);
  c[0x04] = 0x06;                   // command: memory, bus master
  c[0x06] = 0x10, c[0x07] = 0xF9;   // status: capabilities, every error bit set
  c[0x10] = 0x04, c[0x13] = 0xDF;   // BAR0 0xDF000004
  c[0x3C] = 0x0B;
  return c;
}

TEST(CapturedFunction, ReadsAsCapturedAndTakesOnlyGenericWrites) {
  Scenario s = DefaultScenario();
  s.captured_functions.push_back({"", {0, 3, 0}, CapturedHeader(0x1234)});
  Board board(s);
  RegisterDevice *f = board.machine().map().PciFunction({0, 3, 0});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Read(0x00, 4), 0x12348086u);
  EXPECT_EQ(f->Read(0x10, 4), 0xDF000004u);
  EXPECT_EQ(f->Read(0x40, 4), 0u) << "past the captured length";
  const struct {
    uint32_t offset;
    unsigned size;
    uint64_t write, reads;
  } cases[] = {
      {0x00, 4, 0xFFFFFFFF, 0x12348086},  // identity: read-only
      {0x10, 4, 0xFFFFFFFF, 0xDF000004},  // BAR sizing: nothing behind it to size
      {0x04, 2, 0xFFFF, 0x0547},          // command: the generic writable bits
      {0x06, 2, 0xF900, 0x0010},          // status: error bits write-1-to-clear
      {0x3C, 1, 0x05, 0x05},              // interrupt line
  };
  for (const auto &c : cases) {
    f->Write(c.offset, c.size, c.write);
    EXPECT_EQ(f->Read(c.offset, c.size), c.reads) << "offset " << c.offset;
  }
}

TEST(CapturedFunction, ModelAtTheCapturedPlaceStartsFromTheBytes) {
  Scenario s = DefaultScenario();
  std::vector<uint8_t> lpc = CapturedHeader(0xA2C8);
  lpc[0x0E] = 0x80;
  s.captured_functions.push_back({"", {0, 31, 0}, lpc});
  Board board(s);
  RegisterDevice *f = board.machine().map().PciFunction({0, 31, 0});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Read(0x02, 2), 0xA2C8u) << "the captured device ID, not pch.lpc_device_id";
  EXPECT_EQ(board.FindAll<CapturedFunction>().size(), 0u) << "no second function at the model's place";
  f->Write(0x04, 2, 0x0000);
  EXPECT_EQ(f->Read(0x04, 2), 0u) << "the model's writable command bits stay";
}

}  // namespace
}  // namespace sim
