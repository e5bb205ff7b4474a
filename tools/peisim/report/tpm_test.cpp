// The runner's TPM section: each command with its response, decoded code and the status
// the module's read makes of it.
#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"
#include "tpm/tpm_nv.h"

namespace {

// The default board with the silicon policy's own TPM read switched off (pre-memory misc
// block byte 0x4C), so that the test's read is the only exchange.
sim::Scenario ScenarioWithoutPolicyTpmRead() {
  sim::Scenario s = sim::DefaultScenario();
  for (sim::PolicyBlockScenario &b : s.pre_mem_policy.blocks) {
    std::erase_if(b.fields, [](const sim::PolicyField &f) { return f.offset == 0x4C; });
  }
  return s;
}

TEST(TpmReport, ListsEachExchangeWithItsCodeAndStatus) {
  sim::Scenario s = ScenarioWithoutPolicyTpmRead();
  s.tpm.nv_indices[0].written = false;
  sim::Board board(s);
  const sim::BootResult result = board.Boot();
  {
    auto active = board.Activate();
    TPM2B_NV_DATA out{};
    EXPECT_EQ(ReadTpm20NvData(&out), EFI_NOT_READY);
  }
  const sim::Json tpm = peisim::BuildReport(board, result)["tpm"];
  ASSERT_EQ(tpm["exchanges"].size(), 1u);
  const sim::Json &x = tpm["exchanges"][0];
  EXPECT_EQ(x["command"], "8002000000230000014e01800004018000040000000940000009000000000000080000");
  EXPECT_EQ(x["response"], "80010000000a0000014a");
  EXPECT_EQ(x["response_code"], "0x0000014A");
  EXPECT_EQ(x["response_code_name"], "TPM_RC_NV_UNINITIALIZED");
  EXPECT_EQ(x["status"], "EFI_NOT_READY");
  const std::string text = peisim::RenderText(peisim::BuildReport(board, result), {});
  EXPECT_NE(text.find("code 0x0000014A TPM_RC_NV_UNINITIALIZED -> EFI_NOT_READY"), std::string::npos);
}


// The status the report names must be the one the module's read returned, whatever the
// device answered.
struct ReportStatusCase {
  const char *name;
  sim::TpmFamily family;
  std::vector<uint8_t> response;
};

const ReportStatusCase kReportStatusCases[] = {
    {"Tpm20Success", sim::TpmFamily::k20,
     {0x80, 0x02, 0, 0, 0, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0, 0}},
    {"Tpm20SuccessWithoutData", sim::TpmFamily::k20, {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0}},
    {"Tpm20Tpm12Tag", sim::TpmFamily::k20, {0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 0}},
    {"Tpm20TooLarge", sim::TpmFamily::k20, {0x80, 0x01, 0, 0, 0x05, 0x00, 0, 0, 0, 0}},
    // Fewer bytes than the size field names: the FIFO runs out of burst count.
    {"Tpm20ShorterThanItsSize", sim::TpmFamily::k20,
     {0x80, 0x02, 0, 0, 0, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 8, 1, 2, 3, 4}},
    {"Tpm20ShorterThanAHeader", sim::TpmFamily::k20, {0x80, 0x01, 0, 0, 0, 0x0A, 0, 0}},
    {"Tpm20FourBytes", sim::TpmFamily::k20, {0x80, 0x01, 0, 0}},
    {"Tpm12Success", sim::TpmFamily::k12, {0x00, 0xC4, 0, 0, 0, 0x16, 0, 0, 0, 0, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"Tpm12BadIndex", sim::TpmFamily::k12, {0x00, 0xC4, 0, 0, 0, 0x0A, 0, 0, 0, 2}},
    {"Tpm12ShorterThanItsSize", sim::TpmFamily::k12, {0x00, 0xC4, 0, 0, 0, 0x16, 0, 0, 0, 0, 0, 0, 0, 8, 1, 2}},
};

class TpmReportStatusTest : public ::testing::TestWithParam<ReportStatusCase> {};

TEST_P(TpmReportStatusTest, IsTheStatusTheReadReturned) {
  sim::Scenario s = ScenarioWithoutPolicyTpmRead();
  s.tpm.family = GetParam().family;
  s.tpm.raw_responses = {{GetParam().response}};
  s.timing.pause_ns = 1000;  // the burst-count wait of a short response is long
  s.max_trace_accesses = 200000;
  sim::Board board(s);
  const sim::BootResult result = board.Boot();
  EFI_STATUS status;
  {
    auto active = board.Activate();
    if (GetParam().family == sim::TpmFamily::k20) {
      TPM2B_NV_DATA out{};
      status = ReadTpm20NvData(&out);
    } else {
      UINT32 count = 8;
      uint8_t data[8];
      status = ReadTpm12NvData(&count, data);
    }
  }
  const sim::Json tpm = peisim::BuildReport(board, result)["tpm"];
  ASSERT_EQ(tpm["exchanges"].size(), 1u);
  EXPECT_EQ(tpm["exchanges"][0]["status"], peisim::StatusName(status));
}

INSTANTIATE_TEST_SUITE_P(Responses, TpmReportStatusTest, ::testing::ValuesIn(kReportStatusCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
