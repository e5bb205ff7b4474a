// The captured PCI functions of a scenario on the board (scenario key captured_functions).
#pragma once

namespace sim {

class Board;

// A captured function where a device model answers starts that model from the captured
// bytes; one where nothing answers becomes a CapturedFunction. Runs after every other
// PCI function is placed.
void AddCapturedFunctions(Board &board);

}  // namespace sim
