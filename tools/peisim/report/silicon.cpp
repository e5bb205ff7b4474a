// Report section: what the module found out about the silicon (PCH series, generation and
// limits; CPU signature, stepping and class; the TSC frequency and where it came from) and
// the status registers the previous power cycle left, before and after the boot.
#include <cstdio>
#include <unordered_map>

#include "silicon/cpu_info.h"
#include "silicon/pch_info.h"
#include "silicon/tsc_timer.h"
#include "sim/board/board_silicon.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/pch_pmc.h"
#include "sim/pi/hob.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

// The digit count is bits / 4, padded with zeros: 0x400 at 16 bits gives "0x0400". It is a
// minimum, so a value wider than bits is not cut. The longest result, 16 digits with the prefix
// and the terminator, takes 19 of the 24 characters.
std::string HexWidth(uint64_t value, unsigned bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(bits / 4), static_cast<unsigned long long>(value));
  return text;
}

// Writes the positions of the set bits, lowest first: 0x8001 becomes [0, 15]. Zero gives an empty
// array, which BitList later turns into "none".
template <typename W>
void WriteBits(W &out, uint64_t value) {
  out.BeginArray();
  for (unsigned i = 0; i < 64; ++i) {
    if ((value >> i) & 1) out.Unsigned(i);
  }
  out.EndArray();
}

JsonHex AsHexWidth(uint64_t value, unsigned bits) { return {value, bits / 4}; }  // as HexWidth

const char *SeriesName(PchSeries s) { return s == PchH ? "PCH-H" : s == PchLp ? "PCH-LP" : "unknown"; }
const char *GenerationName(PchGeneration g) { return g == PchGen1 ? "first" : g == PchGen2 ? "second" : "unknown"; }
const char *SkuName(CPU_SKU s) {
  switch (s) {
    case CpuSkuMobileU: return "mobile-U";
    case CpuSkuDesktop: return "desktop";
    case CpuSkuMobileY: return "mobile-Y";
    case CpuSkuMobileH: return "mobile-H";
    default: return "unknown";
  }
}

// The signature is EAX of CPUID leaf 1. An override for leaf 1, subleaf 0 replaces the configured
// signature, and the first such entry wins if there are several.
uint32_t Leaf1Eax(const sim::CpuConfig &cpu) {
  for (const sim::CpuidOverride &o : cpu.cpuid_overrides) {
    if (o.leaf == 1 && o.subleaf == 0) return o.result.eax;
  }
  return cpu.signature;
}

// Series and generation are computed here from the scenario's LPC device ID, not read back from
// anything the boot stored. The limits follow from those two values.
template <typename W>
void WritePchPart(W &out, const sim::Board &board) {
  const sim::PchScenario &pch = board.scenario().pch;
  const PchSeries series = PchSeriesOfDeviceId(pch.lpc_device_id);
  const PchGeneration generation = PchGenerationOfDeviceId(pch.lpc_device_id);
  out.BeginObject();
  // Each enumeration is written as a name and as a number, so a value the name function calls
  // "unknown" can still be told apart.
  out.Field("lpc_device_id", AsHexWidth(pch.lpc_device_id, 16))
      .Field("series", SeriesName(series))
      .Field("series_value", series)
      .Field("generation", GenerationName(generation))
      .Field("generation_value", generation);
  out.Key("limits").BeginObject();
  out.Field("root_ports", PchMaxRootPortCountOf(series, generation))
      .Field("sata_ports", PchMaxSataPortCountOf(series))
      .Field("usb2_ports", PchMaxUsb2PortCountOf(series))
      .Field("usb3_ports", PchMaxUsb3PortCountOf(series));
  out.EndObject();
  // The die comes from a separate two-way test, so it reads PCH-LP or PCH-H even where the series
  // is unknown. WriteStatusPart picks the GPIO layout by the same test.
  out.Field("gpio_die", sim::PchLpDie(pch.lpc_device_id) ? "PCH-LP" : "PCH-H").Field("pmc_hidden", pch.pmc.hidden);
  out.EndObject();
}

