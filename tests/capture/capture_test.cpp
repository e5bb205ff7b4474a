// peisim capture on the machine that runs the tests (real input nobody here wrote), its saved
// folders and their replay, refusals of bad input, secrets, and the two hand-made machines
// in tests/capture replayed to the silicon identification and policy their contents give.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sim/board/board.h"
#include "sim/board/scenario.h"
#include "tests/temp_folder.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/report/report.h"

namespace {

namespace fs = std::filesystem;
using sim::RegisterDevice;
using testing_support::TempFolder;

struct CaptureRun {
  int exit_code;
  std::string out, err;
};

CaptureRun RunCapture(std::vector<std::string> args) {
  args.insert(args.begin(), {"peisim", "capture"});
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = peisim::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

std::string CaptureSlurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CaptureFixture(const std::string &name) { return std::string(PEI_SOURCE_DIR) + "/tests/capture/" + name; }

void CaptureWriteBytes(const std::string &path, const std::string &bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The boot of a captured scenario: what the module read, for the checks below.
struct CapturedBoot {
  sim::Scenario scenario;
  std::unique_ptr<sim::Board> board;
  sim::BootResult result;
};

CapturedBoot BootCaptured(const std::string &text) {
  CapturedBoot b{sim::LoadScenarioText(text, "captured.json"), nullptr, {}};
  b.board = std::make_unique<sim::Board>(b.scenario);
  b.result = b.board->Boot();
  return b;
}

TEST(CaptureThisMachine, ValidatesBootsReadsTheCapturedBytesAndReplaysFromItsFolder) {
  TempFolder folder;
  const CaptureRun live = RunCapture({"--save", folder.Path("saved"), "--output", folder.Path("live.json")});
  ASSERT_EQ(live.exit_code, peisim::kExitRan) << live.err;
  EXPECT_TRUE(live.out.empty());
  const std::string text = CaptureSlurp(folder.Path("live.json"));

  // The scenario against the schema, with the real validator where it is installed.
  const std::string schema = folder.Write("schema.json", sim::ScenarioSchema().dump(2));
  const std::string command = "python3 " + std::string(PEI_SOURCE_DIR) + "/tests/schema_validate.py " + schema + " " +
                              folder.Path("live.json") + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (WEXITSTATUS(status) != 3) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the captured scenario does not validate";
  }

  // The boot ends as docs/capture.md says: the scenario is always taken (never exit 2), and
  // the exit code tells the module's outcome, which the report bears out.
  const std::string report_path = folder.Path("report.json");
  const std::string run = std::string(PEISIM_BINARY) + " run " + folder.Path("live.json") +
                          " --format json --output " + report_path + " 2>/dev/null";
  const int exit_code = WEXITSTATUS(std::system(run.c_str()));
  ASSERT_TRUE(exit_code == peisim::kExitRan || exit_code == peisim::kExitFailed) << run;
  const sim::Json report = sim::Json::parse(CaptureSlurp(report_path));
  EXPECT_EQ(exit_code == peisim::kExitRan, report["entry_status"] == "0x00000000" && report["faults"].empty());
  CapturedBoot b = BootCaptured(text);
  const bool sysfs_pci = fs::is_directory("/sys/bus/pci/devices") && !fs::is_empty("/sys/bus/pci/devices");
  EXPECT_EQ(!b.scenario.captured_functions.empty(), sysfs_pci) << "every function sysfs shows is captured";

  // Every configuration read of a captured function, until the module first writes it,
  // returns the captured bytes.
  size_t checked = 0;
  for (const sim::CapturedFunctionScenario &f : b.scenario.captured_functions) {
    const uint32_t base = sim::EcamAddress(f.location.bus, f.location.device, f.location.function, 0);
    for (const sim::Access &a : b.board->machine().trace().accesses()) {
      if (a.kind != sim::AccessKind::kMmio || a.address < base || a.address >= base + 0x1000) continue;
      if (a.write) break;
      const uint32_t offset = a.address - base;
      uint64_t expected = 0;
      for (unsigned i = 0; i < a.width / 8u; ++i) {
        expected |= uint64_t{offset + i < f.config.size() ? f.config[offset + i] : uint8_t{0}} << (8 * i);
      }
      EXPECT_EQ(a.value, expected) << "read of " << a.width << " bits at offset " << offset << " of "
                                   << unsigned{f.location.device} << "." << unsigned{f.location.function};
      ++checked;
    }
  }
  if (sysfs_pci) {
    EXPECT_GT(checked, 0u) << "the module reads no captured function (the host bridge's device ID at least)";
  }

  // A second capture is the same: nothing in it depends on where the process ran.
  EXPECT_EQ(RunCapture({}).out, text);

  // The saved folder replays to the same scenario, byte for byte.
  const CaptureRun replay = RunCapture({"--from", folder.Path("saved")});
  ASSERT_EQ(replay.exit_code, peisim::kExitRan) << replay.err;
  EXPECT_EQ(replay.out, text);

  // As a new user runs it: piped into peisim run -.
  const std::string pipe = std::string(PEISIM_BINARY) + " capture 2>/dev/null | " + PEISIM_BINARY + " run - > /dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(pipe.c_str())), 0) << pipe;
}

// A saved folder changed after the capture is refused, naming the file, and no output appears.
TEST(CaptureSavedFolder, RefusesAMissingExtraOrAlteredFile) {
  const std::string config = "sys/bus/pci/devices/0000:00:1f.0/config";
  const struct {
    const char *what;
    std::function<void(const std::string &)> change;
    std::string named;
  } cases[] = {
      {"missing", [&](const std::string &d) { fs::remove(d + "/" + config); }, config + ": missing"},
      {"extra", [&](const std::string &d) { CaptureWriteBytes(d + "/sys/stray", "x"); }, "sys/stray: not in the manifest"},
      {"altered byte", [&](const std::string &d) {
         std::string bytes = CaptureSlurp(d + "/" + config);
         bytes[2] ^= 1;
         CaptureWriteBytes(d + "/" + config, bytes);
       }, config + ": its SHA-256 differs"},
      {"altered size", [&](const std::string &d) { CaptureWriteBytes(d + "/" + config, CaptureSlurp(d + "/" + config) + "!"); },
       config + ": holds 4097 bytes, the manifest says 4096"},
      {"link in place of a file", [&](const std::string &d) {
         fs::remove(d + "/" + config);
         fs::create_symlink("/etc/hostname", d + "/" + config);
       }, config + ": not a regular file"},
      {"linked folder", [&](const std::string &d) {
         fs::remove_all(d + "/sys/class/dmi");
         fs::create_directory_symlink("/etc", d + "/sys/class/dmi");
       }, "sys/class/dmi: not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string dir = folder.Path("saved");
    fs::copy(CaptureFixture("pch_h_desktop"), dir, fs::copy_options::recursive);
    c.change(dir);
    const CaptureRun run = RunCapture({"--from", dir, "--output", folder.Path("out.json")});
    EXPECT_EQ(run.exit_code, peisim::kExitBadInput);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder.Path("out.json")));
  }
}

// Bad input on the machine itself: the capture names the path and writes nothing.
TEST(CaptureMachine, RefusesUnreadableOrMalformedSources) {
  const std::string pci = "sys/bus/pci/devices/0000:00:00.0/config";
  const std::string var = "sys/firmware/efi/efivars/SinitSvn-acdc5eee-9014-4da4-820f-d43b78010ec3";
  const struct {
    const char *what;
    std::string path, bytes;
    bool directory;
    std::string message;
  } cases[] = {
      {"short configuration space", pci, std::string(10, '\x86'), false, pci + ": short configuration space: 10 bytes"},
      {"unreadable configuration space", pci, "", true, "cannot read "},
      {"variable without attributes", var, std::string("\x07\x00", 2), false, var + ": holds 2 bytes"},
      {"malformed memory map", "sys/firmware/memmap/0/start", "zz", false, "sys/firmware/memmap/0: start and end"},
      {"foreign TPM family", "sys/class/tpm/tpm0/tpm_version_major", "7\n", false, "tpm_version_major: expected 1 or 2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string root = folder.Path("root");
    fs::create_directories(root + "/sys/firmware/efi/efivars");
    CaptureWriteBytes(root + "/sys/firmware/memmap/0/end", "0xfffff\n");
    CaptureWriteBytes(root + "/sys/firmware/memmap/0/type", "System RAM\n");
    if (c.path.find("memmap") == std::string::npos) CaptureWriteBytes(root + "/sys/firmware/memmap/0/start", "0x0\n");
    if (c.directory) fs::create_directories(root + "/" + c.path);
    else CaptureWriteBytes(root + "/" + c.path, c.bytes);
    const CaptureRun run = RunCapture({"--root", root, "--output", folder.Path("out.json"), "--save", folder.Path("saved")});
    EXPECT_EQ(run.exit_code, peisim::kExitBadInput);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(root), std::string::npos) << "the message names the path: " << run.err;
    EXPECT_FALSE(fs::exists(folder.Path("out.json")));
    EXPECT_FALSE(fs::exists(folder.Path("saved")));
  }
}

// The SGX epoch stays out of the scenario and the folder unless asked for; its size is kept.
TEST(CaptureSecrets, EpochOnlyWithIncludeSecrets) {
  const std::string epoch = "\x5A\xC3\x11\x7E\x42\x99\x01\xF0\x13\x37\xBE\xEF\x64\x28\xD1\x0C";
  const std::string epoch_hex = "5ac3117e429901f01337beef6428d10c";
  for (bool include : {false, true}) {
    SCOPED_TRACE(include ? "--include-secrets" : "withheld");
    TempFolder folder;
    const std::string root = folder.Path("root");
    CaptureWriteBytes(root + "/sys/firmware/efi/efivars/SgxEpochValue-fb3b9ece-4aba-4933-b49d-b4d67d892351",
               std::string("\x07\x00\x00\x00", 4) + epoch);
    std::vector<std::string> args = {"--root", root, "--save", folder.Path("saved")};
    if (include) args.push_back("--include-secrets");
    const CaptureRun run = RunCapture(args);
    ASSERT_EQ(run.exit_code, peisim::kExitRan) << run.err;
    EXPECT_EQ(run.out.find(epoch_hex) != std::string::npos, include);
    bool in_folder = false;
    for (const auto &e : fs::recursive_directory_iterator(folder.Path("saved"))) {
      if (e.is_regular_file()) in_folder = in_folder || CaptureSlurp(e.path()).find(epoch) != std::string::npos;
    }
    EXPECT_EQ(in_folder, include);
    const sim::Scenario s = sim::LoadScenarioText(run.out, "captured.json");
    ASSERT_EQ(s.capture.secrets_withheld.size(), include ? 0u : 1u);
    if (!include) {
      EXPECT_EQ(s.capture.secrets_withheld[0].size, 16u);
    }
    // The replay of the folder keeps the choice made when it was saved.
    const CaptureRun replay = RunCapture({"--from", folder.Path("saved"), "--include-secrets"});
    ASSERT_EQ(replay.exit_code, peisim::kExitRan) << replay.err;
    EXPECT_EQ(replay.out.find(epoch_hex) != std::string::npos, include);
  }
}

// The output replaces a file whole, through a link; a device it names is written, not replaced.
TEST(CaptureOutput, ReplacesFilesThroughLinksAndWritesDevicesInPlace) {
  TempFolder folder;
  const std::string root = folder.Path("root");
  fs::create_directories(root);
  ASSERT_EQ(RunCapture({"--root", root, "--output", "/dev/null"}).exit_code, peisim::kExitRan);
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null was replaced";

  CaptureWriteBytes(folder.Path("real.json"), "old");
  fs::create_symlink(folder.Path("real.json"), folder.Path("link.json"));
  const CaptureRun run = RunCapture({"--root", root, "--output", folder.Path("link.json")});
  ASSERT_EQ(run.exit_code, peisim::kExitRan) << run.err;
  EXPECT_TRUE(fs::is_symlink(folder.Path("link.json")));
  EXPECT_EQ(CaptureSlurp(folder.Path("real.json")).substr(0, 1), "{");
  for (const auto &e : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
  }
}

// The two hand-made machines, replayed: what the module makes of their contents.
TEST(CaptureFixtures, ReplayToTheirSiliconAndPolicy) {
  const struct {
    const char *folder;
    const char *lpc, *series, *generation, *cpu_class;
    const char *policy_field, *policy_value;  // PcieRootPorts block
    bool tpm;
    size_t functions;
    uint64_t ecam, smram;              // MCFG; SMRAM at the top of the memory map's low RAM
    uint32_t microcode, def_type;      // from processor/msr, or the default board's without one
    uint8_t i2c_device;                // a captured I2C controller: where the module reads its BAR0
    uint32_t i2c_bar0;                 //   and where its model's block decodes
  } cases[] = {
      // PCH-H second generation, desktop processor, read as root with the msr driver;
      // PciePwrMgmt 0 turns root-port power management off.
      // Its I2C0 sits above 4 GiB: the model's fixed block stands in for it.
      {"pch_h_desktop", "0xA2C8", "PCH-H", "second", "desktop", "RootPort[0].PowerManagement", "0x0", true, 5,
       0xE0000000, 0x7B000000, 0xB4, 0xC06, 21, 0xFE020004},
      // PCH-LP, mobile processor and host bridge, as a user sees it (64-byte headers): no PciePwrMgmt (counts as
      // on), no TPM, no MCFG, no MSRs.
      // Its I2C4 (0:25.2) decodes where the operating system put it.
      {"pch_lp_mobile", "0x9D4E", "PCH-LP", "first", "mobile-U", "RootPort[0].Word14", "0x10031003", false, 4,
       0, 0x40000000, 0xF0, 0, 25, 0xA1234004},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    const CaptureRun run = RunCapture({"--from", CaptureFixture(c.folder)});
    ASSERT_EQ(run.exit_code, peisim::kExitRan) << run.err;
    CapturedBoot b = BootCaptured(run.out);
    EXPECT_EQ(b.result.entry_status, EFI_SUCCESS);
    EXPECT_EQ(b.scenario.captured_functions.size(), c.functions);
    EXPECT_EQ(b.scenario.capture.ecam_base, c.ecam);
    EXPECT_EQ(b.scenario.smram_hobs.at(0).regions.at(1).cpu_start, c.smram);
    EXPECT_EQ(b.scenario.cpu.microcode_revision, c.microcode);
    EXPECT_EQ(b.scenario.mtrr.def_type, c.def_type);
    const sim::PciLocation i2c{0, c.i2c_device, static_cast<uint8_t>(c.i2c_device == 21 ? 0 : 2)};
    RegisterDevice *controller = b.board->machine().map().PciFunction(i2c);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->Read(0x10, 4), c.i2c_bar0);
    EXPECT_EQ(b.board->machine().map().MmioName(c.i2c_bar0 & ~0xFFFu).rfind("i2c", 0), 0u) << "no controller behind the BAR";
    const sim::Json report = peisim::BuildReport(*b.board, b.result);
    EXPECT_EQ(report["silicon"]["pch"]["lpc_device_id"], c.lpc);
    EXPECT_EQ(report["silicon"]["pch"]["series"], c.series);
    EXPECT_EQ(report["silicon"]["pch"]["generation"], c.generation);
    EXPECT_EQ(report["silicon"]["cpu"]["class"], c.cpu_class);
    EXPECT_EQ(report["tpm"]["present"], c.tpm);
    std::string value;
    for (const auto &block : report["policy"]["blocks"]) {
      for (const auto &f : block["fields"]) {
        if (block["name"] == "PcieRootPorts" && f["name"] == c.policy_field) value = f["value"];
      }
    }
    EXPECT_EQ(value, c.policy_value);
    EXPECT_TRUE(b.scenario.name.find("Example Boards") != std::string::npos) << b.scenario.name;
  }
}

// The scenario keys a capture writes refuse what no capture can hold.
TEST(CapturedFunctionsKey, RefusesWhatNoCaptureHolds) {
  const std::string header = "86800000" + std::string(120, '0');  // vendor 0x8086, 64 bytes
  const struct {
    const char *what;
    std::string document, path;
  } cases[] = {
      {"short", R"({"captured_functions": [{"bus": 0, "device": 3, "function": 0, "config": "8680"}]})",
       "captured_functions[0].config"},
      {"absent function", R"({"captured_functions": [{"bus": 0, "device": 3, "function": 0, "config": ")" +
                              std::string(128, 'f') + "\"}]}",
       "captured_functions[0].config"},
      {"twice", R"({"captured_functions": [{"device": 3, "config": ")" + header + R"("}, {"device": 3, "config": ")" +
                    header + "\"}]}",
       "captured_functions[1]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      sim::LoadScenarioText(c.document, "s.json");
      ADD_FAILURE() << "accepted";
    } catch (const sim::ScenarioError &e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
