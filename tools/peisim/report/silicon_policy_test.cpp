// The runner's policy section: attribution of fields to update steps, the microcode match,
// and the SGX epoch kept out of every output unless secrets are asked for.
#include <gtest/gtest.h>

#include "core/platform_init.h"
#include "policy/silicon_policy.h"
#include "sim/board/board.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/export/trace_export.h"

namespace {

const sim::Json &FieldOf(const sim::Json &report, const std::string &block, const std::string &field) {
  for (const sim::Json &b : report["policy"]["blocks"]) {
    if (b["name"] != block) continue;
    for (const sim::Json &f : b["fields"]) {
      if (f["name"] == field) return f;
    }
  }
  static const sim::Json none;
  return none;
}

struct AttributionCase {
  const char *block;
  const char *field;
  const char *step;
};

TEST(PolicyReport, AttributesEachChangedFieldToTheStepThatChangedItLast) {
  sim::Scenario s = sim::DefaultScenario();
  s.board.config_ppi.installed = true;
  s.pch.pmc.gen_pmcon_b = 0x204;  // RTC power lost
  sim::Board board(s);
  const sim::BootResult result = board.Boot();
  const sim::Json report = peisim::BuildReport(board, result);
  ASSERT_TRUE(report["policy"]["attribution"].get<bool>());
  const AttributionCase cases[] = {
      {"PcieRootPorts", "RootPort[4].Value", "UpdatePolicyFromBoardData"},
      {"SecurityVersions", "TpmNvSvn", "UpdateSecurityVersions"},
      {"PcieRootPorts", "RootPort[0].Flags", "UpdatePchPolicy"},
      {"SaFirmwareFiles", "FirstFileAddress", "UpdateSaPolicy"},
      {"SecurityVersions", "SgxEpoch", "UpdateCpuPolicy"},
      {"Me", "MeTimeoutA", "UpdateMePolicy"},
      {"MeAux", "Flags", "UpdateMeAuxPolicy"},
  };
  for (const AttributionCase &c : cases) {
    const sim::Json &f = FieldOf(report, c.block, c.field);
    ASSERT_FALSE(f.is_null()) << c.field;
    EXPECT_TRUE(f["changed"].get<bool>()) << c.field;
    EXPECT_EQ(f["changed_by"], c.step) << c.field;
  }
  const sim::Json &unchanged = FieldOf(report, "General", "MmioBase");
  EXPECT_FALSE(unchanged["changed"].get<bool>());
  EXPECT_EQ(unchanged["default"], "0xFE600000");
  EXPECT_TRUE(unchanged["changed_by"].is_null());
  EXPECT_EQ(report["policy"]["blocks"].size(), 41u);
}

// The host build's boot keeps its own snapshots after each update step, and its creation
// snapshot stands for a fresh board's where it can; a board whose entry point ran without
// them has the scenario replayed. Both attribute alike, and show a fresh board's addresses
// as defaults: where the boot's allocations failed (the replay's do not fail alike), where no
// update was copied, and where another board holds the usual PEI memory.
TEST(PolicyReport, TheBootsOwnSnapshotsAttributeAsTheReplayDoes) {
  struct Case {
    const char *name;
    sim::Scenario scenario;
    bool other_board_alive;
  };
  std::vector<Case> cases;
  cases.push_back({"default", sim::DefaultScenario(), false});
  cases.push_back({"rtc power lost", sim::DefaultScenario(), false});
  cases.back().scenario.board.config_ppi.installed = true;
  cases.back().scenario.pch.pmc.gen_pmcon_b = 0x204;
  for (uint32_t n : {2u, 4u}) {  // before the policy's container, and its microcode copy
    cases.push_back({"an allocation fails", sim::DefaultScenario(), false});
    cases.back().scenario.pei.fail_allocation = n;
  }
  cases.push_back({"no update applies", sim::DefaultScenario(), false});
  cases.back().scenario.cpu.microcode_revision = 0xFFFFFFF0;
  cases.push_back({"another board alive", sim::DefaultScenario(), true});
  for (const Case &c : cases) {
    const std::unique_ptr<sim::Board> other = c.other_board_alive ? sim::Board::Default() : nullptr;
    sim::Json recorded, replayed;
    {
      sim::Board board(c.scenario);
      const sim::BootResult result = board.Boot();
      ASSERT_EQ(board.policy_steps().size(), mPolicyUpdateStepCount + 1) << c.name;
      recorded = peisim::BuildReport(board, result)["policy"];
    }
    {  // one board at a time besides the other: the policy's allocated addresses alike
      sim::Board board(c.scenario);
      sim::BootResult result;
      {
        auto active = board.Activate();
        result.entry_status = board.core().Dispatch(reinterpret_cast<sim::PeimEntryPoint>(&PlatformInitEntryPoint));
      }
      ASSERT_TRUE(board.policy_steps().empty());
      replayed = peisim::BuildReport(board, result)["policy"];
    }
    ASSERT_TRUE(recorded["installed"].get<bool>()) << c.name;
    EXPECT_TRUE(recorded["attribution"].get<bool>()) << c.name;
    EXPECT_EQ(recorded, replayed) << c.name;
  }
}

TEST(PolicyReport, NamesTheMicrocodeMatchAndDecodesTheOverrideTable) {
  auto board = sim::Board::Default();
  const sim::BootResult result = board->Boot();
  const sim::Json report = peisim::BuildReport(*board, result);
  const sim::Json &m = report["policy"]["microcode"];
  EXPECT_TRUE(m["matched"].get<bool>());
  EXPECT_EQ(m["update_index"], 1);
  EXPECT_EQ(m["revision"], "0x000000F4");
  EXPECT_EQ(m["update_address"], "0xFFDE3860");  // 0x48 + 24 + 2048 into the region
  EXPECT_EQ(report["policy"]["pcie_device_overrides"]["entries"].size(), 37u);
  EXPECT_TRUE(report["policy"]["pcie_device_overrides"]["terminated"].get<bool>());
}

// The default board's epoch, as hex and as hex dumps would spell it.
const char *kEpochHex = "5e1bc47a903de2680fa731d94c862bf5";
bool Mentions(const std::string &text) {
  std::string upper = kEpochHex;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text.find(kEpochHex) != std::string::npos || text.find(upper) != std::string::npos ||
         text.find("5e 1b c4 7a") != std::string::npos || text.find("5E 1B C4 7A") != std::string::npos;
}

TEST(PolicyReport, TheEpochIsRedactedEverywhereUnlessSecretsAreShown) {
  auto board = sim::Board::Default();
  const sim::BootResult result = board->Boot();
  const sim::Json hidden = peisim::BuildReport(*board, result);
  EXPECT_FALSE(Mentions(hidden.dump()));
  EXPECT_FALSE(Mentions(peisim::RenderText(hidden, {true})));
  EXPECT_FALSE(Mentions(peisim::ChromeTrace(*board).dump()));
  const sim::Json &epoch = FieldOf(hidden, "SecurityVersions", "SgxEpoch");
  EXPECT_EQ(epoch["value"], "redacted");
  EXPECT_TRUE(epoch["present"].get<bool>());
  EXPECT_EQ(epoch["length"], 16);
  for (const sim::Json &p : hidden["ppis_installed"]) {
    if (p["name"] != "SiliconPolicyPpi") continue;
    ASSERT_EQ(p["secret_ranges"].size(), 1u);
    const sim::Json &range = p["secret_ranges"][0];
    EXPECT_TRUE(range["redacted"].get<bool>());
    EXPECT_EQ(range["length"], 16);
    EXPECT_EQ(p["bytes"].get<std::string>().substr(2 * range["offset"].get<size_t>(), 32), std::string(32, '0'));
  }

  const sim::Json shown = peisim::BuildReport(*board, result, peisim::ReportOptions{true});
  EXPECT_EQ(FieldOf(shown, "SecurityVersions", "SgxEpoch")["value"], kEpochHex);
  EXPECT_NE(shown.dump().find(kEpochHex), std::string::npos);
  // Shown decoded in the text, never in its hex dumps.
  const std::string verbose = peisim::RenderText(shown, {true});
  const size_t first = verbose.find(kEpochHex);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(verbose.find(kEpochHex, first + 1), std::string::npos);
  EXPECT_EQ(verbose.find("5e 1b c4 7a"), std::string::npos);
}

}  // namespace
