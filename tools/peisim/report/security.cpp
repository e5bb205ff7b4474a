// Report section for a platform-security reviewer: one line per protection, each with its
// evidence (register, value) and a verdict (ok, weak or off) by the rules of docs/security.md.
// Built from what the other sections show (and the stored variable that asks for trusted
// execution), so that it says nothing they do not show.
#include <optional>
#include <vector>

#include "core/end_of_pei.h"
#include "policy/policy_variables.h"
#include "sim/board/board.h"
#include "sim/devices/bios_control.h"
#include "sim/devices/tpm/tpm_device.h"
#include "tools/peisim/report/security_inputs.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/policy_fields.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

// Judges five protections (flash writes, SMRAM caching, TPM, DMA remapping and trusted execution)
// and reports each with a verdict, a finding and the values behind it. One function per protection
// reads the board, or a state gathered from it, and returns a Line holding its Evidence.
// WriteSecurityTo collects all the lines first and then writes them in that order. The report
// passed to the writing side is not used, so the verdicts do not depend on which earlier parts
// were kept. RenderSecuritySection later makes text from the resulting JSON alone.
struct Evidence {
  std::string register_name;
  std::optional<std::string> value;  // null when there is nothing to show
  std::string meaning;
};

// check and verdict are bare pointers and own nothing, so they must point to string literals; text
// put together at run time belongs in finding.
struct Line {
  const char *check;
  const char *verdict;
  std::string finding;
  std::vector<Evidence> evidence;
};

// Counts the functions present and those with EISS set, then tests from worst to best, so the
// first match decides. With neither function present both counts are 0 and the verdict is off.
Line FlashLine(const FlashProtectionState &flash) {
  std::vector<Evidence> evidence;
  int set = 0, functions = 0;
  for (const auto &[r, label] : {std::pair{&flash.spi, "SPI 0:31.5 BIOS_CTL (0xDC)"},
                                 std::pair{&flash.lpc, "LPC/eSPI 0:31.0 BIOS_CTL (0xDC)"}}) {
    // An absent function adds neither evidence nor to the count, so it does not by itself make the
    // verdict weak.
    if (!r->present) continue;
    ++functions;
    const bool eiss = (r->after & sim::BiosControlFunction::kEiss) != 0;
    set += eiss ? 1 : 0;
    evidence.push_back({label, HexValue(r->after), eiss ? "EISS set" : "EISS clear"});
  }
  // The flags are looked at only when the HOB exists and is long enough to hold them. The meaning
  // below tests in the same order, so a missing field is not taken for a cleared bit.
  const bool recorded = flash.hob_present && flash.hob_field_present;
  const bool flag = recorded && (flash.write_protect_flags_after & mWriteProtectSmmBiosWrite) != 0;
  evidence.push_back({"silicon settings HOB WriteProtectFlags bit 3",
                      recorded ? std::optional<std::string>(Hex32(flash.write_protect_flags_after)) : std::nullopt,
                      !flash.hob_present ? "no HOB" : !recorded ? "HOB too short for the field"
                                         : flag ? "records protection on" : "records protection off"});
  if (set == 0) return {"flash_write_protection", "off", "BIOS writes are not restricted to SMM", std::move(evidence)};
  // One function set out of two present ends here. Past this point every function that is present
  // has the bit.
  if (set < functions) {
    return {"flash_write_protection", "weak", "SMM-only BIOS writes on one of the two functions only", std::move(evidence)};
  }
  // A missing record does not lower the verdict; only a record that contradicts the registers
  // does.
  if (recorded && !flag) {
    return {"flash_write_protection", "weak",
            "SMM-only BIOS writes on both functions, but the HOB tells later firmware they are off", std::move(evidence)};
  }
  return {"flash_write_protection", "ok",
          "SMM-only BIOS writes on both functions" + std::string(recorded ? ", as the HOB records" : " (no HOB field records it)"),
          std::move(evidence)};
}

