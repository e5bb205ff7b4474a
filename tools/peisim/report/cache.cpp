// Report section: the MTRRs as the processor holds them after the boot, and the memory map
// they give, decoded by the processor's rules.
#include <set>

#include "cache/end_of_pei_cache.h"
#include "sim/machine/memory_type_decoder.h"
#include "sim/pi/hob.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

// Contiguous masks give a few dozen ranges at most; masks with holes can give billions.
constexpr size_t kMaxMemoryMapRanges = 4096;

}  // namespace

void BuildCacheSection(const sim::Board &board, Json &report) {
  Json section = Json::object();
  const sim::MtrrRegisters *mtrr = board.mtrr();
  section["mtrr_supported"] = mtrr != nullptr;
  Json fixed = Json::array(), variable = Json::array(), map = Json::array();
  if (mtrr != nullptr) {
    const sim::MtrrState state = mtrr->State();
    const uint64_t cap = mtrr->Cap();
    section["mtrrcap"] = HexValue(cap);
    section["variable_count"] = cap & 0xFF;
    section["def_type"] = HexValue(state.def_type);
    section["enabled"] = (state.def_type & sim::kMtrrDefTypeE) != 0;
    section["fixed_enabled"] = (state.def_type & sim::kMtrrDefTypeFe) != 0;
    section["default_type"] = sim::MemoryTypeName(static_cast<uint8_t>(state.def_type));
    if (state.fixed_supported) {
      for (size_t i = 0; i < state.fixed.size(); ++i) {
        fixed.push_back(Json{{"msr", HexValue(sim::kFixedRangeRegisters[i].msr)},
                             {"base", HexValue(sim::kFixedRangeRegisters[i].base)},
                             {"value", HexValue(state.fixed[i])}});
      }
    }
    for (size_t n = 0; n < state.variable.size(); ++n) {
      const sim::MtrrPair &p = state.variable[n];
      variable.push_back(Json{{"index", n},
                              {"phys_base", HexValue(p.base)},
                              {"phys_mask", HexValue(p.mask)},
                              {"valid", (p.mask & sim::kMtrrPhysMaskValid) != 0}});
    }
    bool complete = true;
    const std::vector<sim::MemoryTypeRange> ranges =
        sim::MemoryTypeMap(state, uint64_t{1} << state.physical_address_bits, kMaxMemoryMapRanges, &complete);
    section["memory_map_complete"] = complete;
    for (const sim::MemoryTypeRange &r : ranges) {
      map.push_back(Json{{"base", HexValue(r.base)},
                         {"size", HexValue(r.size)},
                         {"type", r.type},
                         {"type_name", sim::MemoryTypeName(r.type)}});
    }
  }
  section["fixed"] = std::move(fixed);
  section["variable"] = std::move(variable);

  // The SMRAM regions the first SMRAM HOB reports, and what the map makes of them.
  Json smram = Json::array();
  const auto &hobs = board.end_of_pei().smram_hobs;
  if (!hobs.empty()) {
    const sim::pi::EFI_HOB_GUID_TYPE *hob = hobs.front();
    const auto *regions = reinterpret_cast<const SMRAM_REGIONS_HOB *>(hob);
    const uint32_t room = (hob->Header.HobLength - sizeof(SMRAM_REGIONS_HOB)) / sizeof(EFI_SMRAM_DESCRIPTOR);
    const uint32_t count = std::min(regions->RegionCount, room);
    const auto *d = reinterpret_cast<const EFI_SMRAM_DESCRIPTOR *>(regions + 1);
    for (uint32_t i = 0; i < count; ++i) {
      std::set<std::string> types;
      for (const Json &r : map) {
        const uint64_t base = std::stoull(r["base"].get<std::string>(), nullptr, 16);
        const uint64_t end = base + std::stoull(r["size"].get<std::string>(), nullptr, 16);
        if (base < d[i].CpuStart + d[i].PhysicalSize && end > d[i].CpuStart) types.insert(r["type_name"].get<std::string>());
      }
      Json type_names = Json::array();
      for (const std::string &t : types) type_names.push_back(t);
      smram.push_back(Json{{"physical_start", HexValue(d[i].PhysicalStart)},
                           {"cpu_start", HexValue(d[i].CpuStart)},
                           {"size", HexValue(d[i].PhysicalSize)},
                           {"state", HexValue(d[i].RegionState)},
                           {"counted", d[i].PhysicalStart > 0x100000},
                           {"types", std::move(type_names)}});
    }
  }
  section["smram_hob_count"] = hobs.size();
  section["smram_regions"] = std::move(smram);
  section["memory_map"] = std::move(map);
  report["cache"] = std::move(section);
}

void RenderCacheSection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &section = report["cache"];
  if (!section["mtrr_supported"].get<bool>()) {
    AppendLine(out, "  the processor has no MTRRs: all memory is uncached");
    return;
  }
  AppendLine(out, "  IA32_MTRR_DEF_TYPE " + section["def_type"].get<std::string>() + ": MTRRs " +
                      (section["enabled"].get<bool>() ? "on" : "off") + ", fixed ranges " +
                      (section["fixed_enabled"].get<bool>() ? "on" : "off") + ", default " +
                      section["default_type"].get<std::string>() + "; " +
                      std::to_string(section["variable_count"].get<unsigned>()) + " variable pairs");
  if (options.verbose) {
    for (const Json &f : section["fixed"]) {
      AppendLine(out, "  fixed " + f["msr"].get<std::string>() + " from " + f["base"].get<std::string>() + ": " +
                          f["value"].get<std::string>());
    }
  }
  for (const Json &p : section["variable"]) {
    if (!options.verbose && !p["valid"].get<bool>()) continue;
    AppendLine(out, "  pair " + std::to_string(p["index"].get<unsigned>()) + ": base " +
                        p["phys_base"].get<std::string>() + " mask " + p["phys_mask"].get<std::string>() +
                        (p["valid"].get<bool>() ? "" : " (free)"));
  }
  AppendLine(out, "  memory map:");
  for (const Json &r : section["memory_map"]) {
    AppendLine(out, "    " + r["base"].get<std::string>() + " +" + r["size"].get<std::string>() + "  " +
                        r["type_name"].get<std::string>());
  }
  for (const Json &r : section["smram_regions"]) {
    std::string types;
    for (const Json &t : r["types"]) types += (types.empty() ? "" : "/") + t.get<std::string>();
    AppendLine(out, "  SMRAM " + r["cpu_start"].get<std::string>() + " +" + r["size"].get<std::string>() + ": " +
                        (types.empty() ? "?" : types) + (r["counted"].get<bool>() ? "" : " (first MiB: not counted)"));
  }
  if (!section["memory_map_complete"].get<bool>()) {
    AppendLine(out, "    ... (ends after " + std::to_string(section["memory_map"].size()) +
                        " ranges: the variable masks have holes)");
  }
}

}  // namespace peisim
