// What every subcommand that takes a scenario shares: reading the file safely, and building
// a board with refusals that name the file.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/board/board.h"

namespace peisim {

// Bad input (options, scenario file): exit 2.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Something the scenario needs from outside the runner, such as a software TPM's port,
// cannot be had: the runner fails, exit 1.
struct RunnerFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Scenario files larger than this are refused before reading (docs/running.md).
constexpr size_t kMaxScenarioFileBytes = 16u << 20;

// The scenario in path, or the built-in board for an empty path, or standard input for "-". Refuses, before reading,
// anything but a regular file and files above kMaxScenarioFileBytes; throws BadInput with
// the file name and, for a fault in the document, its JSON path.
sim::Scenario LoadScenarioFile(const std::string &path);

// A board for the scenario read from source ("" for the built-in board). A scenario whose
// devices collide is BadInput naming source and the JSON path; an unreachable peer is a
// RunnerFailure.
std::unique_ptr<sim::Board> MakeBoard(const sim::Scenario &scenario, const std::string &source);

}  // namespace peisim
