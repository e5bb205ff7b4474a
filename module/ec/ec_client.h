// Client of the EC access PPI another module installs.
#pragma once

#include "pi/pei_services.h"

inline constexpr EFI_GUID gEcAccessPpiGuid = {
    0x638A2A66, 0x529C, 0x4B9E, {0xA7, 0xEF, 0xED, 0x90, 0x0E, 0xF7, 0x58, 0xA3}};

// Notification callback for the EC access PPI; the arguments are not used.
EFI_STATUS EFIAPI EcAccessPpiNotify(EFI_PEI_SERVICES **PeiServices,
                                    EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);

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
