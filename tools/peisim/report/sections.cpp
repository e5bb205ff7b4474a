// The report sections beyond the core, in report order. A subsystem's section lives in its
// own file and adds one row here.
#include "tools/peisim/report/report.h"

namespace peisim {

// Fixes which sections follow the core of the report, in what order, and which functions produce
// and render them. BuildReport and WriteReport walk the table from the first row to the last: a
// row with a write function writes its keys itself, and a row without one has its build function
// add to the tree. The functions are declared here and not in a header, so their parameters must
// match the definitions or the program does not link. The order of the rows matters beyond layout,
// because a section can read only parts that came before it.
void WritePreMemPolicySection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderPreMemPolicySection(const Json &report, const TextOptions &options, std::string &out);
void WriteSiliconPolicySection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderSiliconPolicySection(const Json &report, const TextOptions &options, std::string &out);
void WriteBoardSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderBoardSection(const Json &report, const TextOptions &options, std::string &out);
void WriteSiliconSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderSiliconSection(const Json &report, const TextOptions &options, std::string &out);
void WriteCacheSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderCacheSection(const Json &report, const TextOptions &options, std::string &out);
void WriteI2cSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderI2cSection(const Json &report, const TextOptions &options, std::string &out);
void WriteTpmSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderTpmSection(const Json &report, const TextOptions &options, std::string &out);

void WriteEndOfPeiSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderEndOfPeiSection(const Json &report, const TextOptions &options, std::string &out);
void WriteFlashProtectionSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderFlashProtectionSection(const Json &report, const TextOptions &options, std::string &out);
void WriteThunderboltSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderThunderboltSection(const Json &report, const TextOptions &options, std::string &out);
void WriteEcSection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderEcSection(const Json &report, const TextOptions &options, std::string &out);
void WriteSecuritySection(const sim::Board &board, const Json &report, JsonOut &out);
void RenderSecuritySection(const Json &report, const TextOptions &options, std::string &out);
// Takes a Json it can change and no writer, since this section adds its keys to the tree.
void BuildShippedModuleSection(const sim::Board &board, Json &report);
void RenderShippedModuleSection(const Json &report, const TextOptions &options, std::string &out);

// The columns are title, build, render and write. The last row leaves write out, so its default of
// null selects build; the others pass null for build. The extern declaration in report.h gives
// this const array external linkage, which it would not have without it.
const ReportSection kReportSections[] = {
    {"Pre-memory silicon policy", nullptr, RenderPreMemPolicySection, WritePreMemPolicySection},
    {"Board", nullptr, RenderBoardSection, WriteBoardSection},
    {"Silicon", nullptr, RenderSiliconSection, WriteSiliconSection},
    {"Post-memory silicon policy", nullptr, RenderSiliconPolicySection, WriteSiliconPolicySection},
    {"Cache (MTRRs)", nullptr, RenderCacheSection, WriteCacheSection},
    {"TPM", nullptr, RenderTpmSection, WriteTpmSection},
    {"Serial-IO I2C", nullptr, RenderI2cSection, WriteI2cSection},
    {"End of PEI", nullptr, RenderEndOfPeiSection, WriteEndOfPeiSection},
    {"Flash protection", nullptr, RenderFlashProtectionSection, WriteFlashProtectionSection},
    {"Thunderbolt", nullptr, RenderThunderboltSection, WriteThunderboltSection},
    {"EC", nullptr, RenderEcSection, WriteEcSection},
    {"Security summary", nullptr, RenderSecuritySection, WriteSecuritySection},
    {nullptr, BuildShippedModuleSection, RenderShippedModuleSection},
};
// Follows the table by itself when a row is added. It has to be computed here, where the array's
// size is known.
const size_t kReportSectionCount = sizeof kReportSections / sizeof kReportSections[0];

}  // namespace peisim
