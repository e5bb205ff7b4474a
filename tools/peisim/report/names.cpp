// Naming tables of the runner.
#include "tools/peisim/report/names.h"

#include <cstdio>
#include <cstring>

#include "board/board_info.h"
#include "core/end_of_pei.h"
#include "core/platform_init.h"
#include "ec/ec_client.h"
#include "policy/setup_data.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "silicon/tsc_timer.h"
#include "sim/pi/firmware_volume_ppi.h"
#include "sim/pi/pcd_ppi.h"
#include "sim/pi/pei_services.h"
#include "sim/pi/read_only_variable2_ppi.h"
#include "sim/loader/shipped_module.h"

namespace peisim {
namespace {

// PI names from the simulator's definitions; the module's own GUIDs convert to them.
struct GuidNameRow {
  sim::pi::EFI_GUID guid;
  const char *name;
};

// GuidName searches this table from the top before it looks at the scenario, so a name here wins
// over one the scenario gives the same GUID. FirmwareVolumeFfs2Ppi is found under the file
// system's GUID.
constexpr GuidNameRow kGuidNames[] = {
    {sim::pi::gEfiEndOfPeiSignalPpiGuid, "EndOfPeiSignalPpi"},
    {gEcAccessPpiGuid, "EcAccessPpi"},
    {sim::pi::gPcdPpiGuid, "PcdPpi"},
    {sim::pi::gEfiPeiPcdPpiGuid, "PeiPcdPpi"},
    {sim::pi::gEfiPeiReadOnlyVariable2PpiGuid, "ReadOnlyVariable2Ppi"},
    {gSiliconPreMemPolicyPpiGuid, "SiliconPreMemPolicyPpi"},
    {gPreMemMiscConfigGuid, "PreMemMiscConfig"},
    {gPostMemFlagsHobGuid, "PostMemFlagsHob"},
    {gTscFrequencyHobGuid, "TscFrequencyHob"},
    {gBoardInfoPpiGuid, "BoardInfoPpi"},
    {gBoardInfoConfigGuid, "BoardInfoConfig"},
    {gBoardConfigPpiGuid, "BoardConfigPpi"},
    {gBoardHobGuid, "BoardHob"},
    {gSiliconPolicyPpiGuid, "SiliconPolicyPpi"},
    {gCpuPolicyReadyPpiGuid, "CpuPolicyReadyPpi"},
    {gMeDataHobGuid, "MeDataHob"},
    {sim::pi::gEfiFirmwareFileSystem2Guid, "FirmwareVolumeFfs2Ppi"},
    {gSetupVariableGuid, "SetupVariable"},
};

struct StatusNameRow {
  sim::pi::EFI_STATUS status;
  const char *name;
};

// A status without a row here comes back as an empty string from StatusNameOf, so a new code needs
// a row before the report can name it.
constexpr StatusNameRow kStatusNames[] = {
    {sim::pi::EFI_SUCCESS, "EFI_SUCCESS"},
    {sim::pi::EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {sim::pi::EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {sim::pi::EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {sim::pi::EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {sim::pi::EFI_NOT_READY, "EFI_NOT_READY"},
    {sim::pi::EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {sim::pi::EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {sim::pi::EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {sim::pi::EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {sim::pi::EFI_TIMEOUT, "EFI_TIMEOUT"},
    {sim::pi::EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
};

}  // namespace

// Without a scenario only the fixed table is searched. With one, its HOBs come before its
// pre-memory policy blocks, and an entry whose name is empty is passed over, so a later entry with
// the same GUID can still supply a name.
std::string GuidName(const sim::pi::EFI_GUID &guid, const sim::Scenario *scenario) {
  for (const GuidNameRow &row : kGuidNames) {
    if (sim::GuidEquals(row.guid, guid)) return row.name;
  }
  if (scenario != nullptr) {
    for (const auto &h : scenario->hobs) {
      if (sim::GuidEquals(h.guid, guid) && !h.name.empty()) return h.name;
    }
    for (const auto &b : scenario->pre_mem_policy.blocks) {
      if (sim::GuidEquals(b.guid, guid) && !b.name.empty()) return b.name;
    }
  }
  return "";
}

// The result is a string literal or "", never null: it needs no freeing, and StatusName can build
// a std::string from it directly.
const char *StatusNameOf(sim::pi::EFI_STATUS status) {
  for (const StatusNameRow &row : kStatusNames) {
    if (row.status == status) return row.name;
  }
  return "";
}

std::string StatusName(sim::pi::EFI_STATUS status) { return StatusNameOf(status); }

std::string BootModeName(sim::pi::EFI_BOOT_MODE mode) {
  switch (mode) {
    case sim::pi::BOOT_WITH_FULL_CONFIGURATION: return "normal";
    case sim::pi::BOOT_WITH_MINIMAL_CONFIGURATION: return "minimal";
    case sim::pi::BOOT_ASSUMING_NO_CONFIGURATION_CHANGES: return "no-configuration-changes";
    case sim::pi::BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS: return "full-plus-diagnostics";
    case sim::pi::BOOT_WITH_DEFAULT_SETTINGS: return "defaults";
    case sim::pi::BOOT_ON_S4_RESUME: return "s4";
    case sim::pi::BOOT_ON_S5_RESUME: return "s5";
    case sim::pi::BOOT_WITH_MFG_MODE_SETTINGS: return "manufacturing";
    case sim::pi::BOOT_ON_S2_RESUME: return "s2";
    case sim::pi::BOOT_ON_S3_RESUME: return "s3";
    case sim::pi::BOOT_ON_FLASH_UPDATE: return "flash-update";
    case sim::pi::BOOT_IN_RECOVERY_MODE: return "recovery";
    default: return "";
  }
}

// Only an exact match is translated. An address inside the module that is not one of its
// equivalents, even one byte past an entry, comes back unchanged, as does any address when no
// module is loaded.
uintptr_t HostEquivalent(uintptr_t address) {
  const sim::loader::LoadedModule *module = sim::loader::LoadedModule::Current();
  if (module == nullptr || !module->Contains(address)) return address;
  for (const auto &e : module->equivalents()) {
    if (e.image == address) return e.host;
  }
  return address;
}

std::vector<uint8_t> WithHostAddresses(std::vector<uint8_t> bytes) {
  const sim::loader::LoadedModule *module = sim::loader::LoadedModule::Current();
  if (module == nullptr) return bytes;
  // The window moves one byte at a time, so addresses at unaligned offsets are found too. Writing
  // the bound as i + 4 <= size also keeps a buffer shorter than four bytes out of the loop, where
  // size - 4 would wrap around.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    uint32_t word;
    // Copied rather than read through a uint32_t pointer, because the window may start at any
    // alignment.
    std::memcpy(&word, &bytes[i], 4);
    for (const auto &e : module->equivalents()) {
      if (e.image != word) continue;
      const uint32_t host = static_cast<uint32_t>(e.host);
      std::memcpy(&bytes[i], &host, 4);
      // Together with the loop's own ++i this steps past the whole replaced word: after a match at
      // offset 8 the next window starts at 12. Otherwise bytes of the host address just written
      // could be matched again as part of an image address.
      i += 3;
      break;
    }
  }
  return bytes;
}

std::string ModuleFunctionName(uintptr_t address) {
  // Translated first, so that a function is recognised both by its address in a loaded image and
  // by its address in the host build, which is what the rows below hold.
  address = HostEquivalent(address);
  struct Row {
    uintptr_t address;
    const char *name;
  };
  const Row rows[] = {
      {reinterpret_cast<uintptr_t>(&PlatformInitEntryPoint), "PlatformInitEntryPoint"},
      {reinterpret_cast<uintptr_t>(&EndOfPeiCallback), "EndOfPeiCallback"},
      {reinterpret_cast<uintptr_t>(&EcAccessPpiNotify), "EcAccessPpiNotify"},
  };
  for (const Row &row : rows) {
    if (row.address == address) return row.name;
  }
  return "";
}

// By hand rather than by snprintf: the report formats some 15,000 values, and the library's
// format parsing was a large share of its time.
std::string Hex32(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  char text[10] = {'0', 'x'};
  // Fills the eight digits from the right, index 9 down to 2, with leading zeros: 0xABCDEF gives
  // "0x00ABCDEF". The array has no terminator, so the string is built with an explicit length.
  for (int i = 9; i >= 2; --i, value >>= 4) text[i] = kDigits[value & 15];
  return std::string(text, sizeof text);
}

std::string HexValue(uint64_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Room for "0x" and the 16 digits of the largest 64-bit value, with no terminator.
  char text[18];
  char *p = text + sizeof text;
  // The test comes after the first digit, so that zero still prints as "0x0". Digits are written
  // backwards from the end: 0x1F stores F, then 1, then the prefix, leaving p four characters
  // before the end.
  do {
    *--p = kDigits[value & 15];
    value >>= 4;
  } while (value != 0);
  *--p = 'x';
  *--p = '0';
  return std::string(p, static_cast<size_t>(text + sizeof text - p));
}

}  // namespace peisim
