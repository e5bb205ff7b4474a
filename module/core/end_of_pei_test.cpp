// The End-of-PEI tasks: the flash write protection's truth table and the registers' lock,
// the board HOB search, the delayed I2C command (its wait on the virtual clock, the
// instance search, the request on the bus) and the callback's order and result.
#include "core/end_of_pei.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/board_info.h"
#include "pi/i2c_master_ppi.h"
#include "sim/board/board.h"
#include "sim/devices/pci_function.h"
#include "tools/peisim/report/end_of_pei_timeline.h"

namespace {

constexpr uint8_t kEiss = 0x20, kWpd = 0x01, kLe = 0x02;
constexpr EFI_STATUS kWarning = 4;  // a warning status: bit 31 clear, not success

void SetSetup(sim::Scenario &s, const char *field, uint64_t value) {
  for (sim::Variable &v : s.variables) {
    if (v.name != u"Setup") continue;
    for (sim::VariableField &f : v.fields) {
      if (f.name == field) f.value = value;
    }
  }
}

uint32_t WriteProtectFlags(const sim::Board &board) {
  uint32_t flags = 0;
  std::memcpy(&flags, reinterpret_cast<const uint8_t *>(board.end_of_pei().silicon_settings_hob) + 0x578, 4);
  return flags;
}

// --- Flash write protection -------------------------------------------------------------

struct FlashCase {
  bool pcd;
  sim::OverridePpi override_ppi;
  bool mfg;
  bool s3;
  bool hob;
};

std::string FlashCaseName(const FlashCase &c) {
  const char *o[] = {"NoOverride", "OverrideRequested", "OverrideNotRequested"};
  return std::string(c.pcd ? "PcdOn" : "PcdOff") + o[static_cast<int>(c.override_ppi)] + (c.mfg ? "Mfg" : "") +
         (c.s3 ? "S3" : "") + (c.hob ? "" : "NoHob");
}

std::vector<FlashCase> AllFlashCases() {
  std::vector<FlashCase> cases;
  for (bool pcd : {false, true}) {
    for (auto o : {sim::OverridePpi::kAbsent, sim::OverridePpi::kRequested, sim::OverridePpi::kNotRequested}) {
      for (bool mfg : {false, true}) {
        for (bool s3 : {false, true}) {
          for (bool hob : {true, false}) cases.push_back({pcd, o, mfg, s3, hob});
        }
      }
    }
  }
  return cases;
}

class FlashProtectionTest : public ::testing::TestWithParam<FlashCase> {};

// Starting from the opposite of what each case wants, with bits the module does not own set.
TEST_P(FlashProtectionTest, BothRegistersAndTheHobFlagFollowTheDecision) {
  const FlashCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token == mPcdSmmBiosWriteProtect && p.token_space) p.value = c.pcd;
  }
  s.flash_protection.override_ppi = c.override_ppi;
  s.me.host_firmware_status = c.mfg ? 0x90000255 : 0x90000245;
  if (c.s3) s.boot.mode = BOOT_ON_S3_RESUME;
  s.silicon_settings_hob.present = c.hob;
  s.silicon_settings_hob.write_protect_flags = 0xF1;
  s.flash_protection.spi_bios_control = kEiss | kWpd;
  s.flash_protection.lpc_bios_control = 0;
  sim::Board board(s);
  auto active = board.Activate();
  const size_t accesses_before = board.machine().trace().accesses().size();
  EXPECT_EQ(ApplyFlashWriteProtect(), EFI_SUCCESS);

  const bool lock = c.pcd && !(c.override_ppi == sim::OverridePpi::kRequested && c.mfg);
  const sim::EndOfPeiParts &parts = board.end_of_pei();
  if (c.s3) {
    EXPECT_EQ(parts.spi->bios_control(), kEiss | kWpd);
    EXPECT_EQ(parts.lpc->bios_control(), 0);
    if (c.hob) {
      EXPECT_EQ(WriteProtectFlags(board), 0xF1u);
    }
    for (size_t i = accesses_before; i < board.machine().trace().accesses().size(); ++i) {
      // Only the PEI services table's lookup through the IDT.
      EXPECT_EQ(board.machine().trace().accesses()[i].kind, sim::AccessKind::kSidt) << "nothing is read or written on S3";
    }
  } else {
    EXPECT_EQ(parts.spi->bios_control(), (lock ? kEiss : 0) | kWpd);
    EXPECT_EQ(parts.lpc->bios_control(), lock ? kEiss : 0);
    if (c.hob) {
      EXPECT_EQ(WriteProtectFlags(board), lock ? 0xF9u : 0xF1u);
    }
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(TruthTable, FlashProtectionTest, ::testing::ValuesIn(AllFlashCases()),
                         [](const auto &info) { return FlashCaseName(info.param); });

TEST(FlashProtection, EachRegisterIsAnEightBitReadModifyWriteSpiFirst) {
  auto board = sim::Board::Default();
  auto active = board->Activate();
  (void)ApplyFlashWriteProtect();
  std::vector<uint32_t> writes;
  for (const sim::Access &a : board->machine().trace().Filter(sim::AccessKind::kMmio, true)) {
    EXPECT_EQ(a.width, 8);
    writes.push_back(a.address);
  }
  EXPECT_EQ(writes, (std::vector<uint32_t>{0xF00FD0DC, 0xF00F80DC}));
}

// An absent ME function reads all ones: no manufacturing mode, so the override cannot
// turn the protection off.
TEST(FlashProtection, AnAbsentMeDoesNotCountAsManufacturingMode) {
  sim::Scenario s = sim::DefaultScenario();
  s.me.functions.clear();
  s.flash_protection.override_ppi = sim::OverridePpi::kRequested;
  sim::Board board(s);
  auto active = board.Activate();
  (void)ApplyFlashWriteProtect();
  EXPECT_EQ(board.end_of_pei().spi->bios_control() & kEiss, kEiss);
  EXPECT_EQ(board.end_of_pei().lpc->bios_control() & kEiss, kEiss);
}

// Another module's HOB too short for WriteProtectFlags is left as it was.
TEST(FlashProtection, AShortSiliconSettingsHobIsLeftAlone) {
  sim::Scenario s = sim::DefaultScenario();
  s.silicon_settings_hob.data_size = 0x560;  // HobLength 0x578: the field at 0x578 is past its end
  sim::Board board(s);
  const auto *hob = reinterpret_cast<const uint8_t *>(board.end_of_pei().silicon_settings_hob);
  const std::vector<uint8_t> before(hob, hob + 0x580);  // and the bytes after it
  auto active = board.Activate();
  (void)ApplyFlashWriteProtect();
  EXPECT_EQ(std::vector<uint8_t>(hob, hob + 0x580), before);
  EXPECT_EQ(board.end_of_pei().spi->bios_control() & kEiss, kEiss);
}

// With LE set the hardware keeps EISS: a request to clear it does not take.
TEST(FlashProtection, LockedEissCannotBeCleared) {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token == mPcdSmmBiosWriteProtect && p.token_space) p.value = 0;
  }
  s.flash_protection.spi_bios_control = kEiss | kLe;
  sim::Board board(s);
  auto active = board.Activate();
  (void)ApplyFlashWriteProtect();
  EXPECT_EQ(board.end_of_pei().spi->bios_control(), kEiss | kLe);
  EXPECT_EQ(board.end_of_pei().lpc->bios_control(), 0);
  EXPECT_EQ(WriteProtectFlags(board) & 0x8, 0u) << "the HOB says off while the SPI register stays on";
}

