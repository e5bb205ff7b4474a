// The register-access interface: every touch of hardware by the module goes through these
// free functions. The firmware build resolves them to instructions (fw/), the host build
// to the simulated machine (sim/hw/); the module's logic is the same for both.
#pragma once

#include <cstdint>

namespace hw {

#pragma pack(push, 1)
// What SIDT stores on IA-32: the limit, then the 32-bit linear base.
struct IA32_DESCRIPTOR {
  uint16_t Limit;
  uint32_t Base;
};
#pragma pack(pop)
static_assert(sizeof(IA32_DESCRIPTOR) == 6);

struct CPUID_REGISTERS {
  uint32_t Eax;
  uint32_t Ebx;
  uint32_t Ecx;
  uint32_t Edx;
};

// Memory-mapped registers, PCI Express configuration space (ECAM) included.
uint8_t MmioRead8(uint32_t Address);
uint16_t MmioRead16(uint32_t Address);
uint32_t MmioRead32(uint32_t Address);
uint64_t MmioRead64(uint32_t Address);
void MmioWrite8(uint32_t Address, uint8_t Value);
void MmioWrite16(uint32_t Address, uint16_t Value);
void MmioWrite32(uint32_t Address, uint32_t Value);
void MmioWrite64(uint32_t Address, uint64_t Value);
// Copies Length bytes of a memory-mapped region (flash read in place) to Destination.
void MmioReadBuffer(uint32_t Address, void *Destination, uint32_t Length);

// I/O ports.
uint8_t IoRead8(uint16_t Port);
uint16_t IoRead16(uint16_t Port);
uint32_t IoRead32(uint16_t Port);
void IoWrite8(uint16_t Port, uint8_t Value);
void IoWrite16(uint16_t Port, uint16_t Value);
void IoWrite32(uint16_t Port, uint32_t Value);

// Model-specific registers. An MSR the processor does not implement raises #GP.
uint64_t ReadMsr(uint32_t Index);
void WriteMsr(uint32_t Index, uint64_t Value);

CPUID_REGISTERS Cpuid(uint32_t Leaf, uint32_t Subleaf);

uint64_t ReadTsc();
void CpuPause();  // spin-wait hint between polls
// The TSC delay loop: RDTSC, and PAUSE while the counter has not passed End (it returns
// after the first read strictly greater than End). The simulator advances its clock over
// the iterations in one step, with the same reads, pauses and time as running them.
void SpinUntilTsc(uint64_t End);

uint32_t ReadCr0();
uint32_t ReadCr3();
uint32_t ReadCr4();
void WriteCr0(uint32_t Value);
void WriteCr3(uint32_t Value);
void WriteCr4(uint32_t Value);
void WriteBackInvalidateCaches();  // WBINVD

bool InterruptsEnabled();  // EFLAGS.IF
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI

IA32_DESCRIPTOR ReadIdtr();  // SIDT

// GETSEC[CAPABILITIES] (EAX = 0, EBX = 0): the capabilities word in EAX. Raises #UD
// unless CR4.SMXE is set.
uint32_t GetsecCapabilities();

}  // namespace hw
