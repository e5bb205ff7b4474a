// The board device's I2C script against the simulated device at 0x68 on I2C4: every byte
// on the bus, the delays, the bus time against the floor the bus imposes, stopping at the
// first failing record, and the interpreter's refusals of malformed scripts.
#include "i2c/i2c_device_script.h"

#include <gtest/gtest.h>

#include "i2c/i2c_test_support.h"
#include "sim/devices/i2c_board_device.h"

namespace {

using namespace i2c_test;

// The script as the device must see it, one transaction per transfer record: "w ..." the
// bytes written, "r n" a read of n bytes, "d" a 1 ms delay (no transaction).
const char *const kExpectedRecords[] = {
    "w 08 00 01 00 00 00", "w 10 00 A8 61 00 00", "w 10 04 0D 05 04 00", "w 10 08 0B 00 3E 03",
    "w 10 0C 16 03 00 03", "w 10 10 20 00 3C 00", "w 10 14 03 00 00 00", "d", "w 10 18", "r 4",
    "w 80 03 41", "w B4 00 0D", "w B6 32 12", "w B8 8E FF", "w B8 8F FF", "w B8 9A FF", "w B8 9B FF", "w B8 00 0E",
    "w BB 26 02", "w BB 01 20", "w B8 C0 F1", "w B8 C1 F1", "w B8 C2 F0", "w B8 C3 F0", "w B8 C4 F0", "w B8 C5 F0",
    "w B8 C6 F0", "w B8 C7 F0", "w B8 0B 00", "w B8 33 00", "w B8 5B 00", "w B8 10 00", "w B8 38 00", "w B8 60 00",
    "w B8 15 00", "w B8 3D 00", "w B8 65 00", "w B8 1A 00", "w B8 42 00", "w B8 6A 00", "w B8 1F 00", "w B8 47 00",
    "w B8 6F 00", "w B8 24 00", "w B8 4C 00", "w B8 74 00", "w B8 29 00", "w B8 51 00", "w B8 79 00", "w B8 2E 00",
    "w B8 56 00", "w B8 7E 00", "w BB 90 10", "w BB 91 0F", "w BB 92 F6", "w BB 93 10", "w BB 94 0F", "w BB 95 F6",
    "w BB 96 10", "w BB 97 0F", "w BB 98 F6", "w BB 99 10", "w BB 9A 0F", "w BB 9B F6", "w B8 8A 03", "w B8 96 03",
    "w BB D1 07", "w BB B0 07", "w B8 8B 04", "w B8 8C 45", "w B8 8D 05", "w B8 97 04", "w B8 98 E0", "w B8 99 2E",
    "w 80 0E 00", "w B8 30 A4", "w B8 31 09", "w B8 35 A4", "w B8 36 0C", "w B8 3F 84", "w B8 40 12", "w B8 44 A0",
    "w B8 45 09", "w B8 49 A0", "w B8 4A 0C", "w B8 53 80", "w B8 54 12", "w BB C5 00", "w BB CB 09", "w BB C0 DD",
    "w BB C1 CD", "w BB C2 70", "w BB C5 04", "w BB CB 0C", "w BB C0 A6", "w BB C1 D3", "w BB C2 70", "w BB C5 0C",
    "w BB CB 12", "w BB C0 6E", "w BB C1 CD", "w BB C2 70", "w 10 14 07 00 00 00", "d", "w 10 18", "r 4",
    "w B6 31", "r 1", "w 80 01 06", "w 80 02 04", "w B6 08 0B", "w B8 00 1E", "w 07 00 00",
};
static_assert(std::size(kExpectedRecords) == 113);

std::vector<Expected> ExpectedTransactions(const std::vector<uint8_t> &answers) {
  std::vector<Expected> rows;
  size_t answered = 0;
  for (const char *record : kExpectedRecords) {
    const std::string text = record;
    if (text[0] == 'd') continue;
    Expected row{kDevice, {}, {}};
    if (text[0] == 'w') {
      for (size_t i = 2; i < text.size(); i += 3) row.written.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    } else {
      for (unsigned n = std::stoul(text.substr(2)); n > 0; --n, ++answered) {
        row.read.push_back(answered < answers.size() ? answers[answered] : 0);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The default board with the TSC frequency HOB of an earlier phase, as at the end of PEI:
// the delays are then the stalls alone, without a first measurement.
sim::Scenario ScriptScenario(const std::function<void(sim::SerialIoI2cScenario &)> &change = {}) {
  sim::Scenario s = I2cScenario(change);
  s.tsc_hob.present = true;
  s.tsc_hob.frequency_hz = s.cpu.tsc_hz;
  return s;
}

TEST(DeviceScript, SendsEveryRecordAsItsOwnTransaction) {
  const std::vector<uint8_t> answers = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
  sim::Board board(ScriptScenario([&](sim::SerialIoI2cScenario &c) { Target(c, kDevice).read_data = answers; }));
  auto active = board.Activate();
  EXPECT_EQ(RunI2cDeviceScript(4), EFI_SUCCESS);
  const sim::I2cBus &bus = Controller(board, 4).bus();
  ExpectTransactions(bus, ExpectedTransactions(answers));
  for (const sim::I2cTransaction &t : bus.transactions()) EXPECT_EQ(t.restarts, 0u);
  EXPECT_EQ(dynamic_cast<const sim::I2cBoardDevice *>(bus.Find(kDevice))->transactions().size(), 111u);

  // Record 9 reads four bytes: four read commands, the last with STOP, after the 10 18 write.
  const std::vector<uint32_t> words = DataCmdWrites(board, kI2c4);
  const std::vector<uint32_t> record8_9 = {0x010, 0x218, 0x100, 0x100, 0x100, 0x300};
  EXPECT_NE(std::search(words.begin(), words.end(), record8_9.begin(), record8_9.end()), words.end());

  // The delays: 1 ms at least between records 6 and 8, and between records 102 and 104.
  const auto &t = bus.transactions();
  EXPECT_GE(t[7].start_ns - t[6].end_ns, 1'000'000u);
  EXPECT_GE(t[102].start_ns - t[101].end_ns, 1'000'000u);
  EXPECT_TRUE(board.machine().faults().empty());
}

// The bus sets the floor: every byte with its acknowledge is 9 SCL periods, a START and a
// STOP one each, and the script adds 2 ms of delays. The module keeps the FIFO ahead of
// the bus, so the bus time is the floor itself; the polling between transfers comes on
// top and is measured, not bounded, here.
class ScriptTimingTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ScriptTimingTest, BusTimeIsTheFloorAndTheDelaysAreTwoMilliseconds) {
  sim::Board board(ScriptScenario([](sim::SerialIoI2cScenario &c) { c.input_clock_hz = GetParam(); }));
  auto active = board.Activate();
  const uint64_t start = board.machine().clock().Now();
  ASSERT_EQ(RunI2cDeviceScript(4), EFI_SUCCESS);
  const uint64_t total = board.machine().clock().Now() - start;

  const sim::SerialIoI2cController &c = Controller(board, 4);
  uint64_t periods = 0, phases = 0, bus = 0;
  for (const sim::I2cTransaction &t : c.bus().transactions()) {
    periods += 1 + 9 * (1 + t.written.size() + t.read.size()) + 1;
    phases += 2 + t.written.size() + t.read.size();
    bus += t.end_ns - t.start_ns;
  }
  EXPECT_EQ(periods, 4407u);  // 465 bytes and 111 STARTs and STOPs
  const uint64_t floor = periods * (0x80 + 8 + 0xA0 + 1) * 1'000'000'000ull / GetParam();
  EXPECT_GE(bus, floor);
  EXPECT_LE(bus, floor + phases);  // each bus phase rounded up to the nanosecond
  const uint64_t delays = board.machine().trace().skipped_iterations() *
                          (board.scenario().timing.tsc_ns + board.scenario().timing.pause_ns);
  EXPECT_NEAR(static_cast<double>(delays), 2'000'000.0, 2'000'000.0 * 0.001);
  EXPECT_GT(total, floor + 2'000'000);
}

INSTANTIATE_TEST_SUITE_P(InputClocks, ScriptTimingTest, ::testing::Values(120'000'000ull, 216'000'000ull));

struct FailureCase {
  const char *name;
  uint8_t controller;
  sim::I2cFault fault;
  EFI_STATUS status;
  size_t transactions;  // on I2C4, the failing one included
};

const FailureCase kFailureCases[] = {
    {"NoAcknowledgeOfRecord0", 4, {sim::I2cFaultKind::kNack, 1, 1, 0}, EFI_DEVICE_ERROR, 1},
    {"NoAcknowledgeOfRecord10", 4, {sim::I2cFaultKind::kNack, 10, 1, 0}, EFI_DEVICE_ERROR, 10},
    {"BusHeldInRecord5", 4, {sim::I2cFaultKind::kHold, 6, 1, 0}, EFI_TIMEOUT, 6},
    {"AbsentController", 1, {}, EFI_DEVICE_ERROR, 0},
};

class ScriptFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScriptFailureTest, StopsAtTheFirstFailingRecord) {
  const FailureCase &c = GetParam();
  sim::Scenario s = ScriptScenario([&](sim::SerialIoI2cScenario &i2c4) { Target(i2c4, kDevice).fault = c.fault; });
  s.cpu.tsc_hz = 16'000'000'000;  // a timeout costs 100 ms of simulated time
  s.tsc_hob.frequency_hz = s.cpu.tsc_hz;
  s.max_trace_accesses = 100000;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(RunI2cDeviceScript(c.controller), c.status);
  const auto &t = Controller(board, 4).bus().transactions();
  EXPECT_EQ(t.size(), c.transactions);
  if (!t.empty()) {
    EXPECT_TRUE(t.back().fault);
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ScriptFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MalformedScriptCase {
  const char *name;
  std::vector<uint8_t> script;
  EFI_STATUS status;
  size_t transactions;  // records run before the interpreter stopped
};

const MalformedScriptCase kMalformedCases[] = {
    {"StrayByteAfterTheLastRecord", {2, 1, 0xAA, 1, 1, 0x07}, EFI_BAD_BUFFER_SIZE, 2},
    {"WriteOfSevenBytes", {2, 1, 0xAA, 2, 7, 1, 2, 3, 4, 5, 6, 7}, EFI_INVALID_PARAMETER, 1},
    {"WriteOfNoByte", {2, 1, 0xAA, 2, 0}, EFI_INVALID_PARAMETER, 1},
    {"ReadOfSevenBytes", {1, 7}, EFI_INVALID_PARAMETER, 0},
    {"ReadOfNoByte", {1, 0}, EFI_INVALID_PARAMETER, 0},
    {"UnknownOpcode", {2, 1, 0xAA, 3, 1}, EFI_INVALID_PARAMETER, 1},
    {"WriteRunningPastTheEnd", {2, 1, 0xAA, 2, 3, 0x01, 0x02}, EFI_BUFFER_TOO_SMALL, 1},
    {"DelayAndReadOnly", {0, 0, 1, 6}, EFI_SUCCESS, 1},
};

class MalformedScriptTest : public ::testing::TestWithParam<MalformedScriptCase> {};

TEST_P(MalformedScriptTest, IsRefusedAtTheFaultyRecord) {
  const MalformedScriptCase &c = GetParam();
  sim::Board board(ScriptScenario());
  auto active = board.Activate();
  EXPECT_EQ(RunI2cScript(4, c.script.data(), static_cast<UINT32>(c.script.size())), c.status);
  EXPECT_EQ(Controller(board, 4).bus().transactions().size(), c.transactions);
}

INSTANTIATE_TEST_SUITE_P(Scripts, MalformedScriptTest, ::testing::ValuesIn(kMalformedCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
