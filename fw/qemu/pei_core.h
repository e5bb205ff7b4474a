// A minimal freestanding PEI core for the QEMU image: the services table, a small PPI and
// notification table, the HOB list with the handoff HOB first, pool (as memory-pool HOBs) and
// pages from one static arena, the boot mode, and status codes printed as records.
#pragma once

#include "pi/pei_services.h"

// Builds the table, the HOB list and the arena. Must run before any service is called.
VOID PeiCoreInitialize(EFI_BOOT_MODE BootMode);

// What the module finds in the four bytes below the IDT base.
const EFI_PEI_SERVICES **PeiCoreServices();
EFI_BOOT_MODE PeiCoreBootMode();
