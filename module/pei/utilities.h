// Memory, bit and 64-bit arithmetic helpers. The module links no C library, and IA-32 has
// no 64-by-64 division instruction, so these are the module's own.
#pragma once

#include "pi/uefi_base.h"

// Correct for overlapping buffers. Returns Destination.
VOID *MemCopy(VOID *Destination, const VOID *Source, UINTN Length);
VOID *MemZero(VOID *Buffer, UINTN Length);
VOID *MemFill(VOID *Buffer, UINTN Length, UINT8 Value);
// 0 when equal, else the difference (as unsigned bytes) of the first pair that differs.
// Length is at least 1.
INTN MemCompare(const VOID *A, const VOID *B, UINTN Length);
BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B);

// Index of the highest set bit, or -1 for 0.
INTN HighestSetBit32(UINT32 Value);
INTN HighestSetBit64(UINT64 Value);

// Exact unsigned quotient; the remainder too when Remainder is not null. Divisor is not 0.
UINT64 DivU64Rem(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder);
