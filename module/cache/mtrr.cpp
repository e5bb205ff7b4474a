// MTRR image computation and the register write sequences.
#include "cache/mtrr.h"

#include "pei/utilities.h"
#include "hw/hw.h"

namespace {

// Image pair n as one request sees it.
struct MTRR_DECODED_RANGE {
  UINT64 BaseAddress;
  UINT64 Length;
  UINT64 Type;
  BOOLEAN Valid;  // still wanted
  BOOLEAN InUse;  // occupied in the image
};

struct ADDRESS_MASKS {
  UINT64 Width;    // 2^N - 1
  UINT64 Address;  // Width without the page offset bits
};

constexpr UINT32 mMaxPhysicalAddressBits = 52;  // the architecture's limit
// Pair numbers from 40 up would be the fixed-range registers' numbers.
constexpr UINT32 mMaxVariablePairNumbers = (0x250 - mMsrMtrrPhysBase0) / 2;

ADDRESS_MASKS GetAddressMasks() {
  UINT32 Bits = mDefaultPhysicalAddressBits;
  if (hw::Cpuid(mCpuidExtendedMax, 0).Eax >= mCpuidAddressSizes) {
    Bits = hw::Cpuid(mCpuidAddressSizes, 0).Eax & 0xFF;
    // A width no processor can have would make the masks meaningless (and the shift undefined).
    if (Bits == 0 || Bits > mMaxPhysicalAddressBits) Bits = mDefaultPhysicalAddressBits;
  }
  ADDRESS_MASKS Masks;
  Masks.Width = (1ull << Bits) - 1;
  Masks.Address = Masks.Width & ~mMtrrPageMask;
  return Masks;
}

BOOLEAN IsMemoryType(UINT32 Type) {
  return Type == mMemoryTypeUc || Type == mMemoryTypeWc || Type == mMemoryTypeWt || Type == mMemoryTypeWp ||
         Type == mMemoryTypeWb;
}

UINT64 LargestPowerOfTwoAtMost(UINT64 Value) {
  return Value == 0 ? 0 : 1ull << HighestSetBit64(Value);
}

UINT64 LowestSetBit(UINT64 Value) { return Value & (~Value + 1); }

UINT32 VariableCountReported() { return static_cast<UINT32>(hw::ReadMsr(mMsrMtrrCap) & mMtrrCapVcnt); }

// One fixed register's share of [*Base, *Base + *Length): the row holding *Base after
// *LastIndex gets Type in the units the request covers.
EFI_STATUS ApplyFixedRangeStep(MTRR_IMAGE *Image, UINT32 Type, UINT64 *Base, UINT64 *Length, INTN *LastIndex) {
  UINT32 Index = static_cast<UINT32>(*LastIndex + 1);
  while (Index < MTRR_NUMBER_OF_FIXED_MTRR &&
         !(mFixedRangeMsrs[Index].Base <= *Base && *Base < mFixedRangeMsrs[Index].Base + 8ull * mFixedRangeMsrs[Index].UnitSize)) {
    ++Index;
  }
  if (Index == MTRR_NUMBER_OF_FIXED_MTRR) return EFI_UNSUPPORTED;
  const FIXED_RANGE_MSR &Row = mFixedRangeMsrs[Index];

  // Below 1 MiB every value fits in 32 bits, so the divisions are 32-bit ones. A base
  // inside a unit would give the whole unit the type and then lose the request's tail
  // (or overshoot it): refuse it instead.
  const UINT32 Offset = static_cast<UINT32>(*Base) - Row.Base;
  if (Offset % Row.UnitSize != 0) return EFI_UNSUPPORTED;
  const UINT32 Left = Offset / Row.UnitSize;
  if (Left >= 8) return EFI_UNSUPPORTED;
  UINT32 Units = 8 - Left;
  if (*Length < uint64_t{Units} * Row.UnitSize) {
    const UINT32 Bytes = static_cast<UINT32>(*Length);
    if (Bytes % Row.UnitSize != 0) return EFI_UNSUPPORTED;
    Units = Bytes / Row.UnitSize;
  }

  // Unit k of a register is byte k of its value, the image being little-endian as the
  // processor is.
  UINT8 *TypeBytes = reinterpret_cast<UINT8 *>(&Image->Fixed[Index]);
  for (UINT32 Unit = Left; Unit < Left + Units; ++Unit) TypeBytes[Unit] = static_cast<UINT8>(Type);
  Image->DefType |= mMtrrDefTypeFe;
  *Base += Units * Row.UnitSize;
  *Length -= Units * Row.UnitSize;
  *LastIndex = static_cast<INTN>(Index);
  return EFI_SUCCESS;
}

// Types whose ranges may overlap a request of another type: WT and WB resolve to WT, and
// UC wins over anything.
BOOLEAN OverlapAllowed(UINT32 Request, UINT32 Record) {
  return (Request == mMemoryTypeWt && Record == mMemoryTypeWb) || (Request == mMemoryTypeWb && Record == mMemoryTypeWt) ||
         Request == mMemoryTypeUc || Record == mMemoryTypeUc;
}

// Whether the record's type, not the request's, is what the processor uses where they overlap.
BOOLEAN RecordWinsOverlap(UINT32 Request, UINT32 Record) {
  return Request != mMemoryTypeUc && (Record == mMemoryTypeUc || (Request == mMemoryTypeWb && Record == mMemoryTypeWt));
}

// Folds the valid records that overlap [*Base, *End] into the request: same-type ones are
// absorbed (or cover it), equal ranges of another type give way, compatible overlaps stay.
// Absorbing widens [*Base, *End], but only memory the caller asked for may change type: a
// record of another type gives way only when the request as given ([RequestBase,
// RequestEnd]) holds it, or when the request's type wins over it anyway, so that the part of
// it in the widened range keeps its type.
EFI_STATUS MergeOverlaps(MTRR_DECODED_RANGE *Ranges, UINT32 Count, UINT32 Type, UINT64 *Base, UINT64 *End,
                         UINT64 *Length, UINT32 *Used, BOOLEAN *Overwrite) {
  const UINT64 RequestBase = *Base;
  const UINT64 RequestEnd = *End;
  // A same-type record that holds the range makes pairs unnecessary, unless a later record
  // widens the range past it.
  const MTRR_DECODED_RANGE *Cover = nullptr;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    MTRR_DECODED_RANGE &Range = Ranges[Index];
    if (!Range.Valid) continue;
    const UINT64 Start = Range.BaseAddress;
    const UINT64 Last = Range.BaseAddress + Range.Length - 1;
    if (Start > *End || Last < *Base) continue;

    const UINT32 RecordType = static_cast<UINT32>(Range.Type);  // the type byte
    BOOLEAN Retire = TRUE;
    if (RecordType == Type) {
      if (Start <= *Base && Last >= *End) {
        if (Cover == nullptr) Cover = &Range;
        continue;
      }
      if (Start < *Base) *Base = Start;
      if (Last > *End) *End = Last;
      *Overwrite = TRUE;
    } else {
      const BOOLEAN RecordWins = RecordWinsOverlap(Type, RecordType);
      const BOOLEAN EqualsRequest = Start == RequestBase && Last == RequestEnd;
      const BOOLEAN EqualsWidened = Start == *Base && Last == *End;
      if (!EqualsRequest && !(EqualsWidened && !RecordWins)) {
        if (!OverlapAllowed(Type, RecordType)) return EFI_ACCESS_DENIED;
        // A record whose type would win over the request inside it must go, or that part
        // would not get the requested type; inside the request nothing of it is needed.
        Retire = RecordWins && Start >= RequestBase && Last <= RequestEnd;
        if (!Retire) *Overwrite = TRUE;
      }
    }
    if (Retire) {
      Range.Valid = FALSE;
      --*Used;
    }
  }
  *Length = *End - *Base + 1;
  if (Cover != nullptr && Cover->BaseAddress <= *Base && Cover->BaseAddress + Cover->Length - 1 >= *End) *Length = 0;
  return EFI_SUCCESS;
}

