// The report of one boot: a JSON document that is a stable contract (docs/report.md), and
// a readable text rendering of the same document.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/board/board.h"

namespace peisim {

using Json = sim::Json;
class JsonOut;

struct TextOptions {
  bool verbose = false;  // every hardware write and every byte, not summaries
};

struct ReportOptions {
  // Secrets (the SGX epoch) in the clear, in the decoded policy and the raw container bytes.
  // Never in the verbose hex dumps or the trace.
  bool show_secrets = false;
};

// The report as a tree, for readers of its values (the text report, the sweep, tests).
Json BuildReport(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options = {});
// The same document written as it is produced; ReportJson(..., indent) has the bytes of
// BuildReport(...).dump(indent) at a fraction of the cost.
void WriteReport(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options, JsonOut &out);
std::string ReportJson(const sim::Board &board, const sim::BootResult &result, const ReportOptions &options = {},
                       int indent = -1);
std::string RenderText(const Json &report, const TextOptions &options);

// A part of the report beyond the core, and its text. Subsystems add a row to
// kReportSections (sections.cpp) with one of two ways to build it:
//  - build adds its keys to the report as trees (report["name"] = ...): the simple way, for
//    a part of modest size; it may read the parts of the sections before it.
//  - write writes its keys to out as they are produced (out.Key("name").BeginObject() ...),
//    for a large part: nothing is built that is not needed. report holds the parts of the
//    build sections before it; a written part is not kept for the sections after it.
// Both read report["secrets_shown"].
struct ReportSection {
  const char *title;
  void (*build)(const sim::Board &board, Json &report);
  void (*render)(const Json &report, const TextOptions &options, std::string &out);
  void (*write)(const sim::Board &board, const Json &report, JsonOut &out) = nullptr;  // instead of build
};
extern const ReportSection kReportSections[];
extern const size_t kReportSectionCount;

// Text helpers shared by the sections.
void AppendLine(std::string &out, const std::string &line);
void AppendHeading(std::string &out, const std::string &title);
std::string HexDump(const std::string &hex, const std::string &indent);  // 16 bytes a line
std::string FormatTime(uint64_t ns);                                      // "12.345 ms"

// Hex of size bytes of module memory at address, for report fields.
std::string HexOf(const void *address, size_t size);

}  // namespace peisim
