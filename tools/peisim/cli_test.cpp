// The runner: refusal of bad scenarios before anything runs, exit codes, and determinism.
#include "tools/peisim/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/scenario.h"
#include "tools/peisim/report.h"

namespace {

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

CliResult Peisim(std::vector<std::string> args) {
  args.insert(args.begin(), "peisim");
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = peisim::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

std::string WriteFile(const std::string &name, const std::string &text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

struct RefusalCase {
  const char *name;
  const char *document;
  const char *expected;  // in the error message: the JSON path and what is wrong
};

class ScenarioRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ScenarioRefusalTest, IsRefusedBeforeAnythingRunsWithItsPath) {
  const std::string path = WriteFile(std::string("refusal-") + GetParam().name + ".json", GetParam().document);
  const CliResult r = Peisim({"run", path, "--format", "json"});
  EXPECT_EQ(r.code, peisim::kExitBadInput);
  EXPECT_TRUE(r.out.empty()) << "a report was printed: nothing may run";
  EXPECT_NE(r.err.find(GetParam().expected), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    BadScenarios, ScenarioRefusalTest,
    ::testing::Values(
        RefusalCase{"NotJson", "{\"boot\": {\"mode\": \"s3\"", "is not valid JSON"},
        RefusalCase{"NotAnObject", "[1, 2]", "scenario: expected an object"},
        RefusalCase{"UnknownTopKey", "{\"cpus\": {}}", "cpus: unknown key"},
        RefusalCase{"UnknownNestedKey", "{\"cpu\": {\"signatur\": 1}}", "cpu.signatur: unknown key"},
        RefusalCase{"WrongType", "{\"cpu\": {\"smx\": \"yes\"}}", "cpu.smx: expected true or false"},
        RefusalCase{"OutOfRange", "{\"cpu\": {\"tsc_frequency_hz\": 100}}", "cpu.tsc_frequency_hz: value 100 is out of range"},
        RefusalCase{"Negative", "{\"timing\": {\"io_ns\": -1}}", "timing.io_ns: expected a non-negative whole number"},
        RefusalCase{"Fraction", "{\"timing\": {\"io_ns\": 1.5}}", "timing.io_ns: expected a number"},
        RefusalCase{"TooWide", "{\"pch\": {\"lpc_device_id\": \"0x1A2C5\"}}", "pch.lpc_device_id: value 0x1A2C5 is out of range"},
        RefusalCase{"BadHexString", "{\"cpu\": {\"signature\": \"0x9G\"}}", "cpu.signature: expected a number or a hex string"},
        RefusalCase{"BadBootMode", "{\"boot\": {\"mode\": \"s7\"}}", "boot.mode: expected one of \"normal\", \"s3\""},
        RefusalCase{"BadGuid", "{\"hobs\": [{\"guid\": \"not-a-guid\"}]}", "hobs[0].guid: expected a GUID"},
        RefusalCase{"BadBytes", "{\"hobs\": [{\"data\": \"0g\"}]}", "hobs[0].data: expected hex bytes"},
        RefusalCase{"PcdValueTooWide", "{\"pcds\": [{\"token\": 250, \"type\": \"uint8\", \"value\": 256}]}",
                    "pcds[0].value: does not fit in a uint8 PCD"},
        RefusalCase{"PcdType", "{\"pcds\": [{\"type\": \"int8\"}]}", "pcds[0].type: expected one of"},
        RefusalCase{"BlockSize", "{\"pre_mem_policy\": {\"blocks\": [{\"size\": 30}]}}",
                    "pre_mem_policy.blocks[0].size: a config block's size is a multiple of 4"},
        RefusalCase{"FieldOutsideBlock",
                    "{\"pre_mem_policy\": {\"blocks\": [{\"size\": 32, \"fields\": [{\"offset\": 30, \"size\": 4}]}]}}",
                    "pre_mem_policy.blocks[0].fields: field 0 lies outside"},
        RefusalCase{"DuplicateMeFunction", "{\"me\": {\"functions\": [{\"function\": 1}, {\"function\": 1}]}}",
                    "me.functions: function 1 is listed twice"},
        RefusalCase{"BoardRoutineTokenInPcds", "{\"pcds\": [{\"token\": \"0xB\", \"type\": \"uint64\", \"value\": \"0x1234\"}]}",
                    "pcds[0].token: token 0xB holds a board routine's address: set it with board.info_routine"},
        RefusalCase{"UnknownVariableField",
                    "{\"variables\": [{\"name\": \"Setup\", \"guid\": \"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9\", "
                    "\"fields\": [{\"name\": \"Bogus\", \"value\": 1}]}]}",
                    "variables[0].fields[0]: \"Bogus\" is not a field of variable \"Setup\"; its fields: IoExpanderPin10Level"},
        RefusalCase{"NamedVariableFieldWithOffset",
                    "{\"variables\": [{\"name\": \"Setup\", \"guid\": \"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9\", "
                    "\"fields\": [{\"name\": \"IoExpanderPin10Level\", \"offset\": 3, \"value\": 1}]}]}",
                    "variables[0].fields[0]: a named field (\"IoExpanderPin10Level\") takes its offset and size from the layout"},
        RefusalCase{"VariableDataPastItsSize",
                    "{\"variables\": [{\"name\": \"X\", \"size\": 2, \"data\": \"010203\"}]}",
                    "variables[0].data: is longer than the variable's size"},
        RefusalCase{"CollidingDevices",
                    "{\"pci_functions\": [{\"name\": \"mine\", \"bus\": 0, \"device\": 22, \"function\": 0}]}",
                    "claimed twice"},
        RefusalCase{"DuplicateI2cController", "{\"i2c\": {\"controllers\": [{\"index\": 4}, {\"index\": 4}]}}",
                    "i2c.controllers[1].index: controller 4 is already controllers[0]"},
        RefusalCase{"DuplicateI2cTarget",
                    "{\"i2c\": {\"controllers\": [{\"targets\": [{\"address\": \"0x23\"}, {\"address\": \"0x23\"}]}]}}",
                    "i2c.controllers[0].targets[1].address: address 0x23 is already targets[0]"},
        RefusalCase{"ReservedI2cAddress", "{\"i2c\": {\"controllers\": [{\"targets\": [{\"address\": 5}]}]}}",
                    "i2c.controllers[0].targets[0].address: value 0x5 is out of range (0x8 to 0x77)"},
        RefusalCase{"CollidingI2cBlocks",
                    "{\"i2c\": {\"controllers\": [{\"index\": 0}, {\"index\": 1, \"bar0\": \"0xFE020000\"}]}}",
                    "i2c.controllers[1].bar0: memory range 0xFE020000"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cli, BadOptionsAndMissingFilesAreBadInput) {
  EXPECT_EQ(Peisim({"run", "--format", "xml"}).code, peisim::kExitBadInput);
  EXPECT_EQ(Peisim({"run", "--boot-mode", "s9"}).code, peisim::kExitBadInput);
  EXPECT_EQ(Peisim({"frobnicate"}).code, peisim::kExitBadInput);
  const CliResult missing = Peisim({"run", "/nonexistent/board.json"});
  EXPECT_EQ(missing.code, peisim::kExitBadInput);
  EXPECT_NE(missing.err.find("/nonexistent/board.json"), std::string::npos);
}

TEST(Cli, TheDefaultBoardRunsAndTheBootModeOptionIsApplied) {
  const CliResult r = Peisim({"run", "--format", "json", "--boot-mode", "0x11"});
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  const sim::Json report = sim::Json::parse(r.out);
  EXPECT_EQ(report["entry_status"], "0x00000000");
  EXPECT_EQ(report["boot_mode"], 0x11);
  for (const sim::Json &hob : report["hobs_created"]) EXPECT_NE(hob["name"], "PostMemFlagsHob");  // none on S3
}

TEST(Cli, ShowSecretsPutsTheEpochInTheJsonReport) {
  const CliResult hidden = Peisim({"run", "--format", "json"});
  const CliResult shown = Peisim({"run", "--format", "json", "--show-secrets"});
  ASSERT_EQ(shown.code, peisim::kExitRan) << shown.err;
  EXPECT_FALSE(sim::Json::parse(hidden.out)["secrets_shown"].get<bool>());
  EXPECT_TRUE(sim::Json::parse(shown.out)["secrets_shown"].get<bool>());
  const std::string epoch = "5e1bc47a903de2680fa731d94c862bf5";  // the default board's
  EXPECT_EQ(hidden.out.find(epoch), std::string::npos);
  EXPECT_NE(shown.out.find(epoch), std::string::npos);
}

TEST(Cli, AFailingModuleExitsOneAndStillReports) {
  const std::string path = WriteFile("full-notify-table.json", "{\"pei\": {\"max_notifications\": 1}}");
  const CliResult r = Peisim({"run", path, "--format", "json"});
  EXPECT_EQ(r.code, peisim::kExitFailed);
  EXPECT_EQ(sim::Json::parse(r.out)["entry_status"], "0x80000009");
  EXPECT_NE(r.err.find("0x80000009"), std::string::npos);
}

TEST(Cli, TheDefaultScenarioReadsBackAsItself) {
  const CliResult printed = Peisim({"default-scenario"});
  ASSERT_EQ(printed.code, peisim::kExitRan);
  const sim::Json document = sim::Json::parse(printed.out);
  EXPECT_EQ(sim::ScenarioToJson(sim::LoadScenario(document)), document);
  // And a scenario that only changes a key keeps everything else.
  const sim::Scenario changed = sim::LoadScenario(sim::Json::parse(R"({"ec": {"byte": "0x12"}})"));
  EXPECT_EQ(changed.ec.byte, 0x12);
  EXPECT_EQ(changed.cpu.signature, sim::DefaultScenario().cpu.signature);
}

TEST(Determinism, TheSameScenarioGivesTheSameReportInOneProcess) {
  const CliResult first = Peisim({"run", "--format", "json"});
  const CliResult second = Peisim({"run", "--format", "json"});
  ASSERT_EQ(first.code, peisim::kExitRan);
  EXPECT_EQ(first.out, second.out);
}

// Skipping the TSC delay loops must not show: every wait of the default boot, run one
// iteration at a time, gives the same report to the byte.
TEST(Determinism, SkippedAndIteratedWaitsGiveTheSameReport) {
  std::string reports[2];
  for (const bool iterate : {false, true}) {
    sim::Board board(sim::DefaultScenario());
    board.machine().set_iterate_spins(iterate);
    const sim::BootResult result = board.Boot();
    reports[iterate] = peisim::BuildReport(board, result).dump(2);
  }
  EXPECT_EQ(reports[0], reports[1]);
}

TEST(Cli, BenchReportsEveryFigure) {
  const CliResult r = Peisim({"bench", "--boots", "3", "--format", "json"});
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  const sim::Json bench = sim::Json::parse(r.out);
  for (const char *key : {"boots_per_second", "per_boot", "phases_host_ns", "wait"}) EXPECT_TRUE(bench.contains(key)) << key;
  EXPECT_GT(bench["per_boot"]["accesses"].get<uint64_t>(), 0u);
  EXPECT_EQ(Peisim({"bench", "--firmware-report", "/nonexistent/fw.json"}).code, peisim::kExitBadInput);
}

std::string RunBinary(const std::string &args) {
  std::string output;
  FILE *pipe = popen((std::string(PEISIM_BINARY) + " " + args).c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST(Determinism, TheSameScenarioGivesTheSameReportAcrossProcesses) {
  // Separate processes get different heap and stack addresses; the report must not show them.
  const std::string first = RunBinary("run --format json");
  const std::string second = RunBinary("run --format json");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, Peisim({"run", "--format", "json"}).out);
}

}  // namespace

namespace {

TEST(Cli, TheTraceFileHoldsTheEntryPointAndTheWrites) {
  const std::string path = ::testing::TempDir() + "boot-trace.json";
  const CliResult r = Peisim({"run", "--trace", path, "--output", ::testing::TempDir() + "report.txt"});
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  std::ifstream in(path);
  const sim::Json trace = sim::Json::parse(in);
  int slices = 0, writes = 0;
  for (const sim::Json &e : trace["traceEvents"]) {
    if (e["ph"] == "X" && e["name"] == "PlatformInitEntryPoint") ++slices;
    if (e["ph"] == "i" && e["tid"] == 2) ++writes;
  }
  EXPECT_EQ(slices, 1);
  // One instant per hardware write of the boot, as the report lists them.
  const CliResult json = Peisim({"run", "--format", "json"});
  ASSERT_EQ(json.code, peisim::kExitRan) << json.err;
  EXPECT_EQ(static_cast<size_t>(writes), sim::Json::parse(json.out)["hw_writes"].size());
}

}  // namespace