BOOLEAN OverlapsValidRange(const MTRR_DECODED_RANGE *Ranges, UINT32 Count, UINT64 Base, UINT64 End) {
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const MTRR_DECODED_RANGE &Range = Ranges[Index];
    if (Range.Valid && Range.BaseAddress <= End && Range.BaseAddress + Range.Length - 1 >= Base) return TRUE;
  }
  return FALSE;
}

VOID ReleaseRetired(MTRR_IMAGE *Image, MTRR_DECODED_RANGE *Ranges, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; ++Index) {
    if (!Ranges[Index].Valid && Ranges[Index].InUse) {
      Image->Variable[Index].PhysBase = 0;
      Image->Variable[Index].PhysMask = 0;
      Ranges[Index].InUse = FALSE;
    }
  }
}

UINT32 NextFreePair(const MTRR_IMAGE *Image, UINT32 From, UINT32 VariableCount) {
  while (From < VariableCount && (Image->Variable[From].PhysMask & mMtrrPhysMaskValid) != 0) ++From;
  return From;
}

// Fills pair *Cursor with the naturally aligned range [Base, Base + Size) and moves the
// cursor to the next free pair.
VOID WritePair(MTRR_IMAGE *Image, UINT32 *Cursor, UINT32 VariableCount, const ADDRESS_MASKS &Masks, UINT64 Base,
               UINT64 Size, UINT64 Type) {
  if (*Cursor >= VariableCount) return;  // the pair count was checked; never write past the image
  Image->Variable[*Cursor].PhysBase = (Base & Masks.Address) | Type;
  Image->Variable[*Cursor].PhysMask = (~(Size - 1) & Masks.Address) | mMtrrPhysMaskValid;
  *Cursor = NextFreePair(Image, *Cursor, VariableCount);
}

