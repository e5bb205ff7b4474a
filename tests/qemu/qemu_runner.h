// The launcher of the real processor model: qemu-system-i386 (TCG, machine q35) booting the
// test image with one case selected, its COM1 output captured, ended by the image through
// isa-debug-exit or killed with its process group at the timeout, and always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qemu_test {

// QEMU's exit code for the image's statuses: (status << 1) | 1.
constexpr int kExitCaseDone = 1;
constexpr int kExitBadCase = 3;
constexpr int kExitFault = 5;

struct QemuOptions {
  std::string image;
  std::string cpu;        // -cpu, e.g. "kvm32" or "qemu32,family=6,model=158,stepping=9,+mtrr"
  std::string case_name;  // the image's "case=" argument
  std::chrono::milliseconds timeout{20000};
};

struct QemuRun {
  std::vector<std::string> command;  // for messages: what was run
  int exit_code = -1;                // -1 when QEMU was killed (timeout) or did not start
  bool timed_out = false;
  std::string serial;                // COM1
  std::string errors;                // QEMU's own standard error
  double wall_seconds = 0;
  pid_t pid = -1;                    // reaped by the time RunQemu returns
};

// The image built next to the tests.
std::string TestImagePath();

// "" when QEMU and the test image are here, else why not (for GTEST_SKIP).
std::string QemuUnavailable();

// Runs one case. QEMU is found on PATH by its fixed name and gets a fixed argument list;
// only the CPU model and the case name come from the caller, each as one argument.
QemuRun RunQemu(const QemuOptions &options);

}  // namespace qemu_test
