// The TPM model through its registers alone, its built-in engine, and the scenario checks
// of the tpm section.
#include "sim/devices/tpm/tpm_device.h"

#include <gtest/gtest.h>

#include <random>

#include "sim/board/board.h"
#include "sim/devices/tpm/builtin_engine.h"

namespace {

// Exercises the TPM model at three levels: through its registers on a simulated machine, through
// the built-in engine alone, and through the scenario loader and a whole board. The register tests
// share Fixture, which maps a device with one known NV index and lets the test move the clock by
// hand. Nothing becomes ready or answered until a test calls Wait, so states before and after a
// latency can be checked exactly. The engine and loader checks are table-driven, and a new case is
// usually one more row.
constexpr uint32_t kTpmBase = sim::TpmDevice::kBase;

// Replaces any nv_indices in the given config with one index of eight written bytes; the other
// settings are kept. machine is declared before tpm because the device holds a reference to it,
// and members are destroyed in reverse order.
struct Fixture {
  explicit Fixture(sim::TpmConfig config = {}) {
    config.nv_indices = {{0x01800004, 8, true, {1, 2, 3, 4, 5, 6, 7, 8}, 0}};
    tpm = std::make_unique<sim::TpmDevice>(machine, config,
                                           std::make_unique<sim::BuiltinTpmEngine>(config.family, config.nv_indices,
                                                                                   config.raw_responses));
    machine.map().MapMmio(kTpmBase, sim::TpmDevice::kSize, tpm.get(), "tpm");
  }
  uint8_t Sts() { return static_cast<uint8_t>(machine.MmioRead(kTpmBase + 0x18, 1)); }
  void Write(uint32_t offset, uint8_t v) { machine.MmioWrite(kTpmBase + offset, 1, v); }
  void Wait(uint64_t ns) { machine.clock().Advance(ns); }

  sim::Machine machine;
  std::unique_ptr<sim::TpmDevice> tpm;
};

// The tests depend on the layout by position: the FIFO test takes element 34 as the last byte, and
// NvRead20 overwrites elements 10 to 13 and 32. A change of layout has to be carried there.
const std::vector<uint8_t> kNvRead = {0x80, 0x02, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x01, 0x4E, 0x01, 0x80,
                                      0x00, 0x04, 0x01, 0x80, 0x00, 0x04, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00,
                                      0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};

TEST(TpmFifoModel, ExpectHoldsUntilTheDeclaredSizeAndGoNeedsACompleteCommand) {
  Fixture f;
  f.Write(0x18, 0x40);
  EXPECT_EQ(f.Sts() & 0x40, 0);  // readiness takes ready_ns
  f.Wait(f.tpm->config().ready_ns);
  // 0xC0 is stsValid (0x80) with commandReady (0x40). The wait equals ready_ns exactly, which
  // suffices because Update compares with >=.
  EXPECT_EQ(f.Sts(), 0xC0);
  for (size_t i = 0; i < 34; ++i) f.Write(0x24, kNvRead[i]);
  EXPECT_EQ(f.Sts(), 0x88);  // stsValid, Expect
  f.Write(0x18, 0x20);       // too early: ignored
  EXPECT_TRUE(f.tpm->exchanges().empty());
  f.Write(0x24, kNvRead[34]);
  // Expect has dropped with the 35th byte, so stsValid alone is left and tpmGo is accepted.
  EXPECT_EQ(f.Sts(), 0x80);
  f.Write(0x18, 0x20);
  ASSERT_EQ(f.tpm->exchanges().size(), 1u);
  EXPECT_EQ(f.Sts() & 0x10, 0);  // executing
  f.Wait(f.tpm->config().response_ns);
  EXPECT_EQ(f.Sts(), 0x90);

  std::vector<uint8_t> response;
  while (f.Sts() & 0x10) response.push_back(static_cast<uint8_t>(f.machine.MmioRead(kTpmBase + 0x24, 1)));
  EXPECT_EQ(response, f.tpm->exchanges()[0].response);
  // The 29 bytes are a 10-byte header, a 4-byte parameter size, a 2-byte length with the 8 data
  // bytes, and 5 bytes answering the password session.
  EXPECT_EQ(response.size(), 29u);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x24, 1), 0xFFu);  // nothing left
  f.Write(0x18, 0x02);                                     // responseRetry: served again
  // The first response byte again, although the read before found nothing left: responseRetry only
  // moves the read position back to 0.
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x24, 1), 0x80u);
}

