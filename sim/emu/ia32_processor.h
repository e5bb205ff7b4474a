// An emulated IA-32 processor that runs a loaded PE32 image's machine code on the simulated
// machine. Guest and host share one address space: ordinary memory the code reaches (its
// image, its stack, PEI memory, the PPIs' tables, the core's services table) is host memory
// mapped at the same addresses; pages a device claims are routed to the machine on every
// access. Every instruction that touches hardware (port I/O, MSRs, CPUID, the TSC, PAUSE,
// control registers, WBINVD, CLI/STI, EFLAGS reads, SIDT, GETSEC, a string move out of a
// device) is served by the same Machine calls as the host build's hw backend, so trace and
// clock advance alike.
//
// Calls cross in both directions with the IA-32 EFIAPI convention (cdecl, the caller pops):
// a jump of guest code to an address outside the image that is host code calls that host
// function with the guest stack's words as arguments; Call runs guest code from host code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim::emu {

// False when the runner was built without the emulator library.
bool Available();

struct CodeRange {
  uint32_t base;
  uint32_t size;
};

struct ProcessorConfig {
  uint32_t image_base = 0;  // the loaded image, host memory at its own address
  uint32_t image_size = 0;
  std::vector<CodeRange> code;  // its executable sections
  // Host memory regions mapped up front (PEI memory): the rest is mapped when first touched.
  std::vector<CodeRange> premapped;
  // Host functions that may run module code (the services that fire notifications): a call of
  // one ends the emulation, which then runs the nested call. Any other host function is
  // called from inside the engine; one of those that reaches Call is a fault of the run.
  std::vector<uint32_t> reentrant;
};

class Ia32Processor {
 public:
  // Throws std::runtime_error when the emulator cannot be set up (or is not built in).
  Ia32Processor(Machine &machine, const ProcessorConfig &config);
  ~Ia32Processor();
  Ia32Processor(const Ia32Processor &) = delete;
  Ia32Processor &operator=(const Ia32Processor &) = delete;

  // Runs the guest function at address with cdecl arguments; EDX:EAX on return. A fault of
  // the guest (an exception, a jump nowhere) is raised on the machine and gives
  // EFI_DEVICE_ERROR (0x80000007).
  uint64_t Call(uint32_t address, const std::vector<uint32_t> &arguments);

  bool Contains(uintptr_t address) const {
    return address >= config_.image_base && address - config_.image_base < config_.image_size;
  }
  // Delay loops run so far in one step (hw::SpinUntilTsc of the firmware backend).
  uint64_t spins_fast_forwarded() const;
  // The functions of the image that are the firmware backend's delay loop (their entry: the
  // frame set-up just before the loop), for benchmarks that run the image's own wait.
  std::vector<uint32_t> DelayLoopFunctions() const;

  struct Impl;

 private:
  // Unread in a build without the emulator, where every member only reports its absence.
  [[maybe_unused]] Machine &machine_;
  ProcessorConfig config_;
  [[maybe_unused]] Impl *impl_ = nullptr;  // the process's engine, or one of its own while that one is busy
};

}  // namespace sim::emu
