// End-of-PEI callback and its own tasks: the flash write protection, the board HOB search
// and the delayed I2C command.
#include "core/end_of_pei.h"

#include "cache/end_of_pei_cache.h"
#include "core/pei_services.h"
#include "core/utilities.h"
#include "silicon/pci_express.h"
#include "thunderbolt/thunderbolt.h"

namespace {

// Protection wanted unless the override is asked for while the ME runs in manufacturing mode.
// A PCD that cannot be read leaves the protection off, as a false PCD would.
BOOLEAN FlashLockWanted() {
  // An absent ME function reads all ones: that is no manufacturing mode, or an absent ME
  // would let the override turn the protection off.
  const UINT32 MeStatus = PciRead32(0, 22, 0, mMeHostFirmwareStatus);
  const BOOLEAN Mfg = MeStatus != 0xFFFFFFFF && (MeStatus & mMeHostFirmwareStatusMfgMode) != 0;
  BOOLEAN Lock = FALSE;
  if (EFI_ERROR(PcdGetExBool(&gBoardPcdTokenSpaceGuid, mPcdSmmBiosWriteProtect, &Lock))) Lock = FALSE;
  if (!Lock) return FALSE;
  VOID *Ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gFlashLockOverridePpiGuid, 0, &Ppi)) || Ppi == nullptr) return TRUE;
  const auto *Override = static_cast<const FLASH_LOCK_OVERRIDE_PPI *>(Ppi);
  if (Override->IsOverrideRequested != nullptr && Override->IsOverrideRequested() && Mfg) return FALSE;
  return TRUE;
}

VOID SetBiosControlEiss(UINT32 Device, UINT32 Function, BOOLEAN Set) {
  const UINT8 Value = PciRead8(0, Device, Function, mBiosControl);
  PciWrite8(0, Device, Function, mBiosControl, Set ? Value | mBiosControlEiss : Value & ~mBiosControlEiss);
}

}  // namespace

EFI_STATUS ApplyFlashWriteProtect() {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);
  if (BootMode == BOOT_ON_S3_RESUME) return EFI_SUCCESS;

  EFI_HOB_GUID_TYPE *Hob = FirstGuidHob(&gSiliconSettingsHobGuid);
  const BOOLEAN Lock = FlashLockWanted();

  // Another module's HOB: one too short for the field does not have it.
  if (Hob != nullptr && Hob->Header.HobLength >= mSiliconSettingsWriteProtectFlags + sizeof(UINT32)) {
    UINT8 *Field = reinterpret_cast<UINT8 *>(Hob) + mSiliconSettingsWriteProtectFlags;
    UINT32 Flags = 0;
    MemCopy(&Flags, Field, sizeof Flags);
    Flags = Lock ? Flags | mWriteProtectSmmBiosWrite : Flags & ~mWriteProtectSmmBiosWrite;
    MemCopy(Field, &Flags, sizeof Flags);
  }
  SetBiosControlEiss(mSpiDevice, mSpiFunction, Lock);
  SetBiosControlEiss(mLpcDevice, mLpcFunction, Lock);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EndOfPeiCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  (void)ReprogramCacheAtEndOfPei();      // its failures leave parts write-back; nothing to act on
  (void)ApplyFlashWriteProtect();        // always succeeds
  (void)PrepareThunderboltAtEndOfPei();  // the controller's state does not change the board tasks
  return EFI_SUCCESS;
}
