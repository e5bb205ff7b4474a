// The microcode walk over updates in the processor's format in the simulated flash: which
// update is copied, and that nothing is read past the region or copied when an update is
// damaged or too large.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "policy/policy_test_support.h"
#include "sim/board/scenario_flash.h"

namespace {

using sim::MicrocodeUpdateScenario;
using policy_test::Booted;

constexpr uint32_t kRegion = 0x30000;
constexpr uint32_t kFirstAt = 0x48 + 24;  // default volume header, then the file header

MicrocodeUpdateScenario Update(uint32_t signature, uint32_t revision, uint32_t flags = 0x02) {
  MicrocodeUpdateScenario u;
  u.signature = signature;
  u.revision = revision;
  u.platform_flags = flags;
  return u;
}
MicrocodeUpdateScenario Sized(MicrocodeUpdateScenario u, uint32_t total) {
  u.data_size = total - 0x30;
  u.total_size = total;
  return u;
}
MicrocodeUpdateScenario Ours() { return Update(0x906E9, 0xF4); }
MicrocodeUpdateScenario Other() { return Update(0x806EA, 0xB4, 0xC0); }
// An update whose header claims total bytes that flash does not hold.
MicrocodeUpdateScenario Claiming(MicrocodeUpdateScenario u, uint32_t total) {
  u.total_size = total;
  return u;
}

struct WalkCase {
  const char *name;
  std::vector<MicrocodeUpdateScenario> updates;
  int copied;  // index of the update copied, or -1
  uint16_t volume_header_length = 0x48;
};

MicrocodeUpdateScenario WithExtended() {
  MicrocodeUpdateScenario u = Update(0x806EA, 0xF8, 0x80);
  u.data_size = 2000;
  u.total_size = 0x30 + 2000 + 20 + 12 * 2;
  u.extended_signatures = {{0x806E9, 0x01}, {0x906E9, 0x02}};
  return u;
}

const WalkCase kWalkCases[] = {
    {"MatchAfterAnotherProcessorsUpdate", {Other(), Ours()}, 1},
    {"SteppingMismatch", {Update(0x906EA, 0xF4)}, -1},
    {"PlatformMismatch", {Update(0x906E9, 0xF4, 0x01)}, -1},
    {"NotNewerThanTheLoadedRevision", {Update(0x906E9, 0xF0)}, -1},
    {"ExtendedSignatureTable", {Other(), WithExtended()}, 1},
    {"ZeroTotalSizeSteps2048Bytes", {Claiming(Other(), 0), Ours()}, 1},
    {"ExactlyTheCopyLimit", {Sized(Ours(), 0x20000)}, 0},
    {"BeyondTheCopyLimit", {Sized(Ours(), 0x20004)}, -1},
    {"EndingAtTheEndOfTheRegion", {Sized(Other(), kRegion - kFirstAt - 2048), Ours()}, 1},
    {"HeaderStraddlingTheEndOfTheRegion", {Sized(Other(), kRegion - kFirstAt - 0x20)}, -1},
    {"TotalSizePastTheEndOfTheRegion", {Claiming(Other(), 0x40000), Ours()}, -1},
    {"MatchClaimingMoreThanTheRegionHolds", {Other(), Claiming(Ours(), kRegion)}, -1},
    {"ExtendedTablePastTheEndOfTheRegion",
     {Claiming(Other(), 2048), [] {
        MicrocodeUpdateScenario u = WithExtended();
        u.total_size = kRegion;  // a table of thousands of entries that the region cannot hold
        return u;
      }()},
     -1},
    {"ErasedRegion", {}, -1},
    {"LongVolumeHeader", {Ours()}, 0, 0x1000},
};

struct MicrocodeWalkTest : ::testing::TestWithParam<WalkCase> {};

TEST_P(MicrocodeWalkTest, CopiesTheFirstMatchAndReadsNothingPastTheRegion) {
  const WalkCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.flash.microcode.updates = c.updates;
  s.flash.microcode.volume_header_length = c.volume_header_length;
  sim::Board board(s);
  uint32_t copy = 0;
  {
    auto active = board.Activate();
    copy = CopyMatchingMicrocodeUpdate();
  }
  EXPECT_TRUE(board.machine().faults().empty());
  if (c.copied < 0) {
    EXPECT_EQ(copy, 0u);
  } else {
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(copy % 0x1000, 0u);
    const std::vector<uint8_t> image = sim::MicrocodeUpdateImage(c.updates[c.copied]);
    const uint32_t total = c.updates[c.copied].total_size == 0 ? 2048 : c.updates[c.copied].total_size;
    ASSERT_LE(total, image.size());
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(static_cast<uintptr_t>(copy)), image.data(), total), 0);
  }
  bool copied_from_flash = false;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    if (a.address < 0xFF000000 || a.write) continue;
    const uint64_t length = a.kind == sim::AccessKind::kMmioBuffer ? a.value : a.width / 8;
    EXPECT_GE(a.address, sim::kMicrocodeRegionBase);
    EXPECT_LE(a.address + length, uint64_t{sim::kMicrocodeRegionEnd}) << std::hex << a.address << " " << length;
    if (a.kind == sim::AccessKind::kMmioBuffer && length > 0x30) copied_from_flash = true;
  }
  EXPECT_EQ(copied_from_flash, c.copied >= 0);
}
INSTANTIATE_TEST_SUITE_P(Updates, MicrocodeWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MicrocodeInPolicy, TheDefaultBoardsMatchIsCopiedAndItsAddressStored) {
  Booted b(sim::DefaultScenario());
  const uint64_t copy = b.Field(gConfigBlockAAB70E04Guid, 0x20, 8);
  ASSERT_NE(copy, 0u);
  const auto *header = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(copy));
  EXPECT_EQ(header[1], 0xF4u);        // the revision of the default board's matching update
  EXPECT_EQ(header[3], 0x906E9u);
}

// Update files: real-format binaries beside the scenario file.
class MicrocodeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / "microcode-files";
    std::filesystem::create_directories(dir_);
  }
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
  sim::Scenario Load(const std::string &file) {
    return sim::LoadScenarioText(R"({"flash": {"microcode": {"updates": [{"file": ")" + file + R"("}]}}})",
                                 (dir_ / "board.json").string());
  }
  std::filesystem::path dir_;
};

TEST_F(MicrocodeFileTest, AFileRelativeToTheScenarioIsCopiedAsItStands) {
  std::vector<uint8_t> bytes = sim::MicrocodeUpdateImage(Sized(Ours(), 0x1400));
  Write("cpu.bin", bytes);
  Booted b(Load("cpu.bin"));
  const uint64_t copy = b.Field(gConfigBlockAAB70E04Guid, 0x20, 8);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(static_cast<uintptr_t>(copy)), bytes.data(), bytes.size()), 0);
}

TEST_F(MicrocodeFileTest, BadFilesAreRefusedWithTheirJsonPath) {
  Write("huge.bin", std::vector<uint8_t>(kRegion + 1, 0));
  Write("fits-alone.bin", std::vector<uint8_t>(kRegion - kFirstAt + 4, 0));
  std::filesystem::create_directories(dir_ / "folder.bin");
  for (const char *file : {"missing.bin", "folder.bin", "huge.bin", "fits-alone.bin"}) {
    try {
      Load(file);
      ADD_FAILURE() << file << " was accepted";
    } catch (const sim::ScenarioError &e) {
      EXPECT_EQ(e.path(), "flash.microcode.updates[0].file") << file;
    }
  }
}

}  // namespace
