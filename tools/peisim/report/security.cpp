// Report section for a platform-security reviewer: one line per protection, each with its
// evidence (register, value) and a verdict (ok, weak or off) by the rules of docs/security.md.
// Built from the sections before it (and the stored variable that asks for trusted
// execution), so that it says nothing they do not show.
#include "policy/policy_variables.h"
#include "sim/board/board.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/policy_fields.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

Json Line(const std::string &check, const std::string &verdict, const std::string &finding, Json evidence) {
  return Json{{"check", check}, {"verdict", verdict}, {"finding", finding}, {"evidence", std::move(evidence)}};
}

Json FlashLine(const Json &flash) {
  Json evidence = Json::array();
  int set = 0, functions = 0;
  for (const auto &[key, label] : {std::pair{"spi_bios_control", "SPI 0:31.5 BIOS_CTL (0xDC)"},
                                   std::pair{"lpc_bios_control", "LPC/eSPI 0:31.0 BIOS_CTL (0xDC)"}}) {
    const Json &r = flash[key];
    if (r.is_null()) continue;
    ++functions;
    set += r["eiss_after"].get<bool>() ? 1 : 0;
    evidence.push_back(Json{{"register", label}, {"value", r["after"]}, {"meaning", r["eiss_after"].get<bool>() ? "EISS set" : "EISS clear"}});
  }
  const Json &hob = flash["hob"];
  const bool recorded = hob.value("field_present", false);
  const bool flag = recorded && hob["smm_bios_write_protect"].get<bool>();
  evidence.push_back(Json{{"register", "silicon settings HOB WriteProtectFlags bit 3"},
                          {"value", recorded ? hob["write_protect_flags_after"] : Json(nullptr)},
                          {"meaning", !hob["present"].get<bool>() ? "no HOB" : !recorded ? "HOB too short for the field"
                                      : flag ? "records protection on" : "records protection off"}});
  if (set == 0) return Line("flash_write_protection", "off", "BIOS writes are not restricted to SMM", std::move(evidence));
  if (set < functions) {
    return Line("flash_write_protection", "weak", "SMM-only BIOS writes on one of the two functions only", std::move(evidence));
  }
  if (recorded && !flag) {
    return Line("flash_write_protection", "weak",
                "SMM-only BIOS writes on both functions, but the HOB tells later firmware they are off", std::move(evidence));
  }
  return Line("flash_write_protection", "ok", "SMM-only BIOS writes on both functions" +
                  std::string(recorded ? ", as the HOB records" : " (no HOB field records it)"), std::move(evidence));
}

Json SmramLine(const Json &cache) {
  Json evidence = Json::array();
  if (!cache["mtrr_supported"].get<bool>()) {
    return Line("smram_caching", "ok", "no MTRRs: all memory, SMRAM included, is uncached", std::move(evidence));
  }
  bool cached = false, counted = false;
  for (const Json &r : cache["smram_regions"]) {
    if (!r["counted"].get<bool>()) continue;
    counted = true;
    std::string types;
    for (const Json &t : r["types"]) {
      types += (types.empty() ? "" : "/") + t.get<std::string>();
      if (t != "UC") cached = true;
    }
    evidence.push_back(Json{{"register", "memory map " + r["cpu_start"].get<std::string>() + " +" + r["size"].get<std::string>()},
                            {"value", types},
                            {"meaning", types == "UC" ? "SMRAM uncached" : "SMRAM cacheable"}});
  }
  if (!counted) return Line("smram_caching", "weak", "no SMRAM region above 1 MiB is reported: nothing to judge", std::move(evidence));
  if (cached) {
    return Line("smram_caching", "weak",
                "SMRAM is cacheable by the MTRRs: its protection from the cache rests on the processor's SMRR",
                std::move(evidence));
  }
  return Line("smram_caching", "ok", "SMRAM is uncached", std::move(evidence));
}

Json TpmLine(const Json &tpm) {
  Json evidence = Json::array();
  if (!tpm["present"].get<bool>()) return Line("tpm", "off", "no TPM answers at 0xFED40000", std::move(evidence));
  evidence.push_back(Json{{"register", "TPM INTERFACE_ID (0xFED40030)"}, {"value", tpm["interface_id"]},
                          {"meaning", "TPM " + tpm["family"].get<std::string>() + " over " + tpm["interface"].get<std::string>()}});
  if (tpm["fault"] != "none") {
    return Line("tpm", "weak", "TPM " + tpm["family"].get<std::string>() + " present but faulty (" +
                                   tpm["fault"].get<std::string>() + ")", std::move(evidence));
  }
  if (tpm["family"] != "2.0") return Line("tpm", "weak", "TPM 1.2: SHA-1 only", std::move(evidence));
  return Line("tpm", "ok", "TPM 2.0 over its " + tpm["interface"].get<std::string>() + " interface", std::move(evidence));
}

