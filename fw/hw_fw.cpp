// The real-hardware backend of hw/: instructions for port I/O, MSRs, CPUID, the TSC,
// control registers, caches, the interrupt flag, SIDT and GETSEC; volatile accesses for
// memory-mapped registers. IA-32, ring 0.
#include "hw/hw.h"

namespace hw {

// Wraps single machine instructions and volatile accesses in plain functions, so that callers need
// no inline assembly. Memory-mapped accesses turn the 32-bit address straight into a volatile
// pointer, which stops the compiler from dropping or merging them. 64-bit values travel as two
// 32-bit halves: adjacent registers for memory-mapped I/O, EDX:EAX for MSRs and the TSC. No state
// is kept here, so saving, restoring and ordering belong to the caller.
uint8_t MmioRead8(uint32_t Address) { return *reinterpret_cast<volatile uint8_t *>(Address); }
uint16_t MmioRead16(uint32_t Address) { return *reinterpret_cast<volatile uint16_t *>(Address); }
uint32_t MmioRead32(uint32_t Address) { return *reinterpret_cast<volatile uint32_t *>(Address); }

// IA-32 general registers hold 32 bits: a 64-bit register is accessed as two 32-bit
// halves, low first, which is what 64-bit registers on this platform accept.
uint64_t MmioRead64(uint32_t Address) {
  // Separate statements fix the order of the two reads. The pair is not atomic: a counter going
  // from 0xFFFFFFFF to 0x100000000 between them yields 0x1FFFFFFFF.
  const uint32_t Low = MmioRead32(Address);
  const uint32_t High = MmioRead32(Address + 4);
  return (static_cast<uint64_t>(High) << 32) | Low;
}

void MmioWrite8(uint32_t Address, uint8_t Value) { *reinterpret_cast<volatile uint8_t *>(Address) = Value; }
void MmioWrite16(uint32_t Address, uint16_t Value) { *reinterpret_cast<volatile uint16_t *>(Address) = Value; }
void MmioWrite32(uint32_t Address, uint32_t Value) { *reinterpret_cast<volatile uint32_t *>(Address) = Value; }

void MmioWrite64(uint32_t Address, uint64_t Value) {
  MmioWrite32(Address, static_cast<uint32_t>(Value));
  MmioWrite32(Address + 4, static_cast<uint32_t>(Value >> 32));
}

// One string move: the region is read in order, byte by byte, as a copy loop would, and the
// simulator can take the instruction for the bulk read it is.
void MmioReadBuffer(uint32_t Address, void *Destination, uint32_t Length) {
  __asm__ __volatile__("cld\n\trep movsb" : "+S"(Address), "+D"(Destination), "+c"(Length) : : "memory");
}

uint8_t IoRead8(uint16_t Port) {
  uint8_t Value;
  // "Nd" encodes a constant port up to 255 in the instruction and puts other ports in DX.
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

uint16_t IoRead16(uint16_t Port) {
  uint16_t Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

uint32_t IoRead32(uint16_t Port) {
  uint32_t Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

void IoWrite8(uint16_t Port, uint8_t Value) { __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port)); }
void IoWrite16(uint16_t Port, uint16_t Value) { __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port)); }
void IoWrite32(uint16_t Port, uint32_t Value) { __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port)); }

uint64_t ReadMsr(uint32_t Index) {
  uint32_t Low, High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return (static_cast<uint64_t>(High) << 32) | Low;
}

void WriteMsr(uint32_t Index, uint64_t Value) {
  // The memory clobber keeps stores on their side of the write, since an MSR such as an MTRR can
  // change how memory is cached.
  __asm__ __volatile__("wrmsr"
                       :
                       : "c"(Index), "a"(static_cast<uint32_t>(Value)), "d"(static_cast<uint32_t>(Value >> 32))
                       : "memory");
}

