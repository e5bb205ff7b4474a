// The shipped module's description: the file booted, where its image was loaded, and its
// dependency expression with every PPI it names. Present only when a shipped module ran.
#include "sim/board/board.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

// Builds the "module" object from what the loader knows of the image, the parsed file behind it
// and the board's record of the dispatch. Without a shipped module it returns before touching the
// report, so the key stays absent, and that absence is what RenderShippedModuleSection tests.
void BuildShippedModuleSection(const sim::Board &board, Json &report) {
  const sim::loader::LoadedModule *loaded = board.shipped();
  if (loaded == nullptr) return;
  const sim::loader::ShippedModule &m = loaded->module();
  Json s = Json::object();
  s["file"] = m.path;
  s["container"] = m.container;
  // With no file header there is no name to show: the value is JSON null, which the renderer tests
  // before it adds ", file ".
  s["guid"] = m.has_file ? Json(sim::loader::ToString(m.file.name)) : Json(nullptr);
  s["image_base"] = Hex32(loaded->base());
  s["preferred_base"] = Hex32(m.image.preferred_base);
  s["entry_point"] = Hex32(loaded->entry_point());
  s["image_size"] = loaded->size();
  s["relocations"] = loaded->relocations();
  const sim::Board::ShippedDispatch &d = board.shipped_dispatch();
  Json depex = Json::object();
  depex["present"] = m.has_depex;
  depex["expression"] = d.depex.text;
  // A module without an expression counts as satisfied, whatever the dispatch record holds. The
  // renderer therefore looks at "present" first.
  depex["satisfied"] = !m.has_depex || d.depex.satisfied;
  Json ppis = Json::array();
  for (const sim::loader::DepexTerm &t : d.depex.terms) {
    EFI_GUID g;
    // GuidName takes an EFI_GUID while the term holds the loader's own GUID type, so the bytes are
    // copied across. The two layouts must stay the same.
    std::memcpy(&g, &t.guid, sizeof g);
    ppis.push_back(Json{{"op", t.op}, {"guid", sim::loader::ToString(t.guid)}, {"name", GuidName(g, &board.scenario())}, {"met", t.met}});
  }
  depex["ppis"] = std::move(ppis);
  s["depex"] = std::move(depex);
  s["dispatched"] = d.ran;
  Json equivalents = Json::array();
  for (const auto &e : loaded->equivalents()) {
    // Hex32 gets 32 bits, so an address is shown whole only when it lies below 4 GiB.
    equivalents.push_back(Json{{"name", e.name}, {"image_address", Hex32(static_cast<uint32_t>(e.image))},
                               {"host_address", Hex32(static_cast<uint32_t>(e.host))}});
  }
  s["host_equivalents"] = std::move(equivalents);
  report["module"] = std::move(s);
}

void RenderShippedModuleSection(const Json &r, const TextOptions &, std::string &out) {
  if (!r.contains("module")) return;
  const Json &m = r["module"];
  AppendHeading(out, "Shipped module");
  AppendLine(out, "  " + m["file"].get<std::string>() + " (" + m["container"].get<std::string>() + ")" +
                      (m["guid"].is_null() ? "" : ", file " + m["guid"].get<std::string>()));
  AppendLine(out, "  image at " + m["image_base"].get<std::string>() + " (linked for " + m["preferred_base"].get<std::string>() +
                      "), " + std::to_string(m["image_size"].get<uint32_t>()) + " bytes, " +
                      std::to_string(m["relocations"].get<uint32_t>()) + " relocations, entry point " +
                      m["entry_point"].get<std::string>());
  const Json &d = m["depex"];
  if (!d["present"].get<bool>()) {
    AppendLine(out, "  no dependency expression");
  } else {
    AppendLine(out, "  dependency expression " + std::string(d["satisfied"].get<bool>() ? "met" : "NOT met") + ": " +
                        d["expression"].get<std::string>());
    for (const Json &p : d["ppis"]) {
      // The name may be empty; its leading space is then dropped too, so that the colon follows
      // the GUID directly.
      AppendLine(out, "    " + p["op"].get<std::string>() + " " + p["guid"].get<std::string>() +
                          (p["name"].get<std::string>().empty() ? "" : " " + p["name"].get<std::string>()) +
                          (p["met"].get<bool>() ? ": installed" : ": MISSING"));
    }
  }
  // Taken from the dispatch record and not worked out from the expression, so the two lines are
  // independent statements.
  AppendLine(out, std::string("  ") + (m["dispatched"].get<bool>() ? "dispatched" : "not dispatched"));
}

}  // namespace peisim
