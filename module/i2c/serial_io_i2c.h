// Serial-IO I2C controller access: where each Serial-IO controller of the PCH sits (its PCI
// function on bus 0 and the fixed BARs it decodes when that function is hidden), and one
// complete polled I2C master transfer on a controller's register block.
#pragma once

#include "pi/uefi_base.h"

struct SERIAL_IO_DEVICE_FUNCTION {
  UINT8 Device;
  UINT8 Function;
};

struct SERIAL_IO_FIXED_BARS {
  UINT32 Bar0;
  UINT32 Bar1;
};

// Controller indexes 0..5 are I2C0..I2C5, 6..7 GSPI0..1, 8..10 UART0..2.
constexpr UINT8 mSerialIoControllerCount = 11;
constexpr UINT8 mSerialIoI2c0 = 0;
constexpr UINT8 mSerialIoI2c4 = 4;
extern const SERIAL_IO_DEVICE_FUNCTION mSerialIoDeviceFunction[mSerialIoControllerCount];
extern const SERIAL_IO_FIXED_BARS mSerialIoFixedBars[mSerialIoControllerCount];

constexpr UINT16 mSerialIoVendorId = 0x8086;
constexpr UINT32 mSerialIoBar0Register = 0x10;
constexpr UINT32 mSerialIoBarAddressMask = 0xFFFFF000;  // the low 12 bits are BAR flags

// One budget for a whole transfer, counted in time-stamp-counter ticks from the enable.
constexpr UINT64 mI2cTransferBudgetTicks = 1600000000;  // 0x5F5E1000

// The address of the register block of controller Index (below mSerialIoControllerCount):
// BAR0 of its PCI function when the function answers with the vendor ID, otherwise the
// fixed address the hidden function decodes.
UINT32 SerialIoGetBar(UINT8 Index);

// Writes WriteLength bytes to the 7-bit SlaveAddress, then reads ReadLength bytes into
// ReadBuffer, as one transaction: a repeated start between the phases, STOP after the last
// byte. The controller is set up from scratch, enabled, and disabled again at the end.
// Returns: EFI_SUCCESS            every byte written, ReadLength bytes in ReadBuffer.
//          EFI_INVALID_PARAMETER  both lengths 0, or a non-zero length without its buffer;
//                                 no register touched.
//          EFI_DEVICE_ERROR       IC_CON reads 0 or all ones (no usable controller; nothing
//                                 written), or the transfer was aborted (the target did not
//                                 acknowledge): abort cleared, controller disabled, bytes
//                                 received before the abort are in ReadBuffer; or
//                                 IC_ENABLE_STATUS or IC_STATUS read all ones on the way
//                                 (the block stopped decoding), at once.
//          EFI_TIMEOUT            the 1,600,000,000-tick budget ran out: before the enable
//                                 was confirmed (the controller is left enabled), or during
//                                 the transfer (the controller is disabled).
[[nodiscard]] EFI_STATUS I2cWriteRead(UINT32 Base, UINT8 SlaveAddress, UINT8 WriteLength, const UINT8 *WriteBuffer,
                                      UINT8 ReadLength, UINT8 *ReadBuffer);
