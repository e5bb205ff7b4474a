// Names for what the report shows: GUIDs of this platform, status codes, boot modes and
// the module's entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/pi/uefi_base.h"
#include "sim/board/scenario.h"

namespace peisim {

// The name of a GUID the platform knows, else the name the scenario gave it, else "".
std::string GuidName(const sim::pi::EFI_GUID &guid, const sim::Scenario *scenario = nullptr);
std::string StatusName(sim::pi::EFI_STATUS status);  // "EFI_NOT_FOUND", or "" for an unknown code
const char *StatusNameOf(sim::pi::EFI_STATUS status);  // the same without a copy
std::string BootModeName(sim::pi::EFI_BOOT_MODE mode);
// "PlatformInitEntryPoint", "EndOfPeiCallback", ... for an address in the module.
std::string ModuleFunctionName(uintptr_t address);
// The host build's address of what a shipped module's image has at address (its entry point,
// a callback, a constant table); address itself when it is not one of those.
uintptr_t HostEquivalent(uintptr_t address);
// bytes with every little-endian 32-bit image address of HostEquivalent's kind replaced by
// the host build's.
std::vector<uint8_t> WithHostAddresses(std::vector<uint8_t> bytes);
std::string Hex32(uint32_t value);   // "0x%08X"
std::string HexValue(uint64_t value);  // "0x%X"

}  // namespace peisim
