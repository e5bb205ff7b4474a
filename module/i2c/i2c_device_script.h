// The board device's I2C script: a fixed byte-coded sequence of writes, reads and delays
// for the device at 7-bit address 0x68, run once at the end of PEI on a Serial-IO I2C
// controller.
#pragma once

#include "pi/uefi_base.h"

// Record opcodes; byte 1 of a record is its operand.
constexpr UINT8 mI2cScriptDelay = 0;  // operand: milliseconds, 0 to 255
constexpr UINT8 mI2cScriptRead = 1;   // operand: bytes to read, 1 to 6; no data in the script
constexpr UINT8 mI2cScriptWrite = 2;  // operand: bytes to write, 1 to 6; they follow
constexpr UINT8 mI2cScriptMaxCount = 6;

constexpr UINT8 mI2cScriptDeviceAddress = 0x68;
constexpr UINT32 mI2cDeviceScriptSize = 571;
constexpr UINT32 mI2cDeviceScriptRecords = 113;
extern const UINT8 mI2cDeviceScript[mI2cDeviceScriptSize];

// Runs mI2cDeviceScript against the device on Serial-IO controller ControllerIndex, record
// by record, and stops at the first error; records already run stay in effect.
// Returns: EFI_SUCCESS            every record ran and the script ended at its last byte.
//          EFI_INVALID_PARAMETER  an opcode above 2, or a read or write count of 0 or above 6.
//          EFI_BUFFER_TOO_SMALL   a write's data would run past the end of the script.
//          EFI_BAD_BUFFER_SIZE    every record ran, with a single stray byte left at the end.
//          the transfer's status  a transfer failed (I2cWriteRead: EFI_DEVICE_ERROR for an
//                                 absent controller or a refusal, EFI_TIMEOUT).
[[nodiscard]] EFI_STATUS RunI2cDeviceScript(UINT8 ControllerIndex);

// The interpreter itself, for a script of Length bytes.
[[nodiscard]] EFI_STATUS RunI2cScript(UINT8 ControllerIndex, const UINT8 *Script, UINT32 Length);
