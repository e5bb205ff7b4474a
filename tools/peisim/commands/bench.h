// The performance report of `peisim bench`: what one boot costs on the host, phase by
// phase, what a simulated wait costs, and the firmware object's size.
#pragma once

#include <string>

#include "sim/board/scenario.h"
#include "sim/loader/shipped_module.h"

namespace peisim {

struct BenchOptions {
  unsigned boots = 200;
  std::string firmware_report;  // fw/check.sh --json output; empty: not in the report
  // The shipped module, booted as many times on the emulated processor and set against the
  // host build; null: the host build only.
  const sim::loader::ShippedModule *module = nullptr;
};

// Runs the measurements on the scenario; scenario_text is its JSON document (parsed again on
// every boot, as a run does). Throws std::runtime_error when the firmware report cannot be read.
sim::Json RunBench(const sim::Scenario &scenario, const std::string &scenario_text, const BenchOptions &options);
std::string RenderBench(const sim::Json &bench);

}  // namespace peisim
