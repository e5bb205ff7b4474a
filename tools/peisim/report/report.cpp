// The core of the boot report: entry status, PPIs, notifications, HOBs, PCDs, variables,
// hardware writes and counts, status and POST codes, faults and time.
#include "sim/pi/hob.h"
#include "tools/peisim/report/report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>

#include "core/platform_init.h"
#include "sim/pei/variable_store.h"
#include "policy/silicon_policy.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/policy_fields.h"

namespace peisim {
namespace {

// Whether a module-owned PPI interface is a config-block container: in PEI memory, with a
// table header whose blocks and free bytes add up to its size. The report then carries the
// whole container, its length from the header.
bool IsConfigBlockContainer(const sim::PeiMemory &memory, const void *interface) {
  // The header must lie in PEI memory before any field of it is read, and the second Contains then
  // covers the whole length that the header claims. The interface may be any structure at all, so
  // nothing in it is believed until it has been checked.
  if (!memory.Contains(interface, sizeof(CONFIG_BLOCK_TABLE_HEADER))) return false;
  const auto *table = static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(interface);
  const uint32_t size = table->Header.Size;
  if (table->Header.Type != 0 || size < sizeof *table || !memory.Contains(interface, size)) return false;
  // Bounds the free space by what the table header leaves over. The subtraction cannot go below
  // zero, because size was checked against the header just above.
  if (table->FreeBytes > size - sizeof *table) return false;
  uint32_t used = sizeof *table;
  const auto *bytes = static_cast<const uint8_t *>(interface);
  // Steps from block to block by each block's own size. With a table header of T bytes, blocks of
  // 0x40 and 0x60 bytes and 0x100 bytes free, only a Size of T + 0x1A0 passes.
  for (uint32_t i = 0; i < table->BlockCount; ++i) {
    // The block's header has to fit before its Size is read, so a BlockCount that is too large
    // ends here and not beyond the container.
    if (used + sizeof(CONFIG_BLOCK_HEADER) > size) return false;
    const uint16_t block = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(bytes + used)->Size;
    // A block smaller than its own header is refused; with a Size of 0 the walk would not move
    // forward.
    if (block < sizeof(CONFIG_BLOCK_HEADER)) return false;
    used += block;
  }
  // This also catches a last block that runs past the end, since the loop checks only that the
  // header of each block fits.
  return used + table->FreeBytes == size;
}

// Decoded fields of the GUID HOBs the module creates.
Json DecodeHob(const sim::pi::EFI_GUID &guid, const uint8_t *data, size_t size) {
  // The two bytes are read as little-endian: 0x34 0x12 gives 0x1234. Data shorter than that, or
  // another GUID, decodes to an empty object.
  if (sim::GuidEquals(guid, gPostMemFlagsHobGuid) && size >= 2) {
    return Json{{"PostMemFlags", data[0] | (data[1] << 8)}};
  }
  return Json::object();
}

// The name of what an access reaches, into text; the claim's own name alone (as a view of
// the map's) where nothing is added to it.
std::string_view Target(const sim::AddressMap &map, const sim::Access &a, std::string &text) {
  using json_detail::Digits;
  // Large enough for the longest form built here, the PCI one, which takes at most 20 characters;
  // names are appended to text and never go through the buffer.
  char buffer[32];
  // Comparing the distance from the base, after the lower bound, avoids adding base and size,
  // which could overflow 32 bits.
  if (a.kind == sim::AccessKind::kMmio && a.address >= sim::kEcamBase && a.address - sim::kEcamBase < sim::kEcamSize) {
    // The offset holds bus, device, function and register from the top down: 0xFD010 gives bus 0,
    // device 31, function 5 and register 0x010, printed as "pci 0:31.5 +0x010".
    const uint32_t o = a.address - sim::kEcamBase;
    char *p = buffer;
    std::memcpy(p, "pci ", 4);
    p = Digits(p + 4, o >> 20);
    *p++ = ':';
    p = Digits(p, (o >> 15) & 31);
    *p++ = '.';
    p = Digits(p, (o >> 12) & 7);
    std::memcpy(p, " +0x", 4);
    p = json_detail::HexDigitsOf(p + 7, o & 0xFFF, 3) + 3;
    text.assign(buffer, p);
    const std::string_view name = map.MmioNameView(a.address);
    if (!name.empty()) text.append(1, ' ').append(name);
    return text;
  }
  // This view and the next belong to the map and leave text untouched. Where text is filled, the
  // returned view lasts only until the caller's string changes or ends.
  if (a.kind == sim::AccessKind::kMmio) return map.MmioNameView(a.address);
  if (a.kind == sim::AccessKind::kIo) return map.IoNameView(static_cast<uint16_t>(a.address));
  if (a.kind == sim::AccessKind::kCr) {
    std::memcpy(buffer, "cr", 2);
    text.assign(buffer, Digits(buffer + 2, a.address));
    return text;
  }
  if (a.kind == sim::AccessKind::kMsr) {
    // An MSR the map has no name for gets an empty target; its number still appears in the address
    // field of the write.
    const std::string_view name = map.MsrNameView(a.address);
    if (name.empty()) return {};
    std::memcpy(buffer, "msr ", 4);
    char *p = json_detail::HexDigits(buffer + 4, a.address, 1);
    *p++ = ' ';
    text.assign(buffer, p).append(name);
    return text;
  }
  return {};
}

}  // namespace

std::string HexOf(const void *address, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(address);
  return sim::FormatHex(std::vector<uint8_t>(bytes, bytes + size));
}

namespace {

// The core keys of the report, in order, into the report's object; for the stream writer
// itself, so that its fields are written in place.
template <typename W>
void WriteCore(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options, W &w) {
  // Both BuildReport and WriteReport come through here, so a key added once appears in the tree
  // and in the stream at the same place. The caller opens and closes the surrounding object.
  const sim::PeiCore &core = board.core();
  const sim::Machine &machine = board.machine();
  const sim::Scenario &scenario = board.scenario();

  w.Field("scenario", scenario.name);
  w.Field("entry_status", AsHex32(result.entry_status));
  w.Field("entry_status_name", StatusName(result.entry_status));
  w.Field("boot_mode", core.boot_mode());
  w.Field("boot_mode_name", BootModeName(core.boot_mode()));
  w.Field("secrets_shown", options.show_secrets);

  w.Key("faults").BeginArray();
  for (const sim::Fault &f : machine.faults()) {
    w.BeginObject();
    w.Field("time_ns", f.time_ns).Field("what", f.what);
    w.EndObject();
  }
  w.EndArray();

  w.Key("ppis_installed").BeginArray();
  for (const auto &p : core.ppis()) {
    const bool by_module = p.installer == sim::PeiCore::Caller::kModule;
    // Stays empty for a PPI of the platform or one that is not a container, and its bytes field is
    // then empty too.
    std::vector<uint8_t> copy;
    Json secrets = Json::array();
    if (by_module && IsConfigBlockContainer(core.memory(), p.descriptor->Ppi)) {
      const auto *table = static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(p.descriptor->Ppi);
      const auto *raw = reinterpret_cast<const uint8_t *>(table);
      // Redaction works on this copy, because the interface is the board's own memory and must
      // stay as the module installed it.
      copy.assign(raw, raw + table->Header.Size);
      if (sim::GuidEquals(p.guid, gSiliconPolicyPpiGuid)) {
        for (const RedactedRange &range : PolicySecretRanges(table)) {
          // Zeroing keeps the length, so offsets into the container still hold: offset 0x40 and
          // length 8 clear bytes 0x40 to 0x47. Nothing here checks the bounds, so a range must lie
          // within Header.Size. The range is listed even when the secrets are shown, with redacted
          // false.
          if (!options.show_secrets) std::fill_n(copy.begin() + range.offset, range.length, 0);
          secrets.push_back(Json{{"offset", range.offset}, {"length", range.length}, {"what", range.what},
                                 {"redacted", !options.show_secrets}});
        }
      }
    }
    w.BeginObject();
    w.Field("guid", AsGuid(p.guid))
        .Field("name", GuidName(p.guid, &scenario))
        .Field("installer", by_module ? "module" : "platform")
        .Field("time_ns", p.time_ns)
        .Field("bytes", JsonBytes{copy.data(), copy.size()})
        .Field("secret_ranges", secrets);
    w.EndObject();
  }
  w.EndArray();

  w.Key("notifications").BeginArray();
  for (const auto &n : core.notifications()) {
    w.BeginObject();
    w.Field("guid", AsGuid(n.guid))
        .Field("name", GuidName(n.guid, &scenario))
        .Field("callback", ModuleFunctionName(reinterpret_cast<uintptr_t>(n.descriptor->Notify)))
        .Field("registrar", n.registrar == sim::PeiCore::Caller::kModule ? "module" : "platform")
        .Field("fired", n.fired > 0)
        .Field("fire_count", n.fired);
    w.Key("status");
    // Before the first call there is no status to report; null keeps that apart from a callback
    // that returned 0, which is success.
    if (n.fired > 0) {
      w.Hex(AsHex32(n.last_status));
    } else {
      w.Null();
    }
    w.EndObject();
  }
  w.EndArray();

  w.Key("hobs_created").BeginArray();
  const auto *list = reinterpret_cast<const uint8_t *>(core.hob_list());
  for (const auto &h : core.created_hobs()) {
    // The cast below is valid only for GUID extension HOBs, so the type must be tested first.
    if (h.creator != sim::PeiCore::Caller::kModule || h.type != sim::pi::EFI_HOB_TYPE_GUID_EXTENSION) continue;
    const auto *hob = reinterpret_cast<const sim::pi::EFI_HOB_GUID_TYPE *>(list + h.offset);
    // Taken from the HOB's own length and not the requested one, so any rounding at creation shows
    // in the data. A HobLength of 32 less the 24-byte header leaves 8 bytes.
    const size_t data_size = hob->Header.HobLength - sizeof(sim::pi::EFI_HOB_GUID_TYPE);
    const auto *data = reinterpret_cast<const uint8_t *>(hob + 1);
    w.BeginObject();
    w.Field("guid", AsGuid(hob->Name))
        .Field("name", GuidName(hob->Name, &scenario))
        .Field("length", hob->Header.HobLength)
        .Field("requested_length", h.requested_length)
        .Field("data", JsonBytes{data, data_size})
        .Field("decoded", DecodeHob(hob->Name, data, data_size));
    w.EndObject();
  }
  w.EndArray();

  // One object per access, shared by the two lists below; only a set carries a status.
  auto pcd_access = [&](const sim::PcdAccess &a) {
    w.BeginObject();
    w.Field("token", AsHex(a.token));
    w.Key("token_space");
    if (a.token_space) {
      w.Guid(AsGuid(*a.token_space));
    } else {
      w.Null();
    }
    w.Field("width", a.width_bits).Field("value", AsHex(a.value)).Field("time_ns", a.time_ns);
    if (a.set) w.Field("status", AsHex32(a.status));
    w.EndObject();
  };
  // Goes over the same access list twice, sets first, so each list keeps the order in which the
  // accesses were recorded.
  for (const bool set : {true, false}) {
    w.Key(set ? "pcd_sets" : "pcd_gets").BeginArray();
    for (const sim::PcdAccess &a : board.pcds().accesses()) {
      if (a.set == set) pcd_access(a);
    }
    w.EndArray();
  }

  w.Key("variable_reads").BeginArray();
  for (const sim::VariableRead &v : board.variables().reads()) {
    w.BeginObject();
    w.Field("name", sim::ToUtf8(v.name))
        .Field("guid", AsGuid(v.guid))
        .Field("size", v.size_in)
        .Field("returned_size", v.size_out)
        .Field("status", AsHex32(v.status));
    w.EndObject();
  }
  w.EndArray();

  // A boot writes a few hundred registers many times over: each one's address and target
  // printed once, found again through a small table by kind and address (the map's entries
  // stay where they are).
  struct Written {
    JsonPrinted address, target;
  };
  // Owns the printed texts. An unordered_map does not move its elements when it grows, so the
  // pointers kept in seen and the references handed out stay valid.
  std::unordered_map<uint64_t, Written> written;
  struct Seen {
    uint64_t key;  // ~0: nothing kept here yet
    const Written *register_;
  };
  std::array<Seen, 1024> seen;
  seen.fill(Seen{~uint64_t{0}, nullptr});
  auto register_of = [&](const sim::Access &a) -> const Written & {
    // The kind sits above the 32 address bits, so a port and an MSR with the same number get
    // different keys: kind 2 and address 0x10 give 0x200000010.
    const uint64_t key = uint64_t{static_cast<uint8_t>(a.kind)} << 32 | a.address;
    // A multiplicative hash whose top 10 bits pick one of the 1024 slots; the shift by 22 and the
    // array's size must change together. An input of 1 gives 2654435761 >> 22, slot 632.
    Seen &s = seen[((a.address ^ static_cast<uint8_t>(a.kind)) * 2654435761u) >> 22];
    // An empty slot cannot match: a real key has at most 40 bits, while the filler has all 64 set.
    if (s.key == key) return *s.register_;
    auto it = written.find(key);
    if (it == written.end()) {
      char hex[20];
      std::string text;
      const std::string_view name = Target(machine.map(), a, text);
      const std::string_view address(hex, static_cast<size_t>(json_detail::HexDigits(hex, a.address, 1) - hex));
      it = written.emplace(key, Written{JsonPrinted(address), JsonPrinted(name)}).first;
    }
    // Takes the slot over from whatever register was there. A collision costs a lookup in the map
    // but cannot give a wrong register, because the whole key is compared.
    s = Seen{key, &it->second};
    return it->second;
  };
  // The order is bound to the numbers the switch below assigns: MMIO 0, port I/O 1, MSR 2, CR 3.
  const JsonPrinted kinds[] = {JsonPrinted(sim::AccessKindName(sim::AccessKind::kMmio)),
                               JsonPrinted(sim::AccessKindName(sim::AccessKind::kIo)),
                               JsonPrinted(sim::AccessKindName(sim::AccessKind::kMsr)),
                               JsonPrinted(sim::AccessKindName(sim::AccessKind::kCr))};
  // The names are matched to the values of w.Record by position, so both lists must change
  // together.
  JsonRecordLayout<7> write_layout({"kind", "address", "width", "value", "time_ns", "target", "claimed"});
  w.Key("hw_writes").BeginArray();
  for (const sim::Access &a : machine.trace().accesses()) {
    if (!a.write) continue;
    size_t kind;
    switch (a.kind) {
      case sim::AccessKind::kMmio: kind = 0; break;
      case sim::AccessKind::kIo: kind = 1; break;
      case sim::AccessKind::kMsr: kind = 2; break;
      case sim::AccessKind::kCr: kind = 3; break;
      // The continue belongs to the loop, so a write of another kind, such as a buffer or a cache
      // flush, gets no record and shows only in the counts.
      default: continue;
    }
    const Written &r = register_of(a);
    w.Record(write_layout, kinds[kind], r.address, a.width, AsHex(a.value), a.time_ns, r.target, a.claimed);
  }
  w.EndArray();

  w.Key("hw_access_counts").BeginObject();
  for (sim::AccessKind kind : {sim::AccessKind::kMmio, sim::AccessKind::kMmioBuffer, sim::AccessKind::kIo,
                               sim::AccessKind::kMsr, sim::AccessKind::kCr, sim::AccessKind::kCpuid}) {
    const sim::AccessCounts c = machine.trace().Counts(kind);
    w.Key(sim::AccessKindName(kind)).BeginObject();
    w.Field("reads", c.reads).Field("writes", c.writes);
    w.EndObject();
  }
  w.Field("tsc_reads", machine.trace().tsc_reads());
  w.Field("pauses", machine.trace().pauses());
  // A flush is counted as a write of its own kind, so the write count alone is the number wanted.
  w.Field("wbinvd", machine.trace().Counts(sim::AccessKind::kWbinvd).writes);
  w.Field("trace_dropped", machine.trace().dropped());
  w.Field("compressed_polls", machine.trace().compressed());
  w.EndObject();

  w.Key("status_codes").BeginArray();
  for (const auto &s : core.status_codes()) {
    w.BeginObject();
    w.Field("time_ns", s.time_ns).Field("type", AsHex32(s.type)).Field("value", AsHex32(s.value)).Field("instance", s.instance);
    w.Key("caller_id");
    if (s.has_caller_id) {
      w.Guid(AsGuid(s.caller_id));
    } else {
      w.Null();
    }
    w.Field("data", JsonBytes{s.data.data(), s.data.size()});
    w.EndObject();
  }
  w.EndArray();

  w.Key("post_codes").BeginArray();
  for (const sim::PostCode &p : board.post_codes().codes()) {
    w.BeginObject();
    w.Field("time_ns", p.time_ns).Field("port", AsHex(p.port)).Field("width", p.width).Field("value", AsHex(p.value));
    w.EndObject();
  }
  w.EndArray();

  JsonRecordLayout<4> event_layout({"time_ns", "source", "what", "detail"});
  w.Key("device_events").BeginArray();
  for (const sim::Event &e : machine.trace().events()) w.Record(event_layout, e.time_ns, e.source, e.what, e.detail);
  w.EndArray();

  // Each named function's total, in the order of its first call, then every call.
  std::vector<std::pair<std::string, uint64_t>> totals;
  // The vector keeps the order of first calls, which a map sorted by name would lose. Calls to a
  // function without a name are left out of the totals but still appear in the calls list.
  for (const auto &c : core.module_calls()) {
    const std::string name = ModuleFunctionName(c.function);
    if (name.empty()) continue;
    auto it = std::find_if(totals.begin(), totals.end(), [&](const auto &t) { return t.first == name; });
    if (it == totals.end()) {
      totals.emplace_back(name, c.end_ns - c.start_ns);
    } else {
      // Calls of the same name add up: one from 100 to 150 ns and one from 200 to 230 ns make 80
      // ns.
      it->second += c.end_ns - c.start_ns;
    }
  }
  w.Key("time_ns").BeginObject();
  // The clock counts from reset, so the time that had passed before the boot began is taken off:
  // 700 now and 500 at the start give 200.
  w.Field("total", machine.clock().Now() - scenario.boot.time_since_reset_ns);
  // The names become keys beside total and calls, so a function must not bear either of those
  // names.
  for (const auto &[name, total] : totals) w.Field(name, total);
  w.Key("calls").BeginArray();
  for (const auto &c : core.module_calls()) {
    w.BeginObject();
    w.Field("function", ModuleFunctionName(c.function))
        .Field("what", c.what)
        .Field("start_ns", c.start_ns)
        .Field("duration_ns", c.end_ns - c.start_ns)
        .Field("status", AsHex32(c.status));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace

// Builds the core as a tree, then lets each section add to it in table order. Here a section finds
// every earlier part in the report, while WriteReport keeps only the built ones, so a section must
// not rely on a part that was written.
Json BuildReport(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options) {
  JsonTreeWriter w;
  w.BeginObject();
  WriteCore(board, result, options, w);
  w.EndObject();
  Json r = std::move(w.tree());
  for (size_t i = 0; i < kReportSectionCount; ++i) {
    const ReportSection &section = kReportSections[i];
    // A row without write must have build set, since it is called with no further check.
    if (section.write == nullptr) {
      section.build(board, r);
      continue;
    }
    // Writes into the same tree that the section is given to read.
    JsonTreeWriter into(r);
    section.write(board, r, into);
  }
  return r;
}

// Streams the core and then the sections in table order, without a flush at the end; that is left
// to the caller, as ReportJson does.
void WriteReport(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options, JsonOut &w) {
  w.BeginObject();
  // The generic lambda lets the WriteCore template be instantiated for the type of writer it is
  // handed.
  WithConcreteWriter(w, [&](auto &writer) { WriteCore(board, result, options, writer); });
  // A section that builds its part as a tree has it written as soon as it is built and kept
  // for the sections after it (the security summary reads them); the others write theirs.
  Json parts = {{"secrets_shown", options.show_secrets}};
  for (size_t i = 0; i < kReportSectionCount; ++i) {
    if (kReportSections[i].write != nullptr) {
      kReportSections[i].write(board, parts, w);
      continue;
    }
    // Counts on keys keeping the order of insertion: those from this index on are the section's
    // new ones. With only secrets_shown present, before is 1, so that key is skipped and is not
    // written a second time after the core. A section that changes an older key has no effect on
    // the output.
    const size_t before = parts.size();
    kReportSections[i].build(board, parts);
    size_t k = 0;
    for (auto it = parts.begin(); it != parts.end(); ++it, ++k) {
      if (k >= before) w.Key(it.key()).Value(it.value());
    }
  }
  w.EndObject();
}

std::string ReportJson(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options,
                       int indent) {
  std::string out;
  // One MiB up front spares the string most of its regrowth while the report is written.
  out.reserve(1u << 20);
  JsonStreamWriter w(out, indent, 0, 0);  // nobody reads out before the end
  WriteReport(board, result, options, w);
  // The writer may still hold text, so this has to come before out is returned.
  w.Flush();
  return out;
}

}  // namespace peisim
