// End-of-PEI callback and its own tasks: the flash write protection, the board HOB search
// and the delayed I2C command.
#include "core/end_of_pei.h"

#include "cache/end_of_pei_cache.h"
#include "board/board_info.h"
#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "hw/hw.h"
#include "i2c/i2c_device_script.h"
#include "i2c/serial_io_i2c.h"
#include "pi/i2c_master_ppi.h"
#include "policy/setup_data.h"
#include "silicon/pci_express.h"
#include "silicon/tsc_timer.h"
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

EFI_STATUS FindBoardHob(VOID **Data) {
  *Data = nullptr;
  VOID *List = nullptr;
  const EFI_STATUS Status = PeiGetHobList(&List);
  if (!EFI_ERROR(Status) && List != nullptr) {
    EFI_HOB_GUID_TYPE *Hob = NextGuidHob(&gBoardHobGuid, List);
    if (Hob != nullptr) *Data = GuidHobData(Hob);
  }
  return *Data == nullptr ? EFI_NOT_FOUND : Status;
}

EFI_STATUS SendDelayedI2cCommand() {
  SETUP_DATA Setup;
  UINTN Size = 0;
  EFI_STATUS Status = ReadSetupData(&Setup, &Size);
  if (EFI_ERROR(Status)) return Status;
  // A shorter variable does not hold the switch (nor the delay before it): its byte would be
  // whatever the stack held, so the command is not sent.
  if (!SetupDataHolds(Size, offsetof(SETUP_DATA, EndOfPeiI2cCommandEnable), 1)) return EFI_SUCCESS;
  if (Setup.EndOfPeiI2cCommandEnable == 0) return EFI_SUCCESS;

  // The time since reset is the TSC reading itself. With the TSC frequency unknown the time
  // reads 0 and the stall does not wait: the number of stalls bounds the wait then, and
  // always, at the count the delay needs.
  const UINT64 Limit = UINT64{Setup.EndOfPeiI2cCommandDelay} * 1000000000ull;
  const UINT64 MaxStalls = UINT64{Setup.EndOfPeiI2cCommandDelay} * (1000000 / mDelayPollIntervalUs);
  for (UINT64 Stalls = 0; GetTimeInNanoseconds(hw::ReadTsc()) < Limit && Stalls < MaxStalls; ++Stalls) {
    MicroSecondStall(mDelayPollIntervalUs);
  }

  EFI_PEI_I2C_MASTER_PPI *Master = nullptr;
  for (UINTN Instance = 0;; ++Instance) {
    VOID *Ppi = nullptr;
    Status = PeiLocatePpi(&gEfiPeiI2cMasterPpiGuid, Instance, &Ppi);
    if (EFI_ERROR(Status)) return Status;  // EFI_NOT_FOUND once the instances run out
    Master = static_cast<EFI_PEI_I2C_MASTER_PPI *>(Ppi);
    if (Master != nullptr && GuidEqual(&Master->Identifier, &gBoardI2cControllerGuid)) break;
  }

  UINTN BusClockHertz = mBoardI2cBusClockHz;
  Status = Master->SetBusFrequency(Master, &BusClockHertz);
  if (EFI_ERROR(Status)) return Status;

  UINT8 Command[sizeof mBoardI2cCommand];
  MemCopy(Command, mBoardI2cCommand, sizeof Command);
  EFI_I2C_REQUEST_PACKET Packet;
  Packet.OperationCount = 1;
  Packet.Operation[0].Flags = 0;  // a write
  Packet.Operation[0].LengthInBytes = sizeof Command;
  Packet.Operation[0].Buffer = Command;
  return Master->StartRequest(Master, mBoardI2cSlaveAddress, &Packet);
}

EFI_STATUS EFIAPI EndOfPeiCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  (void)ReprogramCacheAtEndOfPei();      // its failures leave parts write-back; nothing to act on
  (void)ApplyFlashWriteProtect();        // always succeeds
  (void)PrepareThunderboltAtEndOfPei();  // the controller's state does not change the board tasks

  VOID *BoardData = nullptr;
  EFI_STATUS Status = FindBoardHob(&BoardData);
  if (EFI_ERROR(Status)) return Status;

  BOOLEAN CommandTask = FALSE;
  if (!EFI_ERROR(PcdGetBool(mPcdI2cCommandTaskEnable, &CommandTask)) && CommandTask) {
    Status = SendDelayedI2cCommand();
    if (Status != EFI_SUCCESS) return Status;  // a warning too ends the board tasks
  }

  BOOLEAN ScriptTask = FALSE;
  if (EFI_ERROR(PcdGetBool(mPcdI2cScriptTaskEnable, &ScriptTask)) || !ScriptTask) return Status;
  UINT8 Selected = 0;
  (void)PcdGet8(mPcdI2cScriptController, &Selected);  // unreadable: controller 0, as any other value
  const UINT8 Index = Selected == mSerialIoI2c4 ? mSerialIoI2c4 : mSerialIoI2c0;
  const SERIAL_IO_DEVICE_FUNCTION &Location = mSerialIoDeviceFunction[Index];
  // Memory space and bus mastering on, then D0: the controller's registers decode only so.
  PciWrite32(0, Location.Device, Location.Function, mPciCommandStatus,
             PciRead32(0, Location.Device, Location.Function, mPciCommandStatus) | mPciCommandMemoryBusMaster);
  PciWrite32(0, Location.Device, Location.Function, mSerialIoPmcsr,
             PciRead32(0, Location.Device, Location.Function, mSerialIoPmcsr) & ~mSerialIoPmcsrPowerState);
  return RunI2cDeviceScript(Index);
}
