// Reading --module and loading it onto a board.
#include "tools/peisim/support/module_option.h"

#include "sim/emu/ia32_processor.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {

std::optional<sim::loader::ShippedModule> LoadModuleOption(const std::string &path) {
  if (path.empty()) return std::nullopt;
  if (!sim::emu::Available()) {
    throw BadInput("--module " + path + ": this runner was built without the IA-32 emulator (libunicorn-dev:i386)");
  }
  try {
    return sim::loader::ReadShippedModule(path);
  } catch (const sim::loader::LoadError &e) {
    throw BadInput(std::string("--module ") + e.what());
  }
}

void UseModule(sim::Board &board, const sim::loader::ShippedModule &module) {
  try {
    board.UseShippedModule(module);
  } catch (const sim::loader::LoadError &e) {
    throw BadInput(std::string("--module ") + e.what());
  } catch (const std::runtime_error &e) {
    throw BadInput("--module " + module.path + ": " + e.what());
  }
}

}  // namespace peisim
