// What a case needs from the side it runs on: the QEMU image's harness (fw/qemu/harness.cpp)
// or the simulator's replay (tests/qemu/sim_side.cpp). The harness's own reads here are
// never traced; only module code run between CaseTraceBegin and CaseTraceEnd is.
#pragma once

#include "pi/uefi_base.h"

// One whole record line, newline included.
VOID CaseWrite(const CHAR8 *Text, UINTN Length);

// A processor-facing operation of module code, as either side records it.
enum CASE_OP_KIND : UINT8 {
  CaseOpRdmsr,   // Index, Value read
  CaseOpWrmsr,   // Index, Value written
  CaseOpCpuid,   // Index = leaf, Subleaf, Registers = EAX..EDX returned
  CaseOpWriteCr, // Index = control register number, Value written
  CaseOpWbinvd,
  CaseOpCli,
  CaseOpSti,
  CaseOpSidt,
  CaseOpIoRead,   // Index = port, Subleaf = width in bits (the value is timing's, not compared)
  CaseOpIoWrite,  // Index = port, Subleaf = width in bits, Value written
};
struct CASE_OP {
  CASE_OP_KIND Kind;
  UINT32 Index;
  UINT32 Subleaf;
  UINT64 Value;
  UINT32 Registers[4];
};
// Prints one op record (record.cpp), the same on both sides.
VOID PrintOp(const CASE_OP *Op);

// Start recording the processor-facing operations of module code; stop, and print them as
// op records (the QEMU side adds the count of instructions it stepped).
VOID CaseTraceBegin();
VOID CaseTraceEnd();

UINT64 CaseReadMsr(UINT32 Index);
// The harness's own write, standing for what an earlier boot phase left in the register.
VOID CaseWriteMsr(UINT32 Index, UINT64 Value);
VOID CaseCpuid(UINT32 Leaf, UINT32 Subleaf, UINT32 Registers[4]);
UINT64 CaseReadTsc();
UINT32 CaseReadPmTimer();  // the ACPI PM timer at the port the module reads
UINT32 CasePciRead32(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register);
UINT32 CaseReadCr(UINT32 Number);  // 0, 3 or 4
BOOLEAN CaseInterruptsEnabled();
EFI_BOOT_MODE CaseBootMode();  // what the PEI core hands out
// The PEI core's HOB list, and instance 0 of a PPI it holds (nullptr when it holds none).
const VOID *CaseHobList();
VOID *CaseLocatePpi(const EFI_GUID *Guid);