uint32_t HexOfText(const std::string &text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

// From the installed policy itself, as the policy section shows it (that section is written
// out as it is produced, not kept for this one).
Json DmaLine(const sim::Board &board) {
  Json evidence = Json::array();
  const std::optional<std::string> flags = InstalledPolicyField(board, "DmaRemapping", "Flags");
  const std::optional<std::string> engine0 = InstalledPolicyField(board, "DmaRemapping", "Engine0Base");
  const std::optional<std::string> engine1 = InstalledPolicyField(board, "DmaRemapping", "Engine1Base");
  if (!flags || !engine0 || !engine1) {
    return Line("dma_remapping", "off", "no DMA remapping block in the silicon policy", std::move(evidence));
  }
  const uint32_t f = HexOfText(*flags);
  evidence.push_back(Json{{"register", "policy DmaRemapping Flags bits 1:0"}, {"value", *flags},
                          {"meaning", (f & 3) == 0 ? "remapping not disabled" : "remapping disabled"}});
  evidence.push_back(Json{{"register", "policy DmaRemapping Engine0Base, Engine1Base"},
                          {"value", *engine0 + ", " + *engine1},
                          {"meaning", "remapping engine register bases"}});
  if ((f & 3) == 3) return Line("dma_remapping", "off", "the policy disables DMA remapping", std::move(evidence));
  if ((f & 3) != 0 || HexOfText(*engine0) == 0 || HexOfText(*engine1) == 0) {
    return Line("dma_remapping", "weak", "DMA remapping only partly requested (one engine off or without its base)",
                std::move(evidence));
  }
  return Line("dma_remapping", "ok", "the policy requests DMA remapping on both engines", std::move(evidence));
}

Json TxtLine(const sim::Board &board) {
  Json evidence = Json::array();
  const sim::Variable *options = board.variables().Find(mIntelTechnologiesOptionsVariable, gPlatformSetupVariableGuid);
  const std::vector<uint8_t> data = options != nullptr ? sim::StoredData(*options) : std::vector<uint8_t>{};
  const bool readable = options != nullptr && data.size() <= mIntelTechnologiesOptionsSize;
  const bool requested = readable && data.size() > 2 && data[2] != 0;
  evidence.push_back(Json{{"register", "variable \"IntelTechnologiesOptions\" byte 2"},
                          {"value", readable && data.size() > 2 ? Json(HexValue(data[2])) : Json(nullptr)},
                          {"meaning", !readable ? "not readable (absent or longer than 12 bytes)"
                                      : requested ? "trusted execution requested" : "not requested"}});
  bool refused = false;
  for (const auto &c : board.core().status_codes()) refused |= c.value == 0x00010002;
  if (!requested) return Line("trusted_execution", "off", "trusted execution is not requested", std::move(evidence));
  evidence.push_back(Json{{"register", "status code 0x00010002 (host processor not supported)"},
                          {"value", refused ? "reported" : "not reported"},
                          {"meaning", refused ? "the processor lacks SMX or GETSEC's capabilities" : "the processor has SMX"}});
  if (refused) {
    return Line("trusted_execution", "weak", "trusted execution requested, but the processor cannot run it",
                std::move(evidence));
  }
  return Line("trusted_execution", "ok", "trusted execution requested on a processor with SMX", std::move(evidence));
}

}  // namespace

void BuildSecuritySection(const sim::Board &board, Json &report) {
  Json lines = Json::array();
  if (report.contains("flash_protection")) lines.push_back(FlashLine(report["flash_protection"]));
  if (report.contains("cache")) lines.push_back(SmramLine(report["cache"]));
  if (report.contains("tpm")) lines.push_back(TpmLine(report["tpm"]));
  lines.push_back(DmaLine(board));  // the policy section is always there
  lines.push_back(TxtLine(board));
  report["security"] = Json{{"lines", std::move(lines)}};
}

void RenderSecuritySection(const Json &report, const TextOptions &, std::string &out) {
  for (const Json &l : report["security"]["lines"]) {
    std::string evidence;
    for (const Json &e : l["evidence"]) {
      evidence += (evidence.empty() ? "" : "; ") + e["register"].get<std::string>() + " = " +
                  (e["value"].is_null() ? "-" : e["value"].get<std::string>());
    }
    char verdict[16];
    std::snprintf(verdict, sizeof verdict, "%-5s", l["verdict"].get<std::string>().c_str());
    AppendLine(out, "  " + std::string(verdict) + " " + l["check"].get<std::string>() + ": " + l["finding"].get<std::string>());
    if (!evidence.empty()) AppendLine(out, "        " + evidence);
  }
}

}  // namespace peisim
