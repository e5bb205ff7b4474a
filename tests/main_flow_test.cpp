// The module's main flow on whole boots: what it publishes and writes on normal and S3
// boots, and what its result is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "board/board_info.h"
#include "core/platform_init.h"
#include "ec/ec_client.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/board.h"

namespace {

using sim::Access;
using sim::AccessKind;

// Configuration space of bus 0, device 22 in the window at 0xF0000000: 22 << 15 is 0xB0000, and
// each function takes 0x1000 bytes. Function 4, register 0x2C is 0xF00B402C.
constexpr uint32_t MeAddress(uint32_t function, uint32_t reg) { return 0xF00B0000 + function * 0x1000 + reg; }

// Goes by the core's creation records, whose offsets count from the start of the HOB list. The
// type is tested before the name, since other HOB types hold no GUID there. Duplicates are all
// returned, so callers can require exactly one; the pointers lead into the board's own HOB list.
std::vector<const EFI_HOB_GUID_TYPE *> CreatedGuidHobs(const sim::Board &board, const EFI_GUID &name) {
  std::vector<const EFI_HOB_GUID_TYPE *> found;
  const auto *list = reinterpret_cast<const uint8_t *>(board.core().hob_list());
  for (const auto &h : board.core().created_hobs()) {
    const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(list + h.offset);
    if (h.type == EFI_HOB_TYPE_GUID_EXTENSION && sim::GuidEquals(hob->Name, name)) found.push_back(hob);
  }
  return found;
}

// Tells only that a notification was registered, not that it fired;
// BothCallbacksRunWhenTheirPpisArrive checks the firing.
bool Registered(const sim::Board &board, const EFI_GUID &guid) {
  const auto &n = board.core().notifications();
  return std::any_of(n.begin(), n.end(), [&](const auto &x) { return sim::GuidEquals(x.guid, guid); });
}

// Takes the first block after the table header to be the misc block, so it fits only boards with
// an installed policy in that layout. The four bytes are 0x1C to 0x1F, counted from the block's
// own start.
std::vector<uint8_t> SpdBytes(const sim::Board &board) {
  const auto *misc = reinterpret_cast<const uint8_t *>(board.pre_mem_policy()) + sizeof(CONFIG_BLOCK_TABLE_HEADER);
  return std::vector<uint8_t>(misc + 0x1C, misc + 0x20);
}

// Drops the reads and keeps the order of the writes, so sets[0] is the first PCD written.
std::vector<sim::PcdAccess> Sets(const sim::Board &board) {
  std::vector<sim::PcdAccess> sets;
  for (const auto &a : board.pcds().accesses()) {
    if (a.set) sets.push_back(a);
  }
  return sets;
}

struct BootCase {
  const char *name;
  EFI_BOOT_MODE mode;
  // One expectation for two effects: the flags HOB and the EC notification are both present or
  // both absent.
  bool flags_hob_and_ec_notify;
};

class MainFlowTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(MainFlowTest, PublishesAndWritesWhatTheBootModeCallsFor) {
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = GetParam().mode;
  sim::Board board(s);
  EXPECT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  EXPECT_TRUE(board.machine().faults().empty());

  // Flags HOB: exactly two zero data bytes after the 24-byte GUID HOB header.
  const auto flags = CreatedGuidHobs(board, gPostMemFlagsHobGuid);
  if (GetParam().flags_hob_and_ec_notify) {
    ASSERT_EQ(flags.size(), 1u);
    // The 24-byte header and two data bytes make 26 (0x1A); the next multiple of 8 is 32 (0x20).
    EXPECT_EQ(flags[0]->Header.HobLength, 0x20);  // 0x1A requested, rounded as PI does
    // The HOB itself holds just the rounded length, so the length asked for has to come from the
    // core's record.
    const auto &record = *std::find_if(board.core().created_hobs().begin(), board.core().created_hobs().end(),
                                       [&](const auto &h) { return h.requested_length == 0x1A; });
    EXPECT_EQ(record.creator, sim::PeiCore::Caller::kModule);
    // Adding 1 steps over the whole 24-byte GUID HOB structure to its data.
    const auto *data = reinterpret_cast<const uint8_t *>(flags[0] + 1);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0);
  } else {
    EXPECT_TRUE(flags.empty());
  }
  EXPECT_EQ(Registered(board, gEcAccessPpiGuid), GetParam().flags_hob_and_ec_notify);
  EXPECT_TRUE(Registered(board, gEfiEndOfPeiSignalPpiGuid));

