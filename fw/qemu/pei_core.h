// A minimal freestanding PEI core for the QEMU image: the services table, a small PPI and
// notification table, the HOB list with the handoff HOB first, pool (as memory-pool HOBs) and
// pages from one static arena, the boot mode, and status codes printed as records.
//
// The core is built on the simulator's own PI definitions (sim/pi), not the module's: the
// table the module is handed has the layout the PI definitions give it, and the module's
// view of it is its own. Only the module's name of the table type is seen here.
#pragma once

#include <stdint.h>

struct EFI_PEI_SERVICES;

// Builds the table, the HOB list and the arena. Must run before any service is called.
void PeiCoreInitialize(uint32_t BootMode);

// What the module finds in the four bytes below the IDT base.
const EFI_PEI_SERVICES **PeiCoreServices();
uint32_t PeiCoreBootMode();
