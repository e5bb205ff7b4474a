// The performance report of `peisim bench`: what one boot costs on the host, phase by
// phase, what a simulated wait costs, and the firmware object's size.
#pragma once

#include <string>

#include "sim/board/scenario.h"

namespace peisim {

struct BenchOptions {
  unsigned boots = 200;
  std::string firmware_report;  // fw/check.sh --json output; empty: not in the report
};

// Runs the measurements on the scenario; scenario_text is its JSON document (parsed again on
// every boot, as a run does). Throws std::runtime_error when the firmware report cannot be read.
sim::Json RunBench(const sim::Scenario &scenario, const std::string &scenario_text, const BenchOptions &options);
std::string RenderBench(const sim::Json &bench);

}  // namespace peisim
