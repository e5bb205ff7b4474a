// The scenario a capture makes: the default board with what was read in its place.
#pragma once

#include "sim/board/scenario.h"
#include "tools/peisim/capture/raw_capture.h"

namespace peisim {

// BadInput naming the file for a copied file whose contents are malformed (a variable
// without its attribute bytes, an MCFG table shorter than its length, ...).
sim::Scenario BuildCapturedScenario(const RawCapture &raw);

}  // namespace peisim
