// Captured PCI functions on the board.
#include "sim/board/board_capture.h"

#include <stdexcept>

#include "sim/board/board.h"
#include "sim/devices/captured_function.h"
#include "sim/machine/hex.h"

namespace sim {

// Each captured entry is matched against whatever already answers at its location in the address
// map. An existing PCI model takes the captured bytes as its starting state and stays mapped,
// while an empty place gets a new device that the board owns and the map only points to. Entries
// run in scenario order, and the first that cannot be placed stops the build with its index in the
// error.
void AddCapturedFunctions(Board &board) {
  AddressMap &map = board.machine().map();
  const std::vector<CapturedFunctionScenario> &functions = board.scenario().captured_functions;
  for (size_t i = 0; i < functions.size(); ++i) {
    const CapturedFunctionScenario &f = functions[i];
    const std::string key = "captured_functions[" + std::to_string(i) + "]";
    if (RegisterDevice *present = map.PciFunction(f.location)) {
      auto *model = dynamic_cast<PciFunction *>(present);
      if (model == nullptr) throw ScenarioError(key, "the function's place is taken by a device without a configuration space");
      model->StartFrom(f.config);
      continue;
    }
    const std::string name = f.name.empty() ? "captured-" + std::to_string(f.location.bus) + ":" +
                                                  std::to_string(f.location.device) + "." + std::to_string(f.location.function)
                                            : f.name;
    CapturedFunction &function = board.Add<CapturedFunction>(name, f.location, f.config);
    try {
      map.MapPci(f.location, &function, name);
    } catch (const std::invalid_argument &e) {
      // Rethrown so that a mapping failure names the scenario entry, for example
      // captured_functions[2].
      throw ScenarioError(key, e.what());
    }
  }
}

}  // namespace sim
