// The simulator's backend of the module's hw interface: every call goes to the current
// machine. Calling hw without a current machine is a bug in the harness, not the module.
#include <cstdio>
#include <cstdlib>

#include "hw/hw.h"
#include "sim/machine/machine.h"

namespace {

// Forwards the module's hw calls to the simulated machine that is current at the moment of the
// call. Nothing is cached between calls, so a harness can switch machines, but one has to be
// current before the first access or the process aborts with a message. The wrappers add the
// access width and narrow the result; timing, routing and faults are left to the machine.
sim::Machine &M() {
  sim::Machine *machine = sim::Machine::Current();
  if (machine == nullptr) {
    std::fputs("hw call without a current simulated machine\n", stderr);
    std::abort();
  }
  return *machine;
}

}  // namespace

namespace hw {

uint8_t MmioRead8(uint32_t Address) { return static_cast<uint8_t>(M().MmioRead(Address, 1)); }
uint16_t MmioRead16(uint32_t Address) { return static_cast<uint16_t>(M().MmioRead(Address, 2)); }
uint32_t MmioRead32(uint32_t Address) { return static_cast<uint32_t>(M().MmioRead(Address, 4)); }
// As the firmware does it on IA-32 (fw/hw_fw.cpp): two 32-bit halves, low first; the shipped
// module and the host build then make the same accesses.
uint64_t MmioRead64(uint32_t Address) {
  const uint64_t Low = M().MmioRead(Address, 4);
  return (M().MmioRead(Address + 4, 4) << 32) | Low;
}
void MmioWrite8(uint32_t Address, uint8_t Value) { M().MmioWrite(Address, 1, Value); }
void MmioWrite16(uint32_t Address, uint16_t Value) { M().MmioWrite(Address, 2, Value); }
void MmioWrite32(uint32_t Address, uint32_t Value) { M().MmioWrite(Address, 4, Value); }
void MmioWrite64(uint32_t Address, uint64_t Value) {
  M().MmioWrite(Address, 4, static_cast<uint32_t>(Value));
  M().MmioWrite(Address + 4, 4, Value >> 32);
}
void MmioReadBuffer(uint32_t Address, void *Destination, uint32_t Length) {
  M().MmioReadBuffer(Address, Destination, Length);
}

uint8_t IoRead8(uint16_t Port) { return static_cast<uint8_t>(M().IoRead(Port, 1)); }
uint16_t IoRead16(uint16_t Port) { return static_cast<uint16_t>(M().IoRead(Port, 2)); }
uint32_t IoRead32(uint16_t Port) { return M().IoRead(Port, 4); }
void IoWrite8(uint16_t Port, uint8_t Value) { M().IoWrite(Port, 1, Value); }
void IoWrite16(uint16_t Port, uint16_t Value) { M().IoWrite(Port, 2, Value); }
void IoWrite32(uint16_t Port, uint32_t Value) { M().IoWrite(Port, 4, Value); }

// The module gets no error from an MSR access; a test sees a refused one in the machine's fault
// list.
uint64_t ReadMsr(uint32_t Index) { return M().ReadMsr(Index); }
void WriteMsr(uint32_t Index, uint64_t Value) { M().WriteMsr(Index, Value); }

CPUID_REGISTERS Cpuid(uint32_t Leaf, uint32_t Subleaf) {
  // The result is copied by position, so CPUID_REGISTERS has to keep the order EAX, EBX, ECX, EDX.
  const sim::CpuidResult r = M().Cpuid(Leaf, Subleaf);
  return CPUID_REGISTERS{r.eax, r.ebx, r.ecx, r.edx};
}

uint64_t ReadTsc() { return M().ReadTsc(); }
void CpuPause() { M().Pause(); }
void SpinUntilTsc(uint64_t End) { M().SpinUntilTsc(End); }

uint32_t ReadCr0() { return M().ReadCr(0); }
uint32_t ReadCr3() { return M().ReadCr(3); }
uint32_t ReadCr4() { return M().ReadCr(4); }
void WriteCr0(uint32_t Value) { M().WriteCr(0, Value); }
void WriteCr3(uint32_t Value) { M().WriteCr(3, Value); }
void WriteCr4(uint32_t Value) { M().WriteCr(4, Value); }
void WriteBackInvalidateCaches() { M().Wbinvd(); }

bool InterruptsEnabled() { return M().InterruptsEnabled(); }
void DisableInterrupts() { M().SetInterrupts(false); }
void EnableInterrupts() { M().SetInterrupts(true); }

IA32_DESCRIPTOR ReadIdtr() {
  // Also filled by position. Cpu::idtr() orders its pair as 16-bit limit, then 32-bit base, which
  // is the order SIDT stores them in.
  const auto idtr = M().Sidt();
  return IA32_DESCRIPTOR{idtr.first, idtr.second};
}

// If GETSEC raises #UD, the caller still gets a plain value; the fault shows up in the machine's
// faults().
uint32_t GetsecCapabilities() { return M().GetsecCapabilities(); }

}  // namespace hw
