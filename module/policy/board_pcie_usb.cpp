// The board PCIe/USB block through the board-block lookup.
#include "policy/board_pcie_usb.h"

#include "board/board_info.h"

const UINT8 *FindBoardPcieUsbBlock() {
  UINT8 *Block = nullptr;
  (void)FindBoardConfigBlock(&gBoardPcieUsbConfigGuid, &Block);  // always succeeds; Block tells
  return Block;
}