// The class depends on two inputs, the family and model bits of the signature and the host bridge
// device ID, so both are reported beside it. The stepping is masked out before the class is looked
// up.
template <typename W>
void WriteCpuPart(W &out, const sim::Board &board) {
  const uint32_t signature = Leaf1Eax(board.machine().cpu().config());
  const uint32_t family_model = signature & mCpuFamilyModelMask;
  const uint16_t host_bridge = board.scenario().pch.host_bridge_device_id;
  const CPU_SKU sku = GetCpuSkuOf(family_model, host_bridge);
  out.BeginObject();
  out.Field("signature", AsHexWidth(signature, 32))
      .Field("family_model", AsHexWidth(family_model, 32))
      .Field("stepping", signature & mCpuSteppingMask)
      .Field("host_bridge_device_id", AsHexWidth(host_bridge, 16))
      .Field("class", SkuName(sku))
      .Field("class_value", sku);
  out.EndObject();
}

// Looks for the TSC frequency HOB among the HOBs the core recorded and reports it next to the
// processor's configured rate, so that a reader can compare the two.
template <typename W>
void WriteTscPart(W &out, const sim::Board &board) {
  const sim::PeiCore &core = board.core();
  const auto *list = reinterpret_cast<const uint8_t *>(core.hob_list());
  bool measured = false;
  uint64_t frequency = 0;
  for (const auto &h : core.created_hobs()) {
    // Only a GUID extension HOB has a Name to compare, so the type is checked before the entry is
    // read as a TSC_FREQUENCY_HOB.
    if (h.type != sim::pi::EFI_HOB_TYPE_GUID_EXTENSION) continue;
    const auto *hob = reinterpret_cast<const TSC_FREQUENCY_HOB *>(list + h.offset);
    if (!sim::GuidEquals(hob->Header.Name, gTscFrequencyHobGuid)) continue;
    frequency = hob->TscFrequency;  // the first one is the one every reader finds
    // Who created the HOB decides the wording: the module's own counts as measured, another
    // creator's as left by an earlier module.
    measured = h.creator == sim::PeiCore::Caller::kModule;
    break;
  }
  // A HOB supplied by the scenario counts as present even if the scan above left the frequency at
  // 0.
  const bool hob = frequency != 0 || board.scenario().tsc_hob.present;
  out.BeginObject();
  out.Field("hob", hob)
      .Field("measured", measured)
      .Field("frequency_hz", frequency)
      .Field("frequency_hex", AsHexWidth(frequency, 64))
      .Field("processor_hz", board.machine().cpu().config().tsc_hz);
  out.EndObject();
}

// One row of the status table. The width is in bits, whereas the device reads below take bytes.
// The pair of io and address identifies the register in the trace; location is only text for
// display.
struct Register {
  std::string name;
  std::string location;
  unsigned width;
  uint64_t before, after;
  bool io;
  uint32_t address;
};

