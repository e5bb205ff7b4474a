// Subcommands that live in files of their own: each adds itself to the command line and
// returns what runs it once the command line is parsed. BadInput and RunnerFailure thrown
// from run are turned into exit codes 2 and 1 by RunCli.
#pragma once

#include <functional>
#include <ostream>

#include <CLI/CLI.hpp>

namespace peisim {

struct Subcommand {
  CLI::App *command;
  std::function<int(std::ostream &out, std::ostream &err)> run;
};

Subcommand AddSchemaCommand(CLI::App &app);   // peisim schema
Subcommand AddFaultsCommand(CLI::App &app);   // peisim faults
Subcommand AddSweepCommand(CLI::App &app);    // peisim sweep
Subcommand AddCaptureCommand(CLI::App &app);  // peisim capture

// Writes text to path, or to out for an empty path; BadInput when it cannot.
void WriteOutput(const std::string &path, const std::string &text, std::ostream &out);

}  // namespace peisim
