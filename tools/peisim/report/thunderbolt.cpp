// Report section of the Thunderbolt preparation: the mailbox traffic on the virtual clock,
// the bus numbers lent to the root port and their restore, the Bridge Control and CMOS
// flag, and the information HOB field by field.
#include <cstring>

#include "sim/machine/hex.h"
#include "thunderbolt/thunderbolt.h"
#include "sim/pi/hob.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

struct HobField {
  const char *name;
  uint8_t offset;
  uint8_t size;
};

constexpr HobField kHobFields[] = {
    {"Revision", 0x18, 1},       {"Board40", 0x19, 4},        {"RootPortNumber", 0x1D, 1},
    {"Zero", 0x1E, 1},           {"OutputKind", 0x1F, 1},     {"OutputExpander", 0x20, 1},
    {"OutputPin", 0x21, 4},      {"OutputLevel", 0x26, 1},    {"Board59", 0x33, 1},
    {"GpePad", 0x35, 4},         {"Board5F", 0x39, 1},        {"Board61", 0x3B, 4},
    {"GpeStatusIoBase", 0x3F, 2}, {"GpeStatusBit", 0x41, 1},  {"Board68", 0x42, 4},
    {"Board6C", 0x46, 1},        {"BoardC2", 0x74, 1},        {"BoardC3", 0x75, 1},
    {"BoardC4", 0x76, 1},
};

const sim::pi::EFI_HOB_GUID_TYPE *FindTbtHob(const sim::Board &board) {
  const auto *list = reinterpret_cast<const uint8_t *>(board.core().hob_list());
  for (const auto &h : board.core().created_hobs()) {
    if (h.creator != sim::PeiCore::Caller::kModule || h.type != sim::pi::EFI_HOB_TYPE_GUID_EXTENSION) continue;
    const auto *hob = reinterpret_cast<const sim::pi::EFI_HOB_GUID_TYPE *>(list + h.offset);
    if (sim::GuidEquals(hob->Name, gTbtInfoHobGuid)) return hob;
  }
  return nullptr;
}

}  // namespace

void BuildThunderboltSection(const sim::Board &board, Json &report) {
  const sim::EndOfPeiParts &parts = board.end_of_pei();
  const sim::ThunderboltScenario &t = board.scenario().thunderbolt;
  Json s{{"present", parts.tbt != nullptr}};
  const sim::PcieRootPort *port = parts.tbt_root_port;
  if (port != nullptr) {
    const sim::PciLocation at = port->config().location;
    s["root_port"] = "0:" + std::to_string(at.device) + "." + std::to_string(at.function);
    s["bus_numbers_before"] = Hex32(t.root_port_bus_numbers);
    s["bus_numbers_after"] = Hex32(port->bus_numbers());
    s["bus_numbers_restored"] = port->bus_numbers() == t.root_port_bus_numbers;
    Json writes = Json::array();
    for (const sim::RootPortBusEvent &e : port->bus_writes()) writes.push_back(Json{{"time_ns", e.time_ns}, {"value", Hex32(e.value)}});
    s["bus_number_writes"] = std::move(writes);
    s["bridge_control_before"] = HexValue(t.root_port_bridge_control);
    s["bridge_control_after"] = HexValue(port->bridge_control());
  }
  Json mailbox = Json::array();
  if (parts.tbt != nullptr) {
    for (const sim::TbtMailboxEvent &e : parts.tbt->mailbox()) {
      mailbox.push_back(Json{{"time_ns", e.time_ns}, {"what", e.what}, {"value", Hex32(e.value)}});
    }
  }
  s["mailbox"] = std::move(mailbox);
  if (parts.cmos != nullptr) {
    s["sx_exit_flag_before"] = HexValue(parts.cmos_sx_flag_at_dispatch);
    s["sx_exit_flag_after"] = HexValue(parts.cmos->Peek(0x71));
  }
  Json hob = nullptr;
  if (const sim::pi::EFI_HOB_GUID_TYPE *h = FindTbtHob(board)) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(h);
    hob = Json{{"length", h->Header.HobLength}, {"raw", HexOf(h, h->Header.HobLength)}};
    Json fields = Json::array();
    for (const HobField &f : kHobFields) {
      uint32_t value = 0;
      std::memcpy(&value, bytes + f.offset, f.size);
      fields.push_back(Json{{"name", f.name}, {"offset", HexValue(f.offset)}, {"size", f.size}, {"value", HexValue(value)}});
    }
    hob["fields"] = std::move(fields);
    hob["xtbt"] = std::memcmp(bytes + 0x3B, "XTBT", 4) == 0;
  }
  s["hob"] = std::move(hob);
  report["thunderbolt"] = std::move(s);
}

void RenderThunderboltSection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &s = report["thunderbolt"];
  AppendLine(out, std::string("  controller ") + (s["present"].get<bool>() ? "present" : "absent") +
                      (s.contains("root_port") ? " behind root port " + s["root_port"].get<std::string>() : ""));
  if (s.contains("bus_numbers_before")) {
    AppendLine(out, "  bus numbers " + s["bus_numbers_before"].get<std::string>() + " -> " +
                        s["bus_numbers_after"].get<std::string>() +
                        (s["bus_numbers_restored"].get<bool>() ? " (restored)" : " (NOT restored)") + ", " +
                        std::to_string(s["bus_number_writes"].size()) + " writes; Bridge Control " +
                        s["bridge_control_before"].get<std::string>() + " -> " + s["bridge_control_after"].get<std::string>());
  }
  for (const Json &e : s["mailbox"]) {
    AppendLine(out, "  " + FormatTime(e["time_ns"].get<uint64_t>()) + "  mailbox " + e["what"].get<std::string>() + " " +
                        e["value"].get<std::string>());
  }
  if (s.contains("sx_exit_flag_before")) {
    AppendLine(out, "  CMOS Sx-exit flag " + s["sx_exit_flag_before"].get<std::string>() + " -> " +
                        s["sx_exit_flag_after"].get<std::string>());
  }
  if (s["hob"].is_null()) {
    AppendLine(out, "  no information HOB");
    return;
  }
  std::string line = "  information HOB (" + std::to_string(s["hob"]["length"].get<unsigned>()) + " bytes):";
  for (const Json &f : s["hob"]["fields"]) line += " " + f["name"].get<std::string>() + "=" + f["value"].get<std::string>();
  AppendLine(out, line);
  if (options.verbose) AppendLine(out, HexDump(s["hob"]["raw"].get<std::string>(), "    "));
}

}  // namespace peisim
