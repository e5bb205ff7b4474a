// peisim faults: the fault matrix on a scenario.
#include <chrono>
#include <memory>
#include <optional>

#include "tools/peisim/cli.h"
#include "tools/peisim/faults/faults.h"
#include "tools/peisim/faults/compare_host.h"
#include "tools/peisim/support/module_option.h"
#include "tools/peisim/support/parallel.h"
#include "tools/peisim/support/scenario_file.h"
#include "tools/peisim/commands/subcommand.h"

namespace peisim {

namespace {

// The fault-free boot and every fault of the matrix, each booted both ways in a child.
int CompareFaultsWithHost(const sim::Scenario &scenario, const sim::loader::ShippedModule &module, unsigned jobs,
                          const std::string &output, std::ostream &out, std::ostream &err) {
  // A single job on a single worker. The observation returns as encoded text and is decoded below,
  // where it decides which faults are enumerated.
  std::vector<JobResult> first = RunJobs(1, 1, [&](size_t) { return ObserveBoot(scenario).Encode(); }, {});
  if (!first[0].output) throw RunnerFailure("the fault-free boot did not come back: " + first[0].failure);
  const std::vector<FaultCase> cases = EnumerateFaults(scenario, BootObservation::Decode(*first[0].output));
  ProgressBar bar("compare", IsTerminal(err));
  // Job 0 is the fault-free boot and job i applies case i - 1, hence the extra one: 40 cases make
  // 41 jobs, and job 40 applies cases[39].
  const std::vector<JobResult> results = RunJobs(
      cases.size() + 1, jobs,
      [&](size_t i) {
        // Every job changes its own copy, so a fault never meets another one and the shared
        // scenario stays as it was.
        sim::Scenario s = scenario;
        if (i > 0) cases[i - 1].apply(s);
        return CompareWithHost(s, module);
      },
      [&](size_t done, size_t total) { bar.Update(done, total); });
  std::string text;
  size_t differ = 0, held = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const std::string name = i == 0 ? "fault-free boot" : cases[i - 1].name;
    const std::optional<std::string> &r = results[i].output;
    // A result has four forms: no value when the job failed, empty text when both boots agree,
    // text starting with '!' when the module was not dispatched, and otherwise the place where the
    // reports differ.
    const bool not_dispatched = r && !r->empty() && (*r)[0] == '!';
    const std::string verdict = !r ? "no result: " + results[i].failure
                                : r->empty() ? "same" : not_dispatched ? r->substr(1) : "differs at " + *r;
    // Tested first, because the verdict of such a boot isn't "same" either and would be counted as
    // a difference. A job without a result does fall through to that count, so a crash can't pass
    // as agreement.
    if (not_dispatched) {
      ++held;
    } else if (verdict != "same") {
      ++differ;
    }
    text += name + ": " + verdict + "\n";
  }
  text += std::to_string(results.size()) + " boots compared, " + std::to_string(differ) + " differ, " +
          std::to_string(held) + " not dispatched by the dependency expression\n";
  WriteOutput(output, text, out);
  // Boots that were not dispatched are listed in the text but don't fail the command.
  return differ == 0 ? kExitRan : kExitFailed;
}

}  // namespace

Subcommand AddFaultsCommand(CLI::App &app) {
  struct Options {
    std::string scenario, format = "text", output, module;
    bool compare_host = false;
    // Worked out when the command is registered; --jobs replaces it with a value from 1 to 256.
    unsigned jobs = DefaultWorkers();
  };
  auto o = std::make_shared<Options>();
  CLI::App *command = app.add_subcommand(
      "faults", "Run every fault the scenario format can express, each alone on the scenario; exit 1 on a finding");
  command->add_option("scenario", o->scenario, "Scenario JSON file (default: the built-in board)");
  command->add_option("--format", o->format, "text or json")->check(CLI::IsMember({"text", "json"}));
  command->add_option("--output", o->output, "Write the matrix to FILE instead of standard output");
  command->add_option("-j,--jobs", o->jobs, "Boots at once (default: the cores this process may run on)")->check(CLI::Range(1u, 256u));
  command->add_option("--module", o->module, "Boot the shipped module FILE (FFS file, firmware volume or PE32 image)");
  command->add_flag("--compare-host", o->compare_host,
                    "With --module: boot the board and every fault both ways and compare the JSON reports; exit 1 on a difference");
  return {command, [o](std::ostream &out, std::ostream &err) {
            const sim::Scenario scenario = LoadScenarioFile(o->scenario);
            // The board is built and thrown away, so a bad scenario is reported once here and not
            // by every job of the matrix.
            MakeBoard(scenario, o->scenario);  // refusals of the board itself before anything runs
            // This check is what lets the comparison below dereference the module without testing
            // it.
            if (o->compare_host && o->module.empty()) throw BadInput("--compare-host needs --module FILE");
            const std::optional<sim::loader::ShippedModule> module = LoadModuleOption(o->module);
            if (module) {
              auto board = MakeBoard(scenario, o->scenario);
              UseModule(*board, *module);  // an image that cannot be loaded, before anything runs
            }
            // The comparison returns its own exit code and has one text form, so --format has no
            // effect on it.
            if (o->compare_host) return CompareFaultsWithHost(scenario, *module, o->jobs, o->output, out, err);
            // Set before the matrix starts; null selects the host build. The pointer refers to the
            // local module, which lives until this callback returns and so outlasts the run.
            SetMatrixModule(module ? &*module : nullptr);
            ProgressBar bar("faults", IsTerminal(err));
            const auto start = std::chrono::steady_clock::now();
            const FaultMatrix matrix =
                RunFaultMatrix(scenario, o->jobs, [&](size_t done, size_t total) { bar.Update(done, total); });
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::string text;
            // Only the text form gets the line with the run time and job count; the JSON is
            // written as the matrix gives it, without the time measured here.
            if (o->format == "json") {
              text = FaultMatrixJsonText(matrix);
            } else {
              char line[96];
              std::snprintf(line, sizeof line, "matrix run in %.2f s with %u jobs\n", seconds, o->jobs);
              text = FaultMatrixText(matrix) + line;
            }
            WriteOutput(o->output, text, out);
            // The matrix is written before the exit code is chosen, so a run with findings still
            // leaves its full output.
            return matrix.findings() == 0 ? kExitRan : kExitFailed;
          }};
}

}  // namespace peisim
