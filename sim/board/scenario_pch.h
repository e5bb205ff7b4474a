// Scenario section of the platform controller hub and the host bridge.
#pragma once

#include <cstdint>

#include "sim/board/scenario_io.h"

namespace sim {

struct PchScenario {
  uint16_t lpc_device_id = 0xA2C5;          // LPC/eSPI bridge, 0:31.0: a second-generation PCH-H
  uint16_t host_bridge_device_id = 0x591F;  // 0:0.0: quad-core desktop host bridge
};

template <typename V>
void Visit(V &v, PchScenario &p) {
  v.Int("lpc_device_id", p.lpc_device_id, Radix::kHex);
  v.Int("host_bridge_device_id", p.host_bridge_device_id, Radix::kHex);
}

}  // namespace sim
