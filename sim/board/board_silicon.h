// The board's PCH devices and silicon HOBs, built from the scenario's pch and tsc_hob
// sections.
#pragma once

#include "sim/devices/acpi_pm_timer.h"

namespace sim {

class Board;

// The PMC with its ACPI (timer at ABASE + 8) and TCO blocks, the LAN function, the
// sideband endpoints (DMI, PCIe controllers, GPIO communities). Throws ScenarioError for a
// GPIO setting the PCH die does not have.
void BuildPchDevices(Board &board, AcpiPmTimer &timer);
// The TSC frequency HOB when the scenario says an earlier module left one.
void AddSiliconHobs(Board &board);

// True for the PCH-LP die, whose GPIO layout differs: device IDs 0x9D00 to 0x9DFF.
bool PchLpDie(uint16_t lpc_device_id);

}  // namespace sim
