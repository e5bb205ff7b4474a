// The peisim command line, callable in-process for tests.
//   peisim run [SCENARIO.json|-] [--boot-mode M] [--format text|json] [--output FILE] [--verbose] [--trace FILE] [--exact-polls]
//   peisim default-scenario [--output FILE]
//   peisim bench [SCENARIO.json] [--boots N] [--format text|json] [--firmware-report FILE]
//   peisim schema [--output FILE]
//   peisim faults [SCENARIO.json] [--format text|json] [--output FILE] [-j N]
//   peisim sweep [SCENARIO.json] --vary KEY=V1,V2,... [--format text|json] [--output FILE] [-j N]
//   peisim capture [--output FILE] [--save DIR] [--from DIR] [--include-secrets]
// Exit codes: 0 the boot ran and the module succeeded; 1 the module or the runner failed;
// 2 bad input (options, scenario file).
#pragma once

#include <ostream>

namespace peisim {

constexpr int kExitRan = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

int RunCli(int argc, const char *const *argv, std::ostream &out, std::ostream &err);

}  // namespace peisim
