// The cases of the real-processor image: module operations called in the same order with the
// same arguments on QEMU and on the simulated machine, each side printing the same records.
// The host runs both and compares them (tests/qemu).
#pragma once

#include "cache/end_of_pei_cache.h"
#include "case_env.h"
#include "pi/uefi_base.h"

// Runs the case named Name on the side Env stands for, between a begin and an end record.
// FALSE (and an error record) when there is no such case.
BOOLEAN RunCase(const CASE_ENV &Env, const CHAR8 *Name);

// What a case needs the PEI core to hold before it starts, beyond the services table itself.
// The QEMU harness builds it in its own PEI core (fw/qemu/harness.cpp); the simulator's board
// is built from the input records the case prints of it (tests/qemu/sim_side.cpp).
struct CASE_PEI_INPUTS {
  EFI_BOOT_MODE BootMode;
  const EFI_SMRAM_DESCRIPTOR *SmramRegions;  // the SMRAM regions HOB's descriptors; nullptr: no such HOB
  UINT32 SmramRegionCount;
  BOOLEAN PreMemPolicy;           // the pre-memory silicon policy PPI, holding the misc block alone
  UINT32 ReservedAboveSmramSize;  // that block's field
};
// Size of the misc block in the policy a case's PEI core offers.
constexpr UINT16 mCasePreMemMiscBlockSize = 0x60;

// The inputs of the case named Name; nullptr for a case that needs none (normal boot, nothing
// installed).
const CASE_PEI_INPUTS *CasePeiInputs(const CHAR8 *Name);
