// The board's End-of-PEI parts: the SMRAM regions and silicon settings HOBs, the SPI
// controller with its BIOS Control register, the Thunderbolt root port and controller, the
// RTC CMOS, and the flash-lock override and I2C master PPIs of other board modules.
#pragma once

#include <memory>
#include <vector>

#include "sim/pi/hob.h"
#include "sim/pi/pei_services.h"
#include "sim/devices/bios_control.h"
#include "sim/devices/rtc_cmos.h"
#include "sim/devices/thunderbolt_controller.h"
#include "sim/pei/board_ppis.h"

namespace sim {

class Board;

struct EndOfPeiParts {
  BiosControlFunction *spi = nullptr;
  BiosControlFunction *lpc = nullptr;
  PcieRootPort *tbt_root_port = nullptr;
  ThunderboltController *tbt = nullptr;  // null when absent
  RtcCmos *cmos = nullptr;
  std::unique_ptr<FlashLockOverridePpi> flash_override;
  std::unique_ptr<I2cMasterPpis> i2c_masters;
  std::vector<EFI_HOB_GUID_TYPE *> smram_hobs;
  EFI_HOB_GUID_TYPE *silicon_settings_hob = nullptr;
  uint32_t write_protect_flags_at_dispatch = 0;
  uint8_t cmos_sx_flag_at_dispatch = 0;
};

// The root port the Thunderbolt controller sits behind: PCH root port 5, whose function the
// second PCIe controller's port numbering gives.
PciLocation ThunderboltRootPortLocation(const Board &board);

// Devices; called while the board's PCI functions are built. Throws ScenarioError.
void BuildEndOfPeiDevices(Board &board, EndOfPeiParts &parts);
// HOBs, after the scenario's own HOBs.
void AddEndOfPeiHobs(Board &board, EndOfPeiParts &parts);
// The PPIs, appended to the platform's list.
void AddEndOfPeiPpis(Board &board, EndOfPeiParts &parts, std::vector<EFI_PEI_PPI_DESCRIPTOR> &ppis);

}  // namespace sim