// --- Board HOB and the delayed I2C command -----------------------------------------------

TEST(FindBoardHob, GivesTheDataOfTheBoardHobOrNotFound) {
  for (const bool present : {true, false}) {
    sim::Scenario s = sim::DefaultScenario();
    s.board.hob.present = present;
    sim::Board board(s);
    auto active = board.Activate();
    VOID *data = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(FindBoardHob(&data), present ? EFI_SUCCESS : EFI_NOT_FOUND);
    if (present) {
      const auto *hob = static_cast<const uint8_t *>(data) - 24;
      EXPECT_EQ(std::memcmp(hob + 8, &gBoardHobGuid, 16), 0);
    } else {
      EXPECT_EQ(data, nullptr);
    }
  }
}

struct I2cCase {
  const char *name;
  uint8_t enable;
  uint8_t delay_s;
  std::vector<bool> wanted;  // per I2C master instance: has the board identifier
  EFI_STATUS set_frequency = EFI_SUCCESS;
  EFI_STATUS start_request = EFI_SUCCESS;
  EFI_STATUS status;
  int request_instance;      // -1: no request
  uint64_t earliest_end_ns;  // the wait's end on the virtual clock (0: no wait)
};

const I2cCase kI2cCases[] = {
    {"DisabledSendsNothingAndWaitsNot", 0, 5, {true}, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, -1, 0},
    {"DelayPastAlreadyCostsNoStall", 1, 0, {true}, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 0, 0},
    {"WaitsUntilThreeSecondsSinceReset", 1, 3, {true}, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 0, 3'000'000'000},
    {"TheThirdInstanceHasTheIdentifier", 1, 0, {false, false, true}, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, 2, 0},
    {"NoInstanceHasTheIdentifier", 1, 0, {false, false}, EFI_SUCCESS, EFI_SUCCESS, EFI_NOT_FOUND, -1, 0},
    {"SetBusFrequencyFails", 1, 0, {true}, EFI_DEVICE_ERROR, EFI_SUCCESS, EFI_DEVICE_ERROR, -1, 0},
    {"StartRequestStatusIsTheResult", 1, 0, {true}, EFI_SUCCESS, EFI_TIMEOUT, EFI_TIMEOUT, 0, 0},
};

class DelayedI2cCommandTest : public ::testing::TestWithParam<I2cCase> {};

TEST_P(DelayedI2cCommandTest, WaitsThenWritesTwoBytesToTheBoardDevice) {
  const I2cCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  SetSetup(s, "EndOfPeiI2cCommandEnable", c.enable);
  SetSetup(s, "EndOfPeiI2cCommandDelay", c.delay_s);
  s.i2c_masters.clear();
  for (size_t i = 0; i < c.wanted.size(); ++i) {
    sim::I2cMasterConfig m{"i2c-" + std::to_string(i), {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(i)}},
                           c.set_frequency, c.start_request};
    if (c.wanted[i]) m.identifier = gBoardI2cControllerGuid;
    s.i2c_masters.push_back(m);
  }
  sim::Board board(s);
  auto active = board.Activate();
  const uint64_t start = board.machine().clock().Now();
  EXPECT_EQ(SendDelayedI2cCommand(), c.status);

  const auto &calls = board.end_of_pei().i2c_masters->calls();
  const sim::I2cMasterCall *request = nullptr;
  for (const auto &call : calls) {
    if (call.member == "StartRequest") request = &call;
    if (call.member == "SetBusFrequency") {
      EXPECT_EQ(call.bus_clock_hz, 100000u);
    }
  }
  if (c.request_instance < 0) {
    EXPECT_EQ(request, nullptr);
  } else {
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->instance, static_cast<size_t>(c.request_instance));
    EXPECT_EQ(request->slave_address, 0x28u);
    ASSERT_EQ(request->operations.size(), 1u);
    EXPECT_EQ(request->operations[0].flags, 0u);
    EXPECT_EQ(request->operations[0].bytes, (std::vector<uint8_t>{0x7F, 0xDE}));
    if (c.earliest_end_ns != 0) {
      EXPECT_GE(request->start_ns, c.earliest_end_ns);
      // One 200 us stall past the delay, and the measured TSC frequency's error (0.1 % at most).
      EXPECT_LT(request->start_ns, c.earliest_end_ns + c.earliest_end_ns / 1000 + 250'000);
    }
  }
  if (c.earliest_end_ns == 0) {
    // No stall: the TSC measurement (the first use of the timer) is all the time that passes.
    EXPECT_LT(board.machine().clock().Now() - start, 2'000'000u);
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayedI2cCommandTest, ::testing::ValuesIn(kI2cCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DelayedI2cCommand, AnUnreadableSetupStopsItBeforeAnyWait) {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::Variable &v : s.variables) {
    if (v.name == u"Setup") v.size = 0x51B;
  }
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(SendDelayedI2cCommand(), EFI_BUFFER_TOO_SMALL);
  EXPECT_TRUE(board.end_of_pei().i2c_masters->calls().empty());
}

// Leaves the stack below the caller's frame non-zero, where the next call's locals will lie.
[[gnu::noinline]] void DirtyStack() {
  volatile uint8_t junk[0x2000];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0x01;
}

// A stored "Setup" that ends before the switch (or before the delay too) does not hold it: the
// stale stack bytes in its place send nothing.
TEST(DelayedI2cCommand, ASetupEndingBeforeTheSwitchSendsNothing) {
  for (const UINTN size : {UINTN{0x4B8}, UINTN{0x4B7}, UINTN{0x47}}) {
    sim::Scenario s = sim::DefaultScenario();
    for (sim::Variable &v : s.variables) {
      if (v.name == u"Setup") v.size = size;
    }
    SetSetup(s, "EndOfPeiI2cCommandDelay", 0);
    sim::Board board(s);
    auto active = board.Activate();
    DirtyStack();
    EXPECT_EQ(SendDelayedI2cCommand(), EFI_SUCCESS) << std::hex << size;
    EXPECT_TRUE(board.end_of_pei().i2c_masters->calls().empty()) << std::hex << size;
  }
}

// With no TSC frequency (no HOB, no PM timer) the time reads 0 and stalls do not wait: the
// wait ends after the stalls the delay needs, instead of never.
TEST(DelayedI2cCommand, AnUnknownTscFrequencyStillEndsTheWait) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.pmc.abase = 0x1901;  // no PM timer at 0x1808
  SetSetup(s, "EndOfPeiI2cCommandDelay", 2);
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(SendDelayedI2cCommand(), EFI_SUCCESS);
  EXPECT_EQ(board.end_of_pei().i2c_masters->calls().size(), 2u);
  EXPECT_TRUE(board.machine().faults().empty());
}

