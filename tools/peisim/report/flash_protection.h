// The flash write protection as the End-of-PEI callback left it, with the inputs of its
// decision: the flash-protection section writes it, the security summary judges it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board/board.h"

namespace peisim {

struct BiosControlState {
  bool present = false;  // the function is on the board
  uint8_t before = 0;    // BIOS_CTL at dispatch and after the boot
  uint8_t after = 0;
};

struct FlashProtectionState {
  bool s3 = false;
  bool pcd_present = false;
  bool pcd_on = false;
  const char *override_ppi = "";
  unsigned override_calls = 0;
  bool me_present = false;  // ME function 0: its HFSTS1 read
  uint32_t host_firmware_status = 0;
  bool manufacturing_mode = false;
  BiosControlState spi, lpc;
  const char *decision = "";
  std::string reason;
  bool hob_present = false;
  bool hob_field_present = false;  // the HOB is long enough for WriteProtectFlags
  uint32_t write_protect_flags_before = 0;
  uint32_t write_protect_flags_after = 0;
};

FlashProtectionState FlashProtectionOf(const sim::Board &board);

}  // namespace peisim
