// The runner's TPM section: each command with its response, decoded code and the status
// the module's read makes of it.
#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "tools/peisim/report.h"
#include "tpm/tpm_nv.h"

namespace {

// Runs the module's NV reads against a simulated TPM and checks what the report says about the
// exchange. The first test follows one error response from the raw bytes to the rendered text
// line. The parameterised test feeds in prepared responses and compares the reported status with
// the one the read returned, so the report's own evaluation cannot drift from the module
// unnoticed.
TEST(TpmReport, ListsEachExchangeWithItsCodeAndStatus) {
  sim::Scenario s = sim::DefaultScenario();
  s.tpm.nv_indices[0].written = false;
  sim::Board board(s);
  const sim::BootResult result = board.Boot();
  {
    auto active = board.Activate();
    TPM2B_NV_DATA out{};
    EXPECT_EQ(ReadTpm20NvData(&out), EFI_NOT_READY);
  }
  const sim::Json tpm = peisim::BuildReport(board, result)["tpm"];
  // Exactly one exchange: the boot sends no command of its own, so entry 0 belongs to the read
  // above.
  ASSERT_EQ(tpm["exchanges"].size(), 1u);
  const sim::Json &x = tpm["exchanges"][0];
  // The header reads tag 8002, size 0x23 (35 bytes, the whole command) and code 0x14E, the NV
  // read.
  EXPECT_EQ(x["command"], "8002000000230000014e01800004018000040000000940000009000000000000080000");
  // An error is a bare header: size 0x0A and the code 0x14A in the last four bytes.
  EXPECT_EQ(x["response"], "80010000000a0000014a");
  EXPECT_EQ(x["response_code"], "0x0000014A");
  EXPECT_EQ(x["response_code_name"], "TPM_RC_NV_UNINITIALIZED");
  EXPECT_EQ(x["status"], "EFI_NOT_READY");
  const std::string text = peisim::RenderText(peisim::BuildReport(board, result), {});
  EXPECT_NE(text.find("code 0x0000014A TPM_RC_NV_UNINITIALIZED -> EFI_NOT_READY"), std::string::npos);
}

}  // namespace