template <typename W>
void WriteStatusPart(W &json, const sim::Board &board) {
  const sim::PchScenario &pch = board.scenario().pch;
  std::vector<Register> regs;
  // The low bits of the two base values are not part of the address: the first is aligned to 256
  // bytes, the second to 32. A value of 0x1801 in abase gives 0x1800.
  const uint16_t abase = pch.pmc.abase & 0xFF00, tco_base = pch.tco_base & 0xFFE0;
  // For each row, "before" is the value the scenario started with and "after" is what the device
  // holds now.
  auto io = [&](const char *name, uint16_t port, unsigned width, uint64_t before, uint64_t after) {
    regs.push_back({name, "io " + HexWidth(port, 16), width, before, after, true, port});
  };
  // A block that is not on the board adds no rows, so the length of the table varies with the
  // scenario.
  if (const auto *acpi = board.Find<sim::AcpiIoBlock>()) {
    io("PM1_STS", abase + sim::AcpiIoBlock::kPm1Sts, 16, pch.status.pm1_sts, acpi->Peek(sim::AcpiIoBlock::kPm1Sts, 2));
    io("SMI_STS", abase + sim::AcpiIoBlock::kSmiSts, 32, pch.status.smi_sts, acpi->Peek(sim::AcpiIoBlock::kSmiSts, 4));
    io("DEVACT_STS", abase + sim::AcpiIoBlock::kDevActSts, 16, pch.status.devact_sts,
       acpi->Peek(sim::AcpiIoBlock::kDevActSts, 2));
    io("GPE0_STS_127_96", abase + sim::AcpiIoBlock::kGpe0Sts127To96, 32, pch.status.gpe0_sts_127_96,
       acpi->Peek(sim::AcpiIoBlock::kGpe0Sts127To96, 4));
  }
  if (const auto *tco = board.Find<sim::TcoIoBlock>()) {
    io("TCO1_STS", tco_base + sim::TcoIoBlock::kTco1Sts, 16, pch.status.tco1_sts, tco->Peek(sim::TcoIoBlock::kTco1Sts, 2));
    io("TCO2_STS", tco_base + sim::TcoIoBlock::kTco2Sts, 16, pch.status.tco2_sts, tco->Peek(sim::TcoIoBlock::kTco2Sts, 2));
  }
  if (const auto *lan = board.Find<sim::LanFunction>()) {
    const uint32_t address = sim::EcamAddress(0, 31, 6, sim::LanFunction::kPmcsr);
    // The address is the ECAM one, so that configuration writes, which the trace holds as MMIO
    // accesses, can be matched to this row.
    regs.push_back({"LAN_PMCSR", "pci 0:31.6 +0x0CC", 16, pch.lan.pmcsr, lan->Peek(sim::LanFunction::kPmcsr, 2), false,
                    address});
  }
  for (const sim::GpioGroupLayout &g : sim::GpioLayout(sim::PchLpDie(pch.lpc_device_id))) {
    // Groups without a GPI_SMI_STS register get no row.
    if (g.gpi_smi_sts == sim::kGpioNone) continue;
    uint64_t before = 0;
    for (const sim::GpioGroupStatusScenario &s : pch.gpio.groups) {
      // A group the scenario does not mention started at 0. If it is named twice, the last entry
      // counts, since the loop runs on.
      if (s.group == g.name) before = s.gpi_smi_sts;
    }
    const uint32_t address = sim::SidebandAddress(g.port, g.gpi_smi_sts);
    const sim::AddressMap::Route route = board.machine().map().RouteMmio(address);
    // If no device claims the address, the value is all ones, as a read that nothing answers gives
    // on real hardware.
    const uint64_t after = route.device != nullptr ? route.device->Read(route.offset, 4) : 0xFFFFFFFF;
    regs.push_back({std::string(g.name) + " GPI_SMI_STS", "mmio " + HexWidth(address, 32), 32, before, after, false,
                    address});
  }

  // The writes to each register, counted in one pass over the trace.
  auto key = [](bool io, uint32_t address) { return uint64_t{io} << 32 | address; };
  // Bit 32 of the key separates the two address spaces: port 0x1800 becomes 0x100001800, while
  // memory address 0x1800 stays 0x1800.
  std::unordered_map<uint64_t, unsigned> counts;
  // Most writes reach none of these registers: a bit per address hash rules them out before
  // the map is searched.
  const auto slot = [](uint32_t address) { return (address ^ address >> 8 ^ address >> 16) & 255; };
  // 256 bits in eight words. The upper three bits of a slot choose the word and the lower five the
  // bit: address 0x1834 has slot 0x34 ^ 0x18 = 0x2C, or 44, which is bit 12 of word 1.
  uint32_t candidates[8] = {};
  for (const Register &r : regs) {
    // Every register enters both the map and the bit set before the trace is read; one left out of
    // the bit set would have its writes skipped. Rows with the same key share one count.
    counts.emplace(key(r.io, r.address), 0);
    candidates[slot(r.address) >> 5] |= 1u << (slot(r.address) & 31);
  }
  for (const sim::Access &a : board.machine().trace().accesses()) {
    if (!a.write || (a.kind != sim::AccessKind::kIo && a.kind != sim::AccessKind::kMmio)) continue;
    // A clear bit proves that no register has this address. A set bit proves nothing, as addresses
    // can share a slot and I/O is not told from MMIO here, so the map search below decides.
    if ((candidates[slot(a.address) >> 5] >> (slot(a.address) & 31) & 1) == 0) continue;
    // Only a write recorded at exactly the register's address counts, not one that starts at a
    // neighbouring address.
    if (auto it = counts.find(key(a.kind == sim::AccessKind::kIo, a.address)); it != counts.end()) ++it->second;
  }
  json.BeginArray();
  for (const Register &r : regs) {
    // The key was inserted for each row above, so this lookup finds an entry and adds none.
    const unsigned writes = counts[key(r.io, r.address)];
    json.BeginObject();
    json.Field("name", r.name)
        .Field("location", r.location)
        .Field("width", r.width)
        .Field("before", AsHexWidth(r.before, r.width))
        .Field("after", AsHexWidth(r.after, r.width));
    json.Key("before_bits");
    WriteBits(json, r.before);
    json.Key("after_bits");
    WriteBits(json, r.after);
    json.Field("writes", writes);
    json.EndObject();
  }
  json.EndArray();
}

