// The board GPIO step.
#include "board/board_gpio.h"

#include "board/board_info.h"
#include "board/io_expander.h"
#include "pei/pei_services.h"
#include "i2c/serial_io_i2c.h"
#include "policy/setup_data.h"

namespace {

constexpr UINT8 mSetupExpander = 1;   // expander 1, address 0x23
constexpr UINT8 mSetupExpanderPin = 10;

}  // namespace

const BOARD_GPIO_ENTRY *BoardGpioTableOfStrap(UINT32 Strap) {
  switch (Strap) {
    case 5: return mBoardGpioTableStrap5;
    case 6: return mBoardGpioTableStrap6;
    case 7: return mBoardGpioTableStrap7;
    default: return nullptr;
  }
}

UINT32 BoardReadStrap() {
  const UINT32 F12 = GpioGetPchHPadInputLevel(mBoardStrapGroupGppF, 12) ? 1 : 0;
  const UINT32 F13 = GpioGetPchHPadInputLevel(mBoardStrapGroupGppF, 13) ? 1 : 0;
  const UINT32 C10 = GpioGetPchHPadInputLevel(mBoardStrapGroupGppC, 10) ? 1 : 0;
  return F12 + 2 * F13 + 4 * C10;
}

VOID BoardApplySetupExpanderOutput() {
  SETUP_DATA Setup;
  UINTN Size = 0;
  if (EFI_ERROR(ReadSetupData(&Setup, &Size))) return;
  // A shorter variable does not hold the field: its byte would be whatever the buffer held.
  if (!SetupDataHolds(Size, offsetof(SETUP_DATA, IoExpanderPin10Level), 1)) return;
  const UINT8 Level = Setup.IoExpanderPin10Level != 0 ? 1 : 0;
  // Level first, then direction: the pin starts driving at the level asked for.
  (void)IoExpanderPinAccess(mSerialIoI2c4, mSetupExpander, mSetupExpanderPin, Level, IoExpanderOutputLevel);
  (void)IoExpanderPinAccess(mSerialIoI2c4, mSetupExpander, mSetupExpanderPin, 0, IoExpanderConfiguration);
}

EFI_STATUS BoardGpioInit() {
  BOARD_INFO_CONFIG *Block = nullptr;
  (void)FindBoardConfigBlock(&gBoardInfoConfigGuid, &Block);  // always EFI_SUCCESS; Block tells
  // The main flow installs the module's own block first, so one is always found; without
  // one there is nothing to record.
  if (Block != nullptr) {
    // The table and its count are replaced together or not at all.
    const BOARD_GPIO_ENTRY *Table = BoardGpioTableOfStrap(BoardReadStrap());
    if (Table != nullptr && ConfigBlockHolds(Block, offsetof(BOARD_INFO_CONFIG, GpioTable), 4) &&
        ConfigBlockHolds(Block, offsetof(BOARD_INFO_CONFIG, GpioTableCount), 2)) {
      Block->GpioTable = static_cast<UINT32>(reinterpret_cast<UINTN>(Table));
      Block->GpioTableCount = mBoardGpioTableRows;
    }
    // No expander initialisation tables; their counts stay as loaded.
    if (ConfigBlockHolds(Block, offsetof(BOARD_INFO_CONFIG, ExpanderTable1), 4)) Block->ExpanderTable1 = 0;
    if (ConfigBlockHolds(Block, offsetof(BOARD_INFO_CONFIG, ExpanderTable2), 4)) Block->ExpanderTable2 = 0;
    if (ConfigBlockHolds(Block, offsetof(BOARD_INFO_CONFIG, BoardFlags), 4) &&
        (Block->BoardFlags & mBoardFlagSetupExpanderOutput) != 0) {
      BoardApplySetupExpanderOutput();
    }
  }

  UINT32 Routine = 0;
  if (!EFI_ERROR(PcdGet32(mPcdBoardGpioRoutineToken, &Routine)) && Routine != 0) {
    (void)reinterpret_cast<BOARD_GPIO_ROUTINE>(static_cast<UINTN>(Routine))();  // its result is not used
  }
  return EFI_SUCCESS;
}
