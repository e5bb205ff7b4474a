// Thunderbolt preparation: the variables' and boot modes' paths, the information HOB to the
// byte, each mailbox fault ending in bounded simulated time, and the root port's bus numbers
// given back on every path.
#include "thunderbolt/thunderbolt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim/board/board.h"
#include "sim/devices/pch_pmc.h"

namespace {

constexpr uint16_t kVgaBits = 0x0018;

struct TbtVars {
  uint8_t enabled = 1, request = 0, mode = 0, limit = 0, s4 = 0;
};

void SetThunderbolt(sim::Scenario &s, const TbtVars &t) {
  for (sim::Variable &v : s.variables) {
    if (v.name != u"Thunderbolt") continue;
    v.fields = {{"Enabled", sim::VariableField::kUnset, 0, t.enabled},
                {"Command30Request", sim::VariableField::kUnset, 0, t.request},
                {"Command30Mode", sim::VariableField::kUnset, 0, t.mode},
                {"CommandLimit", sim::VariableField::kUnset, 0, t.limit},
                {"S4Behaviour", sim::VariableField::kUnset, 0, t.s4}};
  }
}

// The board as the entry point leaves it (board information published), ready for the call.
struct Prepared {
  explicit Prepared(const sim::Scenario &s) : board(s) {
    (void)board.RunEntryPoint();
    start_ns = board.machine().clock().Now();
    first_access = board.machine().trace().accesses().size();
  }
  EFI_STATUS Run() {
    auto active = board.Activate();
    const EFI_STATUS status = PrepareThunderboltAtEndOfPei();
    elapsed_ns = board.machine().clock().Now() - start_ns;
    return status;
  }
  std::vector<uint32_t> Commands() const {  // the values the host wrote with the valid bit
    std::vector<uint32_t> out;
    if (board.end_of_pei().tbt == nullptr) return out;
    for (const auto &e : board.end_of_pei().tbt->mailbox()) {
      if (e.what == "command") out.push_back(e.value);
    }
    return out;
  }
  const EFI_HOB_GUID_TYPE *Hob() const {
    const auto *list = reinterpret_cast<const uint8_t *>(board.core().hob_list());
    for (const auto &h : board.core().created_hobs()) {
      const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(list + h.offset);
      if (h.type == EFI_HOB_TYPE_GUID_EXTENSION && sim::GuidEquals(hob->Name, gTbtInfoHobGuid)) return hob;
    }
    return nullptr;
  }
  sim::Board board;
  uint64_t start_ns = 0;
  uint64_t elapsed_ns = 0;
  size_t first_access = 0;
};

struct PathCase {
  const char *name;
  EFI_BOOT_MODE mode;
  TbtVars vars;
  std::vector<uint8_t> usb;
  uint8_t sx_flag;
  bool present;
  EFI_STATUS status;
  bool hob;
  std::vector<uint32_t> commands;
  uint8_t sx_flag_after;
};

const PathCase kPaths[] = {
    {"NormalBootSendsBothCommands", BOOT_WITH_FULL_CONFIGURATION, {1, 0, 0, 0, 0}, {0, 0}, 0, true, EFI_SUCCESS, true,
     {0x31, 0x33}, 0},
    {"CommandLimitAboveThreeSendsNone", BOOT_WITH_FULL_CONFIGURATION, {1, 0, 0, 4, 0}, {0, 0}, 0, true, EFI_SUCCESS, true, {}, 0},
    {"Command30BlockedSendsOnly32", BOOT_WITH_FULL_CONFIGURATION, {1, 1, 3, 0, 0}, {0, 0}, 0, true, EFI_SUCCESS, true, {0x33}, 0},
    {"S2ResumeSkipsCommand30", BOOT_ON_S2_RESUME, {1, 0, 0, 0, 0}, {0, 0}, 0, true, EFI_SUCCESS, true, {0x33}, 0},
    {"S2ResumeClearsTheFlagWithoutAHandshake", BOOT_ON_S2_RESUME, {1, 0, 0, 0, 0}, {0, 0}, 1, true, EFI_SUCCESS, true,
     {0x33}, 0},
    {"S3ResumeRunsTheHandshakeOnly", BOOT_ON_S3_RESUME, {1, 0, 0, 0, 0}, {0, 0}, 1, true, EFI_SUCCESS, false, {0x09}, 0},
    {"S4WithoutResumeKeepsTheFlag", BOOT_ON_S4_RESUME, {1, 0, 1, 0, 0}, {0, 0}, 1, true, EFI_SUCCESS, true, {0x33}, 1},
    {"S4WithBehaviourOneClearsTheFlagAndResumes", BOOT_ON_S4_RESUME, {1, 0, 0, 0, 1}, {0, 0}, 1, true, EFI_SUCCESS, true,
     {0x09}, 0},
    // Any other non-zero S4 behaviour: the flag stays through step 7, command 0x32 is still
    // sent, and the handshake clears the flag.
    {"S4WithBehaviourTwoSends32ThenResumes", BOOT_ON_S4_RESUME, {1, 0, 0, 0, 2}, {0, 0}, 1, true, EFI_SUCCESS, true,
     {0x33, 0x09}, 0},
    // Behaviour 0, but command 0x30 wanted: a resume all the same.
    {"S4WantingCommand30Resumes", BOOT_ON_S4_RESUME, {1, 0, 0, 0, 0}, {0, 0}, 1, true, EFI_SUCCESS, true,
     {0x33, 0x09}, 0},
    {"S4WithBehaviourOneAndNoFlagSkipsCommand30", BOOT_ON_S4_RESUME, {1, 0, 0, 0, 1}, {0, 0}, 0, true, EFI_SUCCESS, true,
     {0x33}, 0},
    {"NormalBootClearsAStaleFlagWithoutAHandshake", BOOT_WITH_FULL_CONFIGURATION, {1, 0, 0, 0, 0}, {0, 0}, 1, true,
     EFI_SUCCESS, true, {0x31, 0x33}, 0},
    {"AbsentControllerGetsNoMailboxTraffic", BOOT_WITH_FULL_CONFIGURATION, {1, 0, 0, 0, 0}, {0, 0}, 0, false, EFI_SUCCESS,
     true, {}, 0},
    {"DisabledByTheVariable", BOOT_WITH_FULL_CONFIGURATION, {0, 0, 0, 0, 0}, {0, 0}, 1, true, EFI_UNSUPPORTED, false, {}, 1},
    {"FactoryConfiguredUsbPorts", BOOT_WITH_FULL_CONFIGURATION, {1, 0, 0, 0, 0}, {0, 1}, 1, true, EFI_UNSUPPORTED, false, {}, 1},
};

class ThunderboltPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ThunderboltPathTest, CommandsHobAndFlagFollowTheBootModeAndVariables) {
  const PathCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = c.mode;
  SetThunderbolt(s, c.vars);
  for (sim::Variable &v : s.variables) {
    if (v.name == u"UsbPortsFactoryConfigFlags") v.data = c.usb;
  }
  s.cmos = {{0x71, c.sx_flag}};
  s.thunderbolt.controller.present = c.present;
  s.thunderbolt.root_port_bus_numbers = 0x00050500;
  Prepared p(s);
  EXPECT_EQ(p.Run(), c.status);
  EXPECT_EQ(p.Hob() != nullptr, c.hob);
  EXPECT_EQ(p.Commands(), c.commands);
  const sim::EndOfPeiParts &parts = p.board.end_of_pei();
  EXPECT_EQ(parts.cmos->Peek(0x71), c.sx_flag_after);
  EXPECT_EQ(parts.tbt_root_port->bus_numbers(), 0x00050500u);
  // The PM window bit is set on every path; the VGA bits cleared on every path that gets there.
  EXPECT_EQ(p.board.Find<sim::PwrmWindow>()->Peek(0x18, 4) & 3, 3u);
  EXPECT_EQ(parts.tbt_root_port->bridge_control() & kVgaBits, c.status == EFI_UNSUPPORTED ? kVgaBits : 0);
  EXPECT_TRUE(p.board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ThunderboltPathTest, ::testing::ValuesIn(kPaths),
                         [](const auto &info) { return std::string(info.param.name); });

// Each mailbox fault of command 0x30 ends within its poll budget; the bus numbers come back.
struct FaultCase {
  const char *name;
  sim::TbtFault fault;
  uint32_t polls;
  bool all_ones;
  uint64_t min_ns, max_ns;  // of the whole preparation on a normal boot; stalls run long by the TSC measurement's error
};

const FaultCase kFaults[] = {
    // 0x30 and 0x32 each done at the second read (20 ms latency, 100 ms polls).
    {"Answering", sim::TbtFault::kNone, 0, false, 200'000'000, 202'000'000},
    // Ten reads with a stall after each, then 0x32 as usual.
    {"NeverDone", sim::TbtFault::kNeverDone, 0, false, 1'100'000'000, 1'102'000'000},
    {"DoneAfterFourPolls", sim::TbtFault::kDoneAfterPolls, 4, false, 400'000'000, 402'000'000},
    // All ones ends every poll at once.
    {"StatusAllOnes", sim::TbtFault::kNone, 0, true, 0, 1'000'000},
};

class ThunderboltFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ThunderboltFaultTest, EndsInBoundedTimeWithTheBusNumbersRestored) {
  const FaultCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.thunderbolt.controller.commands = {{0x30, 0, c.fault, c.polls}};
  s.thunderbolt.controller.status_all_ones = c.all_ones;
  s.thunderbolt.root_port_bus_numbers = 0x00020200;
  Prepared p(s);
  EXPECT_EQ(p.Run(), EFI_SUCCESS);
  EXPECT_GE(p.elapsed_ns, c.min_ns);
  EXPECT_LE(p.elapsed_ns, c.max_ns);
  const auto &writes = p.board.end_of_pei().tbt_root_port->bus_writes();
  ASSERT_FALSE(writes.empty());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].value, i % 2 == 0 ? 0x00787800u : 0x00020200u) << "write " << i;
  }
  EXPECT_EQ(writes.size() % 2, 0u);
  EXPECT_TRUE(p.board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Mailbox, ThunderboltFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// The resume handshake's POST codes and its budgets: 50 clear polls, the command's 10, 150 link polls.
struct HandshakeCase {
  const char *name;
  bool all_ones;
  uint32_t status_at_dispatch;
  uint64_t clear_latency_ns;
  std::vector<uint8_t> post_codes;
  uint64_t max_ns;
};

const HandshakeCase kHandshakes[] = {
    {"StatusAllOnesPosts9F", true, 0, 0, {0x9F}, 1'000'000},
    {"DoneBitDropsPosts91", false, 1, 0, {0x91}, 201'000'000},
    {"DoneBitStuckPostsNothingAfterFiftyPolls", false, 1, 60'000'000'000ull, {}, 6'101'000'000},
};

class TbtHandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(TbtHandshakeTest, PostsWhatTheStatusShowsWithinItsBudget) {
  const HandshakeCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = BOOT_ON_S3_RESUME;
  s.cmos = {{0x71, 1}};
  s.thunderbolt.controller.status_all_ones = c.all_ones;
  s.thunderbolt.controller.status_at_dispatch = c.status_at_dispatch;
  s.thunderbolt.controller.clear_latency_ns = c.clear_latency_ns;
  Prepared p(s);
  EXPECT_EQ(p.Run(), EFI_SUCCESS);
  std::vector<uint8_t> codes;
  for (const sim::PostCode &pc : p.board.post_codes().codes()) {
    if (pc.time_ns >= p.start_ns) codes.push_back(static_cast<uint8_t>(pc.value));
  }
  EXPECT_EQ(codes, c.post_codes);
  EXPECT_LE(p.elapsed_ns, c.max_ns);
  EXPECT_EQ(p.board.end_of_pei().cmos->Peek(0x71), 0);
  EXPECT_EQ(p.board.end_of_pei().tbt_root_port->bus_numbers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Resume, TbtHandshakeTest, ::testing::ValuesIn(kHandshakes),
                         [](const auto &info) { return std::string(info.param.name); });

// The HOB to the byte: 0x77 bytes requested, the board fields at their offsets, "XTBT" when
// the field copied to 0x46 is 0.
TEST(ThunderboltHob, HoldsTheBoardFieldsAtTheirOffsets) {
  for (const bool xtbt : {true, false}) {
    sim::Scenario s = sim::DefaultScenario();
    for (sim::PcdEntry &pcd : s.pcds) {
      if (pcd.token == 0xCF) pcd.value = xtbt ? 0 : 1;
      if (pcd.token == 0xCB) pcd.value = 0x11223344;
    }
    Prepared p(s);
    ASSERT_EQ(p.Run(), EFI_SUCCESS);
    const EFI_HOB_GUID_TYPE *hob = p.Hob();
    ASSERT_NE(hob, nullptr);
    EXPECT_EQ(hob->Header.HobLength, 0x78);
    const auto *b = reinterpret_cast<const uint8_t *>(hob);
    auto u32 = [&](unsigned o) { uint32_t v; std::memcpy(&v, b + o, 4); return v; };
    EXPECT_EQ(b[0x18], 2);
    EXPECT_EQ(u32(0x19), 1u);
    EXPECT_EQ(b[0x1D], 5);
    EXPECT_EQ(b[0x1E], 0);
    EXPECT_EQ(b[0x1F], 2);
    EXPECT_EQ(u32(0x21), 13u);
    EXPECT_EQ(b[0x26], 1);
    EXPECT_EQ(u32(0x35), 0x01070016u);
    EXPECT_EQ(u32(0x3B), xtbt ? 0x54425458u : 0x11223344u);
    EXPECT_EQ(b[0x3F] | b[0x40] << 8, 0x1880);
    EXPECT_EQ(b[0x41], 22);
    EXPECT_EQ(b[0x46], xtbt ? 0 : 1);
    EXPECT_EQ(b[0x74], 1);
    EXPECT_EQ(b[0x75], 2);
  }
}

// Every one of the 0x77 bytes: each board field from its PCD at its HOB offset, the constants,
// and nothing in the bytes the HOB does not define (they keep what PEI memory held: the
// core writes the generic header only).
TEST(ThunderboltHob, EveryByteIsItsBoardFieldAConstantOrUnwritten) {
  struct Row { uint8_t hob_offset, size; uint32_t token; };
  constexpr Row kRows[] = {
      {0x19, 4, 0xBA}, {0x1D, 1, 0xBB}, {0x1F, 1, 0xBC}, {0x20, 1, 0xBD}, {0x21, 4, 0xBE}, {0x26, 1, 0xC0},
      {0x33, 1, 0xC6}, {0x35, 4, 0xC8}, {0x39, 1, 0xC9}, {0x3B, 4, 0xCB}, {0x3F, 2, 0xCC}, {0x41, 1, 0xCD},
      {0x42, 4, 0xCE}, {0x46, 1, 0xCF}, {0x74, 1, 0xE6}, {0x75, 1, 0xE7}, {0x76, 1, 0xE8}};
  for (const bool xtbt : {false, true}) {
    sim::Scenario s = sim::DefaultScenario();
    std::vector<uint8_t> want(0x77, s.pei.uninitialised_fill);
    std::fill(want.begin(), want.begin() + 8, 0);
    want[0x00] = 0x04;  // GUID extension
    want[0x02] = 0x78;  // 0x77 rounded up to 8 by the core
    std::memcpy(&want[0x08], &gTbtInfoHobGuid, 16);
    want[0x18] = 2;
    want[0x1E] = 0;
    for (const Row &r : kRows) {
      // Distinct bytes per field; booleans 1, and the "XTBT" selector as the case wants.
      uint64_t value = 0x80706050u + r.token * 0x01010101u;
      for (const sim::PcdEntry &pcd : s.pcds) {
        if (pcd.token == r.token && !pcd.token_space && pcd.type == sim::PcdType::kBool) value = 1;
      }
      if (r.token == 0xCF) value = xtbt ? 0 : 1;
      for (sim::PcdEntry &pcd : s.pcds) {
        if (pcd.token == r.token && !pcd.token_space) pcd.value = value;
      }
      std::memcpy(&want[r.hob_offset], &value, r.size);
    }
    if (xtbt) std::memcpy(&want[0x3B], "XTBT", 4);
    Prepared p(s);
    ASSERT_EQ(p.Run(), EFI_SUCCESS);
    const auto *b = reinterpret_cast<const uint8_t *>(p.Hob());
    ASSERT_NE(b, nullptr);
    for (unsigned o = 0; o < want.size(); ++o) EXPECT_EQ(b[o], want[o]) << std::hex << "offset 0x" << o << " xtbt " << xtbt;
  }
}

// A board block from another module too short for the later fields: those are left unwritten
// (they keep what PEI memory held), not read from the block that follows it.
TEST(ThunderboltHob, AShortForeignBoardBlockLeavesItsMissingFieldsUnwritten) {
  sim::Scenario s = sim::DefaultScenario();
  sim::PolicyBlockScenario block;
  block.name = "BoardInfo";
  block.guid = {0x16EED7EB, 0x4B99, 0x4337, {0xE6, 0xA0, 0x21, 0x53, 0x56, 0x17, 0xCC, 0xE2}};
  block.size = 0x48;  // holds 0x40 .. 0x46, not the pin at 0x47
  block.fields = {{0x40, 4, 7}, {0x44, 1, 5}};
  sim::PolicyBlockScenario next;
  next.name = "Next";
  next.guid = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  next.size = 0x100;
  next.data = std::vector<uint8_t>(0x100 - 0x1C, 0x5A);
  s.board.config_ppi = {true, 0, {block, next}};
  Prepared p(s);
  ASSERT_EQ(p.Run(), EFI_SUCCESS);
  const auto *b = reinterpret_cast<const uint8_t *>(p.Hob());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0x19], 7);
  EXPECT_EQ(b[0x1D], 5);
  for (unsigned o : {0x21u, 0x3Bu, 0x46u, 0x76u}) EXPECT_EQ(b[o], s.pei.uninitialised_fill) << std::hex << o;
  EXPECT_TRUE(p.board.machine().faults().empty());
}

}  // namespace