// --- The callback ----------------------------------------------------------------------

struct CallbackCase {
  const char *name;
  bool board_hob;
  bool command_task;
  EFI_STATUS start_request;
  bool script_task;
  uint8_t script_controller;  // PcdI2cScriptController
  uint8_t command_enable;     // Setup's EndOfPeiI2cCommandEnable
  EFI_STATUS status;
  bool request;
  int script_on;  // -1: no script; else the controller it ran on
};

const CallbackCase kCallbackCases[] = {
    {"NoBoardHobEndsWithNotFound", false, true, EFI_SUCCESS, true, 4, 1, EFI_NOT_FOUND, false, -1},
    {"CommandTaskDisabledScriptRuns", true, false, EFI_SUCCESS, true, 4, 1, EFI_SUCCESS, false, 4},
    {"TheCommandsFailureIsTheResultAndNoScript", true, true, EFI_DEVICE_ERROR, true, 4, 1, EFI_DEVICE_ERROR, true, -1},
    // Any status but success ends the tasks, a warning (bit 31 clear) included.
    {"TheCommandsWarningIsTheResultAndNoScript", true, true, kWarning, true, 4, 1, kWarning, true, -1},
    {"AllTasks", true, true, EFI_SUCCESS, true, 4, 1, EFI_SUCCESS, true, 4},
    {"ScriptTaskDisabled", true, true, EFI_SUCCESS, false, 4, 1, EFI_SUCCESS, true, -1},
    // Setup turns the command off: no request and no wait, and the script still runs.
    {"CommandOffInSetupScriptRuns", true, true, EFI_SUCCESS, true, 4, 0, EFI_SUCCESS, false, 4},
    // Any value but 4 selects controller 0; the default board has nothing on its bus, so the
    // script's first transfer is refused and its status is the callback's.
    {"ControllerThreeMeansControllerZero", true, true, EFI_SUCCESS, true, 3, 1, EFI_DEVICE_ERROR, true, 0},
};

