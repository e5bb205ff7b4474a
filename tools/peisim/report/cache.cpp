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
#include "tools/peisim/report/security_inputs.h"

namespace peisim {

namespace {

// Contiguous masks give a few dozen ranges at most; masks with holes can give billions.
constexpr size_t kMaxMemoryMapRanges = 4096;

}  // namespace

// Gathers the processor's MTRR registers, the memory map they produce and the SMRAM regions of the
// first SMRAM HOB, then puts them out as JSON and as text. CacheStateOf does all the reading from
// the board, and WriteCacheTo turns its result into the "cache" object. RenderCacheSection never
// sees the board: it works from that JSON alone, so a key renamed in the writer must be renamed
// there too. A processor without MTRRs still gets its arrays, empty, but none of the register
// fields nor memory_map_complete.
CacheState CacheStateOf(const sim::Board &board) {
  CacheState c;
  c.mtrr = board.mtrr();
  if (c.mtrr != nullptr) {
    c.state = c.mtrr->State();
    // The map runs from 0 to the top of the physical address space, so 39 address bits give a
    // limit of 0x8000000000. The range cap stops masks with holes from filling memory, and
    // complete tells whether the map got to the end before the cap.
    c.ranges = sim::MemoryTypeMap(*c.state, uint64_t{1} << c.state->physical_address_bits, kMaxMemoryMapRanges, &c.complete);
  }
  // The SMRAM regions the first SMRAM HOB reports, and what the map makes of them.
  const auto &hobs = board.end_of_pei().smram_hobs;
  c.smram_hob_count = hobs.size();
  if (!hobs.empty()) {
    const sim::pi::EFI_HOB_GUID_TYPE *hob = hobs.front();
    const auto *regions = reinterpret_cast<const SMRAM_REGIONS_HOB *>(hob);
    const uint32_t room = (hob->Header.HobLength - sizeof(SMRAM_REGIONS_HOB)) / sizeof(EFI_SMRAM_DESCRIPTOR);
    // A RegionCount larger than the HOB's length has room for is cut down: with room for two
    // descriptors and a count of 5, the loop runs twice.
    const uint32_t count = std::min(regions->RegionCount, room);
    const auto *d = reinterpret_cast<const EFI_SMRAM_DESCRIPTOR *>(regions + 1);
    for (uint32_t i = 0; i < count; ++i) {
      // The last value but one is the counted flag. It needs a start above 1 MiB, so a region at
      // exactly 0x100000 is left uncounted but is still listed.
      SmramRegion r{d[i].PhysicalStart, d[i].CpuStart, d[i].PhysicalSize, d[i].RegionState, d[i].PhysicalStart > 0x100000, {}};
      for (const sim::MemoryTypeRange &m : c.ranges) {
        const uint64_t end = m.base + m.size;
        // Both intervals are half-open, so a range ending exactly at CpuStart does not touch the
        // region. The set keeps each type name once, however many ranges of that type overlap. A
        // region beyond the end of a cut-off map gets no types, which the text shows as "?".
        if (m.base < d[i].CpuStart + d[i].PhysicalSize && end > d[i].CpuStart) r.types.insert(sim::MemoryTypeName(m.type));
      }
      c.smram.push_back(std::move(r));
    }
  }
  return c;
}

namespace {

template <typename W>
void WriteCacheTo(const sim::Board &board, W &out) {
  const CacheState c = CacheStateOf(board);
  out.Key("cache").BeginObject();
  out.Field("mtrr_supported", c.mtrr != nullptr);
  if (c.mtrr != nullptr) {
    const uint64_t cap = c.mtrr->Cap();
    // The low byte of the capability register is the number of variable pairs, and the low byte of
    // def_type is the default type. A def_type of 0x800 thus reads as enabled, fixed ranges off,
    // default UC.
    out.Field("mtrrcap", AsHex(cap))
        .Field("variable_count", cap & 0xFF)
        .Field("def_type", AsHex(c.state->def_type))
        .Field("enabled", (c.state->def_type & sim::kMtrrDefTypeE) != 0)
        .Field("fixed_enabled", (c.state->def_type & sim::kMtrrDefTypeFe) != 0)
        .Field("default_type", sim::MemoryTypeName(static_cast<uint8_t>(c.state->def_type)))
        .Field("memory_map_complete", c.complete);
  }
  out.Key("fixed").BeginArray();
  if (c.state && c.state->fixed_supported) {
    for (size_t i = 0; i < c.state->fixed.size(); ++i) {
      out.BeginObject();
      // The register table and the stored values are matched by index alone, so both must keep the
      // same order.
      out.Field("msr", AsHex(sim::kFixedRangeRegisters[i].msr))
          .Field("base", AsHex(sim::kFixedRangeRegisters[i].base))
          .Field("value", AsHex(c.state->fixed[i]));
      out.EndObject();
    }
  }
  out.EndArray();
  out.Key("variable").BeginArray();
  if (c.state) {
    for (size_t n = 0; n < c.state->variable.size(); ++n) {
      const sim::MtrrPair &p = c.state->variable[n];
      out.BeginObject();
      out.Field("index", n)
          .Field("phys_base", AsHex(p.base))
          .Field("phys_mask", AsHex(p.mask))
          .Field("valid", (p.mask & sim::kMtrrPhysMaskValid) != 0);
      out.EndObject();
    }
  }
  out.EndArray();
  // Counts every SMRAM HOB, while smram_regions below comes from the first one only.
  out.Field("smram_hob_count", c.smram_hob_count);
  out.Key("smram_regions").BeginArray();
  for (const SmramRegion &r : c.smram) {
    out.BeginObject();
    out.Field("physical_start", AsHex(r.physical_start))
        .Field("cpu_start", AsHex(r.cpu_start))
        .Field("size", AsHex(r.size))
        .Field("state", AsHex(r.state))
        .Field("counted", r.counted);
    out.Key("types").BeginArray();
    for (const std::string &t : r.types) out.String(t);
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
  out.Key("memory_map").BeginArray();
  for (const sim::MemoryTypeRange &r : c.ranges) {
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

}  // namespace

void WriteCacheSection(const sim::Board &board, const Json &, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteCacheTo(board, writer); });
}

void RenderCacheSection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &section = report["cache"];
  // This test has to come first: without MTRRs the section lacks def_type, variable_count and the
  // other keys read below.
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
    // Free pairs are hidden unless verbose. The printed number is the stored index, so with only
    // pairs 0 and 3 valid the text still says 0 and 3.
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
    // Joins the names with a slash, so a region under two types reads "UC/WB".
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
