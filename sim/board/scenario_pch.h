// Scenario section of the platform controller hub and the host bridge: identity, the PMC
// with its ACPI and TCO status blocks, the integrated LAN, the PCIe controllers' root-port
// numbering and the GPIO communities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/machine/hex.h"

namespace sim {

struct PmcScenario {
  bool hidden = false;                  // configuration space reads all ones; the I/O blocks still decode
  uint16_t abase = 0x1801;              // ACPI base register (0x40): base 0x1800, bit 0 the I/O-space indicator
  uint32_t pwrmbase = 0xFE000000;       // PM register window base register (0x48)
  uint32_t gen_pmcon_b = 0x00000200;    // register 0xA4; bit 2 is the RTC power-failure status
  uint32_t pwrm_register_18 = 0;        // PWRMBASE + 0x18 at dispatch
};

// Status registers as the previous power cycle left them.
struct AcpiStatusScenario {
  uint16_t pm1_sts = 0x8100;            // wake and power button
  uint32_t smi_sts = 0x00000010;        // APM
  uint16_t devact_sts = 0x0000;
  uint32_t gpe0_sts_127_96 = 0x00002000;  // the integrated LAN's wake event
  uint16_t tco1_sts = 0x0000;
  uint16_t tco2_sts = 0x0001;           // chassis intrusion detected (bit 0, which the module leaves)
};

struct LanScenario {
  bool present = true;                  // 0:31.6
  uint16_t device_id = 0x15B8;
  uint16_t pmcsr = 0x8100;              // PME status and PME enable: it woke the system
};

struct PcieControllerScenario {
  uint8_t port_id = 0;                  // sideband port
  uint32_t port_numbering = 0x00003210;  // register 0x0000: 4 bits a root port, function in 2:0
};

struct GpioPadScenario {
  std::string group;                    // "GPP_A" .. "GPP_I", "GPD"
  uint16_t pad = 0;
  bool input_high = false;
  uint8_t owner = 0;                    // PAD_OWN: 0 host, 1 ME, 2 sensor hub
};

struct GpioGroupStatusScenario {
  std::string group;
  uint32_t gpi_is = 0;
  uint32_t gpi_gpe_sts = 0;
  uint32_t gpi_smi_sts = 0;
  uint32_t gpi_nmi_sts = 0;
};

struct GpioScenario {
  // Pads not listed: input low, host-owned. The default board's straps GPP_F 12, GPP_F 13
  // and GPP_C 10 all read 1 (strap value 7); GPP_A 7 belongs to the ME.
  std::vector<GpioPadScenario> pads = {
      {"GPP_F", 12, true, 0}, {"GPP_F", 13, true, 0}, {"GPP_C", 10, true, 0}, {"GPP_A", 7, false, 1}};
  // Groups not listed: no status set. A GPI SMI on GPP_B 4 and a GPE on GPD 2 left over.
  std::vector<GpioGroupStatusScenario> groups = {{"GPP_B", 0, 0, 0x00000010, 0}, {"GPD", 0, 0x00000004, 0, 0}};
};

struct PchScenario {
  uint16_t lpc_device_id = 0xA2C5;          // LPC/eSPI bridge, 0:31.0: a second-generation PCH-H
  uint16_t host_bridge_device_id = 0x591F;  // 0:0.0: quad-core desktop host bridge
  uint16_t tco_base = 0x0401;               // sideband port 0xEF, 0x2778: TCO base 0x400
  PmcScenario pmc;
  AcpiStatusScenario status;
  LanScenario lan;
  std::vector<PcieControllerScenario> pcie_controllers = {
      {0xE0, 0x3210}, {0xE1, 0x3210}, {0xE2, 0x3210}, {0xE3, 0x3210}, {0xE4, 0x3210}, {0xC9, 0x3210}};
  GpioScenario gpio;
};

template <typename V>
void Visit(V &v, PmcScenario &p) {
  v.Bool("hidden", p.hidden);
  v.Int("abase", p.abase, Radix::kHex);
  v.Int("pwrmbase", p.pwrmbase, Radix::kHex);
  v.Int("gen_pmcon_b", p.gen_pmcon_b, Radix::kHex);
  v.Int("pwrm_register_18", p.pwrm_register_18, Radix::kHex);
  if (v.reading() && (p.abase & 0x00FC) != 0) v.Fail("abase", "bits 7:2 are reserved: the block is 256-byte aligned");
  if (v.reading() && (p.abase & 0xFF00) == 0) v.Fail("abase", "the ACPI I/O block cannot sit below port 0x100");
}

template <typename V>
void Visit(V &v, AcpiStatusScenario &s) {
  v.Int("pm1_sts", s.pm1_sts, Radix::kHex);
  v.Int("smi_sts", s.smi_sts, Radix::kHex);
  v.Int("devact_sts", s.devact_sts, Radix::kHex);
  v.Int("gpe0_sts_127_96", s.gpe0_sts_127_96, Radix::kHex);
  v.Int("tco1_sts", s.tco1_sts, Radix::kHex);
  v.Int("tco2_sts", s.tco2_sts, Radix::kHex);
}

template <typename V>
void Visit(V &v, LanScenario &l) {
  v.Bool("present", l.present);
  v.Int("device_id", l.device_id, Radix::kHex);
  v.Int("pmcsr", l.pmcsr, Radix::kHex);
}

template <typename V>
void Visit(V &v, PcieControllerScenario &c) {
  v.Int("port_id", c.port_id, Radix::kHex);
  v.Int("port_numbering", c.port_numbering, Radix::kHex);
}

template <typename V>
void Visit(V &v, GpioPadScenario &p) {
  v.String("group", p.group, 16);
  v.Int("pad", p.pad, Radix::kDec, 0, 31);
  v.Bool("input_high", p.input_high);
  v.Int("owner", p.owner, Radix::kDec, 0, 3);
}

template <typename V>
void Visit(V &v, GpioGroupStatusScenario &g) {
  v.String("group", g.group, 16);
  v.Int("gpi_is", g.gpi_is, Radix::kHex);
  v.Int("gpi_gpe_sts", g.gpi_gpe_sts, Radix::kHex);
  v.Int("gpi_smi_sts", g.gpi_smi_sts, Radix::kHex);
  v.Int("gpi_nmi_sts", g.gpi_nmi_sts, Radix::kHex);
}

template <typename V>
void Visit(V &v, GpioScenario &g) {
  v.List("pads", g.pads, 512);
  v.List("groups", g.groups, 32);
  if (!v.reading()) return;
  // A pad or a group given twice would silently take its last entry.
  for (size_t i = 0; i < g.pads.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (g.pads[k].group == g.pads[i].group && g.pads[k].pad == g.pads[i].pad) {
        v.Fail(("pads[" + std::to_string(i) + "]").c_str(), "pad " + Cut(g.pads[i].group) + " " +
                                                                std::to_string(g.pads[i].pad) + " is already pads[" +
                                                                std::to_string(k) + "]");
      }
    }
  }
  for (size_t i = 0; i < g.groups.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (g.groups[k].group == g.groups[i].group) {
        v.Fail(("groups[" + std::to_string(i) + "].group").c_str(),
               "group " + Cut(g.groups[i].group) + " is already groups[" + std::to_string(k) + "]");
      }
    }
  }
}

