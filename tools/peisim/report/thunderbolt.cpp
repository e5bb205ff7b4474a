// Report section of the Thunderbolt preparation: the mailbox traffic on the virtual clock,
// the bus numbers lent to the root port and their restore, the Bridge Control and CMOS
// flag, and the information HOB field by field.
#include <cstring>

#include "sim/machine/hex.h"
#include "thunderbolt/thunderbolt.h"
#include "sim/pi/hob.h"
#include "tools/peisim/report/json_writer.h"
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

void WriteThunderboltSection(const sim::Board &board, const Json &, JsonOut &out) {
  const sim::EndOfPeiParts &parts = board.end_of_pei();
  const sim::ThunderboltScenario &t = board.scenario().thunderbolt;
  out.Key("thunderbolt").BeginObject();
  out.Field("present", parts.tbt != nullptr);
  const sim::PcieRootPort *port = parts.tbt_root_port;
  if (port != nullptr) {
    const sim::PciLocation at = port->config().location;
    out.Field("root_port", "0:" + std::to_string(at.device) + "." + std::to_string(at.function))
        .Field("bus_numbers_before", AsHex32(t.root_port_bus_numbers))
        .Field("bus_numbers_after", AsHex32(port->bus_numbers()))
        .Field("bus_numbers_restored", port->bus_numbers() == t.root_port_bus_numbers);
    out.Key("bus_number_writes").BeginArray();
    for (const sim::RootPortBusEvent &e : port->bus_writes()) {
      out.BeginObject();
      out.Field("time_ns", e.time_ns).Field("value", AsHex32(e.value));
      out.EndObject();
    }
    out.EndArray();
    out.Field("bridge_control_before", AsHex(t.root_port_bridge_control))
        .Field("bridge_control_after", AsHex(port->bridge_control()));
  }
  out.Key("mailbox").BeginArray();
  if (parts.tbt != nullptr) {
    for (const sim::TbtMailboxEvent &e : parts.tbt->mailbox()) {
      out.BeginObject();
      out.Field("time_ns", e.time_ns).Field("what", e.what).Field("value", AsHex32(e.value));
      out.EndObject();
    }
  }
  out.EndArray();
  if (parts.cmos != nullptr) {
    out.Field("sx_exit_flag_before", AsHex(parts.cmos_sx_flag_at_dispatch))
        .Field("sx_exit_flag_after", AsHex(parts.cmos->Peek(0x71)));
  }
  out.Key("hob");
  if (const sim::pi::EFI_HOB_GUID_TYPE *h = FindTbtHob(board)) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(h);
    out.BeginObject();
    out.Field("length", h->Header.HobLength).Field("raw", JsonBytes{h, h->Header.HobLength});
    out.Key("fields").BeginArray();
    for (const HobField &f : kHobFields) {
      uint32_t value = 0;
      std::memcpy(&value, bytes + f.offset, f.size);
      out.BeginObject();
      out.Field("name", f.name).Field("offset", AsHex(f.offset)).Field("size", f.size).Field("value", AsHex(value));
      out.EndObject();
    }
    out.EndArray();
    out.Field("xtbt", std::memcmp(bytes + 0x3B, "XTBT", 4) == 0);
    out.EndObject();
  } else {
    out.Null();
  }
  out.EndObject();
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
