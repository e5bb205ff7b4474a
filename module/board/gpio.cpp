// GPIO pad library.
#include "board/gpio.h"

#include "hw/hw.h"
#include "silicon/pch_info.h"

namespace {


// Every register of a community lies in its 64 KiB of the sideband window.
UINT32 GpioRegisterAddress(UINT32 PortId, UINT32 Offset) {
  // The mask and casts keep an offset inside its own community: 0x10708 would become 0x0708
  // instead of reaching the next one.
  return PchPcrAddress(static_cast<UINT8>(PortId), static_cast<UINT16>(Offset & 0xFFFF));
}

const GPIO_GROUP_DESCRIPTOR &GroupOfPad(GPIO_PAD_ID Pad) {
  UINT32 Count = 0;
  // Nothing is bounds-checked here, so the pad must already have passed GpioIsPadValid. Count only
  // satisfies the signature.
  return GpioGetGroupTable(&Count)[GpioPadGroupIndex(Pad)];
}

UINT32 GroupRegisterOffset(const GPIO_GROUP_DESCRIPTOR &Group, GPIO_GROUP_REGISTER_KIND Kind) {
  switch (Kind) {
    case GpioHostSwOwnRegister: return Group.HostSwOwnOffset;
    case GpioGpiGpeEnRegister: return Group.GpiGpeEnOffset;
    case GpioGpiGpeStsRegister: return Group.GpiGpeStsOffset;
    case GpioGpiSmiEnRegister: return Group.GpiSmiEnOffset;
    case GpioGpiSmiStsRegister: return Group.GpiSmiStsOffset;
    case GpioGpiNmiEnRegister: return Group.GpiNmiEnOffset;
    // An unknown kind looks like a group without the register, and GpioWriteGroupRegister turns
    // both into EFI_UNSUPPORTED.
    default: return mGpioNoRegister;
  }
}

}  // namespace

const GPIO_GROUP_DESCRIPTOR *GpioGetGroupTable(UINT32 *GroupCount) {
  if (GetPchSeries() == PchLp) {
    *GroupCount = mGpioGroupCountPchLp;
    return mGpioGroupsPchLp;
  }
  *GroupCount = mGpioGroupCountPchH;
  return mGpioGroupsPchH;
}

UINT32 GpioGetFirstGroup() { return GetPchSeries() == PchLp ? 0x200 : 0x100; }

UINT32 GpioGetLastGroup() { return GetPchSeries() == PchLp ? 0x207 : 0x109; }

UINT32 GpioGetGroupPadCount(UINT32 Group) {
  UINT32 Count = 0;
  const GPIO_GROUP_DESCRIPTOR *Table = GpioGetGroupTable(&Count);
  // The series byte is dropped, so 0x104 and 0x204 both name row 4 of whichever table this PCH
  // uses.
  const UINT32 Index = Group & 0xFF;
  return Index < Count ? Table[Index].PadCount : 0;
}

BOOLEAN GpioIsPadValid(GPIO_PAD_ID Pad) {
  const PchSeries Series = GetPchSeries();
  // GpioGetGroupTable falls back to the PCH-H table for an unrecognised PCH, so such a PCH has to
  // be turned away here, before its series value is compared with the pad's.
  if (Series != PchH && Series != PchLp) return FALSE;
  if (GpioPadSeries(Pad) != Series) return FALSE;
  UINT32 Count = 0;
  const GPIO_GROUP_DESCRIPTOR *Table = GpioGetGroupTable(&Count);
  const UINT32 Index = GpioPadGroupIndex(Pad);
  if (Index >= Count) return FALSE;
  return GpioPadNumber(Pad) < Table[Index].PadCount ? TRUE : FALSE;
}

EFI_STATUS GpioGetPadOwnership(GPIO_PAD_ID Pad, UINT32 *Owner) {
  if (!GpioIsPadValid(Pad)) return EFI_INVALID_PARAMETER;
  const GPIO_GROUP_DESCRIPTOR &Group = GroupOfPad(Pad);
  const UINT32 Number = GpioPadNumber(Pad);
  // For pad 10, 10 / 8 = 1 picks the second register (+4) and 10 % 8 = 2 shifts by 8 bits. A
  // register value of 0x2100 then gives 0x21, and the mask leaves owner 1.
  const UINT32 PadOwn = hw::MmioRead32(
      GpioRegisterAddress(Group.PortId, Group.PadOwnOffset + (Number / mGpioPadOwnPadsPerRegister) * 4));
  *Owner = (PadOwn >> ((Number % mGpioPadOwnPadsPerRegister) * 4)) & mGpioPadOwnMask;
  return EFI_SUCCESS;
}

