// Report section: the MTRRs as the processor holds them after the boot, and the memory map
// they give, decoded by the processor's rules.
#include <optional>
#include <set>

#include "cache/end_of_pei_cache.h"
#include "sim/machine/memory_type_decoder.h"
#include "sim/pi/hob.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

// Contiguous masks give a few dozen ranges at most; masks with holes can give billions.
constexpr size_t kMaxMemoryMapRanges = 4096;

}  // namespace

// Built through the tree writer (the security summary reads the tree): no initializer lists,
// whose copies cost more than the rest of the section.
void BuildCacheSection(const sim::Board &board, Json &report) {
  JsonTreeWriter out(report);
  out.Key("cache").BeginObject();
  const sim::MtrrRegisters *mtrr = board.mtrr();
  out.Field("mtrr_supported", mtrr != nullptr);
  std::vector<sim::MemoryTypeRange> ranges;
  std::optional<sim::MtrrState> state;
  if (mtrr != nullptr) {
    state = mtrr->State();
    const uint64_t cap = mtrr->Cap();
    out.Field("mtrrcap", AsHex(cap))
        .Field("variable_count", cap & 0xFF)
        .Field("def_type", AsHex(state->def_type))
        .Field("enabled", (state->def_type & sim::kMtrrDefTypeE) != 0)
        .Field("fixed_enabled", (state->def_type & sim::kMtrrDefTypeFe) != 0)
        .Field("default_type", sim::MemoryTypeName(static_cast<uint8_t>(state->def_type)));
    bool complete = true;
    ranges = sim::MemoryTypeMap(*state, uint64_t{1} << state->physical_address_bits, kMaxMemoryMapRanges, &complete);
    out.Field("memory_map_complete", complete);
  }
  out.Key("fixed").BeginArray();
  if (state && state->fixed_supported) {
    for (size_t i = 0; i < state->fixed.size(); ++i) {
      out.BeginObject();
      out.Field("msr", AsHex(sim::kFixedRangeRegisters[i].msr))
          .Field("base", AsHex(sim::kFixedRangeRegisters[i].base))
          .Field("value", AsHex(state->fixed[i]));
      out.EndObject();
    }
  }
  out.EndArray();
  out.Key("variable").BeginArray();
  if (state) {
    for (size_t n = 0; n < state->variable.size(); ++n) {
      const sim::MtrrPair &p = state->variable[n];
      out.BeginObject();
      out.Field("index", n)
          .Field("phys_base", AsHex(p.base))
          .Field("phys_mask", AsHex(p.mask))
          .Field("valid", (p.mask & sim::kMtrrPhysMaskValid) != 0);
      out.EndObject();
    }
  }
  out.EndArray();

  // The SMRAM regions the first SMRAM HOB reports, and what the map makes of them.
  const auto &hobs = board.end_of_pei().smram_hobs;
  out.Field("smram_hob_count", hobs.size());
  out.Key("smram_regions").BeginArray();
  if (!hobs.empty()) {
    const sim::pi::EFI_HOB_GUID_TYPE *hob = hobs.front();
    const auto *regions = reinterpret_cast<const SMRAM_REGIONS_HOB *>(hob);
    const uint32_t room = (hob->Header.HobLength - sizeof(SMRAM_REGIONS_HOB)) / sizeof(EFI_SMRAM_DESCRIPTOR);
    const uint32_t count = std::min(regions->RegionCount, room);
    const auto *d = reinterpret_cast<const EFI_SMRAM_DESCRIPTOR *>(regions + 1);
    for (uint32_t i = 0; i < count; ++i) {
      std::set<std::string> types;
      for (const sim::MemoryTypeRange &r : ranges) {
        const uint64_t end = r.base + r.size;
        if (r.base < d[i].CpuStart + d[i].PhysicalSize && end > d[i].CpuStart) types.insert(sim::MemoryTypeName(r.type));
      }
      out.BeginObject();
      out.Field("physical_start", AsHex(d[i].PhysicalStart))
          .Field("cpu_start", AsHex(d[i].CpuStart))
          .Field("size", AsHex(d[i].PhysicalSize))
          .Field("state", AsHex(d[i].RegionState))
          .Field("counted", d[i].PhysicalStart > 0x100000);
      out.Key("types").BeginArray();
      for (const std::string &t : types) out.String(t);
      out.EndArray();
      out.EndObject();
    }
  }
  out.EndArray();
  out.Key("memory_map").BeginArray();
  for (const sim::MemoryTypeRange &r : ranges) {
    out.BeginObject();
    out.Field("base", AsHex(r.base))
        .Field("size", AsHex(r.size))
        .Field("type", r.type)
        .Field("type_name", sim::MemoryTypeName(r.type));
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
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
