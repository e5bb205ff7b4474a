// The simulator's side of a real-processor case: the simulated machine built from the inputs
// the QEMU run recorded, and the same case (fw/qemu/cases.cpp) run on it.
#pragma once

#include <string>
#include <vector>

#include "sim/board/board.h"
#include "tests/qemu/transcript.h"

namespace qemu_test {

// The default board with the processor, MTRRs, host bridge, boot mode and TSC frequency (the
// median of the reference measurements) that the QEMU run's input and measure records give,
// and, where the run recorded them, its SMRAM regions HOB (the board's only one) and its
// pre-memory policy (the misc block alone, or none). Throws std::runtime_error naming what is
// missing, out of range or beyond what the board can rebuild.
sim::Scenario ScenarioFromQemuInputs(const Transcript &qemu);

struct SimReplay {
  std::string output;              // the records, as the image prints them
  std::vector<sim::Fault> faults;  // what a real processor would not have survived
};

// Runs the case on a board of the scenario.
SimReplay ReplayOnSimulator(const sim::Scenario &scenario, const std::string &case_name);

// What QEMU's processor model does differently from the simulator's where the cases can see
// it, each understood and written down in docs/real-processor.md.
const std::vector<KnownDifference> &QemuKnownDifferences();

}  // namespace qemu_test