// One cacheable range in any counted region is enough for a weak verdict. A null mtrr stands for a
// processor without MTRRs and is answered before any region is looked at.
Line SmramLine(const CacheState &cache) {
  std::vector<Evidence> evidence;
  if (cache.mtrr == nullptr) {
    return {"smram_caching", "ok", "no MTRRs: all memory, SMRAM included, is uncached", std::move(evidence)};
  }
  bool cached = false, counted = false;
  for (const SmramRegion &r : cache.smram) {
    if (!r.counted) continue;
    counted = true;
    // Joins the types of one region with slashes. UC and WB give "UC/WB", which is not "UC", so
    // the region is described as cacheable.
    std::string types;
    for (const std::string &t : r.types) {
      types += (types.empty() ? "" : "/") + t;
      if (t != "UC") cached = true;
    }
    // Must be worked out before the next statement, which moves types away.
    const char *meaning = types == "UC" ? "SMRAM uncached" : "SMRAM cacheable";
    evidence.push_back({"memory map " + HexValue(r.cpu_start) + " +" + HexValue(r.size), std::move(types), meaning});
  }
  // Has to come before the test of cached, which is also false when no region was counted; without
  // this, having nothing to judge would come out as ok.
  if (!counted) return {"smram_caching", "weak", "no SMRAM region above 1 MiB is reported: nothing to judge", std::move(evidence)};
  if (cached) {
    return {"smram_caching", "weak",
            "SMRAM is cacheable by the MTRRs: its protection from the cache rests on the processor's SMRR",
            std::move(evidence)};
  }
  return {"smram_caching", "ok", "SMRAM is uncached", std::move(evidence)};
}

// Tests for absence, then a fault, then the family, so a faulty TPM 1.2 is reported for its fault.
// The interface evidence is added before those last two tests and so goes with every verdict but
// off.
Line TpmLine(const sim::Board &board) {
  std::vector<Evidence> evidence;
  const sim::TpmDevice *tpm = board.Find<sim::TpmDevice>();
  if (tpm == nullptr) return {"tpm", "off", "no TPM answers at 0xFED40000", std::move(evidence)};
  const sim::TpmConfig &c = tpm->config();
  const std::string family = sim::TpmFamilyName(c.family), interface = sim::TpmInterfaceName(c.interface);
  const std::string fault = sim::TpmFaultName(c.fault);
  evidence.push_back({"TPM INTERFACE_ID (0xFED40030)", Hex32(tpm->interface_id()), "TPM " + family + " over " + interface});
  // Compares with the text that stands for no fault, so this literal and the name given by
  // TpmFaultName must stay the same.
  if (fault != "none") {
    return {"tpm", "weak", "TPM " + family + " present but faulty (" + fault + ")", std::move(evidence)};
  }
  if (family != "2.0") return {"tpm", "weak", "TPM 1.2: SHA-1 only", std::move(evidence)};
  return {"tpm", "ok", "TPM 2.0 over its " + interface + " interface", std::move(evidence)};
}

