// The board-information PPI: board build settings (dynamic PCDs) gathered into one config
// block that later firmware reads by GUID, and the lookup every board-data reader of the
// module goes through, which prefers a board configuration published by another module.
#pragma once

#include "pi/uefi_base.h"
#include "policy/config_block.h"

inline constexpr EFI_GUID gBoardInfoPpiGuid = {
    0x1CACAF7D, 0xCD53, 0x4050, {0x06, 0xAD, 0x2F, 0xF9, 0xEB, 0xF7, 0x7E, 0xC5}};
inline constexpr EFI_GUID gBoardInfoConfigGuid = {
    0x16EED7EB, 0x4B99, 0x4337, {0xE6, 0xA0, 0x21, 0x53, 0x56, 0x17, 0xCC, 0xE2}};
// Another module's board configuration container, searched before this module's own.
inline constexpr EFI_GUID gBoardConfigPpiGuid = {
    0xAD8DD79E, 0xEF24, 0x4997, {0x80, 0x88, 0xD5, 0xD2, 0x59, 0x48, 0x10, 0x28}};
// Left by an earlier module; its presence enables the board routine and the board tasks.
inline constexpr EFI_GUID gBoardHobGuid = {
    0x54C61C94, 0x287D, 0x4DC5, {0x99, 0xD5, 0xD3, 0x8D, 0x1A, 0x53, 0xAE, 0x6B}};

#pragma pack(push, 1)
// One discrete Thunderbolt controller as the board describes it. Most fields are only
// carried for other firmware; the names say what this module knows of them.
struct BOARD_TBT_DESCRIPTOR {
  UINT32 Setting00;         // 0x00
  UINT8 RootPortNumber;     // 0x04 1-based PCH root port of the controller
  UINT8 OutputPinKind;      // 0x05 1 = PCH GPIO pad, 2 = I2C expander pin
  UINT8 OutputExpander;     // 0x06 expander number of that pin (kind 2)
  UINT32 OutputPin;         // 0x07 pad identifier or expander pin number
  UINT8 Setting0B;          // 0x0B boolean
  UINT8 OutputLevel;        // 0x0C boolean: level to drive on that pin
  UINT32 Setting0D;         // 0x0D
  UINT16 Setting11;         // 0x11
  UINT8 Setting13;          // 0x13
  UINT32 Setting14;         // 0x14
  UINT8 Setting18;          // 0x18 boolean
  UINT8 Setting19;          // 0x19
  UINT8 Setting1A;          // 0x1A
  UINT32 GpePad;            // 0x1B pad whose GPE status belongs to the controller
  UINT8 Setting1F;          // 0x1F boolean
  UINT8 Setting20;          // 0x20 boolean
  UINT32 Setting21;         // 0x21
  UINT16 GpeStatusPort;     // 0x25 I/O base of the GPE status block of that pad
  UINT8 GpeStatusBit;       // 0x27
  UINT32 Setting28;         // 0x28
  UINT8 Setting2C;          // 0x2C boolean
};

struct BOARD_INFO_CONFIG {
  CONFIG_BLOCK_HEADER Header;      // 0x00
  UINT32 BoardFlags;               // 0x1C
  UINT32 GpioTable;                // 0x20 address of BOARD_GPIO_ENTRY rows
  UINT16 GpioTableCount;           // 0x24
  UINT32 GpioTable2;               // 0x26
  UINT16 GpioTable2Count;          // 0x2A
  UINT32 ExpanderTable1;           // 0x2C
  UINT16 ExpanderTable1Count;      // 0x30
  UINT32 ExpanderTable2;           // 0x32
  UINT16 ExpanderTable2Count;      // 0x36
  UINT32 Setting38;                // 0x38
  UINT32 Setting3C;                // 0x3C
  BOARD_TBT_DESCRIPTOR Tbt1;       // 0x40
  UINT32 Setting6D;                // 0x6D
  UINT32 Setting71;                // 0x71
  UINT32 Setting75;                // 0x75
  UINT32 Setting79;                // 0x79
  UINT32 Setting7D;                // 0x7D
  UINT32 Setting81;                // 0x81
  UINT32 Reserved85;               // 0x85 always 0
  UINT32 Setting89;                // 0x89
  UINT32 Reserved8D;               // 0x8D always 0
  UINT32 Reserved91;               // 0x91 always 0
  BOARD_TBT_DESCRIPTOR Tbt2;       // 0x95
  UINT8 SettingC2;                 // 0xC2 boolean
  UINT8 SettingC3;                 // 0xC3
  UINT8 SettingC4;                 // 0xC4
  UINT8 ReservedC5[11];            // 0xC5 always 0
};
#pragma pack(pop)

