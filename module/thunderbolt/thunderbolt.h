// Thunderbolt controller preparation at End of PEI: the information HOB for later phases,
// the boot-time mailbox commands, the resume handshake, and the root port's VGA routing off.
#pragma once

#include "pi/hob.h"
#include "pi/uefi_base.h"

inline constexpr EFI_GUID gTbtInfoHobGuid = {
    0x74A81EAA, 0x033C, 0x4783, {0xBE, 0x2B, 0x84, 0x85, 0x74, 0xA6, 0x97, 0xB7}};
inline constexpr EFI_GUID gSetupOptionsVendorGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
inline constexpr EFI_GUID gUsbPortsFactoryConfigGuid = {
    0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};

constexpr UINT16 mTbtInfoHobLength = 0x77;
constexpr UINT32 mTbtInfoXtbt = 0x54425458;  // "XTBT"
constexpr UINT32 mTbtVariableSize = 32;

#pragma pack(push, 1)
// The Thunderbolt information HOB later phases read. Fields named by what they hold; the
// others by the board-information field they are copied from. Reserved bytes are not written.
struct TBT_INFO_HOB {
  EFI_HOB_GUID_TYPE Header;
  UINT8 Revision;             // 2
  UINT32 Board40;
  UINT8 RootPortNumber;
  UINT8 Zero;                 // 0
  UINT8 OutputKind;           // 1 PCH GPIO pad, 2 I2C GPIO expander pin
  UINT8 OutputExpander;
  UINT32 OutputPin;
  UINT8 Reserved25;
  UINT8 OutputLevel;
  UINT8 Reserved27[12];
  UINT8 Board59;
  UINT8 Reserved34;
  UINT32 GpePad;
  UINT8 Board5F;
  UINT8 Reserved3A;
  UINT32 Board61;             // "XTBT" when Board6C is 0
  UINT16 GpeStatusIoBase;
  UINT8 GpeStatusBit;
  UINT32 Board68;
  UINT8 Board6C;
  UINT8 Reserved47[0x2D];
  UINT8 BoardC2;
  UINT8 BoardC3;
  UINT8 BoardC4;
};
#pragma pack(pop)
static_assert(sizeof(TBT_INFO_HOB) == mTbtInfoHobLength);
static_assert(offsetof(TBT_INFO_HOB, Revision) == 0x18);
static_assert(offsetof(TBT_INFO_HOB, Board40) == 0x19);
static_assert(offsetof(TBT_INFO_HOB, RootPortNumber) == 0x1D);
static_assert(offsetof(TBT_INFO_HOB, Zero) == 0x1E);
static_assert(offsetof(TBT_INFO_HOB, OutputKind) == 0x1F);
static_assert(offsetof(TBT_INFO_HOB, OutputExpander) == 0x20);
static_assert(offsetof(TBT_INFO_HOB, OutputPin) == 0x21);
static_assert(offsetof(TBT_INFO_HOB, OutputLevel) == 0x26);
static_assert(offsetof(TBT_INFO_HOB, Board59) == 0x33);
static_assert(offsetof(TBT_INFO_HOB, GpePad) == 0x35);
static_assert(offsetof(TBT_INFO_HOB, Board5F) == 0x39);
static_assert(offsetof(TBT_INFO_HOB, Board61) == 0x3B);
static_assert(offsetof(TBT_INFO_HOB, GpeStatusIoBase) == 0x3F);
static_assert(offsetof(TBT_INFO_HOB, GpeStatusBit) == 0x41);
static_assert(offsetof(TBT_INFO_HOB, Board68) == 0x42);
static_assert(offsetof(TBT_INFO_HOB, Board6C) == 0x46);
static_assert(offsetof(TBT_INFO_HOB, BoardC2) == 0x74);
static_assert(offsetof(TBT_INFO_HOB, BoardC4) == 0x76);

// Returns: EFI_UNSUPPORTED  "Thunderbolt" byte 0 is 0, or a "UsbPortsFactoryConfigFlags"
//                           byte is 1 (only the PM register write has been done);
//          EFI_NOT_FOUND    the information HOB is not in the list after its creation;
//          the HOB-list retrieval's error;
//          EFI_SUCCESS      otherwise (mailbox results are not acted upon).
// The root port's bus numbers are back to their previous value whatever the path.
EFI_STATUS PrepareThunderboltAtEndOfPei();

// Whether a controller answers behind 1-based PCH root port RootPortNumber (its revision and
// class dword is not all ones). Lends the port bus 0x78 for the one read.
BOOLEAN TbtControllerPresent(UINT32 RootPortNumber);
// One mailbox command to the controller on bus 0x78: up to 10 status reads 100 ms apart.
// True when the controller reported it done; the command mailbox is cleared either way.
BOOLEAN SendTbtMailboxCommand(UINT32 Code);
// The handshake after a sleep that left the Sx-exit flag (controller on bus 0x78).
VOID TbtResumeHandshake();