template <typename V>
void Visit(V &v, PchScenario &p) {
  v.Int("lpc_device_id", p.lpc_device_id, Radix::kHex);
  v.Int("host_bridge_device_id", p.host_bridge_device_id, Radix::kHex);
  v.Int("tco_base", p.tco_base, Radix::kHex);
  v.Object("pmc", p.pmc);
  v.Object("status", p.status);
  v.Object("lan", p.lan);
  v.List("pcie_controllers", p.pcie_controllers, 8);
  v.Object("gpio", p.gpio);
  if (v.reading() && (p.tco_base & 0x001E) != 0) v.Fail("tco_base", "bits 4:1 are reserved: the block is 32-byte aligned");
  if (v.reading() && (p.tco_base & 0xFFE0) == 0) v.Fail("tco_base", "the TCO I/O block cannot sit at port 0");
  if (v.reading()) {
    const uint32_t acpi = p.pmc.abase & 0xFF00u, tco = p.tco_base & 0xFFE0u;
    if (tco + 0x20 > acpi && tco < acpi + 0x100) {
      v.Fail("tco_base", "the TCO I/O block overlaps the ACPI I/O block at pch.pmc.abase");
    }
    // The DMI port and the GPIO communities are fixed sideband ports of the die.
    constexpr uint8_t kFixedPorts[] = {0xEF, 0xAF, 0xAE, 0xAD, 0xAC};
    for (size_t i = 0; i < p.pcie_controllers.size(); ++i) {
      const std::string key = "pcie_controllers[" + std::to_string(i) + "].port_id";
      const uint8_t port = p.pcie_controllers[i].port_id;
      for (uint8_t fixed : kFixedPorts) {
        if (port == fixed) v.Fail(key.c_str(), "sideband port " + Hex(port) + " belongs to the DMI or a GPIO community");
      }
      for (size_t k = 0; k < i; ++k) {
        if (p.pcie_controllers[k].port_id == port) {
          v.Fail(key.c_str(), "sideband port " + Hex(port) + " is already pcie_controllers[" + std::to_string(k) + "]");
        }
      }
    }
  }
}

}  // namespace sim