  // PCD 0xFA (8 bits: the default board's PCH-H) and then 0xFC cleared (32 bits), every boot.
  const auto sets = Sets(board);
  // Needed before the indexing below. More than two writes are allowed, but the first two must be
  // these.
  ASSERT_GE(sets.size(), 2u);
  EXPECT_EQ(sets[0].token, 0xFAu);
  EXPECT_EQ(sets[0].width_bits, 8u);
  EXPECT_EQ(sets[0].value, 8u);
  EXPECT_EQ(sets[1].token, 0xFCu);
  EXPECT_EQ(sets[1].width_bits, 32u);
  EXPECT_EQ(sets[1].value, 0u);
  // The stored value is checked as well as the write, so a later write that left something else
  // would show up.
  EXPECT_EQ(board.pcds().Find(0xFC)->value, 0u);

  // The board information is published on every boot, before the PCD writes: later steps
  // look their board data up in it.
  const auto &ppis = board.core().ppis();
  // The installer is part of the match: a PPI with this GUID that came from elsewhere does not
  // count.
  const auto info = std::find_if(ppis.begin(), ppis.end(), [](const auto &p) {
    return p.installer == sim::PeiCore::Caller::kModule && sim::GuidEquals(p.guid, gBoardInfoPpiGuid);
  });
  ASSERT_NE(info, ppis.end());
  EXPECT_LT(info->time_ns, sets[0].time_ns);

  // SPD addresses in slot order from block offset 0x1C.
  EXPECT_EQ(SpdBytes(board), (std::vector<uint8_t>{0xA0, 0xA2, 0xA4, 0xA6}));

  // ME subsystem identifiers on the present functions (0, 1 and 4 on the default board).
  for (uint32_t f : {0u, 1u, 4u}) {
    // Register 0x2C holds the subsystem vendor ID, 0x8086, in its low half and the subsystem ID,
    // 0x1999, in its high half.
    EXPECT_EQ(board.machine().map().PciFunction({0, 22, static_cast<uint8_t>(f)})->Read(0x2C, 4), 0x19998086u) << f;
  }
}

