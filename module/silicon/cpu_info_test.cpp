// CPU identification: class table, microcode applicability and SMX on the simulated CPU.
#include "silicon/cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/board/board.h"

namespace {

using sim::AccessKind;

// One simulated processor and host bridge, with the values the three query functions must return
// for it.
struct SkuCase {
  uint32_t signature;
  uint16_t host_bridge;
  UINT32 family_model, stepping;
  CPU_SKU sku;
};

// The rows pair hits with near misses: a device ID that is valid for another model, bits the mask
// must drop, and an extended family bit it must keep. 0x100926E9 still reduces to 0x906E0, but
// 0x001906E9 becomes 0x1906E0 and matches no row.
TEST(CpuSku, FollowsTheModelAndHostBridgePair) {
  const SkuCase cases[] = {
      {0x000906E9, 0x591F, 0x906E0, 9, CpuSkuDesktop},
      {0x000906EA, 0x3E1F, 0x906E0, 0xA, CpuSkuDesktop},
      {0x000906E9, 0x5910, 0x906E0, 9, CpuSkuMobileH},
      {0x000406E3, 0x1904, 0x406E0, 3, CpuSkuMobileU},
      {0x000406E3, 0x1924, 0x406E0, 3, CpuSkuMobileY},
      {0x000406E3, 0x5914, 0x406E0, 3, CpuSkuUnknown},  // U only with model 0x8E
      {0x000806E9, 0x5914, 0x806E0, 9, CpuSkuMobileU},
      {0x000806E9, 0x590C, 0x806E0, 9, CpuSkuMobileY},
      {0x000506E3, 0x3EC6, 0x506E0, 3, CpuSkuDesktop},
      {0x000406E3, 0x3EC6, 0x406E0, 3, CpuSkuUnknown},
      {0x000506E3, 0x1918, 0x506E0, 3, CpuSkuMobileH},
      {0x000506E3, 0x1904, 0x506E0, 3, CpuSkuUnknown},
      {0x100926E9, 0x591F, 0x906E0, 9, CpuSkuDesktop},   // reserved bits 31:28 and type 13:12 ignored
      {0x001906E9, 0x591F, 0x1906E0, 9, CpuSkuUnknown},  // another extended family
      {0x000A0655, 0x591F, 0xA0650, 5, CpuSkuUnknown},
  };
  for (const SkuCase &c : cases) {
    // The signature and device ID are taken from the scenario when the board is built, so each
    // case needs its own board.
    sim::Scenario s = sim::DefaultScenario();
    s.cpu.signature = c.signature;
    s.pch.host_bridge_device_id = c.host_bridge;
    sim::Board board(s);
    auto active = board.Activate();
    // Model, stepping and class are checked separately, so a failure shows whether the masks or
    // the table lookup went wrong.
    EXPECT_EQ(GetCpuFamilyModel(), c.family_model) << std::hex << c.signature;
    EXPECT_EQ(GetCpuStepping(), c.stepping) << std::hex << c.signature;
    EXPECT_EQ(GetCpuSku(), c.sku) << std::hex << c.signature << " " << c.host_bridge;
  }
}

// A microcode update image: header, data, optionally an extended signature table.
std::vector<uint8_t> Update(uint32_t revision, uint32_t signature, uint32_t flags, uint32_t data_size,
                            std::vector<CPU_MICROCODE_EXTENDED_TABLE> extended = {}, uint32_t version = 1) {
  // Without entries the table header is left out as well, so the image ends right after its data.
  const uint32_t extended_size =
      extended.empty() ? 0 : sizeof(CPU_MICROCODE_EXTENDED_TABLE_HEADER) + 12 * static_cast<uint32_t>(extended.size());
  // The 0xCC fill stands in for update data. Header and table are copied over it below.
  std::vector<uint8_t> image(sizeof(CPU_MICROCODE_HEADER) + data_size + extended_size, 0xCC);
  CPU_MICROCODE_HEADER h{};
  h.HeaderVersion = version;
  h.UpdateRevision = revision;
  h.ProcessorSignature = signature;
  h.ProcessorFlags = flags;
  h.DataSize = data_size;
  // Set from the real image size, so the sizes agree with each other unless a test changes them
  // afterwards.
  h.TotalSize = static_cast<uint32_t>(image.size());
  // memcpy avoids writing through a struct pointer into a byte buffer.
  std::memcpy(image.data(), &h, sizeof h);
  if (!extended.empty()) {
    CPU_MICROCODE_EXTENDED_TABLE_HEADER t{};
    t.ExtendedSignatureCount = static_cast<uint32_t>(extended.size());
    // The extended table starts directly after header and data, which is where the function under
    // test computes its position.
    uint8_t *at = image.data() + sizeof h + data_size;
    std::memcpy(at, &t, sizeof t);
    std::memcpy(at + sizeof t, extended.data(), 12 * extended.size());
  }
  return image;
}

// One update image, the revision taken to be loaded already, and whether the update should be
// accepted.
struct MicrocodeCase {
  const char *name;
  std::vector<uint8_t> update;
  uint32_t current;
  bool applicable;
};

constexpr uint32_t kSig = 0x000906E9;
constexpr uint32_t kPlatformBit = 1u << 1;  // the default CPU's platform ID is 1

// Most rows change one thing against the accepted first row. The extended rows give the header a
// different signature on purpose, so that the answer has to come from the table; the last of them
// holds a full match and must still fail on its revision.
TEST(MicrocodeApplicability, GatesOnRevisionSignatureAndPlatform) {
  const MicrocodeCase cases[] = {
      {"NewerRevision", Update(0xC4, kSig, kPlatformBit, 0x400), 0xC2, true},
      {"SameRevision", Update(0xC2, kSig, kPlatformBit, 0x400), 0xC2, false},
      {"OlderRevision", Update(0xB4, kSig, kPlatformBit, 0x400), 0xC2, false},
      {"NegativeRevisionAlwaysPasses", Update(0x80000001, kSig, kPlatformBit, 0x400), 0xC2, true},
      {"AnyRevisionWhenNoneLoaded", Update(0x01, kSig, kPlatformBit, 0x400), 0, true},
      {"OtherPlatformOnly", Update(0xC4, kSig, 1u << 0 | 1u << 2, 0x400), 0xC2, false},
      {"OtherSignature", Update(0xC4, 0x000906EA, kPlatformBit, 0x400), 0xC2, false},
      {"HeaderVersion2", Update(0xC4, kSig, kPlatformBit, 0x400, {}, 2), 0xC2, false},
      {"ExtendedSecondEntryMatches",
       Update(0xC4, 0x000906EA, kPlatformBit, 0x400, {{0x000906EB, kPlatformBit, 0}, {kSig, kPlatformBit, 0}}), 0xC2,
       true},
      {"ExtendedEntryOtherPlatform", Update(0xC4, 0x000906EA, kPlatformBit, 0x400, {{kSig, 1u << 5, 0}}), 0xC2, false},
      {"ExtendedButRevisionGateFails", Update(0xC2, 0x000906EA, kPlatformBit, 0x400, {{kSig, kPlatformBit, 0}}), 0xC2,
       false},
  };
  // One board serves all rows, since the processor stays the same and only the update and the
  // loaded revision vary.
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  for (const MicrocodeCase &c : cases) {
    EXPECT_EQ(IsMicrocodePatchApplicable(kSig, c.update.data(), &c.current), c.applicable ? TRUE : FALSE) << c.name;
  }
  // With revision 0 loaded any revision would pass, so FALSE here can only come from the null
  // check.
  const UINT32 current = 0;
  EXPECT_EQ(IsMicrocodePatchApplicable(kSig, nullptr, &current), FALSE);
  EXPECT_TRUE(board.machine().faults().empty());
}

// The header names another signature and its revision is newer, so the call gets past both gates
// and has to stop at the zero data size.
TEST(MicrocodeApplicability, DataSizeZeroEndsAtTheHeader) {
  // Only the 48-byte header exists: a read past it would be caught by the sanitizers.
  const std::vector<uint8_t> header = Update(0xC4, 0x000906EA, kPlatformBit, 0);
  ASSERT_EQ(header.size(), sizeof(CPU_MICROCODE_HEADER));
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  const UINT32 current = 0xC2;
  EXPECT_EQ(IsMicrocodePatchApplicable(kSig, header.data(), &current), FALSE);
}

TEST(MicrocodeApplicability, AnExtendedCountLargerThanTheTableStaysInsideTheUpdate) {
  // The image is 0x60 bytes: 0x30 of header, 0x10 of data, 20 of table header and one 12-byte
  // entry. Neither signature in it is the wanted one, so the walk runs to its limit.
  std::vector<uint8_t> update = Update(0xC4, 0x000906EA, kPlatformBit, 0x10, {{0x000906EB, kPlatformBit, 0}});
  const uint32_t huge = 0x10000000;
  // The count is the first field of the table header, which begins at 0x40. The walk must examine
  // the single entry that fits and ignore the claimed 0x10000000.
  std::memcpy(update.data() + 0x30 + 0x10, &huge, 4);  // ExtendedSignatureCount
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  const UINT32 current = 0xC2;
  EXPECT_EQ(IsMicrocodePatchApplicable(kSig, update.data(), &current), FALSE);

  // A total size below the data size: no extended table at all.
  CPU_MICROCODE_HEADER h;
  std::memcpy(&h, update.data(), sizeof h);
  // 0x20 is less than the 0x40 bytes of header and data, so an unchecked 32-bit subtraction would
  // wrap to a very large table size.
  h.TotalSize = 0x20;
  std::memcpy(update.data(), &h, sizeof h);
  EXPECT_EQ(IsMicrocodePatchApplicable(kSig, update.data(), &current), FALSE);
}

TEST(MicrocodeApplicability, ThePlatformBitComesFromMsr17) {
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.platform_id = 7;
  sim::Board board(s);
  auto active = board.Activate();
  const UINT32 current = 0;
  // The temporary image lives until the end of the full expression, so its data pointer stays
  // valid during the call.
  EXPECT_EQ(IsMicrocodePatchApplicable(kSig, Update(1, kSig, 1u << 7, 0x10).data(), &current), TRUE);
  // 0x7F sets every platform bit from 0 to 6. Only the missing bit 7 can cause the refusal.
  EXPECT_EQ(IsMicrocodePatchApplicable(kSig, Update(1, kSig, 0x7F, 0x10).data(), &current), FALSE);
  const auto msrs = board.machine().trace().Filter(AccessKind::kMsr);
  ASSERT_FALSE(msrs.empty());
  // Confirms from the access trace that the platform ID was read from the MSR and that this was
  // the first MSR access.
  EXPECT_EQ(msrs[0].address, 0x17u);
}

TEST(Smx, WithoutSmxCapabilitiesAre0AndCr4IsNotTouched) {
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.smx = false;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(IsSmxSupported(), FALSE);
  EXPECT_EQ(GetSmxCapabilities(), 0u);
  // Not even a CR4 read may be recorded, so the support check has to come before the register is
  // saved.
  EXPECT_TRUE(board.machine().trace().Filter(AccessKind::kCr).empty());
  EXPECT_TRUE(board.machine().trace().Filter(AccessKind::kGetsec).empty());
  EXPECT_TRUE(board.machine().faults().empty());
}

TEST(Smx, CapabilitiesAreReadWithSmxeSetAndCr4IsRestored) {
  // 0x4600 is 0x600 with bit 14 added. The second value catches code that clears SMXE afterwards
  // instead of restoring what it found.
  for (uint32_t cr4 : {0x00000600u, 0x00004600u}) {  // SMXE clear, and already set
    sim::Scenario s = sim::DefaultScenario();
    s.cpu.getsec_capabilities = 0x0000007D;
    s.cpu.cr4 = cr4;
    sim::Board board(s);
    auto active = board.Activate();
    EXPECT_EQ(IsSmxSupported(), TRUE);
    EXPECT_EQ(GetSmxCapabilities(), 0x7Du);
    // Compares the whole register, so a change to any other bit would also show.
    EXPECT_EQ(board.machine().cpu().cr4(), cr4);
    EXPECT_TRUE(board.machine().faults().empty());  // GETSEC did not raise #UD
  }
}

}  // namespace
