// The End-of-PEI report sections: the security summary's verdicts by its rules, the flash
// protection's decision in words, the memory-map picture and the trace's task slices.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/end_of_pei.h"
#include "sim/board/board.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/export/trace_export.h"

namespace {

// Boots simulated boards and checks what the user gets to see of the End-of-PEI phase. A table of
// scenario changes drives the security summary, where each row names the verdicts it expects.
// Separate tests cover the flash protection's reasoning, the SVG memory map written through the
// command line, and the slices of the exported trace. Each test boots a board of its own, so no
// state passes between them.
struct SecurityCase {
  const char *name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*change)(sim::Scenario &);
  const char *flash, *smram, *tpm;
  // Rows that leave these two checks alone can stop after the third verdict and get "ok" here.
  const char *dma = "ok", *txt = "ok";
};

// Byte `index` of the stored "IntelTechnologiesOptions" (1: DMA remapping, 2: trusted execution).
void SetTechnologiesOption(sim::Scenario &s, size_t index, uint8_t value) {
  for (sim::Variable &v : s.variables) {
    // A scenario without this variable stays as it was. The index must lie within the stored data,
    // as it is not checked.
    if (v.name == u"IntelTechnologiesOptions") v.data[index] = value;
  }
}

void SetPcd(sim::Scenario &s, bool on) {
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token == mPcdSmmBiosWriteProtect && p.token_space) p.value = on;
  }
}

// Each row starts from the default scenario, whose SMRAM verdict is already "weak". That is why
// unrelated rows repeat "weak", and only the row without MTRRs expects "ok" there.
const SecurityCase kSecurity[] = {
    {"DefaultBoard", [](sim::Scenario &) {}, "ok", "weak", "ok"},
    {"PcdOff", [](sim::Scenario &s) { SetPcd(s, false); }, "off", "weak", "ok"},
    // SPI locked with EISS by an earlier phase, the PCD off: one function keeps it.
    {"OneFunctionLocked", [](sim::Scenario &s) { SetPcd(s, false); s.flash_protection.spi_bios_control = 0x22; }, "weak", "weak", "ok"},
    // Both locked on, the PCD off: the HOB says off while both registers stay on.
    {"HobDisagrees", [](sim::Scenario &s) { SetPcd(s, false); s.flash_protection.spi_bios_control = s.flash_protection.lpc_bios_control = 0x22; },
     "weak", "weak", "ok"},
    // Nothing to judge: weak, not ok.
    {"NoSmramHob", [](sim::Scenario &s) { s.smram_hobs.clear(); }, "ok", "weak", "ok"},
    {"NoTpm", [](sim::Scenario &s) { s.tpm.present = false; }, "ok", "weak", "off"},
    {"Tpm12", [](sim::Scenario &s) { s.tpm.family = sim::TpmFamily::k12; }, "ok", "weak", "weak"},
    {"NoMtrrs", [](sim::Scenario &s) { s.cpu.mtrr = false; }, "ok", "ok", "ok"},
    {"DmaRemappingOffInSetup", [](sim::Scenario &s) { SetTechnologiesOption(s, 1, 0); }, "ok", "weak", "ok", "off", "ok"},
    {"TrustedExecutionNotRequested", [](sim::Scenario &s) { SetTechnologiesOption(s, 2, 0); }, "ok", "weak", "ok", "ok",
     "off"},
    {"TrustedExecutionWithoutSmx", [](sim::Scenario &s) { s.cpu.smx = false; }, "ok", "weak", "ok", "ok", "weak"},
};

class SecuritySummaryTest : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SecuritySummaryTest, VerdictsFollowTheDocumentedRules) {
  sim::Scenario s = sim::DefaultScenario();
  GetParam().change(s);
  sim::Board board(s);
  // Boot() runs while the arguments are evaluated, so BuildReport sees the board after its boot.
  const peisim::Json report = peisim::BuildReport(board, board.Boot());
  const peisim::Json &lines = report["security"]["lines"];
  // An assertion rather than an expectation, since the lines below index entries 0 to 4.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["check"], "flash_write_protection");
  EXPECT_EQ(lines[0]["verdict"], GetParam().flash) << lines[0]["finding"];
  EXPECT_EQ(lines[1]["verdict"], GetParam().smram) << lines[1]["finding"];
  EXPECT_EQ(lines[2]["verdict"], GetParam().tpm) << lines[2]["finding"];
  EXPECT_EQ(lines[3]["check"], "dma_remapping");
  EXPECT_EQ(lines[3]["verdict"], GetParam().dma) << lines[3]["finding"];
  EXPECT_EQ(lines[4]["check"], "trusted_execution");
  EXPECT_EQ(lines[4]["verdict"], GetParam().txt) << lines[4]["finding"];
  for (const peisim::Json &l : lines) EXPECT_FALSE(l["finding"].get<std::string>().empty());
}