// S4 resume is expected to behave like a normal boot; S3 alone goes without the flags HOB and the
// EC notification. The names become part of the test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(BootModes, MainFlowTest,
                         ::testing::Values(BootCase{"Normal", BOOT_WITH_FULL_CONFIGURATION, true},
                                           BootCase{"S4", BOOT_ON_S4_RESUME, true},
                                           BootCase{"S3", BOOT_ON_S3_RESUME, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every step at its place: each leaves a timed mark (a PPI, a PCD write, a register write,
// a registration), and the marks come in the flow's order. The flags HOB is the module's
// last HOB of the entry point.
TEST(MainFlow, RunsItsStepsInOrder) {
  auto board = sim::Board::Default();
  ASSERT_EQ(board->RunEntryPoint(), EFI_SUCCESS);
  // The four lookups below return the time of the first match. A miss adds a failure and returns 0
  // instead of stopping, so one run names all the missing marks; the typed zero keeps the lambda's
  // return type the same on both paths.
  const auto installed = [&](const EFI_GUID &guid) {
    for (const auto &p : board->core().ppis()) {
      if (p.installer == sim::PeiCore::Caller::kModule && sim::GuidEquals(p.guid, guid)) return p.time_ns;
    }
    ADD_FAILURE() << "not installed: " << sim::GuidToString(guid);
    return uint64_t{0};
  };
  const auto registered = [&](const EFI_GUID &guid) {
    for (const auto &n : board->core().notifications()) {
      if (sim::GuidEquals(n.guid, guid)) return n.time_ns;
    }
    ADD_FAILURE() << "not registered: " << sim::GuidToString(guid);
    return uint64_t{0};
  };
  const auto pcd_set = [&](uint32_t token) {
    for (const auto &a : board->pcds().accesses()) {
      if (a.set && a.token == token) return a.time_ns;
    }
    ADD_FAILURE() << "not set: " << token;
    return uint64_t{0};
  };
  // The range is half open: `to` itself is outside it.
  const auto first_write = [&](AccessKind kind, uint32_t from, uint32_t to) {
    for (const Access &a : board->machine().trace().Filter(kind, true)) {
      if (a.address >= from && a.address < to) return a.time_ns;
    }
    ADD_FAILURE() << "no write at " << from;
    return uint64_t{0};
  };
  // Stays 0 if the routine was never called, and the comparison with the board information's time
  // then fails. With several calls the last one counts.
  uint64_t gpio_routine = 0;
  for (const auto &call : board->board_routines().calls()) {
    if (call.which == sim::BoardRoutines::Which::kGpio) gpio_routine = call.time_ns;
  }
  // The order of this table is the expectation; a new step belongs at its place in the flow. The
  // ME range runs from 0xF00B002C up to but not including 0xF00B5000, which covers functions 0 to
  // 4.
  const std::vector<std::pair<const char *, uint64_t>> marks = {
      {"board information", installed(gBoardInfoPpiGuid)},
      {"board GPIO routine", gpio_routine},
      {"PCD 0xFA", pcd_set(0xFA)},
      {"PCD 0xFC", pcd_set(0xFC)},
      {"silicon policy", installed(gSiliconPolicyPpiGuid)},
      {"status clearing", first_write(AccessKind::kIo, 0x1800, 0x1880)},
      {"ME identifiers", first_write(AccessKind::kMmio, MeAddress(0, 0x2C), MeAddress(5, 0))},
      {"EC notification", registered(gEcAccessPpiGuid)},
      {"End-of-PEI notification", registered(gEfiEndOfPeiSignalPpiGuid)},
  };
  // Comparing neighbours is enough to prove the whole order. Equal times fail too.
  for (size_t i = 1; i < marks.size(); ++i) {
    EXPECT_LT(marks[i - 1].second, marks[i].second) << marks[i - 1].first << " before " << marks[i].first;
  }
  const auto &hobs = board->core().created_hobs();
  // Searches backwards and passes over HOBs the module did not create, which may follow its last
  // one.
  const auto last = std::find_if(hobs.rbegin(), hobs.rend(),
                                 [](const auto &h) { return h.creator == sim::PeiCore::Caller::kModule; });
  ASSERT_NE(last, hobs.rend());
  EXPECT_EQ(last->requested_length, 0x1A);
}

TEST(MainFlow, MeIdentifiersSkipAnAbsentFunctionAndWriteTheOthers) {
  sim::Scenario s = sim::DefaultScenario();
  // Function 2 is left out between present ones, so stopping at the first absent function would
  // lose 3 and 4.
  s.me.functions = {{0, 0x8086, 0xA2BA}, {1, 0x8086, 0xA2BB}, {3, 0x8086, 0xA2BD}, {4, 0x8086, 0xA2BE}};
  sim::Board board(s);
  board.RunEntryPoint();

  std::vector<uint32_t> probed, written;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kMmio)) {
    // Keeps bus 0, device 22. For 0xF00B302C, bits 15 to 19 give device 22, bits 12 to 14 give
    // function 3 and the low 12 bits give register 0x2C.
    if ((a.address & 0xFFF00000) != 0xF0000000 || ((a.address >> 15) & 31) != 22) continue;
    const uint32_t f = (a.address >> 12) & 7, reg = a.address & 0xFFF;
    // A probe is a 32-bit read of register 0, the vendor and device ID.
    if (!a.write && reg == 0x00 && a.width == 32) probed.push_back(f);
    if (a.write) {
      EXPECT_EQ(reg, 0x2Cu);
      EXPECT_EQ(a.width, 32);
      EXPECT_EQ(a.value, 0x19998086u);
      written.push_back(f);
    }
  }
  // Exact lists: each function is probed once, in rising order, and function 2 is probed but not
  // written.
  EXPECT_EQ(probed, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(written, (std::vector<uint32_t>{0, 1, 3, 4}));
}

TEST(MainFlow, PreMemPolicyWithoutTheMiscBlockIsLeftAsItWas) {
  sim::Scenario s = sim::DefaultScenario();
  // One flipped GUID bit hides the block from a lookup by GUID while the table's layout stays the
  // same.
  s.pre_mem_policy.blocks[0].guid.Data1 ^= 1;  // another block, same size
  s.pre_mem_policy.blocks[0].name = "OtherConfig";
  sim::Board board(s);
  const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(board.pre_mem_policy()),
                                    reinterpret_cast<uint8_t *>(board.pre_mem_policy()) + 132);
  EXPECT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  const std::vector<uint8_t> after(reinterpret_cast<uint8_t *>(board.pre_mem_policy()),
                                   reinterpret_cast<uint8_t *>(board.pre_mem_policy()) + 132);
  EXPECT_EQ(before, after);
  auto active = board.Activate();
  // Called directly because the entry point does not pass on this step's status. A policy without
  // the misc block is a success here; a policy that is missing altogether is
  // EFI_INVALID_PARAMETER, as the next test shows.
  EXPECT_EQ(SetSpdAddressesAndEcNotify(), EFI_SUCCESS);
}

TEST(MainFlow, MissingPreMemPolicyStillRegistersTheEcNotification) {
  sim::Scenario s = sim::DefaultScenario();
  s.pre_mem_policy.installed = false;
  sim::Board board(s);
  EXPECT_EQ(board.RunEntryPoint(), EFI_SUCCESS);  // the status of this step is not the result
  EXPECT_TRUE(Registered(board, gEcAccessPpiGuid));
  auto active = board.Activate();
  EXPECT_EQ(SetSpdAddressesAndEcNotify(), EFI_INVALID_PARAMETER);
}

TEST(MainFlow, AFailingEndOfPeiRegistrationIsTheResult) {
  // The core's notification table holds one entry: the EC notification takes it.
  sim::Scenario s = sim::DefaultScenario();
  s.pei.max_notifications = 1;
  sim::Board board(s);
  // The status of the End-of-PEI registration becomes the entry point's result, unlike the status
  // of the SPD and EC step.
  EXPECT_EQ(board.RunEntryPoint(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(CreatedGuidHobs(board, gPostMemFlagsHobGuid).size(), 1u);  // everything else was done
  EXPECT_EQ(SpdBytes(board), (std::vector<uint8_t>{0xA0, 0xA2, 0xA4, 0xA6}));

  // On S3 no EC notification is registered, so the End-of-PEI one fits.
  s.boot.mode = BOOT_ON_S3_RESUME;
  sim::Board s3(s);
  EXPECT_EQ(s3.RunEntryPoint(), EFI_SUCCESS);
}

TEST(MainFlow, NoRoomForTheFlagsHobIsNotAFailure) {
  // Fill PEI memory so that fewer than the flags HOB's 32 bytes stay free.
  sim::Scenario s = sim::DefaultScenario();
  // A HOB's length field has 16 bits, so a single filler HOB can use up the free space only while
  // PEI memory is this small.
  s.pei.memory_bytes = 0x10000;
  uint32_t free_bytes = 0;
  {
    // A board with the same scenario but no filler tells how much is free before the module runs;
    // the filler's size depends on it.
    sim::Board probe(s);
    const auto *phit = probe.core().hob_list();
    free_bytes = static_cast<uint32_t>(phit->EfiFreeMemoryTop - phit->EfiFreeMemoryBottom);
  }
  const EFI_GUID filler = {0xF111E500, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  const uint32_t hob_bytes = free_bytes - 16;  // leaves 16 bytes
  // The data is 24 bytes shorter than the HOB because the GUID HOB header is added to it. With
  // 4096 bytes free, the HOB takes 4080, of which 4056 are data, and 16 remain: too few for the
  // flags HOB's 32.
  s.hobs.push_back({"filler", filler, std::vector<uint8_t>(hob_bytes - 24)});
  sim::Board board(s);
  EXPECT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  EXPECT_TRUE(CreatedGuidHobs(board, gPostMemFlagsHobGuid).empty());
  EXPECT_TRUE(Registered(board, gEfiEndOfPeiSignalPpiGuid));
}

TEST(MainFlow, BothCallbacksRunWhenTheirPpisArrive) {
  auto board = sim::Board::Default();
  const sim::BootResult result = board->Boot();
  EXPECT_EQ(result.entry_status, EFI_SUCCESS);
  // Without the EC access PPI its callback would have nothing to wait for, and the counts below
  // would mislead.
  ASSERT_TRUE(result.ec_access_installed);
  for (const auto &n : board->core().notifications()) {
    // Exactly once: a callback that runs twice fails as well as one that never runs.
    EXPECT_EQ(n.fired, 1u) << sim::GuidToString(n.guid);
    EXPECT_EQ(n.last_status, EFI_SUCCESS);
  }
  EXPECT_TRUE(board->machine().faults().empty());
}

}  // namespace

namespace {

// A misc block published by another module may be shorter than the SPD table's end (0x20):
// it is then left alone, and so is the block after it.
struct ShortMiscCase {
  const char *name;
  // Size of the whole block, header included, on the same scale as the SPD table's offsets 0x1C to
  // 0x1F.
  uint16_t misc_size;
  bool written;
};

class ShortMiscBlockTest : public ::testing::TestWithParam<ShortMiscCase> {};

TEST_P(ShortMiscBlockTest, TheSpdTableIsWrittenOnlyIntoABlockThatHoldsIt) {
  sim::Scenario s = sim::DefaultScenario();
  s.pre_mem_policy.blocks[0].size = GetParam().misc_size;
  // The fields were laid out for the default size and need not fit the smaller block.
  s.pre_mem_policy.blocks[0].fields.clear();
  sim::PolicyBlockScenario next;
  next.name = "NextConfig";
  next.guid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  next.size = 0x20;
  // Placed behind the misc block, so that with a size of 0x1C the SPD offsets fall on this block's
  // first four bytes and a stray write shows.
  s.pre_mem_policy.blocks.push_back(next);
  sim::Board board(s);
  auto *table = reinterpret_cast<uint8_t *>(board.pre_mem_policy());
  // The size comes from the table before the boot, so both snapshots cover the same bytes, the two
  // blocks included.
  const uint16_t total = board.pre_mem_policy()->Header.Size;
  const std::vector<uint8_t> before(table, table + total);

  EXPECT_EQ(board.RunEntryPoint(), EFI_SUCCESS);
  EXPECT_TRUE(board.machine().faults().empty());

  // Starts from the snapshot and changes only the four SPD bytes, so a change to any other byte of
  // the table fails too.
  std::vector<uint8_t> expected = before;
  if (GetParam().written) {
    const uint8_t spd[] = {0xA0, 0xA2, 0xA4, 0xA6};
    std::memcpy(expected.data() + sizeof(CONFIG_BLOCK_TABLE_HEADER) + 0x1C, spd, sizeof spd);
  }
  EXPECT_EQ(std::vector<uint8_t>(table, table + total), expected);  // the next block's header untouched
}

// The two sides of the limit: a block of 0x1C bytes ends where the SPD table would start, and 0x1C
// + 4 = 0x20 is the smallest size that holds it.
INSTANTIATE_TEST_SUITE_P(MiscSizes, ShortMiscBlockTest,
                         ::testing::Values(ShortMiscCase{"HeaderOnly", 0x1C, false},
                                           ShortMiscCase{"ExactlyTheTable", 0x20, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