TEST(TpmFifoModel, SurvivesRandomWritesAndServesTheNextCommand) {
  Fixture f;
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 random(4);
  for (int i = 0; i < 5000; ++i) {
    const uint32_t offset = random() % 0x40;
    if (random() % 2) {
      f.machine.MmioWrite(kTpmBase + offset, 1, random() & 0xFF);
    } else {
      (void)f.machine.MmioRead(kTpmBase + offset, 1);
    }
    // Waits of up to 4 ms lie on both sides of the 3 ms response latency, so accesses can land
    // during execution as well as after it.
    f.Wait(random() % 4000000);
  }
  f.Write(0x18, 0x40);
  f.Write(0x18, 0x40);
  f.Wait(f.tpm->config().ready_ns);
  if ((f.Sts() & 0x40) == 0) {  // a command was abandoned on the way: ready again
    f.Write(0x18, 0x40);
    f.Wait(f.tpm->config().ready_ns);
  }
  ASSERT_EQ(f.Sts() & 0x40, 0x40);
  for (uint8_t b : kNvRead) f.Write(0x24, b);
  f.Write(0x18, 0x20);
  f.Wait(f.tpm->config().response_ns);
  ASSERT_FALSE(f.tpm->exchanges().empty());
  // Compares the last exchange only, because the random writes may have completed commands of
  // their own. Equality also shows that no stray byte from before was left in front of this
  // command.
  EXPECT_EQ(f.tpm->exchanges().back().command, kNvRead);
  EXPECT_EQ(f.Sts(), 0x90);
}

TEST(TpmCrbModel, StartWhileIdleIsIgnoredAndGoIdleReturnsToIdle) {
  sim::TpmConfig config;
  config.interface = sim::TpmInterface::kCrb;
  Fixture f(config);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x44, 4), 0x2u);  // tpmIdle
  // The command is placed in the buffer while the TPM is idle and is not written again. The
  // accepted Start further down therefore also shows that the buffer survives the ignored Start
  // and the ready request.
  for (size_t i = 0; i < kNvRead.size(); ++i) f.machine.MmioWrite(kTpmBase + 0x80 + i, 1, kNvRead[i]);
  f.machine.MmioWrite(kTpmBase + 0x4C, 4, 1);
  EXPECT_TRUE(f.tpm->exchanges().empty());
  f.machine.MmioWrite(kTpmBase + 0x40, 4, 1);
  // The request bit reads as 1 until ready_ns has passed, which is how software learns that
  // cmdReady is done.
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x40, 4), 0x1u);
  f.Wait(config.ready_ns);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x40, 4), 0x0u);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x44, 4), 0x0u);
  f.machine.MmioWrite(kTpmBase + 0x4C, 4, 1);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x4C, 4), 0x1u);
  f.Wait(config.response_ns);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x4C, 4), 0x0u);
  ASSERT_EQ(f.tpm->exchanges().size(), 1u);
  EXPECT_EQ(f.tpm->exchanges()[0].command, kNvRead);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x80, 1), 0x80u);  // response tag in the buffer
  f.machine.MmioWrite(kTpmBase + 0x40, 4, 2);
  EXPECT_EQ(f.machine.MmioRead(kTpmBase + 0x44, 4), 0x2u);
}

struct EngineCase {
  const char *name;
  sim::TpmFamily family;
  std::vector<sim::TpmNvIndex> indices;
  std::vector<uint8_t> command;
  uint16_t tag;
  uint32_t code;
};

// Overwrites the authorizing handle, highest byte first: 0x40000001 becomes 40 00 00 01. Only the
// low byte of the size is replaced, so size must be below 256.
std::vector<uint8_t> NvRead20(uint32_t auth, uint16_t size) {
  std::vector<uint8_t> c = kNvRead;
  for (int i = 0; i < 4; ++i) c[10 + i] = static_cast<uint8_t>(auth >> (24 - 8 * i));
  c[32] = static_cast<uint8_t>(size);
  return c;
}

const std::vector<uint8_t> kReadValue = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0xCF, 0x50,
                                         0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};

