// Report section: the post-memory silicon policy the module installed, block by block with
// every field decoded by name, its default and the update step that last changed it; the
// PCIe device override table; the microcode match. The SGX epoch is a secret: shown by
// presence and length unless the run asks for secrets.
#include <cstring>
#include <functional>
#include <optional>

#include "policy/pcie_device_override.h"
#include "policy/silicon_policy.h"
#include "sim/board/scenario_flash.h"
#include "sim/pei/pei_memory.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/report/policy_fields.h"

namespace peisim {
namespace {

const CONFIG_BLOCK_TABLE_HEADER *InstalledPolicy(const sim::Board &board) {
  for (const auto &p : board.core().ppis()) {
    if (p.installer == sim::PeiCore::Caller::kModule && sim::GuidEquals(p.guid, gSiliconPolicyPpiGuid)) {
      return static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(p.descriptor->Ppi);
    }
  }
  return nullptr;
}

// Block offsets in a container, walked without the module's code.
std::vector<std::pair<const EFI_GUID *, uint32_t>> BlockOffsets(const uint8_t *container, size_t size) {
  std::vector<std::pair<const EFI_GUID *, uint32_t>> out;
  if (size < sizeof(CONFIG_BLOCK_TABLE_HEADER)) return out;
  const auto *table = reinterpret_cast<const CONFIG_BLOCK_TABLE_HEADER *>(container);
  uint32_t at = sizeof(CONFIG_BLOCK_TABLE_HEADER);
  for (uint16_t i = 0; i < table->BlockCount && at + sizeof(CONFIG_BLOCK_HEADER) <= size; ++i) {
    const auto *h = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(container + at);
    out.push_back({&h->Guid, at});
    if (h->Size == 0) break;
    at += h->Size;
  }
  return out;
}

// The same scenario on a fresh board, the policy created and updated one step at a time:
// the container after creation and after each step. Empty when it cannot be replayed.
std::vector<std::vector<uint8_t>> ReplaySteps(const sim::Scenario &scenario, bool creation_only = false) {
  std::vector<std::vector<uint8_t>> snapshots;
  try {
    sim::Board board(scenario);
    auto active = board.Activate();
    CONFIG_BLOCK_TABLE_HEADER *policy = nullptr;
    if (EFI_ERROR(CreateSiliconPolicy(&policy)) || policy == nullptr) return {};
    auto snap = [&] {
      const auto *b = reinterpret_cast<const uint8_t *>(policy);
      snapshots.emplace_back(b, b + policy->Header.Size);
    };
    snap();
    if (creation_only) return snapshots;
    for (const POLICY_UPDATE_STEP &step : mPolicyUpdateSteps) {
      (void)step.Run(policy);
      snap();
    }
  } catch (const std::exception &) {
    return {};
  }
  return snapshots;
}

// A field's value; the usual widths without a call to the library's copy.
inline uint64_t Read(const uint8_t *p, unsigned width) {
  switch (width) {
    case 1:
      return p[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case 8: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    default: {
      uint64_t v = 0;
      std::memcpy(&v, p, width);
      return v;
    }
  }
}

inline bool SameField(const uint8_t *a, const uint8_t *b, unsigned width) {
  return width <= 8 ? Read(a, width) == Read(b, width) : std::memcmp(a, b, width) == 0;
}

// The container as creation leaves it on a fresh board of the scenario, taken from the
// boot's own snapshot instead of building that board: nothing the module does before it
// (the board-information PPI, the board's GPIO table, two PCDs) touches what creation reads,
// and the one field that holds an address, the microcode copy's pages, differs only by where
// a fresh board's PEI memory lies. Empty where that does not hold for certain: the boot's
// allocations were made to fail or ran short, another page allocation came first, the TPM
// is a peer of its own (whose second board may not build), registers answer faults.
std::vector<uint8_t> CreationOnAFreshBoard(const sim::Board &board, const std::vector<uint8_t> &created) {
  const sim::Scenario &scenario = board.scenario();
  const sim::PeiCoreConfig defaults;
  if (scenario.pei.fail_allocation != 0 || scenario.pei.memory_exhausted_from != 0 ||
      scenario.pei.pool_limit_bytes != defaults.pool_limit_bytes || !scenario.inject.registers.empty() ||
      (scenario.tpm.present && scenario.tpm.engine != sim::TpmEngineKind::kBuiltin)) {
    return {};
  }
  // The module's first pages, which every page request before creation would have moved.
  uint32_t first_pages = 0;
  for (const sim::PeiCore::MemoryRequest &r : board.core().module_memory_requests()) {
    if (r.kind != sim::PeiCore::MemoryRequest::Kind::kPages) continue;
    if (r.address == 0) return {};  // pages ran short: a fresh board may have had room
    if (first_pages == 0) first_pages = r.address;
  }
  std::vector<uint8_t> fresh = created;
  bool rebased = false;
  for (const auto &[guid, offset] : BlockOffsets(created.data(), created.size())) {
    const PolicyBlockSpec *spec = FindPolicyBlock(*guid);
    if (spec == nullptr) continue;
    for (const PolicyFieldSpec &f : spec->fields) {
      const size_t at = offset + f.offset;
      if (!f.allocated) continue;
      if (at + f.width > created.size() || f.width > 8) return {};
      const uint64_t address = Read(&created[at], f.width);
      if (address == 0) continue;  // nothing allocated: no update applied, on either board
      if (rebased || address != first_pages) return {};
      // Where a fresh board's PEI memory goes now: the region it would take, handed back.
      uint32_t fresh_base = 0;
      try {
        sim::PeiMemory memory(scenario.pei.memory_bytes);
        memory.SetWrittenRanges(0, memory.size());
        fresh_base = memory.address();
      } catch (const std::exception &) {
        return {};  // no memory for it: the replay says so
      }
      const uint64_t moved = address - board.core().memory().address() + fresh_base;
      std::memcpy(&fresh[at], &moved, f.width);
      rebased = true;
    }
  }
  return fresh;
}

std::string ValueOf(const uint8_t *p, unsigned width) {
  if (width <= 8) return HexValue(Read(p, width));
  return sim::FormatHex(std::vector<uint8_t>(p, p + width));
}

// ValueOf's text under key, written where it goes.
template <typename W>
inline __attribute__((always_inline)) void FieldValueOf(W &out, std::string_view key, const uint8_t *p, unsigned width) {
  if (width <= 8) {
    out.Field(key, AsHex(Read(p, width)));
  } else {
    out.Field(key, JsonBytes{p, width});
  }
}

template <typename W>
void WriteMicrocode(W &out, const sim::Board &board, uint64_t copy) {
  // The matched update's fields, found before the object is written (its keys keep their order).
  std::optional<uint32_t> revision, signature, total_size, update_address;
  std::optional<size_t> update_index;
  if (copy != 0) {
    const auto *header = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(copy));
    revision = header[1];
    signature = header[3];
    const uint32_t total = header[8] == 0 ? 2048 : header[8];
    total_size = total;
    const sim::MicrocodeScenario &microcode = board.scenario().flash.microcode;
    const std::vector<uint32_t> addresses = sim::MicrocodeUpdateAddresses(microcode);
    for (size_t i = 0; i < addresses.size(); ++i) {
      const std::vector<uint8_t> image = sim::MicrocodeUpdateImage(microcode.updates[i]);
      if (image.size() >= total && std::memcmp(image.data(), header, total) == 0) {
        update_index = i;
        update_address = addresses[i];
        break;
      }
    }
  }
  const auto hex32_or_null = [&](const char *key, const std::optional<uint32_t> &v) {
    out.Key(key);
    if (v) {
      out.Hex(AsHex32(*v));
    } else {
      out.Null();
    }
  };
  out.BeginObject();
  out.Field("copy_address", AsHex(copy)).Field("matched", copy != 0);
  out.Field("loaded_revision", AsHex32(board.scenario().cpu.microcode_revision));
  out.Key("update_index");
  if (update_index) {
    out.Unsigned(*update_index);
  } else {
    out.Null();
  }
  hex32_or_null("update_address", update_address);
  hex32_or_null("revision", revision);
  hex32_or_null("signature", signature);
  out.Key("total_size");
  if (total_size) {
    out.Unsigned(*total_size);
  } else {
    out.Null();
  }
  out.EndObject();
}

template <typename W>
void WriteOverrideTable(W &out, uint32_t address) {
  out.BeginObject();
  out.Field("address", AsHex32(address));
  out.Key("entries").BeginArray();
  bool terminated = false;
  if (address != 0 && HostEquivalent(address) == reinterpret_cast<uintptr_t>(mPcieDeviceOverrideTable)) {
    for (uint32_t i = 0; i <= mPcieDeviceOverrideCount; ++i) {
      const PCIE_DEVICE_OVERRIDE &e = mPcieDeviceOverrideTable[i];
      if (e.VendorId == 0) {
        terminated = true;
        break;
      }
      out.BeginObject();
      out.Field("index", i)
          .Field("vendor_id", AsHex(e.VendorId))
          .Field("device_id", AsHex(e.DeviceId))
          .Field("revision_id", AsHex(e.RevisionId))
          .Field("base_class", AsHex(e.BaseClass))
          .Field("sub_class", AsHex(e.SubClass))
          .Field("endpoint_aspm", e.EndpointAspm)
          .Field("override_flags", AsHex(e.OverrideFlags))
          .Field("l1_substates_cap_offset", AsHex(e.L1SubstatesCapOffset))
          .Field("l1_substates_cap_mask", AsHex(e.L1SubstatesCapMask));
      out.EndObject();
    }
  }
  out.EndArray();
  out.Field("terminated", terminated);
  out.EndObject();
}

}  // namespace

std::vector<RedactedRange> PolicySecretRanges(const void *container) {
  std::vector<RedactedRange> ranges;
  const auto *table = static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(container);
  for (const auto &[guid, offset] : BlockOffsets(static_cast<const uint8_t *>(container), table->Header.Size)) {
    for (const PolicyFieldSpec &f : PolicyFieldsOf(*guid)) {
      if (f.secret) ranges.push_back({offset + f.offset, f.width, f.name});
    }
  }
  return ranges;
}

namespace {

// Written as it is produced: some 7,000 values, the largest part of the report; for the
// stream writer itself, so that its fields are written in place.
template <typename W>
void WritePolicy(const sim::Board &board, const Json &report, W &out) {
  const bool show_secrets = report.value("secrets_shown", false);
  const CONFIG_BLOCK_TABLE_HEADER *policy = InstalledPolicy(board);
  out.Key("policy").BeginObject();
  out.Field("installed", policy != nullptr);
  if (policy == nullptr) {
    out.Key("blocks").BeginArray();
    out.EndArray();
    out.EndObject();
    return;
  }
  const auto *raw = reinterpret_cast<const uint8_t *>(policy);
  const std::vector<uint8_t> final_bytes(raw, raw + policy->Header.Size);
  out.Field("size", policy->Header.Size).Field("block_count", policy->BlockCount).Field("free_bytes", policy->FreeBytes);

  // The host build's boot kept its own snapshots; a shipped module's boot, or a policy the
  // report's caller built by other means, has the scenario replayed.
  const std::vector<std::vector<uint8_t>> &kept = board.policy_steps();
  const bool own_steps = kept.size() == mPolicyUpdateStepCount + 1;
  std::vector<std::vector<uint8_t>> replayed;
  if (own_steps) {
    std::vector<uint8_t> created = CreationOnAFreshBoard(board, kept[0]);
    if (!created.empty()) replayed.push_back(std::move(created));
  }
  if (replayed.empty()) replayed = ReplaySteps(board.scenario(), own_steps);
  std::vector<const uint8_t *> steps;  // the container after creation and after each step
  // Attribution holds when the replay ends where the boot did (addresses of memory the two
  // boards allocated apart), every snapshot as long as the container.
  bool attributed = !replayed.empty();
  const auto take = [&](const std::vector<uint8_t> &snapshot) {
    attributed = attributed && snapshot.size() >= final_bytes.size();
    steps.push_back(snapshot.data());
  };
  if (attributed) {
    take(replayed[0]);
    for (size_t s = 1; s < (own_steps ? kept.size() : replayed.size()); ++s) take(own_steps ? kept[s] : replayed[s]);
  }
  const std::vector<uint8_t> &last = own_steps && attributed ? kept.back() : replayed.empty() ? final_bytes : replayed.back();
  attributed = attributed && last.size() == final_bytes.size();
  const auto offsets = BlockOffsets(final_bytes.data(), final_bytes.size());
  // The blocks' catalogue entries, found once.
  std::vector<const PolicyBlockSpec *> specs;
  specs.reserve(offsets.size());
  for (const auto &entry : offsets) specs.push_back(FindPolicyBlock(*entry.first));
  if (attributed) {
    std::vector<uint8_t> a = last, b = WithHostAddresses(final_bytes);
    for (size_t k = 0; k < offsets.size(); ++k) {
      if (specs[k] == nullptr) continue;
      for (const PolicyFieldSpec &f : specs[k]->fields) {
        const size_t at = offsets[k].second + f.offset;
        if (!f.allocated || at + f.width > a.size()) continue;
        std::memset(&a[at], 0, f.width);
        std::memset(&b[at], 0, f.width);
      }
    }
    attributed = a == b;
  }
  out.Field("attribution", attributed);

  uint64_t microcode_copy = 0;
  uint32_t override_table = 0;
  unsigned number = 0;
  out.Key("blocks").BeginArray();
  for (size_t k = 0; k < offsets.size(); ++k) {
    const auto &[guid, offset] = offsets[k];
    const PolicyBlockSpec *spec = specs[k];
    const auto *header = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(raw + offset);
    // The two fields the later objects read, by block and offset.
    const bool microcode_block = sim::GuidEquals(*guid, gConfigBlockAAB70E04Guid);
    const bool root_port_block = sim::GuidEquals(*guid, gConfigBlock0A53B507Guid);
    out.BeginObject();
    out.Field("number", ++number)
        .Field("guid", AsGuid(*guid))
        .Field("name", std::string_view(spec == nullptr ? "" : spec->name))
        .Field("offset", offset)
        .Field("size", header->Size)
        .Field("revision", header->Revision);
    out.Key("fields").BeginArray();
    static const std::vector<PolicyFieldSpec> kUnknown;  // a block not in the catalogue: no fields
    for (const PolicyFieldSpec &f : spec == nullptr ? kUnknown : spec->fields) {
      if (f.offset + f.width > header->Size) continue;
      const uint32_t at = offset + f.offset;
      const uint8_t *now = raw + at;
      out.BeginObject();
      out.Field("name", f.name).Field("offset", AsHex(f.offset)).Field("width", f.width);
      const uint8_t *initial = nullptr;  // the default's bytes, when attributed
      const char *changed_by = nullptr;
      bool changed = false;
      if (attributed && at + f.width <= final_bytes.size()) {
        initial = steps[0] + at;
        changed = !f.allocated && !SameField(initial, now, f.width);
        for (size_t s = 1; s < steps.size() && changed; ++s) {
          if (!SameField(steps[s - 1] + at, steps[s] + at, f.width)) changed_by = mPolicyUpdateSteps[s - 1].Name;
        }
      }
      if (f.secret && !show_secrets) {
        bool present = false;
        for (unsigned i = 0; i < f.width; ++i) present = present || now[i] != 0;
        out.Field("value", "redacted").Field("redacted", true).Field("present", present).Field("length", f.width);
      } else {
        FieldValueOf(out, "value", now, f.width);
        out.Field("redacted", false);
      }
      if (initial != nullptr) {  // the default is no secret: all zero
        FieldValueOf(out, "default", initial, f.width);
      } else {
        out.Field("default", nullptr);
      }
      out.Field("changed", changed);
      if (changed_by != nullptr) {
        out.Field("changed_by", changed_by);
      } else {
        out.Field("changed_by", nullptr);
      }
      out.EndObject();
      if (microcode_block && f.offset == 0x20) microcode_copy = Read(now, 8);
      if (root_port_block && f.offset == 0x4C4) override_table = static_cast<uint32_t>(Read(now, 4));
    }
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
  out.Key("pcie_device_overrides");
  WriteOverrideTable(out, override_table);
  out.Key("microcode");
  WriteMicrocode(out, board, microcode_copy);
  out.EndObject();
}

}  // namespace

void WriteSiliconPolicySection(const sim::Board &board, const Json &report, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WritePolicy(board, report, writer); });
}

