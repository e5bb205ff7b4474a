// Building the PCH devices and the silicon HOBs of earlier modules.
#include "sim/board/board_silicon.h"

#include <map>
#include <stdexcept>
#include <string>

#include "silicon/tsc_timer.h"
#include "sim/board/board.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/pch_pmc.h"
#include "sim/devices/pch_sideband.h"

namespace sim {

namespace {

// Sideband port of the DMI endpoint and, below it, the register there that repeats the TCO base;
// BuildPchDevices uses both.
constexpr uint8_t kDmiPort = 0xEF;
constexpr uint16_t kDmiTcoBase = 0x2778;

void BuildGpio(Board &board, const PchScenario &pch) {
  const bool lp = PchLpDie(pch.lpc_device_id);
  const std::vector<GpioGroupLayout> &layout = GpioLayout(lp);
  const std::string die = lp ? "PCH-LP" : "PCH-H";
  std::map<std::string, size_t> index;
  std::vector<GpioGroupState> state(layout.size());
  for (size_t i = 0; i < layout.size(); ++i) {
    index[layout[i].name] = i;
    state[i].pads.resize(layout[i].pads);
  }
  auto group_of = [&](const std::string &name, const std::string &path) -> size_t {
    auto it = index.find(name);
    if (it == index.end()) throw ScenarioError(path, "the " + die + " die has no GPIO group \"" + Cut(name) + "\"");
    return it->second;
  };

  for (size_t i = 0; i < pch.gpio.pads.size(); ++i) {
    const GpioPadScenario &p = pch.gpio.pads[i];
    const std::string path = "pch.gpio.pads[" + std::to_string(i) + "]";
    const size_t g = group_of(p.group, path + ".group");
    if (p.pad >= layout[g].pads) {
      throw ScenarioError(path + ".pad", p.group + " has " + std::to_string(layout[g].pads) + " pads on the " + die +
                                             " die");
    }
    state[g].pads[p.pad] = {p.input_high, p.owner};
  }
  // A strap value decides the three strap pads' levels, whatever the pad list says.
  const uint8_t straps = board.scenario().board.straps;
  if (straps != kStrapsFromPads) {
    state[group_of("GPP_F", "board.straps")].pads[12].input_high = (straps & 1) != 0;
    state[group_of("GPP_F", "board.straps")].pads[13].input_high = (straps & 2) != 0;
    state[group_of("GPP_C", "board.straps")].pads[10].input_high = (straps & 4) != 0;
  }
  for (size_t i = 0; i < pch.gpio.groups.size(); ++i) {
    const GpioGroupStatusScenario &s = pch.gpio.groups[i];
    const std::string path = "pch.gpio.groups[" + std::to_string(i) + "]";
    const size_t g = group_of(s.group, path + ".group");
    const GpioGroupLayout &l = layout[g];
    const uint32_t pads = (1u << l.pads) - 1;
    const struct {
      const char *key;
      uint32_t value;
      uint16_t offset;
      uint32_t *into;
    } fields[] = {{"gpi_is", s.gpi_is, l.gpi_is, &state[g].gpi_is},
                  {"gpi_gpe_sts", s.gpi_gpe_sts, l.gpi_gpe_sts, &state[g].gpi_gpe_sts},
                  {"gpi_smi_sts", s.gpi_smi_sts, l.gpi_smi_sts, &state[g].gpi_smi_sts},
                  {"gpi_nmi_sts", s.gpi_nmi_sts, l.gpi_nmi_sts, &state[g].gpi_nmi_sts}};
    for (const auto &f : fields) {
      if (f.value != 0 && f.offset == kGpioNone) {
        throw ScenarioError(path + "." + f.key, s.group + " has no such register on the " + die + " die");
      }
      if ((f.value & ~pads) != 0) {
        throw ScenarioError(path + "." + f.key, Hex(f.value) + " sets bits beyond the group's " +
                                                    std::to_string(l.pads) + " pads");
      }
      *f.into = f.value;
    }
  }

  for (uint8_t port : kGpioCommunityPorts) {
    std::vector<std::pair<GpioGroupLayout, GpioGroupState>> groups;
    for (size_t i = 0; i < layout.size(); ++i) {
      if (layout[i].port == port) groups.emplace_back(layout[i], state[i]);
    }
    GpioCommunity &community = board.Add<GpioCommunity>(port, groups);
    community.Map(board.machine().map(), "gpio-community-" + Hex(port));
  }
}

}  // namespace

// Only the high byte decides: 0x9D50 masks to 0x9D00 and selects PCH-LP.
bool PchLpDie(uint16_t lpc_device_id) { return (lpc_device_id & 0xFF00) == 0x9D00; }

void BuildPchDevices(Board &board, AcpiPmTimer &timer) {
  const PchScenario &pch = board.scenario().pch;
  AddressMap &map = board.machine().map();

  PmcConfig pmc_config{pch.pmc.hidden, pch.pmc.abase, pch.pmc.pwrmbase, pch.pmc.gen_pmcon_b};
  PmcFunction &pmc = board.Add<PmcFunction>(pmc_config);
  map.MapPci(pmc.config().location, &pmc, "pmc");

  // The blocks decode at their bases whether or not the PMC answers configuration cycles.
  const AcpiStatus status{pch.status.pm1_sts, pch.status.smi_sts, pch.status.devact_sts, pch.status.gpe0_sts_127_96};
  AcpiIoBlock &acpi = board.Add<AcpiIoBlock>(timer, status);
  // The scenario places these blocks: a collision is its key's.
  const auto placed = [](const char *key, const auto &map_it) {
    try {
      map_it();
    } catch (const std::invalid_argument &e) {
      throw ScenarioError(key, e.what());
    }
  };
  placed("pch.pmc.abase", [&] { map.MapIo(pch.pmc.abase & 0xFF00, AcpiIoBlock::kSize, &acpi, "acpi"); });
  TcoIoBlock &tco = board.Add<TcoIoBlock>(pch.status.tco1_sts, pch.status.tco2_sts);
  placed("pch.tco_base", [&] { map.MapIo(pch.tco_base & 0xFFE0, TcoIoBlock::kSize, &tco, "tco"); });

  // The window decodes at the base the register holds, whether or not the PMC is hidden.
  if ((pch.pmc.pwrmbase & 0xFFFF0000) != 0) {
    PwrmWindow &pwrm = board.Add<PwrmWindow>(pch.pmc.pwrm_register_18);
    placed("pch.pmc.pwrmbase", [&] { map.MapMmio(pch.pmc.pwrmbase & 0xFFFF0000, PwrmWindow::kSize, &pwrm, "pwrm"); });
  }

  if (pch.lan.present) {
    LanFunction &lan = board.Add<LanFunction>(pch.lan.device_id, pch.lan.pmcsr);
    map.MapPci(lan.config().location, &lan, "lan");
  }

  SidebandEndpoint &dmi = board.Add<SidebandEndpoint>(kDmiPort, 0x3000);
  dmi.registers().Define(kDmiTcoBase, 2, pch.tco_base, 0xFFE0);  // bit 0: I/O space, read-only
  dmi.Map(map, "sideband-dmi");
  for (const PcieControllerScenario &c : pch.pcie_controllers) {
    SidebandEndpoint &controller = board.Add<SidebandEndpoint>(c.port_id, 0x1000);
    controller.registers().Define(0x0000, 4, c.port_numbering, 0x00007777);
    controller.Map(map, "sideband-pcie-" + Hex(c.port_id));
  }

  BuildGpio(board, pch);
}

void AddSiliconHobs(Board &board) {
  const TscHobScenario &tsc = board.scenario().tsc_hob;
  if (!tsc.present) return;
  std::vector<uint8_t> data(8);
  // Least significant byte first: 2,400,000,000 is 0x8F0D1800 and becomes 00 18 0D 8F 00 00 00 00.
  for (unsigned i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(tsc.frequency_hz >> (8 * i));
  // A null result stops the build, since a board without the HOB would not be the one the scenario
  // describes.
  if (board.core().AddGuidHob(gTscFrequencyHobGuid, data) == nullptr) {
    throw ScenarioError("tsc_hob", "the HOB does not fit in PEI memory (pei.memory_bytes)");
  }
}

}  // namespace sim
