// The shipped module against the host build: the same scenario booted both ways, and their
// JSON reports compared whole, apart from the shipped module's description. Addresses of the
// module's own tables and functions are compared as the host build places them (the
// report's host_equivalents say where each lies in the image).
#pragma once

#include <string>
#include <vector>

#include "sim/board/scenario.h"
#include "sim/loader/shipped_module.h"
#include "tools/peisim/report/report.h"

namespace peisim {

// The shipped module the fault matrix boots instead of the host build; null: the host build.
void SetMatrixModule(const sim::loader::ShippedModule *module);
const sim::loader::ShippedModule *MatrixModule();

// A report with the addresses of the module's tables and functions (as "0x%08X", "0x%X" and
// inside hex byte strings) replaced by their names ("@mBoardGpioTableStrap7"): the image's
// addresses in a shipped module's report, the host build's in the host build's; the shipped
// module's description left out.
using Equivalents = std::vector<sim::loader::LoadedModule::Equivalent>;
Json WithNamedAddresses(Json report, const Equivalents &equivalents, bool shipped);

// "" when scenario's report is the same both ways; else the first difference, by JSON path;
// "!..." when the shipped module's dependency expression keeps it from running (the host build
// has no expression: the two are not comparable, and that is no difference).
std::string CompareWithHost(const sim::Scenario &scenario, const sim::loader::ShippedModule &module);

}  // namespace peisim
