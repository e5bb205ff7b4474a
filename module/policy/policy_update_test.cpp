// The update steps through whole boots of the simulated board: each step's inputs as table
// rows (variables present, absent, short or long, the variable service missing, PCDs, boot
// modes, the TPM's answers, foreign blocks too small) against the fields the step writes.
// Both sides on purpose: the module's headers for what it is asked, and the simulator's PI
// definitions (sim/pi) for the stand-in volume PPI, so that the two must agree.
#include <gtest/gtest.h>

#include "sim/pi/firmware_volume_ppi.h"
#include "policy/pcie_device_override.h"
#include "policy/policy_test_support.h"
#include "policy/policy_variables.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/devices/flash.h"

namespace {

using namespace policy_test;

// What a case does to one variable: kDefault leaves the default board's own state alone, kAbsent
// removes the variable, kNoService takes away the whole variable service, and kData stores the
// row's bytes, whatever their length.
enum class Var { kDefault, kAbsent, kNoService, kData };

// The guid and data count for kData alone; kAbsent goes by name only. kNoService reaches beyond
// the named variable: every variable read of the boot then lacks the service, so fields written by
// other steps can fall back as well.
void Apply(sim::Scenario &s, const std::u16string &name, const EFI_GUID &guid, Var how, std::vector<uint8_t> data) {
  if (how == Var::kAbsent) RemoveVariable(s, name);
  if (how == Var::kNoService) s.variable_service.installed = false;
  if (how == Var::kData) SetVariable(s, name, guid, std::move(data));
}

// Counts the commands in the machine's trace by adding each comparison as 0 or 1. A security
// version of 0 can mean that the TPM was never asked or that its answer was refused, and this
// count is what tells the two apart.
unsigned TpmCommands(const sim::Board &board) {
  unsigned n = 0;
  for (const sim::Event &e : board.machine().trace().events()) n += e.source == "tpm" && e.what == "command";
  return n;
}

// --- PCH: "PciePwrMgmt", also read by the system-agent step ------------------------------------
struct PciePmCase {
  const char *name;
  Var how;
  std::vector<uint8_t> data;
  uint8_t root_port_pm;  // each root port's +0x10
  // Only bit 0 of the word at 0x1C is compared; the test masks off the rest.
  uint32_t b3a61210_bit0;
  uint8_t graphics_pm;   // DAA929A9 0x20
};
// Just a readable one-byte 0 switches power management off. The row with two zero bytes is the
// telling one: code that took the first byte of a variable that is too long would give 0, 0, 0,
// whereas the fallback gives 4, 1, 2, the same as for an absent variable.
const PciePmCase kPciePmCases[] = {
    {"Off", Var::kData, {0}, 0, 0, 0},
    {"On", Var::kData, {1}, 4, 1, 2},
    {"Absent", Var::kAbsent, {}, 4, 1, 2},
    {"NoVariableService", Var::kNoService, {}, 4, 1, 2},
    {"LongerThanOneByteCountsAsUnread", Var::kData, {0, 0}, 4, 1, 2},
};
struct PciePmTest : ::testing::TestWithParam<PciePmCase> {};
TEST_P(PciePmTest, SetsTheRootPortsAndGraphicsPorts) {
  sim::Scenario s = sim::DefaultScenario();
  Apply(s, mPciePwrMgmtVariable, gPlatformSetupVariableGuid, GetParam().how, GetParam().data);
  // The boot runs on the scenario as it stands here, so each change to it has to come before this
  // line.
  Booted b(s);
  // The entries start at 0x1C and are 0x2C bytes apart, so the byte for k = 0 is at 0x2C and the
  // one for k = 23 is at 0x1C + 0x3F4 + 0x10 = 0x420.
  for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * k + 0x10, 1), GetParam().root_port_pm);
  EXPECT_EQ(b.Field(gConfigBlockB3A61210Guid, 0x1C, 4) & 1, GetParam().b3a61210_bit0);
  EXPECT_EQ(b.Field(gConfigBlockDAA929A9Guid, 0x20, 1), GetParam().graphics_pm);
  EXPECT_TRUE(b.board.machine().faults().empty());
}
// The row names become part of the test names, so they must be unique within a table and made of
// letters and digits, which is what gtest accepts.
INSTANTIATE_TEST_SUITE_P(Variable, PciePmTest, ::testing::ValuesIn(kPciePmCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- PCH: HS400 tuning ------------------------------------------------------------------------
struct Hs400Case {
  const char *name;
  EFI_BOOT_MODE mode;
  Var how;
  std::vector<uint8_t> data;
  uint32_t word;
  // Whether the boot tried to read the variable. An absent variable still counts as tried, while a
  // missing service or a boot with default settings leaves no read on record.
  bool read;
};
// The stored bytes are packed over a fixed 0x00800005: byte 0 goes to bit 4, byte 1 to bits 5-11
// and byte 2 to bits 12-18. So {1, 0x25, 0x40, 0} gives 0x10 + 0x4A0 + 0x40000 on top, which is
// 0x008404B5. Bit 3 asks for tuning: a byte 3 of 2 adds 8 and gives 0x008404BD. Delays of 0xFF are
// cut to 0x7F, so they cannot spill into neighbouring bits. Without usable data the word is the
// fixed part plus bit 3, 0x0080000D.
const Hs400Case kHs400Cases[] = {
    {"DefaultSettingsBootRequestsTuning", BOOT_WITH_DEFAULT_SETTINGS, Var::kDefault, {}, 0x0080000D, false},
    {"StoredResultKept", BOOT_WITH_FULL_CONFIGURATION, Var::kData, {1, 0x25, 0x40, 0}, 0x008404B5, true},
    {"StoredWithAnotherSettingRetunes", BOOT_WITH_FULL_CONFIGURATION, Var::kData, {1, 0x25, 0x40, 2}, 0x008404BD, true},
    {"DelaysAreSevenBits", BOOT_ON_S3_RESUME, Var::kData, {0, 0xFF, 0xFF, 0}, 0x0087FFE5, true},
    {"AbsentRequestsTuning", BOOT_WITH_FULL_CONFIGURATION, Var::kAbsent, {}, 0x0080000D, true},
    {"NoServiceRequestsTuning", BOOT_WITH_FULL_CONFIGURATION, Var::kNoService, {}, 0x0080000D, false},
    {"LongerThanFourBytesRequestsTuning", BOOT_WITH_FULL_CONFIGURATION, Var::kData, {1, 2, 3, 0, 0}, 0x0080000D, true},
};
struct Hs400Test : ::testing::TestWithParam<Hs400Case> {};
TEST_P(Hs400Test, WritesTheTuningWord) {
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = GetParam().mode;
  Apply(s, mHs400TuningDataVariable, gHs400TuningDataVariableGuid, GetParam().how, GetParam().data);
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlockF4DE6D52Guid, 0x1C, 4), GetParam().word);
  bool read = false;
  // The boot reads other variables too, so the whole record is searched by name.
  for (const sim::VariableRead &r : b.board.variables().reads()) read = read || r.name == mHs400TuningDataVariable;
  EXPECT_EQ(read, GetParam().read);
}
INSTANTIATE_TEST_SUITE_P(Tuning, Hs400Test, ::testing::ValuesIn(kHs400Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- PCH: USB port PCDs -------------------------------------------------------------------------
struct UsbCase {
  const char *name;
  uint16_t lpc;
  // Counted from 1, with 0 for none: 1 clears bit 0 of the expected mask, 16 clears bit 15, and 17
  // is past the last port and clears nothing.
  uint8_t disabled_usb2;  // PCD 0xEE
  // Unlike the USB2 number, this port counts from 0: disabling it clears bit 2, which turns 0x3FF
  // into 0x3FB.
  bool disable_usb3_port2;
  uint32_t usb2_enabled;  // bit k: USB2 entry k enabled
  uint32_t usb3_enabled;
};
// The last row has the other LPC device ID, with 12 USB2 and 6 USB3 entries enabled. Its port
// number 13 is just past the twelfth, so it must be ignored there, although it would be valid on
// the larger part.
const UsbCase kUsbCases[] = {
    {"NoneDisabled", 0xA2C5, 0, false, 0xFFFF, 0x3FF},
    {"FirstUsb2Port", 0xA2C5, 1, false, 0xFFFE, 0x3FF},
    {"LastUsb2Port", 0xA2C5, 16, false, 0x7FFF, 0x3FF},
    {"BeyondTheUsb2PortsIgnored", 0xA2C5, 17, false, 0xFFFF, 0x3FF},
    {"Usb3Port2", 0xA2C5, 0, true, 0xFFFF, 0x3FB},
    {"LpPortsOnly", 0x9D48, 13, false, 0x0FFF, 0x3F},
};
struct UsbTest : ::testing::TestWithParam<UsbCase> {};
TEST_P(UsbTest, EnablesThePortsExceptTheDisabledOnes) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = GetParam().lpc;
  SetPcd(s, mPcdDisabledUsb2PortToken, GetParam().disabled_usb2);
  SetPcd(s, mPcdDisableUsb3Port2Token, GetParam().disable_usb3_port2);
  Booted b(s);
  // Bit 0 of each entry is gathered into one mask, so a failure shows at once which ports differ.
  // The 16 USB2 entries of 16 bytes run from 0x20 up to 0x120, where the 10 USB3 entries begin and
  // run up to 0x1C0.
  uint32_t usb2 = 0, usb3 = 0;
  for (uint32_t k = 0; k < 16; ++k) usb2 |= (b.Field(gConfigBlockB2DA9CCDGuid, 0x20 + 16 * k, 4) & 1) << k;
  for (uint32_t k = 0; k < 10; ++k) usb3 |= (b.Field(gConfigBlockB2DA9CCDGuid, 0x120 + 16 * k, 4) & 1) << k;
  EXPECT_EQ(usb2, GetParam().usb2_enabled);
  EXPECT_EQ(usb3, GetParam().usb3_enabled);
  EXPECT_EQ(b.Field(gConfigBlockB2DA9CCDGuid, 0x1C4, 4), 1u);
  EXPECT_EQ(b.Field(gConfigBlockB2DA9CCDGuid, 0x1C8, 4), 1u);
}
INSTANTIATE_TEST_SUITE_P(Pcds, UsbTest, ::testing::ValuesIn(kUsbCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The 23 bytes from 0x1C to 0x32 are compared as one run. Where stores overlap, the result depends
// on their order and width, and a byte that a later store should have replaced, or should have
// left alone, shows up here.
TEST(PchPolicy, TheOverlappingStoresOfBlock6CC06EBFAndThePchHWord) {
  const std::vector<uint8_t> h = {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x01,
                                  0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01};
  for (uint16_t lpc : {uint16_t{0xA2C5}, uint16_t{0x9D48}}) {
    sim::Scenario s = sim::DefaultScenario();
    s.pch.lpc_device_id = lpc;
    Booted b(s);
    std::vector<uint8_t> expected = h;
    if (lpc == 0x9D48) expected[4] = 3;  // not PCH-H: UINT32 0x20 keeps 3
    EXPECT_EQ(std::vector<uint8_t>(b.Block(gConfigBlock6CC06EBFGuid) + 0x1C, b.Block(gConfigBlock6CC06EBFGuid) + 0x33),
              expected)
        << std::hex << lpc;
  }
}

TEST(PchPolicy, RootPortEntriesAndTheSingleWordBlocks) {
  Booted b(sim::DefaultScenario());
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C, 4), 0x0A020024u);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 4, 4), 0x08020024u);  // port 4: bits 25, 26 clear
  // Entries 3 and 4 lie on either side of a change in the values: the halfword at +0x1A is 0x3C in
  // entry 3 and 0x55 in entry 4, where +0x1E holds 0x55 too. An index that is off by one in the
  // step would fail one of these checks.
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 4 + 0x1A, 2), 0x0055u);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 4 + 0x1E, 2), 0x0055u);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 3 + 0x1A, 2), 0x003Cu);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 5, 1), 2u);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x4BC, 4), 0x400u);
  EXPECT_EQ(b.Field(gConfigBlock2873D0F1Guid, 0x1C, 4), 0x011FF001u);
  EXPECT_EQ(b.Field(gConfigBlockF5F87B4FGuid, 0x28, 4), 0x0010FF01u);
  EXPECT_EQ(b.Field(gConfigBlockF5F87B4FGuid, 0x48, 4), 0x00001E7Eu);
  EXPECT_EQ(b.Field(gConfigBlock7EB3CE7EGuid, 0x1C, 4), 0x00004204u);
  EXPECT_EQ(b.Field(gConfigBlock93826157Guid, 0x24, 4), 0x00003904u);
  EXPECT_EQ(b.Field(gConfigBlock4416506DGuid, 0x2C, 4), 0x00403939u);
  EXPECT_EQ(b.Field(gConfigBlock433AE2AAGuid, 0x1C, 4), 0u);
}