// The first two rows differ only in the authorizing handle. The undefined index is at fault as the
// first handle in one and as the second in the other, which moves the code from 0x18B to 0x28B.
// The TPM 1.2 rows expect the same tag for success and failure, so there the code alone tells them
// apart.
const EngineCase kEngineCases[] = {
    {"Tpm20UndefinedNamedAsAuth", sim::TpmFamily::k20, {}, kNvRead, 0x8001, 0x18B},
    {"Tpm20UndefinedOwnerAuth", sim::TpmFamily::k20, {}, NvRead20(0x40000001, 8), 0x8001, 0x28B},
    {"Tpm20NotWritten", sim::TpmFamily::k20, {{0x01800004, 8, false, {}, 0}}, kNvRead, 0x8001, 0x14A},
    {"Tpm20Range", sim::TpmFamily::k20, {{0x01800004, 4, true, {1, 2, 3, 4}, 0}}, kNvRead, 0x8001, 0x146},
    {"Tpm20Written", sim::TpmFamily::k20, {{0x01800004, 8, true, {1}, 0}}, kNvRead, 0x8002, 0x000},
    {"Tpm20GetsTpm12Command", sim::TpmFamily::k20, {}, kReadValue, 0x00C4, 0x01E},
    {"Tpm12Undefined", sim::TpmFamily::k12, {}, kReadValue, 0x00C4, 0x02},
    {"Tpm12Range", sim::TpmFamily::k12, {{0x50000004, 4, true, {}, 0}}, kReadValue, 0x00C4, 0x11},
    {"Tpm12NotWrittenReads", sim::TpmFamily::k12, {{0x50000004, 8, false, {}, 0}}, kReadValue, 0x00C4, 0x00},
    {"Tpm12GetsTpm20Command", sim::TpmFamily::k12, {}, kNvRead, 0x00C4, 0x1E},
};

class BuiltinEngineTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(BuiltinEngineTest, AnswersAsARealTpmWould) {
  sim::BuiltinTpmEngine engine(GetParam().family, GetParam().indices, {});
  const std::vector<uint8_t> r = engine.Execute(GetParam().command);
  // An assertion, not an expectation: the checks below read the header up to byte 9 and must not
  // run on a shorter response.
  ASSERT_GE(r.size(), 10u);
  EXPECT_EQ(sim::TpmBe16(r, 0), GetParam().tag);
  EXPECT_EQ(sim::TpmBe32(r, 2), r.size());
  EXPECT_EQ(sim::TpmBe32(r, 6), GetParam().code);
}

// The row's name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Commands, BuiltinEngineTest, ::testing::ValuesIn(kEngineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BuiltinEngine, NeverWrittenTpm12IndexReadsAllOnes) {
  sim::BuiltinTpmEngine engine(sim::TpmFamily::k12, {{0x50000004, 8, false, {}, 0}}, {});
  const std::vector<uint8_t> r = engine.Execute(kReadValue);
  // After the 10-byte header come a 4-byte length of 8 and then the data.
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 10, r.end()),
            (std::vector<uint8_t>{0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

struct BadScenario {
  const char *json;
  const char *path;
};

// Each row is refused for one reason, and path names the setting to blame. The swtpm rows ask for
// canned answers, which belong to the built-in engine; the row with data 010203 puts three bytes
// into an index of two.
const BadScenario kBadScenarios[] = {
    {R"({"tpm": {"engine": "swtpm", "raw_responses": [{"bytes": "80010000000a00000000"}]}})", "tpm.raw_responses"},
    {R"({"tpm": {"engine": "swtpm", "nv_indices": [{"response_code": "0x14A"}]}})", "tpm.nv_indices"},
    {R"({"tpm": {"interface": "crb", "fault": "expect_stuck"}})", "tpm.fault"},
    {R"({"tpm": {"interface": "crb", "family": "1.2"}})", "tpm.interface"},
    {R"({"tpm": {"nv_indices": [{"size": 2, "data": "010203"}]}})", "tpm.nv_indices[0].data"},
    {R"({"tpm": {"interface": "lpc"}})", "tpm.interface"},
    {R"({"tpm": {"burst_count": 0}})", "tpm.burst_count"},
    {R"({"tpm": {"raw_responses": [{"bytes": ""}]}})", "tpm.raw_responses[0].bytes"},
};

TEST(TpmScenario, RefusesWhatCannotWorkNamingThePath) {
  for (const BadScenario &b : kBadScenarios) {
    SCOPED_TRACE(b.json);
    try {
      sim::LoadScenarioText(b.json, "s.json");
      // Reached only when the loader did not throw. The trace above adds the JSON to the message,
      // since all rows share these lines.
      ADD_FAILURE() << "accepted";
    } catch (const sim::ScenarioError &e) {
      EXPECT_EQ(e.path(), b.path) << e.what();
    }
  }
}

TEST(TpmScenario, AbsentTpmLeavesTheWindowUnclaimed) {
  sim::Scenario s = sim::DefaultScenario();
  s.tpm.present = false;
  sim::Board board(s);
  EXPECT_EQ(board.Find<sim::TpmDevice>(), nullptr);
  // With no device mapped there, the read gives all ones; a present FIFO TPM would answer 0xA1 at
  // this offset.
  EXPECT_EQ(board.machine().MmioRead(kTpmBase, 1), 0xFFu);
}

}  // namespace
