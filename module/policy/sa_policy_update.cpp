// System-agent policy: the two firmware files' addresses, DMA remapping, the PCIe graphics
// ports, and the check that a requested trusted-execution feature is supported.
#include "pei/pei_services.h"
#include "hw/hw.h"
#include "pi/firmware_volume_ppi.h"
#include "policy/policy_access.h"
#include "policy/policy_variables.h"
#include "policy/silicon_policy.h"
#include "silicon/cpu_info.h"

using namespace policy;

namespace {

constexpr EFI_STATUS_CODE_VALUE mHostProcessorNotSupported = 0x00010002;  // computing unit, host processor

}  // namespace

EFI_STATUS FindFirmwareFileData(const EFI_GUID *FileGuid, UINT32 *Address, UINT32 *Size) {
  VOID *Ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gEfiFirmwareFileSystem2Guid, 0, &Ppi))) return EFI_SUCCESS;
  const auto *Fv = static_cast<const EFI_PEI_FIRMWARE_VOLUME_PPI *>(Ppi);

  // Every volume is searched: on this platform the file names are unique, so the volume
  // that holds this module gives the same file.
  EFI_PEI_FV_HANDLE Volume = nullptr;
  EFI_PEI_FV_FILE_HANDLE File = nullptr;
  if (EFI_ERROR(Fv->FindFileByName(FileGuid, &Volume, &File)) || File == nullptr) return EFI_SUCCESS;
  VOID *Section = nullptr;
  if (EFI_ERROR(Fv->FindSectionByType(Fv, EFI_SECTION_RAW, File, &Section))) return EFI_SUCCESS;
  EFI_FV_FILE_INFO Info;
  MemZero(&Info, sizeof Info);
  if (EFI_ERROR(Fv->GetFileInfo(Fv, File, &Info)) || Info.Buffer == nullptr) return EFI_SUCCESS;

  // The section header lies in flash: read through the register interface. A file too
  // short for the header, or whose section claims more than the file holds, is damaged: its
  // data would be read past the file's end by the consumers of the address and size.
  const UINT32 Buffer = static_cast<UINT32>(reinterpret_cast<UINTN>(Info.Buffer));
  if (Info.BufferSize < sizeof(EFI_COMMON_SECTION_HEADER)) return EFI_SUCCESS;
  const UINT32 Header = hw::MmioRead32(Buffer);
  const UINT32 Size24 = Header & 0x00FFFFFF;
  UINT32 DataAddress;
  UINT32 DataSize;
  if (Size24 == mSectionSizeExtended) {
    if (Info.BufferSize < sizeof(EFI_COMMON_SECTION_HEADER2)) return EFI_SUCCESS;
    const UINT32 Extended = hw::MmioRead32(Buffer + offsetof(EFI_COMMON_SECTION_HEADER2, ExtendedSize));
    DataAddress = Buffer + sizeof(EFI_COMMON_SECTION_HEADER2);
    // A size smaller than its own header gives no data rather than a wrapped size.
    DataSize = Extended >= sizeof(EFI_COMMON_SECTION_HEADER2) ? Extended - sizeof(EFI_COMMON_SECTION_HEADER2) : 0;
  } else {
    DataAddress = Buffer + sizeof(EFI_COMMON_SECTION_HEADER);
    DataSize = Size24 >= sizeof(EFI_COMMON_SECTION_HEADER) ? Size24 - sizeof(EFI_COMMON_SECTION_HEADER) : 0;
  }
  if (UINT64{DataAddress - Buffer} + DataSize > Info.BufferSize) return EFI_SUCCESS;
  *Address = DataAddress;
  *Size = DataSize;
  return EFI_SUCCESS;
}

EFI_STATUS UpdateSaPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  UINT8 *Files = FindBlock(Policy, &gConfigBlock04249AC0Guid);
  UINT8 *Dma = FindBlock(Policy, &gConfigBlock03E5CF63Guid);
  UINT8 *Block53E0EF18 = FindBlock(Policy, &gConfigBlock53E0EF18Guid);
  UINT8 *Graphics = FindBlock(Policy, &gConfigBlockDAA929A9Guid);
  UINT8 *Block01DEF8E6 = FindBlock(Policy, &gConfigBlock01DEF8E6Guid);
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);

  if (Files != nullptr) {
    Modify32(Files, 0x1C, 1u << 5, 0xFF9C);
    UINT32 FirstAddress = 0;
    UINT32 FirstSize = 0;
    (void)FindFirmwareFileData(&gFirstSaFirmwareFileGuid, &FirstAddress, &FirstSize);  // always succeeds
    BOOLEAN SkipFirst = FALSE;
    if (EFI_ERROR(PcdGetBool(mPcdSkipFirstSaFirmwareFileToken, &SkipFirst))) SkipFirst = FALSE;
    Set32(Files, 0x28, BootMode == BOOT_ON_S3_RESUME || SkipFirst != FALSE ? 0 : FirstAddress);
    UINT32 SecondAddress = 0;
    UINT32 SecondSize = 0;
    (void)FindFirmwareFileData(&gSecondSaFirmwareFileGuid, &SecondAddress, &SecondSize);
    Set32(Files, 0x20, SecondAddress);
    Set32(Files, 0x24, SecondSize);
  }

  UINT8 Options[mIntelTechnologiesOptionsSize];
  const bool OptionsRead = !EFI_ERROR(
      ReadVariable(mIntelTechnologiesOptionsVariable, &gPlatformSetupVariableGuid, sizeof Options, Options));
  if (Dma != nullptr) {
    const bool RemappingOff = OptionsRead && Options[1] == 0;
    UINT32 Flags = Get32(Dma, 0x1C) & ~((1u << 0) | (1u << 1));
    if (RemappingOff) {
      Flags |= (1u << 0) | (1u << 1);
      Set32(Dma, 0x20, 0);
      Set32(Dma, 0x24, 0);
    }
    Set32(Dma, 0x1C, Flags);
  }
  if (OptionsRead && Options[2] != 0) {
    // Only a report: the boot goes on and the policy is not changed for it.
    if ((GetSmxCapabilities() & 1u) == 0 || !IsSmxSupported()) {
      (void)PeiReportStatusCode(EFI_ERROR_CODE, mHostProcessorNotSupported, 0, nullptr, nullptr);
    }
  }
  if (Block53E0EF18 != nullptr) Modify32(Block53E0EF18, 0x1C, 0, 1u << 0);

  UINT8 PciePowerManagement = 0;
  const bool PowerManagementOff =
      !EFI_ERROR(ReadVariable(mPciePwrMgmtVariable, &gPlatformSetupVariableGuid, mPciePwrMgmtSize, &PciePowerManagement)) &&
      PciePowerManagement == 0;
  if (Graphics != nullptr) {
    Set8(Graphics, 0x20, PowerManagementOff ? 0 : 2);
    for (UINT32 Port = 0; Port < 3; ++Port) {
      Set8(Graphics, 0x21 + Port, 1);
      Set8(Graphics, 0x27 + Port, 75);
      Set8(Graphics, 0x2A + Port, 0);
      Set16(Graphics, 0x2E + 2 * Port, static_cast<UINT16>(Port + 1));
    }
  }
  if (Block01DEF8E6 != nullptr) Modify32(Block01DEF8E6, 0x1C, (1u << 0) | (1u << 4), (1u << 2) | (1u << 3) | (1u << 5));
  return EFI_SUCCESS;
}