// Lays out [Base, Base + Length) in naturally aligned pieces, one pair each: an aligned head
// that follows Base's alignment, then the rest either upward, largest first (positive), or as
// one power of two of Type with UC carve-outs taken back down from its end (subtractive).
// With Image the pieces are written, from the lowest free pair up; without, only counted.
// Returns the number of pieces; *BigEnd := the end of the subtractive power of two.
UINT32 LayOutPieces(MTRR_IMAGE *Image, UINT32 VariableCount, const ADDRESS_MASKS &Masks, UINT64 Base, UINT64 Length,
                    UINT64 Type, BOOLEAN Subtractive, UINT64 *BigEnd) {
  UINT32 Pieces = 0;
  UINT32 Cursor = Image != nullptr ? NextFreePair(Image, 0, VariableCount) : 0;
  auto Piece = [&](UINT64 PieceBase, UINT64 Size, UINT64 PieceType) {
    ++Pieces;
    if (Image != nullptr) WritePair(Image, &Cursor, VariableCount, Masks, PieceBase, Size, PieceType);
  };
  for (UINT64 A; Base != 0 && (A = LowestSetBit(Base)) <= Length; Base += A, Length -= A) Piece(Base, A, Type);
  if (Subtractive && Length != 0) {
    const UINT64 Big = LargestPowerOfTwoAtMost(2 * Length);
    Piece(Base, Big, Type);
    Base += Big;
    *BigEnd = Base;
    Length = Big - Length;
    Type = mMemoryTypeUc;
  }
  while (Length != 0) {
    const UINT64 Size = LargestPowerOfTwoAtMost(Length);
    if (Subtractive) Base -= Size;
    Piece(Base, Size, Type);
    if (!Subtractive) Base += Size;
    Length -= Size;
  }
  return Pieces;
}

EFI_STATUS Succeed(MTRR_IMAGE *Image) {
  Image->DefType |= mMtrrDefTypeE;
  return EFI_SUCCESS;
}

}  // namespace

