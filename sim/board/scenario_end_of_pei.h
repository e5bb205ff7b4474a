// Scenario sections of the End-of-PEI work: the SMRAM regions and silicon settings HOBs,
// the flash protection registers and the override PPI, the I2C master PPIs, the Thunderbolt
// controller behind its root port, and the RTC CMOS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/devices/thunderbolt_controller.h"
#include "sim/pei/board_ppis.h"

namespace sim {

struct SmramRegionScenario {
  uint64_t physical_start = 0;
  uint64_t cpu_start = 0;
  uint64_t size = 0;
  uint64_t state = 0x1A;  // closed, cacheable, allocated (EFI_SMRAM_CLOSED | EFI_CACHEABLE | EFI_ALLOCATED)
};

struct SmramHobScenario {
  std::string name;
  std::vector<SmramRegionScenario> regions;
  // RegionCount as written in the HOB; 0: the number of regions listed. A count above the
  // regions listed makes a HOB too short for its own count.
  uint32_t declared_region_count = 0;
};

struct SiliconSettingsHobScenario {
  bool present = true;
  uint16_t data_size = 0x568;              // bytes after the 24-byte header
  uint32_t write_protect_flags = 0x00000001;
};

enum class OverridePpi : uint8_t { kAbsent, kRequested, kNotRequested };

struct FlashProtectionScenario {
  uint8_t spi_bios_control = 0x00;  // 0:31.5 + 0xDC at dispatch
  uint8_t lpc_bios_control = 0x00;  // 0:31.0 + 0xDC at dispatch
  OverridePpi override_ppi = OverridePpi::kAbsent;
};

struct ThunderboltScenario {
  ThunderboltConfig controller;
  uint32_t root_port_bus_numbers = 0x00000000;  // what the root port holds at dispatch
  uint16_t root_port_bridge_control = 0x0018;   // VGA enable and VGA 16-bit decode set
};

struct CmosByteScenario {
  uint8_t index = 0;
  uint8_t value = 0;
};

template <typename V>
void Visit(V &v, SmramRegionScenario &r) {
  v.Int("physical_start", r.physical_start, Radix::kHex);
  v.Int("cpu_start", r.cpu_start, Radix::kHex);
  v.Int("size", r.size, Radix::kHex);
  v.Int("state", r.state, Radix::kHex);
}

template <typename V>
void Visit(V &v, SmramHobScenario &h) {
  v.String("name", h.name, 128);
  v.List("regions", h.regions, 64);
  v.Int("declared_region_count", h.declared_region_count, Radix::kDec);
}

template <typename V>
void Visit(V &v, SiliconSettingsHobScenario &h) {
  v.Bool("present", h.present);
  v.Int("data_size", h.data_size, Radix::kHex, 0, 0xFF00);
  v.Int("write_protect_flags", h.write_protect_flags, Radix::kHex);
}

inline constexpr EnumName<OverridePpi> kOverridePpiNames[] = {
    {"absent", OverridePpi::kAbsent}, {"requested", OverridePpi::kRequested},
    {"not_requested", OverridePpi::kNotRequested}};

template <typename V>
void Visit(V &v, FlashProtectionScenario &f) {
  v.Int("spi_bios_control", f.spi_bios_control, Radix::kHex);
  v.Int("lpc_bios_control", f.lpc_bios_control, Radix::kHex);
  v.Enum("override_ppi", f.override_ppi, kOverridePpiNames);
}

template <typename V>
void Visit(V &v, I2cMasterConfig &m) {
  v.String("name", m.name, 128);
  v.Guid("identifier", m.identifier);
  v.Int("set_bus_frequency_status", m.set_bus_frequency_status, Radix::kHex);
  v.Int("start_request_status", m.start_request_status, Radix::kHex);
}

// A status of all ones is the controller's, not one command's: thunderbolt.status_all_ones.
inline constexpr EnumName<TbtFault> kTbtFaultNames[] = {
    {"none", TbtFault::kNone}, {"never_done", TbtFault::kNeverDone}, {"done_after_polls", TbtFault::kDoneAfterPolls}};

template <typename V>
void Visit(V &v, TbtCommandBehaviour &c) {
  v.Int("code", c.code, Radix::kHex);
  v.Int("latency_ns", c.latency_ns, Radix::kDec, 0, 3'600'000'000'000ull);
  v.Enum("fault", c.fault, kTbtFaultNames);
  v.Int("polls", c.polls, Radix::kDec);
  if (v.reading() && (c.code & 1) != 0) v.Fail("code", "bit 0 is the valid bit the host adds; give the code without it");
}

template <typename V>
void Visit(V &v, ThunderboltScenario &t) {
  v.Bool("present", t.controller.present);
  v.Int("vendor_id", t.controller.vendor_id, Radix::kHex);
  v.Int("device_id", t.controller.device_id, Radix::kHex);
  v.Int("command_latency_ns", t.controller.command_latency_ns, Radix::kDec, 0, 3'600'000'000'000ull);
  v.Int("clear_latency_ns", t.controller.clear_latency_ns, Radix::kDec, 0, 3'600'000'000'000ull);
  v.Bool("status_all_ones", t.controller.status_all_ones);
  v.Int("status_at_dispatch", t.controller.status_at_dispatch, Radix::kHex);
  v.List("commands", t.controller.commands, 64);
  v.Int("root_port_bus_numbers", t.root_port_bus_numbers, Radix::kHex);
  v.Int("root_port_bridge_control", t.root_port_bridge_control, Radix::kHex);
  if (!v.reading()) return;
  if (t.controller.vendor_id == 0xFFFF) {
    v.Fail("vendor_id", "0xFFFF is what an absent controller reads; set present to false instead");
  }
  // The controller answers a code by its first entry: a second one would never be played.
  for (size_t i = 0; i < t.controller.commands.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (t.controller.commands[k].code == t.controller.commands[i].code) {
        const std::string key = "commands[" + std::to_string(i) + "].code";
        v.Fail(key.c_str(), "code " + Hex(t.controller.commands[i].code) + " is already commands[" + std::to_string(k) + "]");
      }
    }
  }
}

template <typename V>
void Visit(V &v, CmosByteScenario &c) {
  v.Int("index", c.index, Radix::kHex, 0, 0x7F);
  v.Int("value", c.value, Radix::kHex);
}

}  // namespace sim
