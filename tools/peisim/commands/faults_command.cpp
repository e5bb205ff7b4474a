// peisim faults: the fault matrix on a scenario.
#include <chrono>
#include <memory>

#include "tools/peisim/cli.h"
#include "tools/peisim/faults/faults.h"
#include "tools/peisim/support/parallel.h"
#include "tools/peisim/support/scenario_file.h"
#include "tools/peisim/commands/subcommand.h"

namespace peisim {

Subcommand AddFaultsCommand(CLI::App &app) {
  struct Options {
    std::string scenario, format = "text", output;
    unsigned jobs = DefaultWorkers();
  };
  auto o = std::make_shared<Options>();
  CLI::App *command = app.add_subcommand(
      "faults", "Run every fault the scenario format can express, each alone on the scenario; exit 1 on a finding");
  command->add_option("scenario", o->scenario, "Scenario JSON file (default: the built-in board)");
  command->add_option("--format", o->format, "text or json")->check(CLI::IsMember({"text", "json"}));
  command->add_option("--output", o->output, "Write the matrix to FILE instead of standard output");
  command->add_option("-j,--jobs", o->jobs, "Boots at once (default: the machine's cores)")->check(CLI::Range(1u, 256u));
  return {command, [o](std::ostream &out, std::ostream &err) {
            const sim::Scenario scenario = LoadScenarioFile(o->scenario);
            MakeBoard(scenario, o->scenario);  // refusals of the board itself before anything runs
            ProgressBar bar("faults", IsTerminal(err));
            const auto start = std::chrono::steady_clock::now();
            const FaultMatrix matrix =
                RunFaultMatrix(scenario, o->jobs, [&](size_t done, size_t total) { bar.Update(done, total); });
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::string text;
            if (o->format == "json") {
              text = FaultMatrixJson(matrix).dump(2) + "\n";
            } else {
              char line[96];
              std::snprintf(line, sizeof line, "matrix run in %.2f s with %u jobs\n", seconds, o->jobs);
              text = FaultMatrixText(matrix) + line;
            }
            WriteOutput(o->output, text, out);
            return matrix.findings() == 0 ? kExitRan : kExitFailed;
          }};
}

}  // namespace peisim