// The block carries the table's address and not a copy, so the test follows that address and reads
// the entries where the module keeps them. The IDs are compared by position, so a reordered table
// fails as well.
TEST(PchPolicy, TheOverrideTableIsHandedOnByAddressAndEndsWithAZeroEntry) {
  const uint16_t kIds[37] = {0x422B, 0x422C, 0x4238, 0x4239, 0x0082, 0x0085, 0x0083, 0x0084, 0x0086, 0x0087,
                             0x0088, 0x0089, 0x008F, 0x0090, 0x08AE, 0x08AF, 0x0896, 0x0897, 0x0885, 0x0886,
                             0x0894, 0x0895, 0x0892, 0x0893, 0x0890, 0x0891, 0x0887, 0x0888, 0x088E, 0x088F,
                             0x08B5, 0x08B6, 0x08B3, 0x08B4, 0x08B1, 0x08B2, 0x08B0};
  Booted b(sim::DefaultScenario());
  // The field has 32 bits and is widened to a pointer here, which works only while the table lies
  // below 4 GiB.
  const auto *table = reinterpret_cast<const uint8_t *>(
      static_cast<uintptr_t>(b.Field(gConfigBlock0A53B507Guid, 0x4C4, 4)));
  for (uint32_t i = 0; i < 37; ++i) {
    const uint8_t *e = table + 24 * i;
    // Two groups stand out by index. Entries 0 to 13, up to ID 0x0090, hold 0xFF in bytes 5 and 6,
    // where the others hold 0x02 and 0x80. Entries 32 to 35, IDs 0x08B3, 0x08B4, 0x08B1 and
    // 0x08B2, have 3 instead of 1 at +8 and values in the fields at 0x0A and 0x0C. A new entry in
    // the middle of the table would shift both ranges.
    const bool any = i < 14, l1ss = i >= 32 && i <= 35;
    EXPECT_EQ(FieldOf(e, 0, 2), 0x8086u);
    EXPECT_EQ(FieldOf(e, 2, 2), kIds[i]) << i;
    EXPECT_EQ(e[4], 0xFF);
    EXPECT_EQ(e[5], any ? 0xFF : 0x02);
    EXPECT_EQ(e[6], any ? 0xFF : 0x80);
    EXPECT_EQ(e[7], 2);
    EXPECT_EQ(FieldOf(e, 8, 2), l1ss ? 3u : 1u) << i;
    EXPECT_EQ(FieldOf(e, 0x0A, 2), l1ss ? 0x158u : 0u);
    EXPECT_EQ(e[0x0C], l1ss ? 0x0F : 0);
    for (uint32_t r = 0x0D; r < 24; ++r) EXPECT_EQ(e[r], 0);
  }
  // The 38th entry, at byte 888, must be zero throughout: a reader that goes by the end entry
  // would otherwise run on into whatever follows the table.
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(table[24 * 37 + i], 0);
}

