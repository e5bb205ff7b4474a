// Module entry and main flow.
#include "core/platform_init.h"

#include "board/board_gpio.h"
#include "board/board_info.h"
#include "core/end_of_pei.h"
#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "ec/ec_client.h"
#include "policy/config_block.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "silicon/pch_info.h"
#include "silicon/pci_express.h"
#include "silicon/pmc.h"

constexpr EFI_PEI_NOTIFY_DESCRIPTOR mEndOfPeiNotifyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &gEfiEndOfPeiSignalPpiGuid, EndOfPeiCallback};

constexpr EFI_PEI_NOTIFY_DESCRIPTOR mEcAccessNotifyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    &gEcAccessPpiGuid, EcAccessPpiNotify};

namespace {

constexpr UINT32 mSpdAddresses = 0xA6A4A2A0;  // slots 0..3: 0xA0, 0xA2, 0xA4, 0xA6

void WriteMeSubsystemIds() {
  for (UINT32 Function = 0; Function < mMeFunctionCount; ++Function) {
    if (PciRead32(0, mMeDevice, Function, 0x00) == 0xFFFFFFFF) continue;  // function absent
    PciWrite32(0, mMeDevice, Function, mMeSubsystemIdRegister, mMeSubsystemId);
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI PlatformInitEntryPoint(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  return PlatformInitMain();
}

EFI_STATUS PlatformInitMain() {
  // A failed read leaves a normal boot: the full work is the safe side.
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);

  (void)BuildBoardInfoPpi();  // later steps find the block through FindBoardConfigBlock
  (void)BoardGpioInit();      // always succeeds

  // Same numbers as the SATA port limit: 8 on a PCH-H, 3 on anything else.
  (void)PcdSet8(mPcdPchSataPortCountToken, GetPchSeries() == PchH ? 8 : 3);  // no later step reads it
  (void)PcdSet32(mPcdTokenFc, 0);  // no later step depends on it

  (void)BuildSiliconPolicy();  // later modules find the policy PPI, or do without it

  (void)ClearPowerManagementStatus();  // always succeeds

  WriteMeSubsystemIds();

  if (BootMode != BOOT_ON_S3_RESUME) (void)PublishPostMemFlagsHob();
  (void)SetSpdAddressesAndEcNotify();

  return PeiNotifyPpi(&mEndOfPeiNotifyDescriptor);
}

EFI_STATUS PublishPostMemFlagsHob() {
  auto *Hob = reinterpret_cast<POST_MEM_FLAGS_HOB *>(PeiCreateGuidHob(sizeof(POST_MEM_FLAGS_HOB)));
  if (Hob == nullptr) return EFI_SUCCESS;
  MemCopy(&Hob->Header.Name, &gPostMemFlagsHobGuid, sizeof(EFI_GUID));
  Hob->PostMemFlags = 0;
  return EFI_SUCCESS;
}

EFI_STATUS SetSpdAddressesAndEcNotify() {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);
  if (BootMode != BOOT_ON_S3_RESUME) (void)PeiNotifyPpi(&mEcAccessNotifyDescriptor);

  VOID *Policy = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gSiliconPreMemPolicyPpiGuid, 0, &Policy))) return EFI_INVALID_PARAMETER;

  UINT8 *MiscBlock = nullptr;
  if (EFI_ERROR(FindConfigBlock(static_cast<CONFIG_BLOCK_TABLE_HEADER *>(Policy), &gPreMemMiscConfigGuid,
                                &MiscBlock))) {
    return EFI_SUCCESS;
  }
  // Too short for the table: writing it would overwrite the next block's header.
  if (!ConfigBlockHolds(MiscBlock, mPreMemMiscSpdAddressTable, sizeof mSpdAddresses)) return EFI_SUCCESS;
  MemCopy(MiscBlock + mPreMemMiscSpdAddressTable, &mSpdAddresses, sizeof mSpdAddresses);
  return EFI_SUCCESS;
}