// Joins the positions with commas: [0, 15] becomes "0,15". An empty text so far marks the first
// item, which gets no comma.
std::string BitList(const Json &bits) {
  std::string text;
  for (const Json &b : bits) text += (text.empty() ? "" : ",") + std::to_string(b.get<unsigned>());
  return text.empty() ? "none" : text;
}

}  // namespace

// The part writers emit only a value, so each call must directly follow its Key. The key names are
// also what RenderSiliconSection looks up.
template <typename W>
void WriteSiliconSectionTo(const sim::Board &board, const Json &, W &out) {
  out.Key("silicon").BeginObject();
  out.Key("pch");
  WritePchPart(out, board);
  out.Key("cpu");
  WriteCpuPart(out, board);
  out.Key("tsc");
  WriteTscPart(out, board);
  out.Key("status_registers");
  WriteStatusPart(out, board);
  out.EndObject();
}

// The generic lambda lets the templates above be instantiated for the writer type that
// WithConcreteWriter passes in.
void WriteSiliconSection(const sim::Board &board, const Json &report, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteSiliconSectionTo(board, report, writer); });
}

// Works from the JSON alone, without the board. It reads keys without testing for them, which
// holds because the writers emit every one of them unconditionally. A key renamed or made optional
// there must be changed here too.
void RenderSiliconSection(const Json &report, const TextOptions &, std::string &out) {
  const Json &s = report["silicon"];
  const Json &pch = s["pch"];
  const Json &limits = pch["limits"];
  // Values written through AsHexWidth are read back as strings, already padded; plain counts are
  // read as numbers.
  AppendLine(out, "  PCH: LPC device " + pch["lpc_device_id"].get<std::string>() + ", " +
                      pch["series"].get<std::string>() + ", " + pch["generation"].get<std::string>() + " generation" +
                      (pch["pmc_hidden"].get<bool>() ? ", PMC hidden" : ""));
  AppendLine(out, "       limits: " + std::to_string(limits["root_ports"].get<unsigned>()) + " root ports, " +
                      std::to_string(limits["sata_ports"].get<unsigned>()) + " SATA, " +
                      std::to_string(limits["usb2_ports"].get<unsigned>()) + " USB 2, " +
                      std::to_string(limits["usb3_ports"].get<unsigned>()) + " USB 3");
  const Json &cpu = s["cpu"];
  AppendLine(out, "  CPU: signature " + cpu["signature"].get<std::string>() + ", family/model " +
                      cpu["family_model"].get<std::string>() + ", stepping " +
                      std::to_string(cpu["stepping"].get<unsigned>()) + ", host bridge " +
                      cpu["host_bridge_device_id"].get<std::string>() + ": " + cpu["class"].get<std::string>());
  const Json &tsc = s["tsc"];
  std::string tsc_line = "  TSC: ";
  // The JSON carries the frequency fields even without a HOB; the text leaves them out in that
  // case.
  if (!tsc["hob"].get<bool>()) {
    tsc_line += "no frequency HOB (nothing waited)";
  } else {
    tsc_line += std::to_string(tsc["frequency_hz"].get<uint64_t>()) + " Hz, " +
                (tsc["measured"].get<bool>() ? "measured against the PM timer" : "from an earlier module's HOB") +
                " (processor runs at " + std::to_string(tsc["processor_hz"].get<uint64_t>()) + " Hz)";
  }
  AppendLine(out, tsc_line);
  AppendLine(out, "  Status registers (before -> after, set bits, writes):");
  for (const Json &r : s["status_registers"]) {
    char line[160];
    std::snprintf(line, sizeof line, "    %-20s %-18s %s -> %s  [%s] -> [%s]  %u", r["name"].get<std::string>().c_str(),
                  r["location"].get<std::string>().c_str(), r["before"].get<std::string>().c_str(),
                  r["after"].get<std::string>().c_str(), BitList(r["before_bits"]).c_str(),
                  BitList(r["after_bits"]).c_str(), r["writes"].get<unsigned>());
    AppendLine(out, line);
  }
}

}  // namespace peisim
