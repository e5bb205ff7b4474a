// I2C GPIO expanders of the board: 24 pins in three 8-bit ports, with an input, an output,
// a polarity-inversion and a configuration register per port. Expander n answers at the
// 7-bit address 0x22 + n; one pin of one register is changed by a read-modify-write.
#pragma once

#include "pi/uefi_base.h"

constexpr UINT8 mIoExpanderBaseAddress = 0x22;
constexpr UINT8 mIoExpanderPinCount = 24;
constexpr UINT8 mIoExpanderPinsPerPort = 8;

// Register kinds, the rows of mIoExpanderRegisterMap.
constexpr UINT8 IoExpanderOutputLevel = 0;
constexpr UINT8 IoExpanderConfiguration = 1;  // bit 0: the pin is an output, 1: an input
constexpr UINT8 IoExpanderInputLevel = 2;
constexpr UINT8 IoExpanderPolarityInversion = 3;
constexpr UINT8 mIoExpanderKindCount = 4;

// Per kind, the register numbers of ports 0, 1 and 2; the fourth byte of a row is 0.
extern const UINT8 mIoExpanderRegisterMap[mIoExpanderKindCount][4];

// Kinds 0, 1 and 3: sets bit Pin of the expander's register of that kind to Value (any
// non-zero Value counts as 1) and returns 0; the register is written only when that
// changes it. Kind 2: returns the pin's input level, 0 or 1. A kind above 3 or a pin above
// 23 returns 0 and touches nothing. I2C failures are not reported: a register that cannot
// be read reads as 0 for kind 2 and is not written for the other kinds.
UINT8 IoExpanderPinAccess(UINT8 ControllerIndex, UINT8 Expander, UINT8 Pin, UINT8 Value, UINT8 Kind);