// The row's name becomes part of the test's name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Boards, SecuritySummaryTest, ::testing::ValuesIn(kSecurity),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FlashProtectionReport, TellsTheDecisionAndItsInputs) {
  sim::Scenario s = sim::DefaultScenario();
  s.flash_protection.override_ppi = sim::OverridePpi::kRequested;
  // Bit 0x10 puts the ME in manufacturing mode. Together with the request above it makes the
  // override win even though the PCD is on; with only one of the two the decision would be "on".
  s.me.host_firmware_status |= 0x10;
  sim::Board board(s);
  const peisim::Json r = peisim::BuildReport(board, board.Boot())["flash_protection"];
  EXPECT_EQ(r["decision"], "off");
  EXPECT_NE(r["reason"].get<std::string>().find("manufacturing mode"), std::string::npos);
  EXPECT_EQ(r["override_calls"], 1);
  EXPECT_EQ(r["spi_bios_control"]["after"], "0x0");
  EXPECT_EQ(r["hob"]["smm_bios_write_protect"], false);
}

TEST(MemoryMapPicture, TheRunWritesAnSvgWithEveryRangeOfTheMap) {
  const std::string path = ::testing::TempDir() + "memory-map.svg";
  std::ostringstream out, err;
  const char *argv[] = {"peisim", "run", "--memory-map", path.c_str(), "--output", "/dev/null"};
  // The count passed must equal the number of entries in argv. Stopping here on failure, with the
  // error text shown, keeps the test from reading a picture that was not written.
  ASSERT_EQ(peisim::RunCli(6, argv, out, err), peisim::kExitRan) << err.str();
  std::ifstream in(path);
  std::stringstream svg;
  svg << in.rdbuf();
  const std::string text = svg.str();
  // Searching backwards from position 0 can match only at the start, so this checks that the file
  // begins with the tag.
  ASSERT_EQ(text.rfind("<svg", 0), 0u);
  EXPECT_NE(text.find("</svg>"), std::string::npos);
  // The tooltip gives the last address inside the range, not the one after it.
  EXPECT_NE(text.find("0x90000000-0xFFFFFFFF UC"), std::string::npos);  // the uncached range's tooltip
  EXPECT_NE(text.find("0xA0000-0xBFFFF UC"), std::string::npos);        // the first MiB's bar
}

TEST(ChromeTrace, ShowsTheEndOfPeiTasksStallsAndMailboxWaitsAsSlices) {
  auto board = sim::Board::Default();
  board->Boot();
  const sim::Json trace = peisim::ChromeTrace(*board);
  std::vector<std::string> tasks;
  int stalls = 0, waits = 0;
  for (const sim::Json &e : trace["traceEvents"]) {
    // "X" marks a complete event, one with a duration, in the Chrome trace format; other kinds of
    // event are passed over.
    if (e["ph"] != "X") continue;
    if (e["tid"] == 4) tasks.push_back(e["name"]);
    if (e["tid"] == 5 && e["name"] == "stall") ++stalls;
    // Again a test for a prefix, so waits are counted whatever follows "mailbox" in their names.
    if (e["tid"] == 5 && e["name"].get<std::string>().rfind("mailbox", 0) == 0) ++waits;
  }
  // Comparing whole vectors checks the order of the tasks as well as their names.
  EXPECT_EQ(tasks, (std::vector<std::string>{"ReprogramCacheAtEndOfPei", "ApplyFlashWriteProtect",
                                             "PrepareThunderboltAtEndOfPei", "SendDelayedI2cCommand",
                                             "RunI2cDeviceScript"}));
  // Only a lower bound, so added stalls do not break the test, while the number of mailbox waits
  // must match exactly.
  EXPECT_GE(stalls, 2);
  EXPECT_EQ(waits, 2);  // commands 0x30 and 0x32
}

}  // namespace
