// The boot's timeline in the Chrome trace-event format (Perfetto, chrome://tracing).
#pragma once

#include "sim/board/board.h"
#include "sim/board/scenario_io.h"

namespace peisim {

sim::Json ChromeTrace(const sim::Board &board);

}  // namespace peisim
