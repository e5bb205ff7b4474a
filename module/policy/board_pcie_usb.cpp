// The board PCIe/USB block through the board-block lookup.
#include "policy/board_pcie_usb.h"

const UINT8 *FindBoardPcieUsbBlock() { return nullptr; }
