// Board GPIO tables and the board GPIO step: the strap pads tell the board variant, whose
// pad configuration table is recorded in the board-information block for the pad
// programming of later firmware (the module programs no pad itself); then one expander
// output follows a Setup choice, and a board routine of other firmware runs.
#pragma once

#include "board/gpio.h"
#include "pi/uefi_base.h"

#pragma pack(push, 1)
// One row of a board GPIO table, read by other firmware.
struct BOARD_GPIO_ENTRY {
  GPIO_PAD_ID Pad;
  UINT32 Config0;  // 4:0 mode, 6:5 host ownership, 12:7 direction, 14:13 output, 19:15
                   // interrupt routing, 23:20 trigger, 31:24 reset domain; 0 keeps a setting
  UINT32 Config1;  // 8:0 termination, 12:9 lock, 21:13 other settings
};
#pragma pack(pop)
static_assert(sizeof(BOARD_GPIO_ENTRY) == 12);
static_assert(offsetof(BOARD_GPIO_ENTRY, Config0) == 4);
static_assert(offsetof(BOARD_GPIO_ENTRY, Config1) == 8);

// Every pad of the PCH-H groups but GPP_A 1 to 5, 9 and 14, in group and pad order.
constexpr UINT16 mBoardGpioTableRows = 197;
extern const BOARD_GPIO_ENTRY mBoardGpioTableStrap5[mBoardGpioTableRows];
extern const BOARD_GPIO_ENTRY mBoardGpioTableStrap6[mBoardGpioTableRows];
extern const BOARD_GPIO_ENTRY mBoardGpioTableStrap7[mBoardGpioTableRows];

// The strap pads, PCH-H group index and pad: S = F12 + 2 x F13 + 4 x C10.
constexpr UINT8 mBoardStrapGroupGppF = 5;
constexpr UINT8 mBoardStrapGroupGppC = 2;

// PCD 0xED (32 bits): the address of a board routine of other firmware, or 0.
constexpr UINTN mPcdBoardGpioRoutineToken = 0xED;
using BOARD_GPIO_ROUTINE = EFI_STATUS(EFIAPI *)(VOID);

// The board GPIO table of strap value Strap: strap 5, 6 and 7 have one; null for the others.
const BOARD_GPIO_ENTRY *BoardGpioTableOfStrap(UINT32 Strap);

// Records the strap-selected table in the board-information block (strap values without a
// table keep the block's), clears its expander-table slots, drives the Setup-chosen
// expander output when board flag bit 0 asks for it, and calls the PCD 0xED routine. A
// block of another module too short for a field leaves that field absent: not read, not
// written. Always EFI_SUCCESS.
EFI_STATUS BoardGpioInit();

// The board strap value S, 0 to 7, from GPP_F 12, GPP_F 13 and GPP_C 10 read through the
// PCH-H rows of the short group table whatever the PCH series.
UINT32 BoardReadStrap();

// Pin 10 of expander 1 on I2C4 becomes an output at the level "Setup" chooses
// (IoExpanderPin10Level, non-zero: high), the level written before the direction. Without
// a readable "Setup" holding the field, the expander is left untouched.
VOID BoardApplySetupExpanderOutput();