class EndOfPeiCallbackTest : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(EndOfPeiCallbackTest, RunsItsTasksInOrderAndReturnsTheBoardTasksResult) {
  const CallbackCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.board.hob.present = c.board_hob;
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token_space) continue;
    if (p.token == mPcdI2cCommandTaskEnable) p.value = c.command_task;
    if (p.token == mPcdI2cScriptTaskEnable) p.value = c.script_task;
    if (p.token == mPcdI2cScriptController) p.value = c.script_controller;
  }
  SetSetup(s, "EndOfPeiI2cCommandEnable", c.command_enable);
  SetSetup(s, "EndOfPeiI2cCommandDelay", 5);  // a wait that would show, were it run
  for (sim::I2cMasterConfig &m : s.i2c_masters) m.start_request_status = c.start_request;
  sim::Board board(s);
  board.Boot();
  const peisim::EndOfPeiTimeline t = peisim::BuildEndOfPeiTimeline(board);
  ASSERT_TRUE(t.ran);
  EXPECT_EQ(t.status, c.status);
  std::vector<std::string> order;
  for (const auto &task : t.tasks) order.push_back(task.name);
  std::vector<std::string> want = {"ReprogramCacheAtEndOfPei", "ApplyFlashWriteProtect", "PrepareThunderboltAtEndOfPei"};
  if (c.request) want.push_back("SendDelayedI2cCommand");
  if (c.script_on >= 0) want.push_back("RunI2cDeviceScript");
  EXPECT_EQ(order, want);
  for (size_t i = 1; i < t.tasks.size(); ++i) EXPECT_GE(t.tasks[i].start_ns, t.tasks[i - 1].end_ns);
  EXPECT_EQ(board.end_of_pei().i2c_masters->calls().empty(), !c.request);
  if (c.request && c.command_enable) {
    EXPECT_GE(board.end_of_pei().i2c_masters->calls().front().start_ns, 5'000'000'000u);
  } else {
    EXPECT_LT(board.machine().clock().Now(), 2'000'000'000u) << "no Setup wait";
  }

  // The script's controller: memory space and bus master on, D0, and only it.
  const auto *i2c0 = board.machine().map().PciFunction({0, 21, 0});
  const auto *i2c4 = board.machine().map().PciFunction({0, 25, 2});
  ASSERT_NE(i2c0, nullptr);
  ASSERT_NE(i2c4, nullptr);
  bool enabled0 = false, enabled4 = false;
  for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMmio, true)) {
    if (a.time_ns < t.callback.start_ns) continue;
    enabled0 |= a.address == 0xF00A8004 && (a.value & 6) == 6;
    enabled4 |= a.address == 0xF00CA004 && (a.value & 6) == 6;
  }
  EXPECT_EQ(enabled0, c.script_on == 0);
  EXPECT_EQ(enabled4, c.script_on == 4);
  EXPECT_TRUE(board.machine().faults().empty());
}

// A controller left powered down with its decoding off: the callback turns memory space and
// bus mastering on and puts it in D0 before the script, which then runs through.
TEST(EndOfPeiCallback, TheScriptsControllerIsDecodingAndInD0BeforeTheScript) {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::SerialIoI2cScenario &c : s.i2c.controllers) {
    if (c.index != 4) continue;
    c.command = 0;
    c.power_state = 3;
  }
  sim::Board board(s);
  board.Boot();
  const peisim::EndOfPeiTimeline t = peisim::BuildEndOfPeiTimeline(board);
  ASSERT_TRUE(t.ran);
  EXPECT_EQ(t.status, EFI_SUCCESS);
  const auto *i2c4 = dynamic_cast<const sim::PciFunction *>(board.machine().map().PciFunction({0, 25, 2}));
  ASSERT_NE(i2c4, nullptr);
  EXPECT_EQ(i2c4->Peek(0x04, 2) & 6, 6u);
  EXPECT_EQ(i2c4->Peek(0x84, 4) & 3, 0u);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, EndOfPeiCallbackTest, ::testing::ValuesIn(kCallbackCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
