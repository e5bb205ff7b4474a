// The board's flash, built from the scenario's flash section: the image with the microcode
// region and the firmware volume, mapped below 4 GiB, and the volume's PPI.
#pragma once

#include <memory>

#include "sim/devices/flash.h"
#include "sim/pei/firmware_volume_ppi.h"

namespace sim {

class Board;

// Throws ScenarioError naming the flash key that does not fit.
FlashDevice &AddFlash(Board &board, std::unique_ptr<FirmwareVolumePpi> *volume_ppi);

}  // namespace sim