// In base 16 stoul accepts the "0x" prefix of the report's values. It throws on text without hex
// digits, so callers pass only a value that was found.
uint32_t HexOfText(const std::string &text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

// From the installed policy itself, as the policy section shows it (that section is written
// out as it is produced, not kept for this one).
Line DmaLine(const sim::Board &board) {
  std::vector<Evidence> evidence;
  const std::optional<std::string> flags = InstalledPolicyField(board, "DmaRemapping", "Flags");
  const std::optional<std::string> engine0 = InstalledPolicyField(board, "DmaRemapping", "Engine0Base");
  const std::optional<std::string> engine1 = InstalledPolicyField(board, "DmaRemapping", "Engine1Base");
  // All three fields are needed for a verdict; if one is absent the block counts as absent, and
  // the dereferences below are never reached.
  if (!flags || !engine0 || !engine1) {
    return {"dma_remapping", "off", "no DMA remapping block in the silicon policy", std::move(evidence)};
  }
  const uint32_t f = HexOfText(*flags);
  evidence.push_back({"policy DmaRemapping Flags bits 1:0", *flags, (f & 3) == 0 ? "remapping not disabled" : "remapping disabled"});
  evidence.push_back({"policy DmaRemapping Engine0Base, Engine1Base", *engine0 + ", " + *engine1, "remapping engine register bases"});
  // Both bits set must be tested before the partial case, which they would match too. With two
  // nonzero bases, Flags of 0x3 is off, 0x1 is weak and 0x4 is ok, since only bits 1:0 count.
  if ((f & 3) == 3) return {"dma_remapping", "off", "the policy disables DMA remapping", std::move(evidence)};
  if ((f & 3) != 0 || HexOfText(*engine0) == 0 || HexOfText(*engine1) == 0) {
    return {"dma_remapping", "weak", "DMA remapping only partly requested (one engine off or without its base)",
            std::move(evidence)};
  }
  return {"dma_remapping", "ok", "the policy requests DMA remapping on both engines", std::move(evidence)};
}

// Sets what the stored variable asks for against what the boot said of the processor. No request
// is off, a request the processor refused is weak, and a request without a refusal is ok.
Line TxtLine(const sim::Board &board) {
  std::vector<Evidence> evidence;
  const sim::Variable *options = board.variables().Find(mIntelTechnologiesOptionsVariable, gPlatformSetupVariableGuid);
  const std::vector<uint8_t> data = options != nullptr ? sim::StoredData(*options) : std::vector<uint8_t>{};
  // An absent variable leaves data empty, so options is tested as well, to tell it from one stored
  // with no data.
  const bool readable = options != nullptr && data.size() <= mIntelTechnologiesOptionsSize;
  // Byte 2 exists only from a length of 3 on: {0, 0, 1} is a request, while {0, 0} is readable but
  // requests nothing and shows no value.
  const bool requested = readable && data.size() > 2 && data[2] != 0;
  evidence.push_back({"variable \"IntelTechnologiesOptions\" byte 2",
                      readable && data.size() > 2 ? std::optional<std::string>(HexValue(data[2])) : std::nullopt,
                      !readable ? "not readable (absent or longer than 12 bytes)"
                      : requested ? "trusted execution requested" : "not requested"});
  bool refused = false;
  for (const auto &c : board.core().status_codes()) refused |= c.value == 0x00010002;
  // Returns before the processor's evidence is added: without a request, a missing refusal says
  // nothing about the processor.
  if (!requested) return {"trusted_execution", "off", "trusted execution is not requested", std::move(evidence)};
  evidence.push_back({"status code 0x00010002 (host processor not supported)", refused ? "reported" : "not reported",
                      refused ? "the processor lacks SMX or GETSEC's capabilities" : "the processor has SMX"});
  if (refused) {
    return {"trusted_execution", "weak", "trusted execution requested, but the processor cannot run it",
            std::move(evidence)};
  }
  return {"trusted_execution", "ok", "trusted execution requested on a processor with SMX", std::move(evidence)};
}

template <typename W>
void WriteSecurityTo(const sim::Board &board, W &out) {
  std::vector<Line> lines;
  lines.push_back(FlashLine(FlashProtectionOf(board)));
  lines.push_back(SmramLine(CacheStateOf(board)));
  lines.push_back(TpmLine(board));
  lines.push_back(DmaLine(board));  // the policy section is always there
  lines.push_back(TxtLine(board));
  out.Key("security").BeginObject();
  out.Key("lines").BeginArray();
  for (const Line &l : lines) {
    out.BeginObject();
    out.Field("check", l.check).Field("verdict", l.verdict).Field("finding", l.finding);
    out.Key("evidence").BeginArray();
    for (const Evidence &e : l.evidence) {
      out.BeginObject();
      out.Field("register", e.register_name);
      if (e.value) {
        out.Field("value", *e.value);
      } else {
        // Written as a JSON null so that the key is there in every item; the text shows it as a
        // dash.
        out.Field("value", nullptr);
      }
      out.Field("meaning", e.meaning);
      out.EndObject();
    }
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

}  // namespace

// From the board itself, as the sections before show it.
void WriteSecuritySection(const sim::Board &board, const Json &, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteSecurityTo(board, writer); });
}

// Gives each protection a line with verdict and finding, and a second with its evidence joined by
// semicolons. The keys must exist, because operator[] on a const Json neither adds a missing key
// nor reports it as an error.
void RenderSecuritySection(const Json &report, const TextOptions &, std::string &out) {
  for (const Json &l : report["security"]["lines"]) {
    std::string evidence;
    for (const Json &e : l["evidence"]) {
      evidence += (evidence.empty() ? "" : "; ") + e["register"].get<std::string>() + " = " +
                  (e["value"].is_null() ? "-" : e["value"].get<std::string>());
    }
    char verdict[16];
    // Pads the verdict to five characters so that the check names line up: "ok" gets three spaces
    // and "weak" one.
    std::snprintf(verdict, sizeof verdict, "%-5s", l["verdict"].get<std::string>().c_str());
    AppendLine(out, "  " + std::string(verdict) + " " + l["check"].get<std::string>() + ": " + l["finding"].get<std::string>());
    // A line may have no evidence, as with an absent TPM, and then takes one row.
    if (!evidence.empty()) AppendLine(out, "        " + evidence);
  }
}

}  // namespace peisim
