// The board's Serial-IO I2C controllers and the targets on their buses, built from the
// scenario's i2c section.
#pragma once

#include <cstdint>

namespace sim {

class Board;

// The fixed BAR0 a hidden controller decodes at: 0xFE020000 + index x 0x2000.
constexpr uint32_t SerialIoFixedBar0(uint8_t index) { return 0xFE020000u + uint32_t{index} * 0x2000u; }

// Throws ScenarioError naming the controller for a register block that collides.
void BuildI2c(Board &board);

}  // namespace sim
