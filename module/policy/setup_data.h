// The "Setup" variable the platform's setup front end stores: its identity, its size, and
// the few bytes this module interprets. Every other byte belongs to other firmware.
#pragma once

#include "pi/uefi_base.h"

inline constexpr EFI_GUID gSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
inline constexpr CHAR16 mSetupVariableName[] = u"Setup";

#pragma pack(push, 1)
struct SETUP_DATA {
  UINT8 Other0[0x46];
  UINT8 IoExpanderPin10Level;       // 0x46 non-zero: expander 1 pin 10 high (board flag bit 0)
  UINT8 Other1[0x4B7 - 0x47];
  UINT8 EndOfPeiI2cCommandDelay;    // 0x4B7 seconds since reset before the End-of-PEI I2C command
  UINT8 EndOfPeiI2cCommandEnable;   // 0x4B8 non-zero: send that command
  UINT8 Other2[0x51A - 0x4B9];
};
#pragma pack(pop)
static_assert(sizeof(SETUP_DATA) == 0x51A);
static_assert(offsetof(SETUP_DATA, IoExpanderPin10Level) == 0x46);
static_assert(offsetof(SETUP_DATA, EndOfPeiI2cCommandDelay) == 0x4B7);
static_assert(offsetof(SETUP_DATA, EndOfPeiI2cCommandEnable) == 0x4B8);

// Reads "Setup" whole into *Setup, as each of its readers must: through the read-only
// variable PPI, with a buffer of exactly sizeof(SETUP_DATA) bytes.
// Returns: EFI_SUCCESS  *Setup holds the variable; bytes past a shorter stored variable are
//                       not the producer's (it is expected to store them all) and read 0.
//                       *DataSize, when given, receives the stored size, so that a reader
//                       can treat a field past it as absent (SetupDataHolds).
//          the locate status when there is no variable service; GetVariable's status
//          otherwise (EFI_NOT_FOUND; EFI_BUFFER_TOO_SMALL for a variable larger than
//          the layout). The fields drive nothing unless this returns EFI_SUCCESS.
[[nodiscard]] EFI_STATUS ReadSetupData(SETUP_DATA *Setup, UINTN *DataSize = nullptr);

// Whether a variable of DataSize bytes holds the Width bytes at Offset.
constexpr BOOLEAN SetupDataHolds(UINTN DataSize, UINTN Offset, UINTN Width) { return Offset + Width <= DataSize; }