BOOLEAN MtrrHardwareSupported() {
  if ((hw::Cpuid(1, 0).Edx & mCpuidFeatureEdxMtrr) == 0) return FALSE;
  const UINT64 Cap = hw::ReadMsr(mMsrMtrrCap);
  return (Cap & mMtrrCapVcnt) != 0 && (Cap & mMtrrCapFix) != 0;
}

UINT32 MtrrVariableCount() {
  const UINT32 Count = VariableCountReported();
  return Count > MTRR_NUMBER_OF_VARIABLE_MTRR ? MTRR_NUMBER_OF_VARIABLE_MTRR : Count;
}

UINT32 MtrrFirmwareVariableCount() {
  const UINT32 Count = MtrrVariableCount();
  return Count < 2 ? 0 : Count - 2;
}

EFI_STATUS MtrrImageSetRange(MTRR_IMAGE *Image, UINT32 Type, UINT64 Base, UINT64 Length) {
  if (!MtrrHardwareSupported()) return EFI_UNSUPPORTED;
  const ADDRESS_MASKS Masks = GetAddressMasks();
  if (Length == 0) return EFI_INVALID_PARAMETER;
  if ((Base & ~Masks.Address) != 0 || (Length & ~Masks.Address) != 0) return EFI_UNSUPPORTED;
  // A range running past the physical address space would wrap its pieces around to 0.
  if (Length > Masks.Width + 1 - Base) return EFI_UNSUPPORTED;
  // Any other value would corrupt neighbouring type bytes or base bits, or fault when written.
  if (!IsMemoryType(Type)) return EFI_INVALID_PARAMETER;
  const UINT64 RequestType = Type;

  // Refusals after the fixed-range part must leave the image as it was, that part included.
  UINT64 SavedFixed[MTRR_NUMBER_OF_FIXED_MTRR];
  MemCopy(SavedFixed, Image->Fixed, sizeof SavedFixed);
  const UINT64 SavedDefType = Image->DefType;
  auto Refuse = [&](EFI_STATUS Status) {
    MemCopy(Image->Fixed, SavedFixed, sizeof SavedFixed);
    Image->DefType = SavedDefType;
    return Status;
  };

  if (Base < mFixedRangeLimit) {
    INTN LastIndex = -1;
    while (Base < mFixedRangeLimit && Length > 0) {
      const EFI_STATUS Status = ApplyFixedRangeStep(Image, Type, &Base, &Length, &LastIndex);
      if (EFI_ERROR(Status)) return Status;
    }
    if (Length == 0) return Succeed(Image);
  }
  // With the fixed ranges on, they decide the first megabyte whatever the variable ranges
  // say, so the range may start at 0 and take fewer pairs. With them off it may not: the
  // first megabyte would take the type too.
  if (Base == mFixedRangeLimit && (Image->DefType & mMtrrDefTypeFe) != 0) {
    Base = 0;
    Length += mFixedRangeLimit;
  }

  const UINT32 VariableCount = MtrrVariableCount();
  const UINT32 FirmwareCount = VariableCount < 2 ? 0 : VariableCount - 2;
  MTRR_DECODED_RANGE Ranges[MTRR_NUMBER_OF_VARIABLE_MTRR];
  MemZero(Ranges, sizeof Ranges);
  UINT32 Used = 0;
  for (UINT32 Index = 0; Index < FirmwareCount; ++Index) {
    const MTRR_VARIABLE_SETTING &Pair = Image->Variable[Index];
    if ((Pair.PhysMask & mMtrrPhysMaskValid) == 0) continue;
    Ranges[Index].BaseAddress = Pair.PhysBase & Masks.Address;
    Ranges[Index].Length = (~(Pair.PhysMask & Masks.Address) & Masks.Width) + 1;
    Ranges[Index].Type = Pair.PhysBase & 0xFF;
    Ranges[Index].Valid = TRUE;
    Ranges[Index].InUse = TRUE;
    ++Used;
  }

  UINT64 End = Base + Length - 1;
  BOOLEAN Overwrite = FALSE;
  if (EFI_ERROR(MergeOverlaps(Ranges, FirmwareCount, Type, &Base, &End, &Length, &Used, &Overwrite))) {
    return Refuse(EFI_ACCESS_DENIED);
  }
  const BOOLEAN DefaultIsRequested = RequestType == (Image->DefType & mMtrrDefTypeType);
  if (Length == 0 || (!Overwrite && DefaultIsRequested)) {
    ReleaseRetired(Image, Ranges, FirmwareCount);
    return Succeed(Image);
  }

  // Subtractive carve-outs are UC: they leave the memory above the request at its type only
  // when that is the default type and no other range lies there.
  UINT64 BigEnd = 0;
  const UINT32 Positive = LayOutPieces(nullptr, VariableCount, Masks, Base, Length, RequestType, FALSE, &BigEnd);
  const UINT32 WithCarveOuts = LayOutPieces(nullptr, VariableCount, Masks, Base, Length, RequestType, TRUE, &BigEnd);
  const BOOLEAN Subtractive = WithCarveOuts < Positive && (Image->DefType & mMtrrDefTypeType) == mMemoryTypeUc &&
                              !OverlapsValidRange(Ranges, FirmwareCount, Base + Length, BigEnd - 1);
  if (Used + (Subtractive ? WithCarveOuts : Positive) > FirmwareCount) return Refuse(EFI_OUT_OF_RESOURCES);

  ReleaseRetired(Image, Ranges, FirmwareCount);
  (void)LayOutPieces(Image, VariableCount, Masks, Base, Length, RequestType, Subtractive, &BigEnd);
  return Succeed(Image);
}

