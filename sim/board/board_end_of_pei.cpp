// Building the End-of-PEI parts of a board from its scenario.
#include "sim/board/board_end_of_pei.h"

#include <array>

#include "cache/end_of_pei_cache.h"
#include "core/end_of_pei.h"
#include "sim/pi/i2c_master_ppi.h"
#include "sim/board/board.h"

namespace sim {

namespace {

// Three builders turn the scenario into devices, HOBs and PPI descriptors and record them in one
// shared EndOfPeiParts. The board owns the devices and the HOBs come from the PEI core, so the
// parts hold plain pointers to both, but they own the PPI objects. The descriptors point into
// those objects, so the parts must live as long as the descriptors are used. Values named
// "at_dispatch" are copied from the scenario while building, before module code can change the
// device or HOB.
constexpr uint8_t kRootPort5Controller = 1;  // the second PCIe controller holds ports 5 to 8

}  // namespace

PciLocation ThunderboltRootPortLocation(const Board &board) {
  const auto &controllers = board.scenario().pch.pcie_controllers;
  // With fewer than two controllers the numbering falls back to 0, which gives function 0.
  // Otherwise the low three bits choose the function: 0x3214 & 7 = 4 gives 0:28.4.
  const uint32_t numbering = controllers.size() > kRootPort5Controller ? controllers[kRootPort5Controller].port_numbering : 0;
  return PciLocation{0, 28, static_cast<uint8_t>(numbering & 7)};
}

void BuildEndOfPeiDevices(Board &board, EndOfPeiParts &parts) {
  const Scenario &s = board.scenario();
  Machine &m = board.machine();
  AddressMap &map = m.map();

  PciFunctionConfig spi;
  spi.name = "spi";
  spi.location = {0, 31, 5};
  spi.device_id = 0xA2A4;
  spi.class_code = 0x0C8000;  // serial bus controller
  parts.spi = &board.Add<BiosControlFunction>(m, spi, s.flash_protection.spi_bios_control);
  map.MapPci(spi.location, parts.spi, spi.name);

  const ThunderboltScenario &t = s.thunderbolt;
  // Built before the root port, which takes this pointer; without a controller the port is still
  // built and gets null.
  if (t.controller.present) parts.tbt = &board.Add<ThunderboltController>(m, t.controller);
  PciFunctionConfig port;
  port.name = "root-port-5";
  port.location = ThunderboltRootPortLocation(board);
  port.device_id = 0xA294;
  port.class_code = 0x060400;
  port.header_type = 0x81;  // bridge, multi-function device
  parts.tbt_root_port = &board.Add<PcieRootPort>(m, port, t.root_port_bus_numbers, t.root_port_bridge_control, parts.tbt);
  map.MapPci(port.location, parts.tbt_root_port, port.name);

  std::array<uint8_t, 128> cmos{};
  // Bytes the scenario does not list stay zero, and a later entry for the same index wins.
  for (const CmosByteScenario &b : s.cmos) cmos[b.index] = b.value;
  parts.cmos_sx_flag_at_dispatch = cmos[0x71];
  parts.cmos = &board.Add<RtcCmos>(cmos);
  map.MapIo(RtcCmos::kBase, 2, parts.cmos, "rtc-cmos");
}

void AddEndOfPeiHobs(Board &board, EndOfPeiParts &parts) {
  const Scenario &s = board.scenario();
  for (size_t i = 0; i < s.smram_hobs.size(); ++i) {
    const SmramHobScenario &h = s.smram_hobs[i];
    // Four bytes of count, four left zero, then 32 bytes per region: two regions take 72 bytes.
    std::vector<uint8_t> data(8 + 32 * h.regions.size());
    // A nonzero declared count is written even when it disagrees with the regions laid out; zero
    // means the real number.
    const uint32_t count = h.declared_region_count != 0 ? h.declared_region_count : static_cast<uint32_t>(h.regions.size());
    for (unsigned b = 0; b < 4; ++b) data[b] = static_cast<uint8_t>(count >> (8 * b));
    for (size_t r = 0; r < h.regions.size(); ++r) {
      const uint64_t fields[4] = {h.regions[r].physical_start, h.regions[r].cpu_start, h.regions[r].size, h.regions[r].state};
      for (unsigned f = 0; f < 4; ++f) {
        // Little-endian; the size (field 2) of region 1 starts at 8 + 32 + 16 = 56.
        for (unsigned b = 0; b < 8; ++b) data[8 + 32 * r + 8 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
      }
    }
    EFI_HOB_GUID_TYPE *hob = board.core().AddGuidHob(gSmramRegionsHobGuid, data);
    if (hob == nullptr) throw ScenarioError("smram_hobs[" + std::to_string(i) + "]", "the HOB does not fit in PEI memory (pei.memory_bytes)");
    parts.smram_hobs.push_back(hob);
  }

  const SiliconSettingsHobScenario &ss = s.silicon_settings_hob;
  if (ss.present) {
    std::vector<uint8_t> data(ss.data_size);
    // The flags' offset counts from the HOB header, but data starts after it, so the header's size
    // comes off.
    constexpr size_t kFlags = mSiliconSettingsWriteProtectFlags - sizeof(EFI_HOB_GUID_TYPE);
    // A short data_size cuts the flags off: with room for two bytes, only the low two are stored.
    for (unsigned b = 0; b < 4 && kFlags + b < data.size(); ++b) data[kFlags + b] = static_cast<uint8_t>(ss.write_protect_flags >> (8 * b));
    parts.silicon_settings_hob = board.core().AddGuidHob(gSiliconSettingsHobGuid, data);
    if (parts.silicon_settings_hob == nullptr) {
      throw ScenarioError("silicon_settings_hob", "the HOB does not fit in PEI memory (pei.memory_bytes)");
    }
    parts.write_protect_flags_at_dispatch = ss.write_protect_flags;
  }
}

namespace {
// At namespace scope because the descriptor keeps its address after the function returns.
constexpr EFI_GUID kFlashLockOverridePpiName = GuidOf(gFlashLockOverridePpiGuid);
}  // namespace

void AddEndOfPeiPpis(Board &board, EndOfPeiParts &parts, std::vector<EFI_PEI_PPI_DESCRIPTOR> &ppis) {
  const Scenario &s = board.scenario();
  if (s.flash_protection.override_ppi != OverridePpi::kAbsent) {
    // True only for kRequested; any other present state still installs the PPI, with false.
    parts.flash_override = std::make_unique<FlashLockOverridePpi>(s.flash_protection.override_ppi == OverridePpi::kRequested);
    ppis.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kFlashLockOverridePpiName,
                    const_cast<FLASH_LOCK_OVERRIDE_PPI *>(parts.flash_override->ppi())});
  }
  parts.i2c_masters = std::make_unique<I2cMasterPpis>(board.machine(), s.i2c_masters);
  for (size_t i = 0; i < parts.i2c_masters->count(); ++i) {
    // All masters share one GUID, so the GUID alone does not tell them apart.
    ppis.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &gEfiPeiI2cMasterPpiGuid, parts.i2c_masters->ppi(i)});
  }
}

}  // namespace sim
