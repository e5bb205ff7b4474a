// The FFS2 volume PPI as a PEIM calls it through the PI layout: FindFileByName without This,
// the other members with it.
#include "sim/pei/firmware_volume_ppi.h"

#include <gtest/gtest.h>

#include "sim/pi/firmware_volume_ppi.h"

namespace sim {
namespace {

constexpr uint32_t kVolume = 0xFFE20000;
constexpr EFI_GUID kRawFile = {0x0A0B0C0D, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr EFI_GUID kGuidedFile = {0x0A0B0C0D, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 4}};
constexpr EFI_GUID kAbsentFile = {0x0A0B0C0D, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 5}};

class FirmwareVolumePpiTest : public ::testing::Test {
 protected:
  Machine machine_;
  Machine::Scope machine_scope_{machine_};
  FirmwareVolumePpi volume_{machine_, kVolume,
                            {{kRawFile, EFI_SECTION_RAW, kVolume + 0x60, 0x104, kVolume + 0x64},
                             {kGuidedFile, EFI_SECTION_FREEFORM_SUBTYPE_GUID, kVolume + 0x180, 0x20, kVolume + 0x184}}};
  FirmwareVolumePpi::Scope volume_scope_{volume_};
  const EFI_PEI_FIRMWARE_VOLUME_PPI *ppi_ = volume_.ppi();
};

VOID *At(uint32_t address) { return reinterpret_cast<VOID *>(static_cast<uintptr_t>(address)); }

TEST_F(FirmwareVolumePpiTest, FindFileByNameTakesTheNameTheVolumeAndTheHandleOnly) {
  struct Case {
    const char *what;
    const EFI_GUID *name;
    uint32_t volume_in;  // *FvHandle on entry; 0: every volume
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"every volume", &kRawFile, 0, EFI_SUCCESS},
      {"this volume", &kGuidedFile, kVolume, EFI_SUCCESS},
      {"another volume", &kRawFile, kVolume + 0x10000, EFI_NOT_FOUND},
      {"a name the volume lacks", &kAbsentFile, 0, EFI_NOT_FOUND},
      {"no name", nullptr, 0, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    EFI_PEI_FV_HANDLE volume = c.volume_in == 0 ? nullptr : At(c.volume_in);
    EFI_PEI_FILE_HANDLE file = nullptr;
    EXPECT_EQ(ppi_->FindFileByName(c.name, &volume, &file), c.status) << c.what;
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(volume, At(kVolume)) << c.what;  // the volume it was found in
      EXPECT_NE(file, nullptr) << c.what;
    } else {
      EXPECT_EQ(file, nullptr) << c.what;
    }
  }
  EFI_PEI_FILE_HANDLE file = nullptr;
  EXPECT_EQ(ppi_->FindFileByName(&kRawFile, nullptr, &file), EFI_INVALID_PARAMETER);
  EFI_PEI_FV_HANDLE volume = nullptr;
  EXPECT_EQ(ppi_->FindFileByName(&kRawFile, &volume, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(machine_.faults().empty());
}

TEST_F(FirmwareVolumePpiTest, FileInfoAndSectionOfAFoundFile) {
  EFI_PEI_FV_HANDLE volume = nullptr;
  EFI_PEI_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ppi_->FindFileByName(&kRawFile, &volume, &file), EFI_SUCCESS);
  EFI_FV_FILE_INFO info{};
  ASSERT_EQ(ppi_->GetFileInfo(ppi_, file, &info), EFI_SUCCESS);
  EXPECT_TRUE(GuidEquals(info.FileName, kRawFile));
  EXPECT_EQ(info.FileType, EFI_FV_FILETYPE_FREEFORM);
  EXPECT_NE(info.FileAttributes & EFI_FV_FILE_ATTRIB_MEMORY_MAPPED, 0u);
  EXPECT_EQ(info.Buffer, At(kVolume + 0x60));  // the file's data: its section header first
  EXPECT_EQ(info.BufferSize, 0x104u);
  VOID *data = nullptr;
  ASSERT_EQ(ppi_->FindSectionByType(ppi_, EFI_SECTION_RAW, file, &data), EFI_SUCCESS);
  EXPECT_EQ(data, At(kVolume + 0x64));  // after the section header
  EXPECT_EQ(ppi_->FindSectionByType(ppi_, EFI_SECTION_PE32, file, &data), EFI_NOT_FOUND);
  int stranger = 0;
  EXPECT_EQ(ppi_->GetFileInfo(ppi_, &stranger, &info), EFI_INVALID_PARAMETER);
}

// A call reaches the board's volume through the scope the board sets while the module runs.
TEST(FirmwareVolumePpiScope, FindFileByNameWithoutACurrentVolumeIsAFault) {
  Machine machine;
  Machine::Scope scope(machine);
  FirmwareVolumePpi volume(machine, kVolume, {{kRawFile, EFI_SECTION_RAW, kVolume + 0x60, 0x104, kVolume + 0x64}});
  EFI_PEI_FV_HANDLE handle = nullptr;
  EFI_PEI_FILE_HANDLE file = nullptr;
  EXPECT_EQ(volume.ppi()->FindFileByName(&kRawFile, &handle, &file), EFI_NOT_FOUND);
  ASSERT_EQ(machine.faults().size(), 1u);
}

}  // namespace
}  // namespace sim
