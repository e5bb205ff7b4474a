// Work that waits for the End-of-PEI signal: the final cache layout, the flash write
// protection, the Thunderbolt preparation and, when an earlier module left the board HOB,
// the board's I2C tasks.
#pragma once

#include "pi/hob.h"
#include "pi/pei_services.h"

inline constexpr EFI_GUID gSiliconSettingsHobGuid = {
    0x524ED3CA, 0xB250, 0x49F5, {0x94, 0xD9, 0xA2, 0xBA, 0xFF, 0xC7, 0x0E, 0x14}};
inline constexpr EFI_GUID gFlashLockOverridePpiGuid = {
    0x4369FDC5, 0x31D7, 0x427C, {0xA5, 0xF2, 0x9B, 0xB6, 0xEF, 0x5F, 0x30, 0x77}};
// The Identifier of the I2C master instance the board device hangs off.
inline constexpr EFI_GUID gBoardI2cControllerGuid = {
    0xA121A5DB, 0xB0CB, 0x46EC, {0xA0, 0xCB, 0x27, 0xF8, 0xDA, 0x72, 0xD4, 0x0E}};
inline constexpr EFI_GUID gBoardPcdTokenSpaceGuid = {
    0xB3351379, 0x4F3D, 0x406E, {0x92, 0x4D, 0x8E, 0x5B, 0x68, 0x67, 0x33, 0x60}};

// Offset of WriteProtectFlags (UINT32) from the start of the silicon settings HOB.
constexpr UINT32 mSiliconSettingsWriteProtectFlags = 0x578;
constexpr UINT32 mWriteProtectSmmBiosWrite = 1u << 3;  // SMM-only BIOS write protection on

constexpr UINTN mPcdSmmBiosWriteProtect = 2;  // in gBoardPcdTokenSpaceGuid, EFI_PEI_PCD_PPI
constexpr UINTN mPcdI2cCommandTaskEnable = 0xF4;
constexpr UINTN mPcdI2cScriptTaskEnable = 0xF5;
constexpr UINTN mPcdI2cScriptController = 0xF6;

// BIOS Control (BIOS_CTL), 8 bits at configuration offset 0xDC of the SPI controller (0:31.5)
// and of the LPC/eSPI bridge (0:31.0).
constexpr UINT32 mSpiDevice = 31, mSpiFunction = 5;
constexpr UINT32 mLpcDevice = 31, mLpcFunction = 0;
constexpr UINT32 mBiosControl = 0xDC;
constexpr UINT8 mBiosControlEiss = 1u << 5;  // EISS: BIOS writes can be enabled only from SMM
// The script's Serial-IO controller: PCI command and status (32 bits, read together) and the
// power-management control and status register.
constexpr UINT32 mPciCommandStatus = 0x04;
constexpr UINT32 mPciCommandMemoryBusMaster = 0x6;  // memory space (1) and bus master (2)
constexpr UINT32 mSerialIoPmcsr = 0x84;
constexpr UINT32 mSerialIoPmcsrPowerState = 0x3;    // 1:0, 0 = D0
// ME host firmware status (HFSTS1) of the ME host-interface function 0 (0:22.0).
constexpr UINT32 mMeHostFirmwareStatus = 0x40;
constexpr UINT32 mMeHostFirmwareStatusMfgMode = 1u << 4;  // manufacturing mode

// The delayed board command: two bytes to 7-bit address 0x28 at 100 kHz.
constexpr UINTN mBoardI2cBusClockHz = 100000;
constexpr UINTN mBoardI2cSlaveAddress = 0x28;
constexpr UINT8 mBoardI2cCommand[2] = {0x7F, 0xDE};
constexpr UINT32 mDelayPollIntervalUs = 200;

#pragma pack(push, 1)
// The flash-lock override PPI of another module: only its first member is used.
struct FLASH_LOCK_OVERRIDE_PPI {
  BOOLEAN(EFIAPI *IsOverrideRequested)();
};
#pragma pack(pop)
static_assert(offsetof(FLASH_LOCK_OVERRIDE_PPI, IsOverrideRequested) == 0);

// Notification callback for the End-of-PEI signal PPI; the arguments are not used.
// Returns: EFI_NOT_FOUND  no board HOB (the board tasks do not run);
//          the delayed I2C command's status, when it is not EFI_SUCCESS (a warning
//          included; the script then does not run);
//          RunI2cDeviceScript's status, when the script task is enabled;
//          EFI_SUCCESS    otherwise.
EFI_STATUS EFIAPI EndOfPeiCallback(EFI_PEI_SERVICES **PeiServices,
                                   EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);

// Turns the SMM-only BIOS write protection on or off on both BIOS Control registers and
// records it in the silicon settings HOB (when it has the field). Nothing on S3 resume.
// Always returns EFI_SUCCESS.
EFI_STATUS ApplyFlashWriteProtect();

// *Data := the first board HOB's data (24 bytes past its start), or null.
// Returns: EFI_NOT_FOUND when there is none; else the HOB-list retrieval's status.
EFI_STATUS FindBoardHob(VOID **Data);

// Waits until the processor has run for Setup's EndOfPeiI2cCommandDelay seconds since reset,
// then sends the two-byte command through the I2C master instance whose Identifier is
// gBoardI2cControllerGuid. Nothing when Setup's EndOfPeiI2cCommandEnable is 0 or lies past
// the end of a shorter stored variable.
// Returns: the variable service's or Setup read's error; EFI_NOT_FOUND when no instance
//          has the identifier; SetBusFrequency's error; else StartRequest's status.
EFI_STATUS SendDelayedI2cCommand();