VOID MtrrWriteFixedFromImage(const MTRR_IMAGE *Image) {
  for (UINT32 Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; ++Index) {
    hw::WriteMsr(mFixedRangeMsrs[Index].Msr, Image->Fixed[Index]);
  }
}

VOID MtrrWriteVariableFromImage(const MTRR_IMAGE *Image) {
  UINT32 Count = VariableCountReported();
  if (Count > mMaxVariablePairNumbers) Count = mMaxVariablePairNumbers;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    // Pairs the image cannot hold are written free, so that no range of an earlier phase
    // survives the rewrite.
    const BOOLEAN InImage = Index < MTRR_NUMBER_OF_VARIABLE_MTRR;
    hw::WriteMsr(mMsrMtrrPhysBase0 + 2 * Index, InImage ? Image->Variable[Index].PhysBase : 0);
    hw::WriteMsr(mMsrMtrrPhysMask0 + 2 * Index, InImage ? Image->Variable[Index].PhysMask : 0);
  }
}

VOID CacheDisableForMtrrWrite(CACHE_DISABLE_CONTEXT *Context) {
  Context->InterruptsWereEnabled = hw::InterruptsEnabled() ? TRUE : FALSE;
  hw::DisableInterrupts();
  hw::WriteCr0((hw::ReadCr0() | mCr0Cd) & ~mCr0Nw);
  hw::WriteBackInvalidateCaches();
  Context->SavedCr4 = hw::ReadCr4();
  hw::WriteCr4(Context->SavedCr4 & ~mCr4Pge);  // global pages off, so the CR3 reload flushes them too
  hw::WriteCr3(hw::ReadCr3());
  hw::WriteMsr(mMsrMtrrDefType, hw::ReadMsr(mMsrMtrrDefType) & ~(mMtrrDefTypeE | mMtrrDefTypeFe));
}

VOID CacheEnableAfterMtrrWrite(const CACHE_DISABLE_CONTEXT *Context) {
  hw::WriteCr3(hw::ReadCr3());
  hw::WriteBackInvalidateCaches();
  hw::WriteCr0(hw::ReadCr0() & ~(mCr0Cd | mCr0Nw));
  hw::WriteCr4(Context->SavedCr4);
  if (Context->InterruptsWereEnabled) hw::EnableInterrupts();
}
