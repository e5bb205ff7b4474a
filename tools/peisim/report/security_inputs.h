// What the security summary judges, as the sections that show it find it on the board: the
// flash write protection the End-of-PEI callback left (flash-protection section) and the
// caching of SMRAM (cache section). Each section writes its part as it goes; the summary
// comes after them and reads the board again.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/machine/memory_type_decoder.h"
#include "sim/machine/mtrr.h"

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

// The MTRRs, the memory map they give, and the SMRAM regions of the first SMRAM HOB with the
// memory types the map gives each.
struct SmramRegion {
  uint64_t physical_start, cpu_start, size, state;
  bool counted;                 // above the first MiB
  std::set<std::string> types;  // by name, in order
};
struct CacheState {
  const sim::MtrrRegisters *mtrr = nullptr;  // null: the processor has none
  std::optional<sim::MtrrState> state;
  std::vector<sim::MemoryTypeRange> ranges;
  bool complete = true;
  size_t smram_hob_count = 0;
  std::vector<SmramRegion> smram;
};

CacheState CacheStateOf(const sim::Board &board);

}  // namespace peisim
