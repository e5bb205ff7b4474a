// The default board's whole report, byte for byte, against copies stored in tests/data: the
// report is a contract (docs/report.md), and its JSON is written by a stream writer that
// must print what the tree would.
//
// When the module's behaviour or the report changes on purpose, refresh the copies from a
// build of the change and review their diff with it:
//   build/default/peisim run --format json > tests/data/default_report.json
//   build/default/peisim run > tests/data/default_report.txt
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/board/board.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/report/report.h"

namespace {

std::string StoredReport(const std::string &name) {
  std::ifstream in(std::string(PEI_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RunPeisim(std::vector<const char *> args) {
  args.insert(args.begin(), "peisim");
  std::ostringstream out, err;
  const int code = peisim::RunCli(static_cast<int>(args.size()), args.data(), out, err);
  EXPECT_EQ(code, peisim::kExitRan) << err.str();
  return out.str();
}

// The first line that differs, so that a failure says where rather than dumping 700 KB.
std::string FirstDifferingLine(const std::string &a, const std::string &b) {
  std::istringstream x(a), y(b);
  std::string l, r;
  for (size_t line = 1;; ++line) {
    const bool more_l = static_cast<bool>(std::getline(x, l)), more_r = static_cast<bool>(std::getline(y, r));
    if (!more_l && !more_r) return "the same lines; the bytes differ (line ends?)";
    if (!more_l || !more_r || l != r) return "line " + std::to_string(line) + ": \"" + l + "\" against stored \"" + r + "\"";
  }
}

TEST(DefaultReport, RunPrintsTheStoredJsonAndTextReports) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's build links the module's fixed data in another order, so the board GPIO
  // table the board-information block records lies at another of the fixed addresses: the
  // stored copies are the default build's.
  GTEST_SKIP() << "the stored reports are the default build's; this build places the module's fixed tables elsewhere";
#endif
  for (const auto &[format, file] : {std::pair{"json", "default_report.json"}, std::pair{"text", "default_report.txt"}}) {
    const std::string stored = StoredReport(file), printed = RunPeisim({"run", "--format", format});
    ASSERT_FALSE(stored.empty()) << file;
    EXPECT_TRUE(printed == stored) << file << ": " << FirstDifferingLine(printed, stored);
  }
}

// The stream writer against the tree's own printing, on boots whose reports take other
// shapes: a resume, missing devices, the secrets shown, failing boots, an open transaction,
// a foreign board block.
TEST(DefaultReport, StreamedReportIsTheTreePrinted) {
  struct Case {
    const char *what;
    void (*change)(sim::Scenario &);
    bool secrets;
  };
  const Case cases[] = {
      {"default", [](sim::Scenario &) {}, false},
      {"s3 resume", [](sim::Scenario &s) { s.boot.mode = BOOT_ON_S3_RESUME; }, false},
      {"no tpm, no ec", [](sim::Scenario &s) { s.tpm.present = false; s.ec.present = false; }, false},
      {"secrets shown", [](sim::Scenario &) {}, true},
      {"no notifications", [](sim::Scenario &s) { s.pei.max_notifications = 0; }, false},
      {"a bus held for ever", [](sim::Scenario &s) { s.i2c.controllers[1].targets[0].fault = {sim::I2cFaultKind::kHold, 1, 1, 0}; },
       false},
      {"another module's board configuration", [](sim::Scenario &s) { s.board.config_ppi.installed = true; }, false},
      {"no policy container", [](sim::Scenario &s) { s.pei.fail_allocation = 1; }, false},
  };
  for (const Case &c : cases) {
    sim::Scenario scenario = sim::DefaultScenario();
    c.change(scenario);
    sim::Board board(scenario);
    const sim::BootResult result = board.Boot();
    const peisim::ReportOptions options{c.secrets};
    const peisim::Json tree = peisim::BuildReport(board, result, options);
    for (const int indent : {-1, 2}) {
      const std::string streamed = peisim::ReportJson(board, result, options, indent);
      EXPECT_TRUE(streamed == tree.dump(indent)) << c.what << ", indent " << indent << ": "
                                                  << FirstDifferingLine(streamed, tree.dump(indent));
    }
  }
}

}  // namespace
