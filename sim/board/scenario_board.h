// Scenario section of the board's own firmware around the module: the board HOB an earlier
// module leaves, the board routines behind PCD tokens 0x0B and 0xED, and another module's
// board configuration PPI.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/board/scenario_pei.h"
#include "sim/pei/board_routines.h"

namespace sim {

struct BoardHobScenario {
  bool present = true;
  std::vector<uint8_t> data;  // after the 24-byte GUID HOB header; handed to the board routine
};

// Another module's board configuration: a config-block container like the pre-memory
// policy, whose blocks the module's board lookup prefers to its own.
using BoardConfigPpiScenario = PreMemPolicyScenario;

// board.straps: the levels of the strap pads come from pch.gpio.pads.
constexpr uint8_t kStrapsFromPads = 0xFF;

struct BoardScenario {
  // The board strap value S = GPP_F 12 + 2 x GPP_F 13 + 4 x GPP_C 10 as input levels of
  // those pads; kStrapsFromPads leaves them to pch.gpio.pads.
  uint8_t straps = kStrapsFromPads;
  BoardHobScenario hob;
  BoardRoutineConfig info_routine;  // PCD 0x0B: called with the board HOB's data
  BoardRoutineConfig gpio_routine;  // PCD 0xED: called at the end of the board GPIO step
  BoardConfigPpiScenario config_ppi{false, 0, {}};
};

template <typename V>
void Visit(V &v, BoardHobScenario &h) {
  v.Bool("present", h.present);
  v.Bytes("data", h.data, 0xFF00);
}

template <typename V>
void Visit(V &v, BoardRoutineConfig &r) {
  v.Bool("present", r.present);
  v.Int("status", r.status, Radix::kHex);
}

template <typename V>
void Visit(V &v, BoardScenario &b) {
  // A number is a strap value; only the name stands for the pads (their 0xFF is no number).
  v.NamedInt("straps", b.straps, {{"pads", kStrapsFromPads}}, Radix::kDec, 0, 7);
  v.Object("hob", b.hob);
  v.Object("info_routine", b.info_routine);
  v.Object("gpio_routine", b.gpio_routine);
  v.Object("config_ppi", b.config_ppi);
}

}  // namespace sim
