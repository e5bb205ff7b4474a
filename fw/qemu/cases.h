// The cases of the real-processor image: module operations called in the same order with the
// same arguments on QEMU and on the simulated machine, each side printing the same records.
// The host runs both and compares them (tests/qemu).
#pragma once

#include "pi/uefi_base.h"

// Runs the case named Name, between a begin and an end record. FALSE (and an error record)
// when there is no such case.
BOOLEAN RunCase(const CHAR8 *Name);
