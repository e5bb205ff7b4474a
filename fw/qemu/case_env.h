// What a case needs from the side it runs on: the QEMU image's harness (fw/qemu/harness.cpp)
// or the simulator's replay (tests/qemu/sim_side.cpp). The side fills the table and hands it
// to RunCase (cases.h); the cases reach the side only through it, so that they stay below
// both sides. The side's own reads here are never traced; only module code run between
// TraceBegin and TraceEnd is.
#pragma once

#include "pi/uefi_base.h"

struct CASE_ENV {
  // Start recording the processor-facing operations of module code; stop, and print them as
  // op records (PrintOp, record.h; the QEMU side adds the count of instructions it stepped).
  VOID (*TraceBegin)();
  VOID (*TraceEnd)();

  UINT64 (*ReadMsr)(UINT32 Index);
  // The side's own write, standing for what an earlier boot phase left in the register.
  VOID (*WriteMsr)(UINT32 Index, UINT64 Value);
  VOID (*Cpuid)(UINT32 Leaf, UINT32 Subleaf, UINT32 Registers[4]);
  UINT64 (*ReadTsc)();
  UINT32 (*ReadPmTimer)();  // the ACPI PM timer at the port the module reads
  UINT32 (*PciRead32)(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register);
  UINT32 (*ReadCr)(UINT32 Number);  // 0, 3 or 4
  BOOLEAN (*InterruptsEnabled)();
  EFI_BOOT_MODE (*BootMode)();  // what the PEI core hands out
  // The PEI core's HOB list, and instance 0 of a PPI it holds (nullptr when it holds none).
  const VOID *(*HobList)();
  VOID *(*LocatePpi)(const EFI_GUID *Guid);
};
