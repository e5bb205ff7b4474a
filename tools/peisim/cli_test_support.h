// Running the command line in-process, for the runner's tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/peisim/cli.h"

namespace cli_test {

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

// peisim with these arguments (the program name is added).
inline CliResult Peisim(std::vector<std::string> args) {
  args.insert(args.begin(), "peisim");
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = peisim::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

}  // namespace cli_test
