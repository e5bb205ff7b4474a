// The report sections beyond the core, in report order. A subsystem's section lives in its
// own file and adds one row here.
#include "tools/peisim/report.h"

namespace peisim {

void BuildPreMemPolicySection(const sim::Board &board, Json &report);
void RenderPreMemPolicySection(const Json &report, const TextOptions &options, std::string &out);
void BuildBoardSection(const sim::Board &board, Json &report);
void RenderBoardSection(const Json &report, const TextOptions &options, std::string &out);
void BuildSiliconSection(const sim::Board &board, Json &report);
void RenderSiliconSection(const Json &report, const TextOptions &options, std::string &out);
void BuildCacheSection(const sim::Board &board, Json &report);
void RenderCacheSection(const Json &report, const TextOptions &options, std::string &out);
void BuildTpmSection(const sim::Board &board, Json &report);
void RenderTpmSection(const Json &report, const TextOptions &options, std::string &out);

const ReportSection kReportSections[] = {
    {"Pre-memory silicon policy", BuildPreMemPolicySection, RenderPreMemPolicySection},
    {"Board", BuildBoardSection, RenderBoardSection},
    {"Silicon", BuildSiliconSection, RenderSiliconSection},
    {"Cache (MTRRs)", BuildCacheSection, RenderCacheSection},
    {"TPM", BuildTpmSection, RenderTpmSection},
};
const size_t kReportSectionCount = sizeof kReportSections / sizeof kReportSections[0];

}  // namespace peisim
