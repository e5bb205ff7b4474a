// The subcommands beside run: schema, faults and sweep, through the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/scenario.h"
#include "tools/peisim/cli.h"
#include "tests/temp_folder.h"
#include "tools/peisim/cli_test_support.h"

namespace {

using cli_test::CliResult;
using cli_test::Peisim;

// Runs the schema, sweep and faults subcommands through Peisim, which takes a list of arguments
// and gives back the exit code and the text of both output streams. The checks work on that
// CliResult: JSON output is parsed and compared by value, while two runs that must agree are
// compared as raw text. The sweep tests cover the order of combinations, the kinds of output
// target and the refusal of bad settings. Each successful run is first asserted to have ended in
// kExitRan where its output is going to be parsed.
TEST(SchemaCommand, PrintsTheSchemaTheReaderIsWrittenFrom) {
  const CliResult r = Peisim({"schema"});
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  EXPECT_EQ(sim::Json::parse(r.out), sim::ScenarioSchema());
}

// Whatever the parallelism, the combinations come out in the order of the cross product
// (the last --vary fastest), each with its own report.
TEST(SweepCommand, GivesTheCrossProductInAFixedOrderWhateverTheJobs) {
  const std::vector<std::string> args = {"sweep", "--vary", "pch.lpc_device_id=0xA2C5,0x9D48", "--vary",
                                         "boot.mode=normal,s3", "--format", "json"};
  std::vector<std::string> one = args, four = args;
  one.insert(one.end(), {"-j", "1"});
  four.insert(four.end(), {"-j", "4"});
  const CliResult a = Peisim(one), b = Peisim(four);
  ASSERT_EQ(a.code, peisim::kExitRan) << a.err;
  // Byte equality, not just equal JSON, so the order and layout of the document may not depend on
  // which boot finishes first. It also lets the checks below look at one run for both.
  EXPECT_EQ(a.out, b.out);
  const sim::Json j = sim::Json::parse(a.out);
  ASSERT_EQ(j["combinations"].size(), 4u);
  // Two values times two values give four rows. The device ids are expected as the strings typed,
  // because 0xA2C5 is not valid JSON and is therefore kept as text.
  const char *expected[][2] = {{"0xA2C5", "normal"}, {"0xA2C5", "s3"}, {"0x9D48", "normal"}, {"0x9D48", "s3"}};
  for (size_t n = 0; n < 4; ++n) {
    const sim::Json &c = j["combinations"][n];
    EXPECT_EQ(c["settings"]["pch.lpc_device_id"], expected[n][0]);
    EXPECT_EQ(c["settings"]["boot.mode"], expected[n][1]);
    // Even positions are boot.mode=normal, reported as 0, and odd ones s3, reported as 0x11, since
    // the second --vary changes fastest.
    EXPECT_EQ(c["report"]["boot_mode"], n % 2 == 0 ? 0 : 0x11);
  }
  const auto &differing = j["differing"];
  auto has = [&](const char *path) { return std::find(differing.begin(), differing.end(), path) != differing.end(); };
  EXPECT_TRUE(has("silicon.pch.series"));
  EXPECT_TRUE(has("boot_mode"));
  EXPECT_FALSE(has("scenario"));  // the same board's name in every combination
}

// --output: a file appears whole, through a link the link stays, a FIFO is written into and
// stays a FIFO (as /dev/null must), a folder is refused; nothing is left beside them.
TEST(SweepCommand, WritesItsOutputWholeAndNeverReplacesADevice) {
  testing_support::TempFolder folder;
  const std::vector<std::string> args = {"sweep", "--vary", "timing.io_ns=1,2", "--format", "json", "-j", "2"};
  // The same sweep sent to standard output is the reference for every target below.
  const CliResult printed = Peisim(args);
  ASSERT_EQ(printed.code, peisim::kExitRan) << printed.err;
  auto with_output = [&](const std::string &path) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--output", path});
    return Peisim(a);
  };
  auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };

  // The link dangles when the command starts, so the write has to create out.json through it.
  // Reading out.json rather than the link proves where the text went.
  const std::string file = folder.Path("out.json"), link = folder.Path("link.json");  // a link to a file to be made
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(with_output(link).code, peisim::kExitRan);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(read(file) == printed.out);

  const std::string fifo = folder.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string through_fifo;
  // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of its
  // own, started before the command. It reads until the writer closes, and through_fifo may be
  // looked at only after the join.
  std::thread reader([&] { through_fifo = read(fifo); });
  EXPECT_EQ(with_output(fifo).code, peisim::kExitRan);
  reader.join();
  EXPECT_TRUE(through_fifo == printed.out);
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

  const CliResult into_folder = with_output(folder.path());
  EXPECT_EQ(into_folder.code, peisim::kExitBadInput);
  EXPECT_NE(into_folder.err.find("is a directory"), std::string::npos) << into_folder.err;
  size_t entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 3u);  // out.json, link.json, fifo: no partial file left
}

TEST(SweepCommand, RefusesABadKeyOrValueBeforeAnythingRuns) {
  const std::pair<std::vector<std::string>, const char *> cases[] = {
      {{"sweep", "--vary", "pch.lpc_devce_id=1,2"}, "--vary pch.lpc_devce_id: no such key"},
      {{"sweep", "--vary", "pch.lpc_device_id=0x1FFFF"}, "pch.lpc_device_id=0x1FFFF: pch.lpc_device_id: value 0x1FFFF is out of range"},
      {{"sweep", "--vary", "me.functions[7].device_id=1"}, "no item 7 in me.functions"},
      {{"sweep", "--vary", "boot.mode"}, "expected KEY=V1,V2,..."},
      {{"sweep"}, "--vary is required"},
  };
  // The expected text is searched for anywhere in the error output, because a message can carry a
  // prefix: an unknown key is reported behind the label of the combination that used it. Standard
  // output must stay empty.
  for (const auto &[args, expected] : cases) {
    const CliResult r = Peisim(args);
    EXPECT_EQ(r.code, peisim::kExitBadInput) << expected;
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  }
}

TEST(FaultsCommand, ReportsEveryFaultOfTheDefaultBoardAsJson) {
  const CliResult r = Peisim({"faults", "--format", "json", "-j", "2"});
  // On failure only the first 2000 characters of the report are shown.
  ASSERT_EQ(r.code, peisim::kExitRan) << r.out.substr(0, 2000);
  const sim::Json j = sim::Json::parse(r.out);
  EXPECT_EQ(j["finding_count"], 0);
  // The summary count must agree with the list it sums up.
  EXPECT_EQ(j["faults"].size(), j["fault_count"].get<size_t>());
  for (const sim::Json &f : j["faults"]) {
    EXPECT_TRUE(f["came_back"].get<bool>()) << f["fault"];
    EXPECT_TRUE(f["report_whole"].get<bool>()) << f["fault"];
  }
}

}  // namespace