BOOLEAN GpioIsPadHostOwned(GPIO_PAD_ID Pad) {
  UINT32 Owner = 0;
  if (EFI_ERROR(GpioGetPadOwnership(Pad, &Owner))) return FALSE;
  return Owner == mGpioPadOwnHost ? TRUE : FALSE;
}

UINT32 GpioReadPadCfgDw0(GPIO_PAD_ID Pad) {
  // Callers validate first; an invalid pad must still not index past the group table.
  if (!GpioIsPadValid(Pad)) return 0xFFFFFFFF;
  const GPIO_GROUP_DESCRIPTOR &Group = GroupOfPad(Pad);
  return hw::MmioRead32(GpioRegisterAddress(Group.PortId, Group.PadCfgOffset + 8 * GpioPadNumber(Pad)));
}

EFI_STATUS GpioGetInputLevel(GPIO_PAD_ID Pad, UINT32 *Level) {
  if (!GpioIsPadValid(Pad)) return EFI_INVALID_PARAMETER;
  // Validity is tested first because GpioIsPadHostOwned also returns FALSE for an invalid pad,
  // which would then be reported as owned by another controller.
  if (!GpioIsPadHostOwned(Pad)) return EFI_UNSUPPORTED;
  *Level = (GpioReadPadCfgDw0(Pad) & mGpioPadCfgDw0RxState) != 0 ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS GpioWriteGroupRegister(GPIO_GROUP_REGISTER_KIND Kind, UINT32 Group, UINT32 DwordIndex, UINT32 Value) {
  if (Kind > GpioGpiNmiEnRegister) return EFI_UNSUPPORTED;
  UINT32 Count = 0;
  const GPIO_GROUP_DESCRIPTOR *Table = GpioGetGroupTable(&Count);
  // A group index beyond the table would take its offsets from whatever follows it.
  if ((Group & 0xFF) >= Count) return EFI_INVALID_PARAMETER;
  const GPIO_GROUP_DESCRIPTOR &Descriptor = Table[Group & 0xFF];
  const UINT32 Offset = GroupRegisterOffset(Descriptor, Kind);
  if (Offset == mGpioNoRegister) return EFI_UNSUPPORTED;
  // DwordIndex is not checked against the group's pad count. The caller keeps it in range, as
  // GpioClearAllGpiSmiStatus does, or the write lands on a different register of the community.
  hw::MmioWrite32(GpioRegisterAddress(Descriptor.PortId, Offset + DwordIndex * 4), Value);
  return EFI_SUCCESS;
}

EFI_STATUS GpioClearAllGpiSmiStatus() {
  const UINT32 Last = GpioGetLastGroup();
  for (UINT32 Group = GpioGetFirstGroup(); Group <= Last; ++Group) {
    // Rounds up to whole registers: 13 pads give (13 + 31) / 32 = 1, 33 pads would give 2, and a
    // group of no pads gives 0 and is skipped.
    const UINT32 Registers = (GpioGetGroupPadCount(Group) + mGpioPadsPerGpiRegister - 1) / mGpioPadsPerGpiRegister;
    // Status bits clear when a one is written to them, so all ones clears the register without
    // reading it first.
    for (UINT32 Index = 0; Index < Registers; ++Index) {
      // Groups without GPI_SMI_STS answer EFI_UNSUPPORTED: nothing to clear there.
      (void)GpioWriteGroupRegister(GpioGpiSmiStsRegister, Group, Index, 0xFFFFFFFF);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS GpioShortTableReadRx(UINT32 Row, UINT32 Pad, UINT32 *RxBit) {
  if (Row >= mGpioShortRowCount) return EFI_INVALID_PARAMETER;
  const GPIO_GROUP_DESCRIPTOR &Group =
      Row < mGpioShortFirstPchHRow ? mGpioGroupsPchLp[Row] : mGpioGroupsPchH[Row - mGpioShortFirstPchHRow];
  if (Pad >= Group.PadCount) return EFI_INVALID_PARAMETER;
  *RxBit = hw::MmioRead32(GpioRegisterAddress(Group.PortId, Group.PadCfgOffset + 8 * Pad)) & mGpioPadCfgDw0RxState;
  return EFI_SUCCESS;
}

BOOLEAN GpioGetPchHPadInputLevel(UINT8 GroupIndex, UINT32 Pad) {
  // The sum is cut to 8 bits: index 5 gives row 13, while 248 wraps to row 0, a PCH-LP row that
  // the range check accepts.
  const UINT32 Row = static_cast<UINT8>(GroupIndex + mGpioShortFirstPchHRow);
  UINT32 RxBit = 0;
  // A refused row or pad reads as low, so the caller cannot tell it from a pad that really is low.
  if (EFI_ERROR(GpioShortTableReadRx(Row, Pad, &RxBit))) return FALSE;
  return RxBit != 0 ? TRUE : FALSE;
}
