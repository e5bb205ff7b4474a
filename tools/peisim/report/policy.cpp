// Report section: the pre-memory silicon policy as it stands after the boot, block by block
// (the module writes its SPD address table).
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

namespace {

// Writes the same keys in the same order for whichever writer type WithConcreteWriter passes.
// Without a policy the section still has "installed" and an empty "blocks" list, but no size,
// count or free bytes.
template <typename W>
void WritePreMemPolicyTo(const sim::Board &board, W &out) {
  const CONFIG_BLOCK_TABLE_HEADER *table = board.pre_mem_policy();
  out.Key("pre_mem_policy").BeginObject();
  out.Field("installed", table != nullptr);
  if (table != nullptr) {
    out.Field("size", uint32_t{table->Header.Size})
        .Field("block_count", uint32_t{table->BlockCount})
        .Field("free_bytes", uint32_t{table->FreeBytes});
  }
  out.Key("blocks").BeginArray();
  if (table != nullptr) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(table);
    uint32_t offset = sizeof(CONFIG_BLOCK_TABLE_HEADER);
    // The block count alone does not end the walk: a whole block header must also fit within the
    // table's size before it is read.
    for (uint16_t i = 0; i < table->BlockCount && offset + sizeof(CONFIG_BLOCK_HEADER) <= table->Header.Size; ++i) {
      const auto *block = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(bytes + offset);
      // Limits the dumped bytes to what is left of the table, while the "size" field below keeps
      // the block's own figure. A block of 0x40 bytes at offset 0x100 in a table of 0x120 dumps
      // 0x20 bytes and reports 64.
      const uint32_t size = std::min<uint32_t>(block->Size, table->Header.Size - offset);
      out.BeginObject();
      out.Field("guid", AsGuid(block->Guid))
          .Field("name", GuidName(block->Guid, &board.scenario()))
          .Field("offset", offset)
          .Field("size", uint32_t{block->Size})
          .Field("revision", uint32_t{block->Revision})
          .Field("bytes", JsonBytes{block, size});
      out.EndObject();
      // A zero size would leave offset where it is, and the same header would be written again
      // until the count ran out.
      if (block->Size == 0) break;
      offset += block->Size;
    }
  }
  out.EndArray();
  out.EndObject();
}

}  // namespace

void WritePreMemPolicySection(const sim::Board &board, const Json &, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WritePreMemPolicyTo(board, writer); });
}

// Expects the section as WritePreMemPolicyTo writes it. The early return matters: "size",
// "block_count" and "free_bytes" are missing when nothing is installed, and a const Json must not
// be indexed by a missing key.
void RenderPreMemPolicySection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &section = report["pre_mem_policy"];
  if (!section["installed"].get<bool>()) {
    AppendLine(out, "  not installed");
    return;
  }
  AppendLine(out, "  " + std::to_string(section["size"].get<unsigned>()) + " bytes, " +
                      std::to_string(section["block_count"].get<unsigned>()) + " blocks, " +
                      std::to_string(section["free_bytes"].get<unsigned>()) + " bytes free");
  for (const Json &b : section["blocks"]) {
    AppendLine(out, "  " + b["guid"].get<std::string>() + " " + b["name"].get<std::string>() + ", revision " +
                        std::to_string(b["revision"].get<unsigned>()) + ", " +
                        std::to_string(b["size"].get<unsigned>()) + " bytes");
    const std::string &hex = b["bytes"].get_ref<const std::string &>();
    // The header is 28 bytes; the body follows. Summaries show the first body bytes.
    const std::string body = hex.size() > 56 ? hex.substr(56) : "";
    if (options.verbose) {
      out += HexDump(hex, "      ");
    } else if (!body.empty()) {
      // Shows at most 32 hex digits, which is 16 bytes, starting at 0x1C, the 28-byte header's
      // length.
      AppendLine(out, "      body from 0x1C: " + body.substr(0, 32) + (body.size() > 32 ? "..." : ""));
    }
  }
}

}  // namespace peisim