// --- System agent -------------------------------------------------------------------------------
struct SaFileCase {
  const char *name;
  EFI_BOOT_MODE mode;
  bool skip_pcd;
  bool first_present, second_present;
  bool second_extended;
  // False gives the second file a section of another type, so the file is found but yields no
  // address and no size.
  bool second_raw;
  bool volume_installed;
  bool first_stored;
  uint32_t second_stated_size = 0;  // the second file's section header size field; 0: true
};
// S3 resume and the PCD leave out the first file alone; the second is stored in both rows. The
// last three rows follow the size sum: a stated 0x104 less the 4-byte header gives 0x100, while 2
// is below 4 and 4 is below the extended header's 8, so both give size 0, though the address is
// still stored.
const SaFileCase kSaFileCases[] = {
    {"BothFiles", BOOT_WITH_FULL_CONFIGURATION, false, true, true, false, true, true, true},
    {"S3LeavesTheFirstOut", BOOT_ON_S3_RESUME, false, true, true, false, true, true, false},
    {"PcdSkipsTheFirst", BOOT_WITH_FULL_CONFIGURATION, true, true, true, false, true, true, false},
    {"ExtendedSectionSize", BOOT_WITH_FULL_CONFIGURATION, false, true, true, true, true, true, true},
    {"FilesAbsent", BOOT_WITH_FULL_CONFIGURATION, false, false, false, false, true, true, false},
    {"NoRawSection", BOOT_WITH_FULL_CONFIGURATION, false, true, true, false, false, true, true},
    {"NoFirmwareVolumePpi", BOOT_WITH_FULL_CONFIGURATION, false, true, true, false, true, false, false},
    // The size is the header's, as it stands; one smaller than the header itself gives no
    // data rather than a size wrapped to about 4 GiB.
    {"StatedSectionSize", BOOT_WITH_FULL_CONFIGURATION, false, true, true, false, true, true, true, 0x104},
    {"SectionSizeBelowItsHeader", BOOT_WITH_FULL_CONFIGURATION, false, true, true, false, true, true, true, 2},
    {"ExtendedSizeBelowItsHeader", BOOT_WITH_FULL_CONFIGURATION, false, true, true, true, true, true, true, 4},
};
struct SaFileTest : ::testing::TestWithParam<SaFileCase> {};
TEST_P(SaFileTest, StoresTheFilesDataInPlace) {
  const SaFileCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = c.mode;
  SetPcd(s, mPcdSkipFirstSaFirmwareFileToken, c.skip_pcd);
  auto &files = s.flash.volume.files;
  // The second file is reached by index, so it has to be set up before either erase below changes
  // the positions.
  files[1].extended_size = c.second_extended;
  files[1].raw_section = c.second_raw;
  files[1].section_size = c.second_stated_size;
  // The second file goes first. Were the first erased before it, the second would move to index 0
  // and begin() + 1 would no longer point at it.
  if (!c.second_present) files.erase(files.begin() + 1);
  if (!c.first_present) files.erase(files.begin());
  s.flash.volume.installed = c.volume_installed;
  Booted b(s);
  uint32_t first_data = 0, second_data = 0, second_size = 0;
  // The expected addresses come from the simulator's own layout of the volume and not from the
  // module. Without the volume PPI the loop is skipped and the expected values stay 0, as the
  // block's fields should.
  if (const sim::FirmwareVolumePpi *fv = b.board.firmware_volume()) {
    for (const sim::FirmwareVolumeFile &f : fv->files()) {
      if (sim::GuidEquals(f.name, gFirstSaFirmwareFileGuid)) first_data = f.section_data;
      if (sim::GuidEquals(f.name, gSecondSaFirmwareFileGuid) && f.section_type == sim::pi::EFI_SECTION_RAW) {
        second_data = f.section_data;
        const uint32_t header = c.second_extended ? 8 : 4;
        // The file's data is 0x1800 bytes, so a true size field reads 0x1804 with the short header
        // and 0x1808 with the extended one. Both give 0x1800 once the header is taken off.
        const uint32_t stated = c.second_stated_size == 0 ? header + 0x1800 : c.second_stated_size;
        second_size = stated >= header ? stated - header : 0;
      }
    }
  }
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x28, 4), c.first_stored ? first_data : 0u);
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x20, 4), second_data);
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x24, 4), second_size);
  // The checks inside read flash at the address found, so they run only for rows in which there is
  // one.
  if (c.second_present && c.second_raw && c.volume_installed) {
    EXPECT_EQ(second_data % 8, c.second_extended ? 0u : 4u);  // 8 or 4 bytes of section header
    const sim::FlashDevice *flash = b.board.Find<sim::FlashDevice>();
    EXPECT_EQ(flash->Peek(second_data), 1);  // the file's first data byte
  }
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x1C, 4), 0xFF9Fu);
  EXPECT_TRUE(b.board.machine().faults().empty());
}
INSTANTIATE_TEST_SUITE_P(Files, SaFileTest, ::testing::ValuesIn(kSaFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The default board's volume: the first file's data right after its FFS and section headers
// at the volume's first file (0xFFE20048), the second's after the first file. The volume PPI
// finds a file by name alone (FindFileByName has no This): called with the PPI as the name,
// the lookup fails on a PEI core and the three fields stay 0.
TEST(SaFiles, DefaultBoardStoresBothFilesAtTheirFlashAddresses) {
  Booted b(sim::DefaultScenario());
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x28, 4), 0xFFE20064u);
  // With the same 0x18 bytes of file header and 4 of section header as the first file, this puts
  // the second file's own start at 0xFFE20468.
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x20, 4), 0xFFE20484u);
  EXPECT_EQ(b.Field(gConfigBlock04249AC0Guid, 0x24, 4), 0x1800u);
  EXPECT_TRUE(b.board.machine().faults().empty());
}

