// The board's PCIe/USB block, published by another module in its board configuration
// container: per-port clock-request, root-port and USB settings the policy takes over.
// Offsets from the block's header; the block is foreign, so every field is read only when
// the block's size covers it.
#pragma once

#include "pi/uefi_base.h"
#include "policy/config_block.h"

inline constexpr EFI_GUID gBoardPcieUsbConfigGuid = {
    0x44AFDD70, 0xA7B1, 0x406F, {0x87, 0x8D, 0x8B, 0x4E, 0xB8, 0x1B, 0x57, 0xDF}};

constexpr UINT32 mBoardRootPortRecords = 0x2A0;  // 24 records: flags, then a UINT32
constexpr UINT32 mBoardRootPortRecordSize = 5;
constexpr UINT32 mBoardRootPortRecordCount = 24;
constexpr UINT8 mBoardClkReqNumber = 0x0F;       // flags 3:0
constexpr UINT8 mBoardClkReqValid = 1u << 4;
constexpr UINT8 mBoardValueValid = 1u << 5;      // the record's UINT32 is valid
constexpr UINT32 mBoardClockRequest = 0x340;     // flags of block 4B2DE99E's clock request
constexpr UINT32 mBoardUsb2Tuning = 0x345;       // 16 x 4 bytes; first byte 0 keeps the defaults
constexpr UINT32 mBoardUsb2PortCount = 16;
constexpr UINT32 mBoardUsb2OverCurrent = 0x385;  // 16 bytes
constexpr UINT32 mBoardUsb3OverCurrent = 0x395;  // 10 bytes
constexpr UINT32 mBoardUsb3PortCount = 10;
constexpr UINT8 mBoardKeepDefaultPin = 9;

// The block through the board-block lookup, or null.
const UINT8 *FindBoardPcieUsbBlock();
// Copies the block's settings into the policy; a null Board changes nothing.
VOID ApplyBoardPcieUsbBlock(CONFIG_BLOCK_TABLE_HEADER *Policy, const UINT8 *Board);
