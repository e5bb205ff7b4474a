// A GPIO community of the PCH: a sideband endpoint holding, for each of its groups, the
// pad ownership (read-only to the host), host-software ownership, the GPI status (W1C) and
// enable registers the group has, the pad-configuration lock registers and two
// configuration dwords per pad whose RX state follows the pad's input level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/pch_sideband.h"

namespace sim {

constexpr uint16_t kGpioNone = 0xFFFF;

// Where a group's registers lie in its community, as the PCH die lays them out.
struct GpioGroupLayout {
  const char *name;
  uint8_t port;
  uint16_t pad_own, hostsw_own, gpi_is, gpi_ie, gpi_gpe_sts, gpi_gpe_en, gpi_smi_sts, gpi_smi_en, gpi_nmi_sts,
      gpi_nmi_en, padcfglock, padcfglocktx, pad_cfg;
  uint8_t pads;
  // The name compared by where it is: layouts come from the die tables.
  bool operator==(const GpioGroupLayout &) const = default;
};

// The die's groups in index order: the PCH-LP die (device IDs 0x9Dxx) or the PCH-H die.
const std::vector<GpioGroupLayout> &GpioLayout(bool pch_lp);
constexpr uint8_t kGpioCommunityPorts[] = {0xAF, 0xAE, 0xAD, 0xAC};

// Pad state a community starts with.
struct GpioPadState {
  bool input_high = false;
  uint8_t owner = 0;  // PAD_OWN field
  bool operator==(const GpioPadState &) const = default;
};
struct GpioGroupState {
  std::vector<GpioPadState> pads;  // one per pad of the group
  uint32_t gpi_is = 0, gpi_gpe_sts = 0, gpi_smi_sts = 0, gpi_nmi_sts = 0;
  bool operator==(const GpioGroupState &) const = default;
};

class GpioCommunity : public SidebandEndpoint {
 public:
  static constexpr uint32_t kPadCfgDw0Reset = 0x44000100;  // GPIO mode, TX disabled, RX enabled
  static constexpr uint32_t kPadCfgDw0RxState = 1u << 1;

  // groups: the die's groups of this community's port, each with its start state.
  GpioCommunity(uint8_t port, const std::vector<std::pair<GpioGroupLayout, GpioGroupState>> &groups);

  // The hardware's side: a pad's input level changes.
  void SetInputLevel(const GpioGroupLayout &group, unsigned pad, bool high);
};

}  // namespace sim