static_assert(sizeof(BOARD_TBT_DESCRIPTOR) == 45);
static_assert(offsetof(BOARD_TBT_DESCRIPTOR, OutputPin) == 0x07);
static_assert(offsetof(BOARD_TBT_DESCRIPTOR, GpePad) == 0x1B);
static_assert(offsetof(BOARD_TBT_DESCRIPTOR, GpeStatusPort) == 0x25);
static_assert(offsetof(BOARD_TBT_DESCRIPTOR, Setting2C) == 0x2C);
static_assert(sizeof(BOARD_INFO_CONFIG) == 0xD0);
static_assert(offsetof(BOARD_INFO_CONFIG, BoardFlags) == 0x1C);
static_assert(offsetof(BOARD_INFO_CONFIG, GpioTable) == 0x20);
static_assert(offsetof(BOARD_INFO_CONFIG, GpioTableCount) == 0x24);
static_assert(offsetof(BOARD_INFO_CONFIG, GpioTable2) == 0x26);
static_assert(offsetof(BOARD_INFO_CONFIG, ExpanderTable1) == 0x2C);
static_assert(offsetof(BOARD_INFO_CONFIG, ExpanderTable2) == 0x32);
static_assert(offsetof(BOARD_INFO_CONFIG, Tbt1) == 0x40);
static_assert(offsetof(BOARD_INFO_CONFIG, Setting6D) == 0x6D);
static_assert(offsetof(BOARD_INFO_CONFIG, Setting89) == 0x89);
static_assert(offsetof(BOARD_INFO_CONFIG, Tbt2) == 0x95);
static_assert(offsetof(BOARD_INFO_CONFIG, SettingC2) == 0xC2);
static_assert(offsetof(BOARD_INFO_CONFIG, ReservedC5) == 0xC5);

constexpr UINT16 mBoardInfoContainerSize = 0xF4;  // table header + the one block
constexpr UINT32 mBoardFlagSetupExpanderOutput = 1u << 0;  // drive the Setup-chosen expander output

// A board routine of other firmware, its address in 64-bit PCD 0x0B: given the board HOB's
// data, it decides whether the board-information PCDs apply.
using BOARD_INFO_ROUTINE = EFI_STATUS(EFIAPI *)(VOID *BoardHobData);

// Builds the container, fills the block from the PCDs when the board HOB is there and the
// board routine agrees, and installs the PPI.
// Returns: the status of InstallPpi; the container's creation status when it failed;
//          EFI_OUT_OF_RESOURCES when there was no pool for the descriptor.
EFI_STATUS BuildBoardInfoPpi();

// Installs a descriptor for Container from zero-filled pool.
// Returns: the status of InstallPpi; EFI_OUT_OF_RESOURCES when there was no pool for it.
EFI_STATUS InstallBoardInfoPpi(CONFIG_BLOCK_TABLE_HEADER *Container);

// Fills the block's body from the PCD tokens of its fields; a token that cannot be read
// leaves its field as it was.
VOID LoadBoardInfoFromPcd(BOARD_INFO_CONFIG *Block);

// The block named Guid: from another module's board configuration when it has one, else
// from this module's board information. Always EFI_SUCCESS; *Block is null when neither
// container holds the block.
EFI_STATUS FindBoardConfigBlock(const EFI_GUID *Guid, VOID **Block);
template <typename T>
EFI_STATUS FindBoardConfigBlock(const EFI_GUID *Guid, T **Block) {
  VOID *Found = nullptr;
  const EFI_STATUS Status = FindBoardConfigBlock(Guid, &Found);
  *Block = static_cast<T *>(Found);
  return Status;
}