std::optional<std::string> InstalledPolicyField(const sim::Board &board, const std::string &block, const std::string &field) {
  const CONFIG_BLOCK_TABLE_HEADER *policy = InstalledPolicy(board);
  if (policy == nullptr) return std::nullopt;
  const auto *raw = reinterpret_cast<const uint8_t *>(policy);
  // The catalogue's names are its own: the block's GUID is found by name once.
  const PolicyBlockSpec *spec = FindPolicyBlockNamed(block);
  if (spec == nullptr) return std::nullopt;
  for (const auto &[guid, offset] : BlockOffsets(raw, policy->Header.Size)) {
    if (!sim::GuidEquals(*guid, *spec->guid)) continue;
    const auto *header = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(raw + offset);
    for (const PolicyFieldSpec &f : spec->fields) {
      if (f.offset + f.width > header->Size || f.name != field) continue;
      return ValueOf(raw + offset + f.offset, f.width);
    }
  }
  return std::nullopt;
}

void RenderSiliconPolicySection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &section = report["policy"];
  if (!section["installed"].get<bool>()) {
    AppendLine(out, "  not installed");
    return;
  }
  AppendLine(out, "  " + std::to_string(section["size"].get<unsigned>()) + " bytes, " +
                      std::to_string(section["block_count"].get<unsigned>()) + " blocks, " +
                      std::to_string(section["free_bytes"].get<unsigned>()) + " bytes free" +
                      (section["attribution"].get<bool>() ? "" : "; the update steps could not be replayed"));
  const Json &m = section["microcode"];
  if (m["matched"].get<bool>()) {
    AppendLine(out, "  microcode: update " + (m["update_index"].is_null() ? std::string("?") : std::to_string(m["update_index"].get<unsigned>())) +
                        (m["update_address"].is_null() ? "" : " at " + m["update_address"].get<std::string>()) +
                        ", signature " + m["signature"].get<std::string>() + ", revision " +
                        m["revision"].get<std::string>() + " (loaded " + m["loaded_revision"].get<std::string>() +
                        "), copied to " + m["copy_address"].get<std::string>());
  } else {
    AppendLine(out, "  microcode: no update applies (loaded revision " + m["loaded_revision"].get<std::string>() + ")");
  }
  const Json &t = section["pcie_device_overrides"];
  AppendLine(out, "  PCIe device overrides at " + t["address"].get<std::string>() + ": " +
                      std::to_string(t["entries"].size()) + " entries" + (t["terminated"].get<bool>() ? ", terminated" : ", no terminator"));
  if (options.verbose) {
    for (const Json &e : t["entries"]) {
      AppendLine(out, "    " + std::to_string(e["index"].get<unsigned>()) + ": " + e["vendor_id"].get<std::string>() + ":" +
                          e["device_id"].get<std::string>() + " class " + e["base_class"].get<std::string>() + "/" +
                          e["sub_class"].get<std::string>() + ", ASPM " + std::to_string(e["endpoint_aspm"].get<unsigned>()) +
                          ", flags " + e["override_flags"].get<std::string>() + ", L1SS cap " +
                          e["l1_substates_cap_offset"].get<std::string>() + " mask " + e["l1_substates_cap_mask"].get<std::string>());
    }
  }
  for (const Json &b : section["blocks"]) {
    AppendLine(out, "  " + std::to_string(b["number"].get<unsigned>()) + ". " + b["guid"].get<std::string>() + " " +
                        b["name"].get<std::string>() + ", revision " + std::to_string(b["revision"].get<unsigned>()) +
                        ", " + std::to_string(b["size"].get<unsigned>()) + " bytes");
    // Summaries show what the update steps changed (or, without attribution, what is not
    // zero); --verbose shows every field.
    const bool attributed = section["attribution"].get<bool>();
    unsigned hidden = 0;
    for (const Json &f : b["fields"]) {
      const std::string value = f["value"].get<std::string>();
      const bool zero = value.find_first_not_of("0x") == std::string::npos;
      if (!options.verbose && (attributed ? !f["changed"].get<bool>() : zero)) {
        ++hidden;
        continue;
      }
      std::string line = "      +" + f["offset"].get<std::string>() + " " + f["name"].get<std::string>() + " = ";
      if (f["redacted"].get<bool>()) {
        line += std::string("redacted (") + (f["present"].get<bool>() ? "present" : "all zero") + ", " +
                std::to_string(f["length"].get<unsigned>()) + " bytes)";
      } else {
        line += value;
      }
      if (f["changed"].get<bool>()) {
        line += "  [default " + f["default"].get<std::string>() + ", set by " +
                (f["changed_by"].is_null() ? std::string("?") : f["changed_by"].get<std::string>()) + "]";
      }
      AppendLine(out, line);
    }
    if (hidden != 0) {
      AppendLine(out, "      (" + std::to_string(hidden) + (hidden == 1 ? " field" : " fields") +
                          (attributed ? (hidden == 1 ? " at its default" : " at their defaults") : " at 0") + " not shown; --verbose shows all)");
    }
  }
}

}  // namespace peisim