// Another module's volume may describe a file its section does not fit: a section header
// past the file's data, or a section claiming more than the file holds. Its data would run
// past the file for the consumers of the address and size; the file counts as absent.
struct DamagedFileCase {
  const char *name;
  std::vector<uint8_t> bytes;  // the file's data in flash: its section header first
  uint32_t buffer_size;        // what GetFileInfo says the file holds
};
// The first two rows end inside the section header: 3 bytes where 4 are needed, and 6 where the
// size mark FF FF FF calls for 8. The last two have a whole header but claim too much: 0x100 bytes
// in a file of 0x80, and 0x10000 in one of 0x1000. The sizes are little-endian.
const DamagedFileCase kDamagedFileCases[] = {
    {"ShorterThanASectionHeader", {0x08, 0x00, 0x00, 0x19}, 3},
    {"ShorterThanAnExtendedHeader", {0xFF, 0xFF, 0xFF, 0x19, 0x10, 0x00, 0x00, 0x00}, 6},
    {"SectionLargerThanTheFile", {0x00, 0x01, 0x00, 0x19}, 0x80},
    {"ExtendedSectionLargerThanTheFile", {0xFF, 0xFF, 0xFF, 0x19, 0x00, 0x00, 0x01, 0x00}, 0x1000},
};
constexpr uint32_t kDamagedFile = 0xFFE20100;
// The PPI functions below get no pointer to the running case, so its size reaches DamagedInfo
// through this global. It must be set before the lookup starts.
uint32_t gDamagedBufferSize = 0;
// Only its address is used, as a file handle that is not null.
uint8_t gDamagedHandle = 0;
namespace damaged_pi = sim::pi;
// Finds the file whatever name is asked for, so the lookup always gets as far as the file's size
// and section. The signature keeps to the simulator's PI types, and with EFIAPI it must match the
// PPI's function pointer.
sim::pi::EFI_STATUS EFIAPI DamagedFind(const damaged_pi::EFI_GUID *, damaged_pi::EFI_PEI_FV_HANDLE *Volume,
                                       damaged_pi::EFI_PEI_FILE_HANDLE *File) {
  *Volume = nullptr;
  *File = &gDamagedHandle;
  return damaged_pi::EFI_SUCCESS;
}
damaged_pi::EFI_STATUS EFIAPI DamagedInfo(const damaged_pi::EFI_PEI_FIRMWARE_VOLUME_PPI *,
                                          damaged_pi::EFI_PEI_FILE_HANDLE, damaged_pi::EFI_FV_FILE_INFO *Info) {
  // The size is the row's claim and need not match the bytes in flash: the first row programs 4
  // bytes but reports 3.
  Info->Buffer = reinterpret_cast<VOID *>(uintptr_t{kDamagedFile});
  Info->BufferSize = gDamagedBufferSize;
  return damaged_pi::EFI_SUCCESS;
}
// Reports success and an address just past a short section header, even for rows with an extended
// one. No service fails, so it is left to the lookup's own check of the sizes to turn the file
// down.
damaged_pi::EFI_STATUS EFIAPI DamagedSection(const damaged_pi::EFI_PEI_FIRMWARE_VOLUME_PPI *,
                                             damaged_pi::EFI_SECTION_TYPE, damaged_pi::EFI_PEI_FILE_HANDLE,
                                             VOID **Data) {
  *Data = reinterpret_cast<VOID *>(uintptr_t{kDamagedFile + 4});
  return damaged_pi::EFI_SUCCESS;
}
struct DamagedFileTest : ::testing::TestWithParam<DamagedFileCase> {};
TEST_P(DamagedFileTest, IsNoData) {
  sim::Scenario s = sim::DefaultScenario();
  s.flash.volume.installed = false;
  sim::Board board(s);
  board.Find<sim::FlashDevice>()->Program({kDamagedFile, GetParam().bytes});
  gDamagedBufferSize = GetParam().buffer_size;
  // Only the three services defined above are filled in. The null entries are ones that the lookup
  // must not call in these cases.
  damaged_pi::EFI_PEI_FIRMWARE_VOLUME_PPI volume = {nullptr, nullptr, DamagedFind, DamagedInfo, nullptr,
                                                    DamagedSection, nullptr, nullptr, 0, 0};
  // A firmware volume PPI is installed under the GUID of its file system format. The descriptor
  // and the volume are locals that the core refers to, so they have to last until the lookup is
  // over.
  damaged_pi::EFI_PEI_PPI_DESCRIPTOR descriptor = {
      damaged_pi::EFI_PEI_PPI_DESCRIPTOR_PPI | damaged_pi::EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
      &damaged_pi::gEfiFirmwareFileSystem2Guid, &volume};
  ASSERT_EQ(board.core().InstallPpi(&descriptor, sim::PeiCore::Caller::kPlatform), EFI_SUCCESS);
  auto active = board.Activate();
  // Values that are neither 0 nor a plausible result, so that outputs left untouched can be told
  // from outputs cleared to 0.
  UINT32 address = 0x1111, size = 0x2222;
  // Called directly and not through a boot, so that the outputs can be seen. A file that cannot be
  // used is no error: the status is success and the caller's values stay as they were.
  EXPECT_EQ(FindFirmwareFileData(&gSecondSaFirmwareFileGuid, &address, &size), EFI_SUCCESS);
  EXPECT_EQ(address, 0x1111u);
  EXPECT_EQ(size, 0x2222u);
  // Nothing read past the file's end either.
  for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMmio)) {
    if (a.address >= kDamagedFile) {
      // The width is in bits, hence the division. With a size of 3, a 32-bit read at 0xFFE20100
      // would end at 0xFFE20104, one byte past the limit of 0xFFE20103, and fail.
      EXPECT_LE(a.address + a.width / 8, kDamagedFile + GetParam().buffer_size);
    }
  }
  EXPECT_TRUE(board.machine().faults().empty());
}
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, ::testing::ValuesIn(kDamagedFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct DmaCase {
  const char *name;
  Var how;
  std::vector<uint8_t> data;
  uint32_t flags;
  uint32_t base0, base1;
};
// Byte 1 decides. Remapping off gives flags 3 and no base addresses, and on gives flags 0 and both
// bases. An unread variable keeps remapping on, and the 13 zero bytes prove that it went unread:
// taken as data, their byte 1 would turn remapping off.
const DmaCase kDmaCases[] = {
    {"RemappingOff", Var::kData, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 0, 0},
    {"RemappingOn", Var::kData, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0xFED90000, 0xFED91000},
    {"AbsentKeepsRemapping", Var::kAbsent, {}, 0, 0xFED90000, 0xFED91000},
    {"NoServiceKeepsRemapping", Var::kNoService, {}, 0, 0xFED90000, 0xFED91000},
    {"LongerThan12BytesKeepsRemapping", Var::kData, std::vector<uint8_t>(13, 0), 0, 0xFED90000, 0xFED91000},
    // A short variable is read; the bytes it lacks read as zero, so byte 1 turns remapping off.
    {"OneByteVariableReadsByte1AsZero", Var::kData, {1}, 3, 0, 0},
};
struct DmaTest : ::testing::TestWithParam<DmaCase> {};
TEST_P(DmaTest, SetsTheRemappingBlock) {
  sim::Scenario s = sim::DefaultScenario();
  Apply(s, mIntelTechnologiesOptionsVariable, gPlatformSetupVariableGuid, GetParam().how, GetParam().data);
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlock03E5CF63Guid, 0x1C, 4), GetParam().flags);
  EXPECT_EQ(b.Field(gConfigBlock03E5CF63Guid, 0x20, 4), GetParam().base0);
  EXPECT_EQ(b.Field(gConfigBlock03E5CF63Guid, 0x24, 4), GetParam().base1);
}
INSTANTIATE_TEST_SUITE_P(Options, DmaTest, ::testing::ValuesIn(kDmaCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct TxtCase {
  const char *name;
  uint8_t requested;  // "IntelTechnologiesOptions" byte 2
  bool smx;
  uint32_t capabilities;
  // How many status codes the whole boot reports, so a code from some other step would fail the
  // case too.
  size_t codes;
};
// A request is supported when SMX is there and bit 0 of the capabilities is set, which is the one
// difference between 0x7D and 0x7C. The last row lacks both but asks for nothing, so nothing is
// reported.
const TxtCase kTxtCases[] = {
    {"SupportedRequest", 1, true, 0x7D, 0},
    {"RequestWithoutSmx", 1, false, 0x7D, 1},
    {"RequestWithoutTheCapability", 1, true, 0x7C, 1},
    {"NotRequested", 0, false, 0, 0},
};
struct TxtTest : ::testing::TestWithParam<TxtCase> {};
TEST_P(TxtTest, ReportsAnUnsupportedRequestOnce) {
  sim::Scenario s = sim::DefaultScenario();
  // Changes one byte in place, so the default board's other options keep their values. The
  // variable must exist in the default scenario for this.
  FindVariable(s, mIntelTechnologiesOptionsVariable)->data[2] = GetParam().requested;
  s.cpu.smx = GetParam().smx;
  s.cpu.getsec_capabilities = GetParam().capabilities;
  Booted b(s);
  const auto &codes = b.board.core().status_codes();
  ASSERT_EQ(codes.size(), GetParam().codes);
  for (const auto &c : codes) {
    EXPECT_EQ(c.type, 0x00000002u);
    EXPECT_EQ(c.value, 0x00010002u);
    EXPECT_EQ(c.instance, 0u);
    EXPECT_FALSE(c.has_caller_id);
    EXPECT_TRUE(c.data.empty());
  }
  EXPECT_TRUE(b.board.machine().faults().empty());
}
INSTANTIATE_TEST_SUITE_P(TrustedExecution, TxtTest, ::testing::ValuesIn(kTxtCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SaPolicy, FixedFields) {
  Booted b(sim::DefaultScenario());
  EXPECT_EQ(b.Field(gConfigBlock01DEF8E6Guid, 0x1C, 4), 0x2Cu);
  EXPECT_EQ(b.Field(gConfigBlock53E0EF18Guid, 0x1C, 4), 1u);
  // The 19 bytes start right behind byte 0x20, which depends on "PciePwrMgmt" and is covered by
  // PciePmTest.
  const std::vector<uint8_t> ports = {0x01, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 75, 75, 75, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.Block(gConfigBlockDAA929A9Guid) + 0x21, b.Block(gConfigBlockDAA929A9Guid) + 0x34),
            ports);
}

// --- CPU: security versions, epoch, fixed overrides, signal --------------------------------------
struct SvnCase {
  const char *name;
  Var how;
  std::vector<uint8_t> data;
  bool epoch;
  uint8_t sinit_svn;
};
// The stored version counts only while the epoch switch is off: the same {3} gives 3 in the first
// row and 0 in the second. A two-byte variable is not cut to its first byte but counts as unread.
const SvnCase kSvnCases[] = {
    {"StoredWithEpochOff", Var::kData, {3}, false, 3},
    {"StoredWithEpochOn", Var::kData, {3}, true, 0},
    {"Absent", Var::kAbsent, {}, false, 0},
    {"LongerThanOneByte", Var::kData, {3, 3}, false, 0},
    {"NoService", Var::kNoService, {}, false, 0},
};
struct SvnTest : ::testing::TestWithParam<SvnCase> {};
TEST_P(SvnTest, StoresTheSinitSecurityVersion) {
  sim::Scenario s = sim::DefaultScenario();
  Apply(s, mSinitSvnVariable, gSinitSvnVariableGuid, GetParam().how, GetParam().data);
  // The switch is bit 1 of this byte in the pre-memory block, the same one that the epoch cases
  // below use.
  SetPreMemByte(s, gPreMemConfigBlock371D96B3Guid, 0x24, GetParam().epoch ? 0x02 : 0x00);
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlockC4EA0516Guid, 0x1C, 1), GetParam().sinit_svn);
}
INSTANTIATE_TEST_SUITE_P(Variable, SvnTest, ::testing::ValuesIn(kSvnCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct EpochCase {
  const char *name;
  Var how;
  std::vector<uint8_t> data;
  uint8_t switch_byte;      // block 371D96B3 byte 0x24
  // The switch is at 0x24, so a block of 0x24 bytes ends just before it, and one of 0x28 bytes
  // holds it.
  uint16_t block_size;      // of block 371D96B3
  std::vector<uint8_t> expected;
};
// Stands ahead of the table because the rows copy it, and objects at this level are initialized in
// the order in which they are written.
const std::vector<uint8_t> kEpoch = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// A shorter variable is copied and filled up with zeros, but a longer one gives nothing but zeros:
// its seventeen 9s would show if it were cut to 16 bytes. The switch byte 0xFD has each bit set
// except bit 1, so a check of the whole byte against 0 would wrongly take it for on.
const EpochCase kEpochCases[] = {
    {"Copied", Var::kData, kEpoch, 0x02, 0x28, kEpoch},
    {"EightBytesThenZeros", Var::kData, {1, 2, 3, 4, 5, 6, 7, 8}, 0x02, 0x28, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"AbsentGivesZeros", Var::kAbsent, {}, 0x02, 0x28, std::vector<uint8_t>(16, 0)},
    {"LongerThan16BytesGivesZeros", Var::kData, std::vector<uint8_t>(17, 9), 0x02, 0x28, std::vector<uint8_t>(16, 0)},
    {"SwitchOff", Var::kData, kEpoch, 0xFD, 0x28, std::vector<uint8_t>(16, 0)},
    // A foreign block too small for byte 0x24: the switch counts as off.
    {"SwitchBlockTooSmall", Var::kData, kEpoch, 0x02, 0x24, std::vector<uint8_t>(16, 0)},
};
struct EpochTest : ::testing::TestWithParam<EpochCase> {};
TEST_P(EpochTest, CopiesTheEpochWhenThePreMemoryPolicyAsks) {
  sim::Scenario s = sim::DefaultScenario();
  Apply(s, mSgxEpochValueVariable, gSgxEpochValueVariableGuid, GetParam().how, GetParam().data);
  sim::PolicyBlockScenario *block = PreMemBlock(s, gPreMemConfigBlock371D96B3Guid);
  block->size = GetParam().block_size;
  // The default board's fields might lie past the end of a smaller block, so they are dropped, and
  // the switch byte is put back only if the block is long enough to hold it.
  block->fields.clear();
  if (GetParam().block_size > 0x24) block->fields.push_back({0x24, 1, GetParam().switch_byte});
  Booted b(s);
  const uint8_t *security = b.Block(gConfigBlockC4EA0516Guid);
  EXPECT_EQ(std::vector<uint8_t>(security + 0x20, security + 0x30), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Variable, EpochTest, ::testing::ValuesIn(kEpochCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct TpmSvnCase {
  const char *name;
  sim::TpmFamily family;
  sim::TpmInterface interface;
  const EFI_GUID *device_type;  // PcdTpmDeviceType; null: a pointer PCD of 8 bytes
  bool written;
  uint8_t misc_byte;       // pre-memory misc block byte 0x4C
  uint16_t misc_size;
  // One command means that the TPM was asked, even if its answer gave nothing; 0 means that the
  // step stopped earlier, at the switch or at the device type.
  unsigned commands;
  uint8_t tpm_svn;
  std::vector<uint8_t> raw_response = {};  // built-in engine: this answer instead of the index's
};
const EFI_GUID kOtherDevice = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
// The switch is bit 2 of the misc byte: 0x04 has just that bit and 0xFB all the others. A misc
// block of 0x4C bytes ends right before the byte, which counts as off. An index not yet written
// still costs one command but leaves the version at 0.
const TpmSvnCase kTpmSvnCases[] = {
    {"Tpm20OverFifo", sim::TpmFamily::k20, sim::TpmInterface::kFifo, &gTpm20DeviceGuid, true, 0x04, 0x60, 1, 5},
    {"Tpm20OverCrb", sim::TpmFamily::k20, sim::TpmInterface::kCrb, &gTpm20DeviceGuid, true, 0x04, 0x60, 1, 5},
    {"Tpm12", sim::TpmFamily::k12, sim::TpmInterface::kFifo, &gTpm12DeviceGuid, true, 0x04, 0x60, 1, 5},
    {"Tpm20IndexNotWritten", sim::TpmFamily::k20, sim::TpmInterface::kFifo, &gTpm20DeviceGuid, false, 0x04, 0x60, 1, 0},
    {"DeviceTypeOfNeither", sim::TpmFamily::k20, sim::TpmInterface::kFifo, &kOtherDevice, true, 0x04, 0x60, 0, 0},
    {"DeviceTypeShorterThanAGuid", sim::TpmFamily::k20, sim::TpmInterface::kFifo, nullptr, true, 0x04, 0x60, 0, 0},
    {"ReadSwitchedOff", sim::TpmFamily::k20, sim::TpmInterface::kFifo, &gTpm20DeviceGuid, true, 0xFB, 0x60, 0, 0},
    {"MiscBlockTooSmallForTheSwitch", sim::TpmFamily::k20, sim::TpmInterface::kFifo, &gTpm20DeviceGuid, true, 0x04,
     0x4C, 0, 0},
    // Success that carries no data byte: nothing to take.
    {"Tpm20SuccessWithoutData", sim::TpmFamily::k20, sim::TpmInterface::kFifo, &gTpm20DeviceGuid, true, 0x04, 0x60, 1, 0,
     {0x80, 0x02, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x00}},
};
struct TpmSvnTest : ::testing::TestWithParam<TpmSvnCase> {};
TEST_P(TpmSvnTest, ReadsTheSecurityVersionOverTheTpm) {
  const TpmSvnCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.tpm.family = c.family;
  s.tpm.interface = c.interface;
  // The two TPM families keep the version under different index numbers, so the index is placed
  // where the step will look for the family in question.
  const uint32_t index = c.family == sim::TpmFamily::k20 ? 0x01800004 : 0x50000004;
  // The version is the first of the 8 bytes, 5. The others all differ from it, so taking the wrong
  // byte would show in the result.
  s.tpm.nv_indices = {{index, 8, c.written, {0x05, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0}};
  if (!c.raw_response.empty()) s.tpm.raw_responses = {{c.raw_response}};
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token != mPcdTpmDeviceTypeToken) continue;
    // A null type becomes 8 zero bytes, half of a GUID: the step has to check the PCD's size
    // before it compares 16 bytes.
    p.bytes = c.device_type == nullptr ? std::vector<uint8_t>(8, 0)
                                       : std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(c.device_type),
                                                              reinterpret_cast<const uint8_t *>(c.device_type) + 16);
  }
  sim::PolicyBlockScenario *misc = PreMemBlock(s, gPreMemMiscConfigGuid);
  misc->size = c.misc_size;
  // Drops each field that would reach past the smaller block. With a size of 0x4C, a 4-byte field
  // at 0x48 ends exactly at the limit and stays, while a single byte at 0x4C goes.
  std::erase_if(misc->fields, [&](const sim::PolicyField &f) { return f.offset + f.size > c.misc_size; });
  if (c.misc_size > 0x4C) SetPreMemByte(s, gPreMemMiscConfigGuid, 0x4C, c.misc_byte);
  Booted b(s);
  EXPECT_EQ(TpmCommands(b.board), c.commands);
  EXPECT_EQ(b.Field(gConfigBlockC4EA0516Guid, 0x1D, 1), c.tpm_svn);
  EXPECT_TRUE(b.board.machine().faults().empty());
}
INSTANTIATE_TEST_SUITE_P(Tpm, TpmSvnTest, ::testing::ValuesIn(kTpmSvnCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CpuPolicy, FixedOverridesUndoTheMobileYDefaults) {
  sim::Scenario s = sim::DefaultScenario();
  // These two IDs replace the default board's so that the mobile Y defaults are in place when the
  // overrides run. The values checked below are what must remain after them.
  s.cpu.signature = 0x806E9;
  s.pch.host_bridge_device_id = 0x590C;
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlockAAB70E04Guid, 0x1C, 4), 0x1549u);
  EXPECT_EQ(b.Field(gConfigBlockBD674F09Guid, 0x1C, 4), 0x002200A8u);
  EXPECT_EQ(b.Field(gConfigBlockBD674F09Guid, 0x25, 1), 0u);
  EXPECT_EQ(b.Field(gConfigBlockBD674F09Guid, 0x38, 4), 0u);
  EXPECT_EQ(b.Field(gConfigBlock33A6F481Guid, 0x8C, 4), 2u);
  EXPECT_EQ(b.Field(gConfigBlock75F14A61Guid, 0x60, 2), 0u);
  EXPECT_EQ(b.Field(gConfigBlock75F14A61Guid, 0x54, 1), 1u);
}

TEST(PolicyInstallation, TheSignalPpiComesBeforeThePolicyPpi) {
  Booted b(sim::DefaultScenario());
  // A position of -1 stands for a PPI that was not found. The assertion below stops the test in
  // that case, before the signal's position is used as an index.
  int signal = -1, policy = -1;
  const auto &ppis = b.board.core().ppis();
  for (size_t i = 0; i < ppis.size(); ++i) {
    if (sim::GuidEquals(ppis[i].guid, gCpuPolicyReadyPpiGuid)) signal = static_cast<int>(i);
    if (sim::GuidEquals(ppis[i].guid, gSiliconPolicyPpiGuid)) policy = static_cast<int>(i);
  }
  ASSERT_GE(signal, 0);
  EXPECT_GT(policy, signal);
  // The signal has no interface behind it; that it is installed is the whole message.
  EXPECT_EQ(ppis[signal].descriptor->Ppi, nullptr);
  // The PPI flag 0x10 together with the end-of-list flag 0x80000000: the descriptor is a list of
  // one.
  EXPECT_EQ(ppis[policy].descriptor->Flags, 0x80000010u);
  EXPECT_EQ(InstalledPolicy(b.board)->Header.Size, 0xFB8);
}

// --- ME and ME auxiliary -------------------------------------------------------------------------
struct MeCase {
  const char *name;
  Var options_how;
  // Pairs of byte index and new value. The list must stay empty in a row that removes "MeOptions",
  // because the test looks the variable up for each pair.
  std::vector<std::pair<int, uint8_t>> options;  // bytes of "MeOptions" changed from the default board's
  Var extension_how;
  uint32_t flags;
  uint16_t timeout_a, timeout_b;
};
// Turning off either byte 0 or byte 9 gives the same result: flags 0x08 and no timeouts. Bytes 12
// and 13 carry timeout codes: 2 and 7 give 900 and 0, while 4 and 5 give 1500 and 0, so a code out
// of range ends as 0 and not as a longer time.
const MeCase kMeCases[] = {
    {"Example", Var::kDefault, {{0, 1}, {9, 1}, {6, 1}, {15, 0}, {12, 2}, {13, 7}, {10, 0}, {2, 1}}, Var::kDefault,
     0x39, 900, 0},
    {"MeFirmwareOff", Var::kDefault, {{9, 0}}, Var::kDefault, 0x08, 0, 0},
    {"MeOff", Var::kDefault, {{0, 0}}, Var::kDefault, 0x08, 0, 0},
    {"OptionsMissing", Var::kAbsent, {}, Var::kDefault, 0x3D, 0, 0},
    {"ExtensionMissing", Var::kDefault, {}, Var::kAbsent, 0x15, 600, 900},
    {"AllTimeoutCodes", Var::kDefault, {{12, 4}, {13, 5}, {15, 1}}, Var::kDefault, 0x3F, 1500, 0},
};
struct MeTest : ::testing::TestWithParam<MeCase> {};
TEST_P(MeTest, SetsTheFlagsAndTimeouts) {
  sim::Scenario s = sim::DefaultScenario();
  if (GetParam().options_how == Var::kAbsent) RemoveVariable(s, mMeOptionsVariable);
  for (auto [index, value] : GetParam().options) FindVariable(s, mMeOptionsVariable)->data[index] = value;
  if (GetParam().extension_how == Var::kAbsent) RemoveVariable(s, mMeBiosExtensionSetupVariable);
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlock7254546AGuid, 0x1C, 4), GetParam().flags);
  EXPECT_EQ(b.Field(gConfigBlock7254546AGuid, 0x20, 2), GetParam().timeout_a);
  EXPECT_EQ(b.Field(gConfigBlock7254546AGuid, 0x22, 2), GetParam().timeout_b);
}
INSTANTIATE_TEST_SUITE_P(Variables, MeTest, ::testing::ValuesIn(kMeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Looks through the record of created HOBs, whose offsets count from the start of the HOB list,
// and returns the first GUID HOB with the ME data name, or null. The name is compared only after
// the type matches, since other HOB types have no name at that place. The pointer goes into the
// board's own record and must not outlive the board.
const sim::PeiCore::CreatedHob *MeDataHob(const sim::Board &board) {
  const auto *list = reinterpret_cast<const uint8_t *>(board.core().hob_list());
  for (const auto &h : board.core().created_hobs()) {
    const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(list + h.offset);
    if (h.type == EFI_HOB_TYPE_GUID_EXTENSION && sim::GuidEquals(hob->Name, gMeDataHobGuid)) return &h;
  }
  return nullptr;
}

TEST(MePolicy, TheDataHobCarriesItsThreeValuesOnEveryBootMode) {
  for (EFI_BOOT_MODE mode : {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_S3_RESUME}) {
    sim::Scenario s = sim::DefaultScenario();
    s.boot.mode = mode;
    Booted b(s);
    const sim::PeiCore::CreatedHob *h = MeDataHob(b.board);
    ASSERT_NE(h, nullptr);
    // 0x24 is the 24 bytes of HOB header and GUID plus 12 bytes of data, which is why the data is
    // read at +24 below.
    EXPECT_EQ(h->requested_length, 0x24);
    const auto *data = reinterpret_cast<const uint8_t *>(b.board.core().hob_list()) + h->offset + 24;
    EXPECT_EQ(std::vector<uint8_t>(data, data + 12), (std::vector<uint8_t>{0x45, 0, 0, 0, 0x31, 0, 0, 0, 0x32, 0, 0, 0}));
  }
}

// Without the service the step must not stop halfway: no HOB is created, and both words keep the
// values they had.
TEST(MePolicy, WithoutTheVariableServiceNeitherBlockNorHobChanges) {
  sim::Scenario s = sim::DefaultScenario();
  s.variable_service.installed = false;
  Booted b(s);
  EXPECT_EQ(MeDataHob(b.board), nullptr);
  EXPECT_EQ(b.Field(gConfigBlock7254546AGuid, 0x1C, 4), 0x15u);
  EXPECT_EQ(b.Field(gConfigBlock9BAD5628Guid, 0x1C, 4), 0x32u);
}

struct RtcCase {
  const char *name;
  uint32_t gen_pmcon_b;
  bool pmc_hidden;
  uint32_t word;
};
// The first two rows differ in bit 2 of the register alone, and that clears bit 5 of the word:
// 0x32 becomes 0x12. In the hidden row the all-ones value has bit 2 set as well, so a plain test
// of that bit would clear the option by mistake; all ones has to be recognized first.
const RtcCase kRtcCases[] = {
    {"PowerKept", 0x00000200, false, 0x32},
    {"PowerLost", 0x00000204, false, 0x12},
    // A hidden PMC reads all ones: no RTC information, the option stays.
    {"PmcHidden", 0x00000204, true, 0x32},
};
struct RtcTest : ::testing::TestWithParam<RtcCase> {};
TEST_P(RtcTest, ClearsTheOptionWhenRtcPowerWasLost) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.pmc.gen_pmcon_b = GetParam().gen_pmcon_b;
  s.pch.pmc.hidden = GetParam().pmc_hidden;
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlock9BAD5628Guid, 0x1C, 4), GetParam().word);
}
INSTANTIATE_TEST_SUITE_P(Rtc, RtcTest, ::testing::ValuesIn(kRtcCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
