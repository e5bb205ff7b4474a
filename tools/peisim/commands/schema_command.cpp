// peisim schema: the JSON Schema of the scenario format, from the reader's own definitions.
#include <memory>

#include "sim/board/scenario.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/commands/subcommand.h"

namespace peisim {

Subcommand AddSchemaCommand(CLI::App &app) {
  auto output = std::make_shared<std::string>();
  CLI::App *command = app.add_subcommand("schema", "Print the JSON Schema (draft 2020-12) of scenario files");
  command->add_option("--output", *output, "Write to FILE instead of standard output");
  return {command, [output](std::ostream &out, std::ostream &) {
            WriteOutput(*output, sim::ScenarioSchema().dump(2) + "\n", out);
            return kExitRan;
          }};
}

}  // namespace peisim
