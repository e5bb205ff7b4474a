// --module FILE: the shipped module read once, and loaded onto each board before it boots.
#pragma once

#include <optional>
#include <string>

#include "sim/board/board.h"
#include "sim/loader/shipped_module.h"

namespace peisim {

// Nothing for an empty path; BadInput when the runner has no emulator or the file is refused.
std::optional<sim::loader::ShippedModule> LoadModuleOption(const std::string &path);
// Loads the module's image onto board (fresh for its boot); BadInput when it cannot be.
void UseModule(sim::Board &board, const sim::loader::ShippedModule &module);

}  // namespace peisim
