// The core of the boot report: entry status, PPIs, notifications, HOBs, PCDs, variables,
// hardware writes and counts, status and POST codes, faults and time.
#include "tools/peisim/report/report.h"

#include <cstdio>
#include <algorithm>
#include <map>

#include "core/platform_init.h"
#include "sim/pei/variable_store.h"
#include "policy/silicon_policy.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/policy_fields.h"

namespace peisim {
namespace {

// Whether a module-owned PPI interface is a config-block container: in PEI memory, with a
// table header whose blocks and free bytes add up to its size. The report then carries the
// whole container, its length from the header.
bool IsConfigBlockContainer(const sim::PeiMemory &memory, const void *interface) {
  if (!memory.Contains(interface, sizeof(CONFIG_BLOCK_TABLE_HEADER))) return false;
  const auto *table = static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(interface);
  const uint32_t size = table->Header.Size;
  if (table->Header.Type != 0 || size < sizeof *table || !memory.Contains(interface, size)) return false;
  if (table->FreeBytes > size - sizeof *table) return false;
  uint32_t used = sizeof *table;
  const auto *bytes = static_cast<const uint8_t *>(interface);
  for (uint32_t i = 0; i < table->BlockCount; ++i) {
    if (used + sizeof(CONFIG_BLOCK_HEADER) > size) return false;
    const uint16_t block = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(bytes + used)->Size;
    if (block < sizeof(CONFIG_BLOCK_HEADER)) return false;
    used += block;
  }
  return used + table->FreeBytes == size;
}

// Decoded fields of the GUID HOBs the module creates.
Json DecodeHob(const EFI_GUID &guid, const uint8_t *data, size_t size) {
  if (sim::GuidEquals(guid, gPostMemFlagsHobGuid) && size >= 2) {
    return Json{{"PostMemFlags", data[0] | (data[1] << 8)}};
  }
  return Json::object();
}

std::string Target(const sim::AddressMap &map, const sim::Access &a) {
  char buffer[96];
  if (a.kind == sim::AccessKind::kMmio && a.address >= sim::kEcamBase && a.address - sim::kEcamBase < sim::kEcamSize) {
    const uint32_t o = a.address - sim::kEcamBase;
    const std::string name = map.MmioName(a.address);
    std::snprintf(buffer, sizeof buffer, "pci %u:%u.%u +0x%03X%s%s", o >> 20, (o >> 15) & 31, (o >> 12) & 7, o & 0xFFF,
                  name.empty() ? "" : " ", name.c_str());
    return buffer;
  }
  if (a.kind == sim::AccessKind::kMmio) return map.MmioName(a.address);
  if (a.kind == sim::AccessKind::kIo) return map.IoName(static_cast<uint16_t>(a.address));
  if (a.kind == sim::AccessKind::kCr) return "cr" + std::to_string(a.address);
  if (a.kind == sim::AccessKind::kMsr) {
    const std::string name = map.MsrName(a.address);
    if (name.empty()) return "";
    std::snprintf(buffer, sizeof buffer, "msr 0x%X %s", a.address, name.c_str());
    return buffer;
  }
  return "";
}

Json Status(EFI_STATUS status) { return Hex32(status); }

}  // namespace

std::string HexOf(const void *address, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(address);
  return sim::FormatHex(std::vector<uint8_t>(bytes, bytes + size));
}

Json BuildReport(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options) {
  const sim::PeiCore &core = board.core();
  const sim::Machine &machine = board.machine();
  const sim::Scenario &scenario = board.scenario();
  Json r = Json::object();

  r["scenario"] = scenario.name;
  r["entry_status"] = Status(result.entry_status);
  r["entry_status_name"] = StatusName(result.entry_status);
  r["boot_mode"] = core.boot_mode();
  r["boot_mode_name"] = BootModeName(core.boot_mode());
  r["secrets_shown"] = options.show_secrets;

  Json faults = Json::array();
  for (const sim::Fault &f : machine.faults()) faults.push_back(Json{{"time_ns", f.time_ns}, {"what", f.what}});
  r["faults"] = std::move(faults);

  Json ppis = Json::array();
  for (const auto &p : core.ppis()) {
    const bool by_module = p.installer == sim::PeiCore::Caller::kModule;
    std::string bytes;
    Json secrets = Json::array();
    if (by_module && IsConfigBlockContainer(core.memory(), p.descriptor->Ppi)) {
      const auto *table = static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(p.descriptor->Ppi);
      const auto *raw = reinterpret_cast<const uint8_t *>(table);
      std::vector<uint8_t> copy(raw, raw + table->Header.Size);
      if (sim::GuidEquals(p.guid, gSiliconPolicyPpiGuid)) {
        for (const RedactedRange &range : PolicySecretRanges(table)) {
          if (!options.show_secrets) std::fill_n(copy.begin() + range.offset, range.length, 0);
          secrets.push_back(Json{{"offset", range.offset}, {"length", range.length}, {"what", range.what},
                                 {"redacted", !options.show_secrets}});
        }
      }
      bytes = sim::FormatHex(copy);
    }
    ppis.push_back(Json{{"guid", sim::GuidToString(p.guid)},
                        {"name", GuidName(p.guid, &scenario)},
                        {"installer", by_module ? "module" : "platform"},
                        {"time_ns", p.time_ns},
                        {"bytes", bytes},
                        {"secret_ranges", std::move(secrets)}});
  }
  r["ppis_installed"] = std::move(ppis);

  Json notifications = Json::array();
  for (const auto &n : core.notifications()) {
    notifications.push_back(Json{{"guid", sim::GuidToString(n.guid)},
                                 {"name", GuidName(n.guid, &scenario)},
                                 {"callback", ModuleFunctionName(reinterpret_cast<uintptr_t>(n.descriptor->Notify))},
                                 {"registrar", n.registrar == sim::PeiCore::Caller::kModule ? "module" : "platform"},
                                 {"fired", n.fired > 0},
                                 {"fire_count", n.fired},
                                 {"status", n.fired > 0 ? Status(n.last_status) : Json(nullptr)}});
  }
  r["notifications"] = std::move(notifications);

  Json hobs = Json::array();
  const auto *list = reinterpret_cast<const uint8_t *>(core.hob_list());
  for (const auto &h : core.created_hobs()) {
    if (h.creator != sim::PeiCore::Caller::kModule || h.type != EFI_HOB_TYPE_GUID_EXTENSION) continue;
    const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(list + h.offset);
    const size_t data_size = hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
    const auto *data = reinterpret_cast<const uint8_t *>(hob + 1);
    hobs.push_back(Json{{"guid", sim::GuidToString(hob->Name)},
                        {"name", GuidName(hob->Name, &scenario)},
                        {"length", hob->Header.HobLength},
                        {"requested_length", h.requested_length},
                        {"data", HexOf(data, data_size)},
                        {"decoded", DecodeHob(hob->Name, data, data_size)}});
  }
  r["hobs_created"] = std::move(hobs);

  Json sets = Json::array();
  Json gets = Json::array();
  for (const sim::PcdAccess &a : board.pcds().accesses()) {
    Json entry{{"token", HexValue(a.token)},
               {"token_space", a.token_space ? Json(sim::GuidToString(*a.token_space)) : Json(nullptr)},
               {"width", a.width_bits},
               {"value", HexValue(a.value)},
               {"time_ns", a.time_ns}};
    if (a.set) {
      entry["status"] = Status(a.status);
      sets.push_back(std::move(entry));
    } else {
      gets.push_back(std::move(entry));
    }
  }
  r["pcd_sets"] = std::move(sets);
  r["pcd_gets"] = std::move(gets);

  Json reads = Json::array();
  for (const sim::VariableRead &v : board.variables().reads()) {
    reads.push_back(Json{{"name", sim::ToUtf8(v.name)},
                         {"guid", sim::GuidToString(v.guid)},
                         {"size", v.size_in},
                         {"returned_size", v.size_out},
                         {"status", Status(v.status)}});
  }
  r["variable_reads"] = std::move(reads);

  Json writes = Json::array();
  for (const sim::Access &a : machine.trace().accesses()) {
    if (!a.write) continue;
    if (a.kind != sim::AccessKind::kMmio && a.kind != sim::AccessKind::kIo && a.kind != sim::AccessKind::kMsr &&
        a.kind != sim::AccessKind::kCr) {
      continue;
    }
    writes.push_back(Json{{"kind", sim::AccessKindName(a.kind)},
                          {"address", HexValue(a.address)},
                          {"width", a.width},
                          {"value", HexValue(a.value)},
                          {"time_ns", a.time_ns},
                          {"target", Target(machine.map(), a)},
                          {"claimed", a.claimed}});
  }
  r["hw_writes"] = std::move(writes);

  Json counts = Json::object();
  for (sim::AccessKind kind : {sim::AccessKind::kMmio, sim::AccessKind::kMmioBuffer, sim::AccessKind::kIo,
                               sim::AccessKind::kMsr, sim::AccessKind::kCr, sim::AccessKind::kCpuid}) {
    const sim::AccessCounts c = machine.trace().Counts(kind);
    counts[sim::AccessKindName(kind)] = Json{{"reads", c.reads}, {"writes", c.writes}};
  }
  counts["tsc_reads"] = machine.trace().tsc_reads();
  counts["pauses"] = machine.trace().pauses();
  counts["wbinvd"] = machine.trace().Counts(sim::AccessKind::kWbinvd).writes;
  counts["trace_dropped"] = machine.trace().dropped();
  counts["compressed_polls"] = machine.trace().compressed();
  r["hw_access_counts"] = std::move(counts);

  Json codes = Json::array();
  for (const auto &s : core.status_codes()) {
    codes.push_back(Json{{"time_ns", s.time_ns},
                         {"type", Hex32(s.type)},
                         {"value", Hex32(s.value)},
                         {"instance", s.instance},
                         {"caller_id", s.has_caller_id ? Json(sim::GuidToString(s.caller_id)) : Json(nullptr)},
                         {"data", sim::FormatHex(s.data)}});
  }
  r["status_codes"] = std::move(codes);

  Json post = Json::array();
  for (const sim::PostCode &p : board.post_codes().codes()) {
    post.push_back(Json{{"time_ns", p.time_ns}, {"port", HexValue(p.port)}, {"width", p.width}, {"value", HexValue(p.value)}});
  }
  r["post_codes"] = std::move(post);

  Json events = Json::array();
  for (const sim::Event &e : machine.trace().events()) {
    events.push_back(Json{{"time_ns", e.time_ns}, {"source", e.source}, {"what", e.what}, {"detail", e.detail}});
  }
  r["device_events"] = std::move(events);

  Json time = Json::object();
  time["total"] = machine.clock().Now() - scenario.boot.time_since_reset_ns;
  Json calls = Json::array();
  for (const auto &c : core.module_calls()) {
    const std::string name = ModuleFunctionName(c.function);
    const uint64_t duration = c.end_ns - c.start_ns;
    if (!name.empty()) time[name] = time.contains(name) ? time[name].get<uint64_t>() + duration : duration;
    calls.push_back(Json{{"function", name}, {"what", c.what}, {"start_ns", c.start_ns},
                         {"duration_ns", duration}, {"status", Status(c.status)}});
  }
  time["calls"] = std::move(calls);
  r["time_ns"] = std::move(time);

  for (size_t i = 0; i < kReportSectionCount; ++i) kReportSections[i].build(board, r);
  return r;
}

}  // namespace peisim
