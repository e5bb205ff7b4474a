// GPIO pad library: the pad identifier, where every group's registers lie in its
// community's sideband space on each PCH series, and the pad and group operations the
// module performs (validity, ownership, input level, GPI SMI status clearing, and the
// board straps read through the short table). The module programs no pad itself.
#pragma once

#include "pi/uefi_base.h"

// Bits 31:24 PCH series (1 = PCH-H, 2 = PCH-LP), 23:16 group index, 15:0 pad number.
using GPIO_PAD_ID = UINT32;
constexpr GPIO_PAD_ID GpioPad(UINT32 Series, UINT32 GroupIndex, UINT32 PadNumber) {
  return (Series << 24) | (GroupIndex << 16) | PadNumber;
}
constexpr UINT32 GpioPadSeries(GPIO_PAD_ID Pad) { return Pad >> 24; }
constexpr UINT32 GpioPadGroupIndex(GPIO_PAD_ID Pad) { return (Pad >> 16) & 0xFF; }
constexpr UINT32 GpioPadNumber(GPIO_PAD_ID Pad) { return Pad & 0xFFFF; }

// Offsets in a community's space fit 16 bits: the tables hold them so, at half the size.
constexpr UINT16 mGpioNoRegister = 0xFFFF;  // the group has no such register

struct GPIO_GROUP_DESCRIPTOR {
  UINT8 PortId;
  UINT16 PadOwnOffset;
  UINT16 HostSwOwnOffset;
  UINT16 GpiIsOffset;
  UINT16 GpiIeOffset;
  UINT16 GpiGpeStsOffset;
  UINT16 GpiGpeEnOffset;
  UINT16 GpiSmiStsOffset;
  UINT16 GpiSmiEnOffset;
  UINT16 GpiNmiStsOffset;
  UINT16 GpiNmiEnOffset;
  UINT16 PadCfgLockOffset;
  UINT16 PadCfgLockTxOffset;
  UINT16 PadCfgOffset;  // PAD_CFG_DW0 of pad 0; pad n at + 8n, its DW1 at + 8n + 4
  UINT8 PadCount;
};

constexpr UINT32 mGpioGroupCountPchH = 10;
constexpr UINT32 mGpioGroupCountPchLp = 8;
constexpr UINT32 mGpioShortRowCount = 18;
// The short table's rows: 0..7 the PCH-LP groups, 8..17 the PCH-H groups. Its columns are
// the full tables' without the status registers, so its rows are read from those tables.
constexpr UINT32 mGpioShortFirstPchHRow = 8;
extern const GPIO_GROUP_DESCRIPTOR mGpioGroupsPchH[mGpioGroupCountPchH];
extern const GPIO_GROUP_DESCRIPTOR mGpioGroupsPchLp[mGpioGroupCountPchLp];

// PAD_CFG_DW0 fields.
constexpr UINT32 mGpioPadCfgDw0TxState = 1u << 0;  // GPIOTXSTATE
constexpr UINT32 mGpioPadCfgDw0RxState = 1u << 1;  // GPIORXSTATE
// PAD_OWN: 4 bits a pad, 8 pads a register; the owner is the field's low two bits.
constexpr UINT32 mGpioPadOwnPadsPerRegister = 8;
constexpr UINT32 mGpioPadOwnMask = 3;
constexpr UINT32 mGpioPadOwnHost = 0;
constexpr UINT32 mGpioPadsPerGpiRegister = 32;  // GPI IS/IE/GPE/SMI/NMI: one bit a pad

using GPIO_GROUP_REGISTER_KIND = UINT32;
constexpr GPIO_GROUP_REGISTER_KIND GpioHostSwOwnRegister = 0;
constexpr GPIO_GROUP_REGISTER_KIND GpioGpiGpeEnRegister = 1;
constexpr GPIO_GROUP_REGISTER_KIND GpioGpiGpeStsRegister = 2;
constexpr GPIO_GROUP_REGISTER_KIND GpioGpiSmiEnRegister = 3;
constexpr GPIO_GROUP_REGISTER_KIND GpioGpiSmiStsRegister = 4;
constexpr GPIO_GROUP_REGISTER_KIND GpioGpiNmiEnRegister = 5;

// mGpioGroupsPchLp and 8 on a PCH-LP, mGpioGroupsPchH and 10 otherwise.
const GPIO_GROUP_DESCRIPTOR *GpioGetGroupTable(UINT32 *GroupCount);
UINT32 GpioGetFirstGroup();  // 0x200 on PCH-LP, else 0x100
UINT32 GpioGetLastGroup();   // 0x207 on PCH-LP, else 0x109
// PadCount of the group whose index is the low byte of Group; 0 beyond the table.
UINT32 GpioGetGroupPadCount(UINT32 Group);

// The pad names this PCH's table: its series, an existing group and a pad inside it.
BOOLEAN GpioIsPadValid(GPIO_PAD_ID Pad);
// Returns: EFI_SUCCESS            *Owner is 0 for the host, else another PCH controller.
//          EFI_INVALID_PARAMETER  the pad is not valid; *Owner untouched.
[[nodiscard]] EFI_STATUS GpioGetPadOwnership(GPIO_PAD_ID Pad, UINT32 *Owner);
// For a pad GpioIsPadValid accepted; an invalid pad reads as not host-owned.
BOOLEAN GpioIsPadHostOwned(GPIO_PAD_ID Pad);
// For a pad GpioIsPadValid accepted; an invalid pad reads 0xFFFFFFFF without an access.
UINT32 GpioReadPadCfgDw0(GPIO_PAD_ID Pad);
// Returns: EFI_SUCCESS            *Level is the pad's input level, 0 or 1.
//          EFI_INVALID_PARAMETER  the pad is not valid; *Level untouched.
//          EFI_UNSUPPORTED        another controller owns the pad; *Level untouched.
[[nodiscard]] EFI_STATUS GpioGetInputLevel(GPIO_PAD_ID Pad, UINT32 *Level);

// Writes Value to register DwordIndex of the Kind register of group (Group & 0xFF).
// Returns: EFI_SUCCESS            written.
//          EFI_UNSUPPORTED        Kind is above 5, or the group has no such register.
//          EFI_INVALID_PARAMETER  the group index is beyond this PCH's table.
//          Nothing is written on an error.
[[nodiscard]] EFI_STATUS GpioWriteGroupRegister(GPIO_GROUP_REGISTER_KIND Kind, UINT32 Group, UINT32 DwordIndex,
                                                UINT32 Value);
// Clears every GPI_SMI_STS of this PCH's groups. Always EFI_SUCCESS.
EFI_STATUS GpioClearAllGpiSmiStatus();

// PAD_CFG_DW0 AND 2 of pad Pad in short-table row Row; no ownership check.
// Returns: EFI_SUCCESS            *RxBit is 0 or 2.
//          EFI_INVALID_PARAMETER  Row is not below 18 or Pad not below the row's pad count.
[[nodiscard]] EFI_STATUS GpioShortTableReadRx(UINT32 Row, UINT32 Pad, UINT32 *RxBit);
// TRUE when the pad reads high; always through the PCH-H rows, whatever the series.
BOOLEAN GpioGetPchHPadInputLevel(UINT8 GroupIndex, UINT32 Pad);
