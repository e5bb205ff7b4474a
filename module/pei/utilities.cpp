// Memory, bit and arithmetic helpers. No native 64-bit division is used: on IA-32 the
// compiler would call a runtime routine that firmware does not have.
#include "pei/utilities.h"

namespace {

UINT32 Load32(const UINT8 *Bytes) {
  UINT32 Value;
  __builtin_memcpy(&Value, Bytes, sizeof Value);  // one unaligned load
  return Value;
}

void Store32(UINT8 *Bytes, UINT32 Value) { __builtin_memcpy(Bytes, &Value, sizeof Value); }

// 64-by-32 division, high half first, then the low half with the carried remainder.
UINT64 DivU64x32(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  const UINT32 High = static_cast<UINT32>(Dividend >> 32);
  const UINT32 Low = static_cast<UINT32>(Dividend);
  const UINT32 QuotientHigh = High / Divisor;
#if defined(__i386__) && defined(__GNUC__)
  // The carried remainder is below the divisor, so the low digit fits 32 bits and IA-32's
  // DIV of EDX:EAX gives it in one instruction (every stall divides; the loop below took
  // some 600 instructions).
  UINT32 QuotientLow, Rest;
  __asm__("divl %4" : "=a"(QuotientLow), "=d"(Rest) : "a"(Low), "d"(High % Divisor), "rm"(Divisor) : "cc");
  if (Remainder != nullptr) *Remainder = Rest;
  return (static_cast<UINT64>(QuotientHigh) << 32) | QuotientLow;
#else
  // A restoring shift-and-subtract, since the quotient digit needs 64 bits.
  UINT64 Partial = High % Divisor;
  UINT32 QuotientLow = 0;
  for (INTN Bit = 31; Bit >= 0; --Bit) {
    Partial = (Partial << 1) | ((Low >> Bit) & 1u);
    if (Partial >= Divisor) {
      Partial -= Divisor;
      QuotientLow |= 1u << Bit;
    }
  }
  if (Remainder != nullptr) *Remainder = static_cast<UINT32>(Partial);
  return (static_cast<UINT64>(QuotientHigh) << 32) | QuotientLow;
#endif
}

}  // namespace

VOID *MemCopy(VOID *Destination, const VOID *Source, UINTN Length) {
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  if (Length == 0 || To == From) return Destination;
  if (From < To && To <= From + (Length - 1)) {
    // The destination starts inside the source: copy from the end so that no source byte
    // is overwritten before it has been read.
    for (UINTN Index = Length; Index > 0; --Index) To[Index - 1] = From[Index - 1];
    return Destination;
  }
  UINTN Index = 0;
  for (; Length - Index >= 4; Index += 4) Store32(To + Index, Load32(From + Index));
  for (; Index < Length; ++Index) To[Index] = From[Index];
  return Destination;
}

VOID *MemZero(VOID *Buffer, UINTN Length) { return MemFill(Buffer, Length, 0); }

VOID *MemFill(VOID *Buffer, UINTN Length, UINT8 Value) {
  auto *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) Bytes[Index] = Value;
  return Buffer;
}

INTN MemCompare(const VOID *A, const VOID *B, UINTN Length) {
  const auto *Left = static_cast<const UINT8 *>(A);
  const auto *Right = static_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Left[Index] != Right[Index]) return static_cast<INTN>(Left[Index]) - static_cast<INTN>(Right[Index]);
  }
  return 0;
}

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B) {
  const auto *Left = reinterpret_cast<const UINT8 *>(A);
  const auto *Right = reinterpret_cast<const UINT8 *>(B);
  for (UINTN Offset = 0; Offset < sizeof(EFI_GUID); Offset += 4) {
    if (Load32(Left + Offset) != Load32(Right + Offset)) return FALSE;
  }
  return TRUE;
}

INTN HighestSetBit32(UINT32 Value) {
  if (Value == 0) return -1;
  return 31 - __builtin_clz(Value);
}

INTN HighestSetBit64(UINT64 Value) {
  const UINT32 High = static_cast<UINT32>(Value >> 32);
  if (High != 0) return 32 + HighestSetBit32(High);
  return HighestSetBit32(static_cast<UINT32>(Value));
}

UINT64 DivU64Rem(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  if ((Divisor >> 32) == 0) {
    UINT32 Rest;
    const UINT64 Quotient = DivU64x32(Dividend, static_cast<UINT32>(Divisor), &Rest);
    if (Remainder != nullptr) *Remainder = Rest;
    return Quotient;
  }
  // Divisor wider than 32 bits: the quotient fits in 32 bits. Estimate it from the top 32
  // bits of the divisor, normalised so that its highest bit is set, against half the
  // dividend (so that the estimate cannot overflow); the estimate is then at most one too
  // small after the correction below, never too large, so the product cannot wrap.
  const INTN Shift = 63 - HighestSetBit64(Divisor);  // 0..31
  const UINT32 DivisorTop = static_cast<UINT32>((Divisor << Shift) >> 32);
  const UINT64 Estimate = DivU64x32(Dividend >> 1, DivisorTop, nullptr);
  UINT64 Quotient = (Estimate << Shift) >> 31;
  if (Quotient != 0) --Quotient;
  UINT64 Rest = Dividend - Quotient * Divisor;
  if (Rest >= Divisor) {
    ++Quotient;
    Rest -= Divisor;
  }
  if (Remainder != nullptr) *Remainder = Rest;
  return Quotient;
}
