// Client of the EC access PPI another module installs: one read-modify-write of an EC byte,
// wrapped in the EC's access mode.
#pragma once

#include "pi/pei_services.h"

inline constexpr EFI_GUID gEcAccessPpiGuid = {
    0x638A2A66, 0x529C, 0x4B9E, {0xA7, 0xEF, 0xED, 0x90, 0x0E, 0xF7, 0x58, 0xA3}};

constexpr UINT8 mEcCommandRegister = 0x0C;  // reads 0 once the EC has finished a command
constexpr UINT8 mEcDataRegister = 0x0D;
constexpr UINT8 mEcCommandAccessModeOn = 1;
constexpr UINT8 mEcCommandAccessModeOff = 2;
constexpr UINT8 mEcCommandRead = 3;
constexpr UINT8 mEcCommandWrite = 4;
constexpr UINT32 mEcPollIntervalUs = 15;
constexpr UINT32 mEcMaxPolls = 65535;
constexpr UINT32 mEcModeCommandAttempts = 3;
constexpr UINT8 mEcByteKeptBits = 0x3F;  // bits 7 and 6 are cleared

// Notification callback for the EC access PPI; the arguments are not used (the PPI is
// located again). Reads the EC byte (command 3), writes it back with bits 7:6 clear
// (command 4), then leaves the access mode.
// Returns: the read's error (the access mode is then not left); else the write's status.
EFI_STATUS EFIAPI EcAccessPpiNotify(EFI_PEI_SERVICES **PeiServices,
                                    EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);

// Register access through the PPI.
// Returns: EFI_UNSUPPORTED        no PPI, or it lacks the member;
//          EFI_INVALID_PARAMETER  Offset above 15 (or Value null);
//          otherwise the member's status.
[[nodiscard]] EFI_STATUS EcReadRegister(UINT8 Offset, UINT8 *Value);
[[nodiscard]] EFI_STATUS EcWriteRegister(UINT8 Offset, UINT8 Value);
// Waits for the command register to read 0: up to 65,535 further reads 15 us apart.
// Returns: EFI_TIMEOUT when it never did; a failing read's error; EFI_SUCCESS.
[[nodiscard]] EFI_STATUS EcWaitCommandDone();
// Command 1 or 2, up to three attempts. Returns the last attempt's status.
[[nodiscard]] EFI_STATUS EcSendModeCommand(UINT8 Command);
[[nodiscard]] EFI_STATUS EcEnterAccessMode();
[[nodiscard]] EFI_STATUS EcLeaveAccessMode();

#pragma pack(push, 1)
// The EC access PPI of the EC module: plain functions without a PPI argument; any member
// may be null.
struct EC_ACCESS_PPI {
  UINT32 Reserved;
  EFI_STATUS(EFIAPI *ReadRegister)(UINT8 Offset, UINT8 *Value);
  EFI_STATUS(EFIAPI *WriteRegister)(UINT8 Offset, UINT8 Value);
  BOOLEAN(EFIAPI *IsAccessModeOn)();
  VOID(EFIAPI *AccessModeEntered)();
  VOID(EFIAPI *AccessModeLeft)();
};
#pragma pack(pop)
static_assert(offsetof(EC_ACCESS_PPI, ReadRegister) == 0x04);
static_assert(offsetof(EC_ACCESS_PPI, WriteRegister) == 0x08);
static_assert(offsetof(EC_ACCESS_PPI, IsAccessModeOn) == 0x0C);
static_assert(offsetof(EC_ACCESS_PPI, AccessModeEntered) == 0x10);
static_assert(offsetof(EC_ACCESS_PPI, AccessModeLeft) == 0x14);