CPUID_REGISTERS Cpuid(uint32_t Leaf, uint32_t Subleaf) {
  CPUID_REGISTERS R;
  __asm__ __volatile__("cpuid" : "=a"(R.Eax), "=b"(R.Ebx), "=c"(R.Ecx), "=d"(R.Edx) : "a"(Leaf), "c"(Subleaf));
  return R;
}

uint64_t ReadTsc() {
  uint32_t Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return (static_cast<uint64_t>(High) << 32) | Low;
}

void CpuPause() { __asm__ __volatile__("pause" ::: "memory"); }

// The loop in one fixed sequence (End in ESI:EDI; CF after the subtraction says the counter
// passed it), so that the simulator recognises it whole and moves its clock over the
// iterations in one step, as it does for the host build.
void SpinUntilTsc(uint64_t End) {
  __asm__ __volatile__(
      "1:\n\t"
      "rdtsc\n\t"
      "cmpl %%eax, %%esi\n\t"
      "movl %%edi, %%ecx\n\t"
      "sbbl %%edx, %%ecx\n\t"
      "jc 2f\n\t"
      "pause\n\t"
      "jmp 1b\n\t"
      "2:"
      :
      : "S"(static_cast<uint32_t>(End)), "D"(static_cast<uint32_t>(End >> 32))
      : "eax", "ecx", "edx", "cc", "memory");
}

uint32_t ReadCr0() {
  uint32_t Value;
  __asm__ __volatile__("mov %%cr0, %0" : "=r"(Value));
  return Value;
}

uint32_t ReadCr3() {
  uint32_t Value;
  __asm__ __volatile__("mov %%cr3, %0" : "=r"(Value));
  return Value;
}

uint32_t ReadCr4() {
  uint32_t Value;
  __asm__ __volatile__("mov %%cr4, %0" : "=r"(Value));
  return Value;
}

void WriteCr0(uint32_t Value) { __asm__ __volatile__("mov %0, %%cr0" : : "r"(Value) : "memory"); }
// Reloading CR3 flushes the TLB except for global entries, which survive while CR4.PGE is set.
void WriteCr3(uint32_t Value) { __asm__ __volatile__("mov %0, %%cr3" : : "r"(Value) : "memory"); }
void WriteCr4(uint32_t Value) { __asm__ __volatile__("mov %0, %%cr4" : : "r"(Value) : "memory"); }

void WriteBackInvalidateCaches() { __asm__ __volatile__("wbinvd" ::: "memory"); }

bool InterruptsEnabled() {
  uint32_t Flags;
  // EFLAGS has no MOV form, so it goes through the stack. A value of 0x202 has bit 9 (0x200) set
  // and gives true.
  __asm__ __volatile__("pushfl\n\tpopl %0" : "=r"(Flags));
  return (Flags & (1u << 9)) != 0;  // EFLAGS.IF
}

void DisableInterrupts() { __asm__ __volatile__("cli" ::: "memory"); }
void EnableInterrupts() { __asm__ __volatile__("sti" ::: "memory"); }

IA32_DESCRIPTOR ReadIdtr() {
  IA32_DESCRIPTOR Idtr;
  // SIDT stores six bytes, a 16-bit limit and then the 32-bit base, so IA32_DESCRIPTOR must be
  // laid out without padding.
  __asm__ __volatile__("sidt %0" : "=m"(Idtr));
  return Idtr;
}

uint32_t GetsecCapabilities() {
  // EAX carries the leaf in and the capabilities out. CR4.SMXE must be set beforehand, or GETSEC
  // raises an invalid-opcode fault.
  uint32_t Eax = 0, Ebx = 0;
  // GETSEC is encoded 0F 37; leaf 0 (CAPABILITIES) with EBX = 0 selects the chipset.
  __asm__ __volatile__(".byte 0x0f, 0x37" : "+a"(Eax), "+b"(Ebx) : : "ecx", "edx", "memory");
  return Eax;
}

}  // namespace hw
