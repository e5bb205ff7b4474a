// The runner: refusal of bad scenarios before anything runs, exit codes, and determinism.
#include "tools/peisim/cli.h"
#include "tools/peisim/cli_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/scenario.h"
#include "tests/temp_folder.h"
#include "tools/peisim/report/report.h"

namespace {

using cli_test::CliResult;
using cli_test::Peisim;

using testing_support::TempFolder;

// One refused document. The members are plain pointers, so they must point to text that outlives
// the tests, as string literals do.
struct RefusalCase {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char *name;
  const char *document;
  const char *expected;  // in the error message: the JSON path and what is wrong
};

// GoogleTest builds a new fixture for each case, so each has its own folder and the shared file
// name board.json cannot clash.
class ScenarioRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  TempFolder folder_;
};

// Four things make a refusal: exit code 2, nothing on standard output, a message that opens with
// the file's path, and the JSON path with the reason somewhere in it. JSON format is asked for,
// though no report may appear.
TEST_P(ScenarioRefusalTest, IsRefusedBeforeAnythingRunsWithItsFileAndPath) {
  const std::string path = folder_.Write("board.json", GetParam().document);
  const CliResult r = Peisim({"run", path, "--format", "json"});
  EXPECT_EQ(r.code, peisim::kExitBadInput);
  EXPECT_TRUE(r.out.empty()) << "a report was printed: nothing may run";
  // With position 0, rfind looks only at the start of the text, so this tests for a prefix: the
  // file must be named first, before the JSON path.
  EXPECT_EQ(r.err.rfind("peisim: " + path + ": ", 0), 0u) << r.err;
  // A substring is enough, so a case may give only the start of a long message, as BadBootMode
  // does with the first two of the accepted names.
  EXPECT_NE(r.err.find(GetParam().expected), std::string::npos) << r.err;
}

// Keys left out keep the built-in board's values, so some cases collide with a device the document
// never mentions. Several sit just past a limit: a 4-byte field at offset 30 ends at 34 in a
// 32-byte block, 3600000000001 ns is one more than an hour, and 8 bytes at 0xFFFFFFFC end 4 bytes
// past 4 GiB. Duplicates are compared by value, not spelling: 250 and "0xFA" are one token, and
// GUIDs match in either letter case. In DuplicateKeyInALargeObject the repeated k3 must be
// reported although none of the keys is known.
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
                    "pci_functions[0]: PCI function 0:22.0 is claimed twice"},
        RefusalCase{"DuplicateI2cController", "{\"i2c\": {\"controllers\": [{\"index\": 4}, {\"index\": 4}]}}",
                    "i2c.controllers[1].index: controller 4 is already controllers[0]"},
        RefusalCase{"DuplicateI2cTarget",
                    "{\"i2c\": {\"controllers\": [{\"targets\": [{\"address\": \"0x23\"}, {\"address\": \"0x23\"}]}]}}",
                    "i2c.controllers[0].targets[1].address: address 0x23 is already targets[0]"},
        RefusalCase{"ReservedI2cAddress", "{\"i2c\": {\"controllers\": [{\"targets\": [{\"address\": 5}]}]}}",
                    "i2c.controllers[0].targets[0].address: value 0x5 is out of range (0x8 to 0x77)"},
        RefusalCase{"CollidingI2cBlocks",
                    "{\"i2c\": {\"controllers\": [{\"index\": 0}, {\"index\": 1, \"bar0\": \"0xFE020000\"}]}}",
                    "i2c.controllers[1].bar0: memory range 0xFE020000"},
        RefusalCase{"CollidingWithThePmc",
                    "{\"pci_functions\": [{\"name\": \"mine\", \"bus\": 0, \"device\": 31, \"function\": 2}]}",
                    "pci_functions[0]: PCI function 0:31.2 is claimed twice"},
        RefusalCase{"NumberBeyondADouble", "{\"boot\": {\"time_since_reset_ns\": 1e400}}",
                    "boot.time_since_reset_ns: 1e400 is beyond the range of a number"},
        RefusalCase{"DuplicateKey", "{\"boot\": {\"mode\": \"s3\", \"mode\": \"normal\"}}",
                    "boot.mode: is given twice"},
        RefusalCase{"DuplicateKeyInAList", "{\"hobs\": [{}, {\"name\": \"a\", \"name\": \"b\"}]}",
                    "hobs[1].name: is given twice"},
        RefusalCase{"DuplicateKeyInALargeObject",
                    "{\"boot\": {\"k0\": 0, \"k1\": 1, \"k2\": 2, \"k3\": 3, \"k4\": 4, \"k5\": 5, \"k6\": 6, \"k7\": 7, \"k8\": 8, \"k9\": 9, "
                    "\"k10\": 10, \"k11\": 11, \"k12\": 12, \"k13\": 13, \"k14\": 14, \"k15\": 15, \"k16\": 16, \"k17\": 17, \"k18\": 18, \"k19\": 19, \"k3\": 0}}",
                    "boot.k3: is given twice"},
        RefusalCase{"DuplicatePcdToken", "{\"pcds\": [{\"token\": 250}, {\"token\": \"0xFA\"}]}",
                    "pcds[1].token: PCD 0xFA is already pcds[0]"},
        RefusalCase{"DuplicateVariable",
                    "{\"variables\": [{\"name\": \"Setup\", \"guid\": \"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9\"},"
                    " {\"name\": \"Setup\", \"guid\": \"ec87d643-eba4-4bb5-a1e5-3f3e36b20da9\"}]}",
                    "variables[1]: a variable of this name and GUID is already variables[0]"},
        RefusalCase{"VariableNameWithNul", "{\"variables\": [{\"name\": \"Set\\u0000up\"}]}",
                    "variables[0].name: holds a NUL character"},
        RefusalCase{"VariableNameBeyondUcs2", "{\"variables\": [{\"name\": \"A\xF0\x9F\x98\x80\"}]}",
                    "variables[0].name: holds a character outside UCS-2"},
        RefusalCase{"MtrrValuesWithoutMtrrs", "{\"cpu\": {\"mtrr\": false}, \"mtrr\": {\"def_type\": \"0xC06\"}}",
                    "mtrr: register values given, but the processor has no MTRRs"},
        RefusalCase{"MtrrReservedBit", "{\"mtrr\": {\"variable\": [{\"phys_base\": \"0x100\"}]}}",
                    "mtrr.variable[0].phys_base: MSR 0x200 cannot hold 0x100"},
        RefusalCase{"TpmLatencyBeyondAnHour", "{\"tpm\": {\"ready_ns\": \"0xFFFFFFFFFFFFFFFF\"}}",
                    "tpm.ready_ns: value 18446744073709551615 is out of range (0 to 3600000000000)"},
        RefusalCase{"TpmResponseBeyondAnHour", "{\"tpm\": {\"response_ns\": 3600000000001}}",
                    "tpm.response_ns: value 3600000000001 is out of range"},
        RefusalCase{"StrapsAsTheirPadsNumber", "{\"board\": {\"straps\": 255}}",
                    "board.straps: value 255 is out of range (0 to 7)"},
        RefusalCase{"StrapsAsTheirPadsHex", "{\"board\": {\"straps\": \"0xFF\"}}", "board.straps: value 255 is out of range"},
        RefusalCase{"ExtendedTablePastTotalSize",
                    "{\"flash\": {\"microcode\": {\"updates\": [{\"data_size\": 2000, \"extended_signatures\": [{}]}]}}}",
                    "flash.microcode.updates[0].extended_signatures: the table ends at byte 2080 of the update, past its total_size (2048)"},
        RefusalCase{"ExtendedTableWithoutDataSize",
                    "{\"flash\": {\"microcode\": {\"updates\": [{\"total_size\": 4096, \"extended_signatures\": [{}]}]}}}",
                    "flash.microcode.updates[0].extended_signatures: data_size 0 means 2000 bytes and no table"},
        RefusalCase{"NulInAnUpdateFileName",
                    "{\"flash\": {\"microcode\": {\"updates\": [{\"file\": \"mc\\u0000.bin\"}]}}}",
                    "flash.microcode.updates[0].file: holds a NUL character"},
        RefusalCase{"NulInAnUnknownKey", "{\"cpu\": {\"a\\u0000b\": 1}}", "cpu.a\\u0000b: unknown key"},
        RefusalCase{"DuplicateThunderboltCode",
                    "{\"thunderbolt\": {\"commands\": [{\"code\": \"0x30\"}, {\"code\": 48}]}}",
                    "thunderbolt.commands[1].code: code 0x30 is already commands[0]"},
        RefusalCase{"DuplicateEcCommand", "{\"ec\": {\"commands\": [{\"command\": 1}, {\"command\": 2}, {\"command\": 1}]}}",
                    "ec.commands[2].command: command 1 is already commands[0]"},
        RefusalCase{"DuplicateCmosIndex", "{\"cmos\": [{\"index\": \"0x71\"}, {\"index\": 113, \"value\": 1}]}",
                    "cmos[1].index: CMOS byte 0x71 is already cmos[0]"},
        RefusalCase{"DuplicateGpioPad",
                    "{\"pch\": {\"gpio\": {\"pads\": [{\"group\": \"GPP_F\", \"pad\": 12}, {\"group\": \"GPP_F\", \"pad\": 12}]}}}",
                    "pch.gpio.pads[1]: pad GPP_F 12 is already pads[0]"},
        RefusalCase{"DuplicateGpioGroup", "{\"pch\": {\"gpio\": {\"groups\": [{\"group\": \"GPD\"}, {\"group\": \"GPD\"}]}}}",
                    "pch.gpio.groups[1].group: group GPD is already groups[0]"},
        RefusalCase{"ThunderboltCommandAllOnes", "{\"thunderbolt\": {\"commands\": [{\"fault\": \"all_ones\"}]}}",
                    "thunderbolt.commands[0].fault: expected one of \"none\", \"never_done\", \"done_after_polls\""},
        RefusalCase{"ValueOnAPointerPcd", "{\"pcds\": [{\"token\": 250, \"type\": \"pointer\", \"value\": 1}]}",
                    "pcds[0].value: a pointer PCD holds bytes"},
        RefusalCase{"MmioInjectPast4GiB",
                    "{\"inject\": {\"registers\": [{\"space\": \"mmio\", \"address\": \"0xFFFFFFFC\", \"width\": 8}]}}",
                    "inject.registers[0].address: runs past 4 GiB"},
        RefusalCase{"DuplicateCpuidOverride",
                    "{\"cpu\": {\"cpuid_overrides\": [{\"leaf\": 1, \"eax\": 1}, {\"leaf\": \"0x1\", \"eax\": 2}]}}",
                    "cpu.cpuid_overrides[1]: leaf 0x1 subleaf 0x0 is already cpuid_overrides[0]"},
        RefusalCase{"DuplicateFixedMtrr",
                    "{\"mtrr\": {\"fixed\": [{\"msr\": \"0x250\"}, {\"msr\": \"0x258\"}, {\"msr\": \"0x250\"}]}}",
                    "mtrr.fixed[2].msr: MSR 0x250 is already fixed[0]"},
        RefusalCase{"DuplicateTpmNvIndex", "{\"tpm\": {\"nv_indices\": [{\"index\": 1}, {\"index\": \"0x1\"}]}}",
                    "tpm.nv_indices[1].index: index 0x1 is already nv_indices[0]"},
        RefusalCase{"OverlappingPciRegisters",
                    "{\"pci_functions\": [{\"bus\": 5, \"registers\": [{\"offset\": 16}, {\"offset\": 19, \"size\": 1}]}]}",
                    "pci_functions[0].registers[1].offset: overlaps registers[0] at 0x10"},
        RefusalCase{"PciRegisterValueTooWide",
                    "{\"pci_functions\": [{\"bus\": 5, \"registers\": [{\"offset\": 16, \"size\": 1, \"value\": \"0x1FF\"}]}]}",
                    "pci_functions[0].registers[0].value: does not fit in 1 bytes"},
        RefusalCase{"PwrmWindowOverTheFlash", "{\"pch\": {\"pmc\": {\"pwrmbase\": \"0xFFFF0000\"}}}",
                    "pch.pmc.pwrmbase: memory range 0xFFFF0000-0xFFFFFFFF of pwrm overlaps flash"},
        RefusalCase{"VariableFieldPast64KiB",
                    "{\"variables\": [{\"name\": \"X\", \"fields\": [{\"offset\": \"0xFFFF\", \"size\": 8}]}]}",
                    "variables[0].fields[0]: runs past 64 KiB, the largest variable"},
        RefusalCase{"WholeNumberBeyond64Bits", "{\"cpu\": {\"signature\": 1e30}}",
                    "cpu.signature: value 1e+30 does not fit in 64 bits"},
        RefusalCase{"WholeNumberWrittenWithAFractionOutOfRange", "{\"cpu\": {\"physical_address_bits\": 53.0}}",
                    "cpu.physical_address_bits: value 53 is out of range (32 to 52)"},
        RefusalCase{"MtrrAboveTheAddressWidth",
                    "{\"cpu\": {\"physical_address_bits\": 36}, \"mtrr\": {\"variable\": [{\"phys_mask\": \"0xF000000800\"}]}}",
                    "mtrr.variable[0].phys_mask: MSR 0x201 cannot hold"}),
    [](const auto &info) { return std::string(info.param.name); });

// Values no scenario needs, built to break a reader that recurses or echoes what it read.
TEST(Cli, DeepAndLongValuesAreRefusedWithShortMessages) {
  TempFolder folder;
  // The brackets balance, so the document is valid JSON and only its depth is wrong. At 100000
  // levels, a reader that calls itself once per level could run out of stack before it refused
  // anything.
  const std::string deep = "{\"description\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // 1048576 valid digits and then an x: the value turns bad only at its last character, and the
  // message must still quote just its beginning.
  const std::string long_value = "{\"cpu\": {\"signature\": \"" + std::string(1 << 20, '7') + "x\"}}";
  const std::string long_key = "{\"cpu\": {\"" + std::string(1 << 20, 'k') + "\": 1}}";
  // The expected texts stop early on purpose: they fix the path and the start of the quoted value
  // or key, not the point where the message cuts it.
  const std::pair<std::string, const char *> cases[] = {
      {deep, "description[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
             "[0]: nests deeper than 32 levels"},
      {long_value, "cpu.signature: expected a number or a hex string such as \"0x1F\", got \"777"},
      {long_key, "cpu.kkkk"},
  };
  for (const auto &[document, expected] : cases) {
    const CliResult r = Peisim({"run", folder.Write("board.json", document)});
    EXPECT_EQ(r.code, peisim::kExitBadInput);
    // Only the first 400 characters are printed on failure, so a message that did echo a megabyte
    // would not flood the test log.
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err.substr(0, 400);
    // 600 characters leave room for the file's path, the JSON path and a cut value, and are far
    // below the 1 MiB value and key.
    EXPECT_LT(r.err.size(), 600u) << "the message echoes the value";
  }
}

// Only a regular file is read, and only up to the size limit; the check comes before reading.
TEST(Cli, AScenarioThatIsNoRegularFileOrTooLargeIsRefusedUnread) {
  TempFolder folder;
  const std::string fifo = folder.Path("fifo.json");
  // Asserted, because without the FIFO the run would be refused for a missing file and the case
  // would prove nothing about file types.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = folder.Write("large.json", "");
  // 16 << 20 is 16777216, the largest size accepted, so one byte more is the smallest file that
  // must be refused.
  std::filesystem::resize_file(large, (16u << 20) + 1);  // sparse: nothing is written
  // Each entry pairs a path with the start of its refusal. /dev/zero never ends, so a reader
  // without the type check would not come to the end of it. The directory is the test's own
  // folder.
  const std::pair<std::string, const char *> cases[] = {
      {fifo, "is a FIFO, not a scenario file"},  // reading it would block for ever
      {"/dev/zero", "is a character device, not a scenario file"},
      {folder.path(), "is a directory, not a scenario file"},
      {large, "holds 16777217 bytes; a scenario file holds at most 16777216 (16 MiB)"},
  };
  for (const auto &[path, expected] : cases) {
    const CliResult r = Peisim({"run", path});
    EXPECT_EQ(r.code, peisim::kExitBadInput) << path;
    // The path and the reason are searched as one string, so the message must name the very file
    // it refuses directly before the reason.
    EXPECT_NE(r.err.find(path + ": " + expected), std::string::npos) << r.err;
  }
}

// A software TPM port where nothing listens: no report from a boot without its TPM.
TEST(Cli, AnUnreachableSoftwareTpmIsARunnerFailure) {
  // This socket only reserves a port number. It stays open until the run is over, so that no other
  // program can take the port and start listening on it in between.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is zero from its initialisation, which asks the system for any free port;
  // a fixed number could already be in use on the test machine.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  // Overwrites address with the socket's real one, which is the only way to learn the port the
  // system picked.
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
  const unsigned port = ntohs(address.sin_port);  // bound, never listening: connections are refused
  TempFolder folder;
  // The document itself is valid, so it passes the loader's checks and the failure comes from
  // trying to reach the TPM.
  const std::string path = folder.Write(
      "swtpm.json", "{\"tpm\": {\"engine\": \"swtpm\", \"swtpm_port\": " + std::to_string(port) + "}}");
  const CliResult r = Peisim({"run", path});
  ::close(probe);
  // The code is 1 and not 2: the scenario is well formed and it is the runner that could not do
  // its work. The message still names the file and the key to change.
  EXPECT_EQ(r.code, peisim::kExitFailed);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find(path + ": tpm.swtpm_port: the software TPM on 127.0.0.1:" + std::to_string(port) +
                       " cannot be reached"),
            std::string::npos)
      << r.err;
}

// The refusals come from different stages. "xml" and the unknown subcommand fail while parsing,
// "s9" passes the parser and is refused by ParseBootMode once the built-in board is loaded, and
// the missing file is refused by the scenario loader, whose message must name it.
TEST(Cli, BadOptionsAndMissingFilesAreBadInput) {
  EXPECT_EQ(Peisim({"run", "--format", "xml"}).code, peisim::kExitBadInput);
  EXPECT_EQ(Peisim({"run", "--boot-mode", "s9"}).code, peisim::kExitBadInput);
  EXPECT_EQ(Peisim({"frobnicate"}).code, peisim::kExitBadInput);
  const CliResult missing = Peisim({"run", "/nonexistent/board.json"});
  EXPECT_EQ(missing.code, peisim::kExitBadInput);
  EXPECT_NE(missing.err.find("/nonexistent/board.json"), std::string::npos);
}

// 0x11 is the hex form of the S3 resume mode. The report gives the mode as a number, so the hex
// spelling on the command line must have been converted and must have replaced the built-in
// board's own mode.
TEST(Cli, TheDefaultBoardRunsAndTheBootModeOptionIsApplied) {
  const CliResult r = Peisim({"run", "--format", "json", "--boot-mode", "0x11"});
  // An assertion, so that a failed run shows its error text here and the test does not go on to
  // parse a report that may be missing.
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  const sim::Json report = sim::Json::parse(r.out);
  EXPECT_EQ(report["entry_status"], "0x00000000");
  EXPECT_EQ(report["boot_mode"], 0x11);
  for (const sim::Json &hob : report["hobs_created"]) EXPECT_NE(hob["name"], "PostMemFlagsHob");  // none on S3
}

// The processor's MSRs (its own and its MTRRs) are claimed: every write the report lists as
// claimed names what it hit, in the JSON and in the text's summary.
TEST(Cli, HardwareWritesNameTheProcessorForTheMsrsItModels) {
  const CliResult json = Peisim({"run", "--format", "json"});
  ASSERT_EQ(json.code, peisim::kExitRan) << json.err;
  const sim::Json report = sim::Json::parse(json.out);
  std::set<std::string> msr_targets;
  for (const sim::Json &w : report["hw_writes"]) {
    // The comparison works both ways: a claimed write with no target fails, and so does an
    // unclaimed write that names one.
    EXPECT_EQ(w["target"].get<std::string>().empty(), !w["claimed"].get<bool>()) << w.dump();
    // A set, as a register may be written more than once in a boot, while the checks below only
    // ask whether its target appeared.
    if (w["kind"] == "msr") msr_targets.insert(w["target"].get<std::string>());
  }
  // The two registers stand for the two groups: 0x8B, the microcode revision, belongs to the
  // processor itself, and 0x2FF, the MTRR default type, to its MTRRs, which the extra word in the
  // target shows.
  EXPECT_EQ(msr_targets.count("msr 0x8B cpu"), 1u);
  EXPECT_EQ(msr_targets.count("msr 0x2FF cpu mtrr"), 1u);
  const CliResult text = Peisim({"run"});
  ASSERT_EQ(text.code, peisim::kExitRan) << text.err;
  // No write of the built-in board may be unclaimed, so a new register write in the module that no
  // device models fails here.
  EXPECT_EQ(text.out.find("(unclaimed)"), std::string::npos) << text.out;
  // The count is part of the expected text, so a second write to MSR 0x8B during the boot would
  // fail this line too.
  EXPECT_NE(text.out.find("  msr 0x8B cpu: 1 write(s)"), std::string::npos) << text.out;
}

// The run without the flag is the control: it shows that the epoch appears because of
// --show-secrets and not because of the JSON format.
TEST(Cli, ShowSecretsPutsTheEpochInTheJsonReport) {
  const CliResult hidden = Peisim({"run", "--format", "json"});
  const CliResult shown = Peisim({"run", "--format", "json", "--show-secrets"});
  ASSERT_EQ(shown.code, peisim::kExitRan) << shown.err;
  // The report records whether secrets were shown, so a saved report can be told apart later
  // without the command line that made it.
  EXPECT_FALSE(sim::Json::parse(hidden.out)["secrets_shown"].get<bool>());
  EXPECT_TRUE(sim::Json::parse(shown.out)["secrets_shown"].get<bool>());
  const std::string epoch = "5e1bc47a903de2680fa731d94c862bf5";  // the default board's
  // The whole output is searched and not one field, because the epoch could come out in the
  // decoded policy as well as in the raw policy bytes.
  EXPECT_EQ(hidden.out.find(epoch), std::string::npos);
  EXPECT_NE(shown.out.find(epoch), std::string::npos);
}

// Room for a single notification makes the module run out of resources: 0x80000009 is
// EFI_OUT_OF_RESOURCES with the error bit of a 32-bit status set. The exit code is 1, yet standard
// output must still hold a complete JSON report, and the error line repeats the status.
TEST(Cli, AFailingModuleExitsOneAndStillReports) {
  TempFolder folder;
  const std::string path = folder.Write("full-notify-table.json", "{\"pei\": {\"max_notifications\": 1}}");
  const CliResult r = Peisim({"run", path, "--format", "json"});
  EXPECT_EQ(r.code, peisim::kExitFailed);
  EXPECT_EQ(sim::Json::parse(r.out)["entry_status"], "0x80000009");
  EXPECT_NE(r.err.find("0x80000009"), std::string::npos);
}

// The printed document goes through the loader and is printed again. The loader refuses unknown
// keys, so a key that only the printer knows would fail here. The comparison is between JSON
// values, so layout does not matter.
TEST(Cli, TheDefaultScenarioReadsBackAsItself) {
  const CliResult printed = Peisim({"default-scenario"});
  ASSERT_EQ(printed.code, peisim::kExitRan);
  const sim::Json document = sim::Json::parse(printed.out);
  EXPECT_EQ(sim::ScenarioToJson(sim::LoadScenario(document)), document);
  // And a scenario that only changes a key keeps everything else.
  const sim::Scenario changed = sim::LoadScenario(sim::Json::parse(R"({"ec": {"byte": "0x12"}})"));
  // The byte is given as the text "0x12" and must arrive as the number, while the signature, in a
  // section the document leaves out, keeps its default.
  EXPECT_EQ(changed.ec.byte, 0x12);
  EXPECT_EQ(changed.cpu.signature, sim::DefaultScenario().cpu.signature);
}

// Both boots share one process, so anything the first leaves behind in static or cached state
// would show up as a difference in the second.
TEST(Determinism, TheSameScenarioGivesTheSameReportInOneProcess) {
  const CliResult first = Peisim({"run", "--format", "json"});
  const CliResult second = Peisim({"run", "--format", "json"});
  ASSERT_EQ(first.code, peisim::kExitRan);
  EXPECT_EQ(first.out, second.out);
}

// Skipping the TSC delay loops must not show: every wait of the default boot, run one
// iteration at a time, gives the same report to the byte.
TEST(Determinism, SkippedAndIteratedWaitsGiveTheSameReport) {
  // Indexed by the loop's bool: entry 0 is the boot with waits skipped, entry 1 the one that
  // iterates them.
  std::string reports[2];
  for (const bool iterate : {false, true}) {
    sim::Board board(sim::DefaultScenario());
    // Set on the machine before Boot, since the choice has to hold for every wait of the boot. The
    // test builds the board itself because RunCli has no option for this setting; --exact-polls
    // drives a different one.
    board.machine().set_iterate_spins(iterate);
    const sim::BootResult result = board.Boot();
    reports[iterate] = peisim::BuildReport(board, result).dump(2);
  }
  EXPECT_EQ(reports[0], reports[1]);
}

// Times on the host vary from run to run, so the figures are only checked for being present. The
// access count is different: above zero, it shows that the boots really ran the module.
TEST(Cli, BenchReportsEveryFigure) {
  const CliResult r = Peisim({"bench", "--boots", "3", "--format", "json"});
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  const sim::Json bench = sim::Json::parse(r.out);
  for (const char *key : {"boots_per_second", "per_boot", "phases_host_ns", "wait"}) EXPECT_TRUE(bench.contains(key)) << key;
  EXPECT_GT(bench["per_boot"]["accesses"].get<uint64_t>(), 0u);
  // The missing report surfaces inside RunBench, and RunCli turns it into bad input, hence 2 and
  // not 1.
  EXPECT_EQ(Peisim({"bench", "--firmware-report", "/nonexistent/fw.json"}).code, peisim::kExitBadInput);
}

// Starts the built program through the shell and gathers its standard output. args is pasted in
// unquoted, so it must be plain text that the shell leaves as it is. Standard error is not
// captured. A program that could not be started and one that printed nothing both give an empty
// string, so callers must check for that.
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
  // Without this check two runs that both failed to start would compare equal, and the test would
  // pass on nothing.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // Also ties the two ways of running together: the in-process call used by the other tests must
  // print exactly what the real program prints.
  EXPECT_EQ(first, Peisim({"run", "--format", "json"}).out);
}

}  // namespace

namespace {

// The report goes to a file of its own, so one run exercises both outputs and the trace is shown
// to be independent of the report's format.
TEST(Cli, TheTraceFileHoldsTheEntryPointAndTheWrites) {
  TempFolder folder;
  const std::string path = folder.Path("boot-trace.json");
  const CliResult r = Peisim({"run", "--trace", path, "--output", folder.Path("report.txt")});
  ASSERT_EQ(r.code, peisim::kExitRan) << r.err;
  std::ifstream in(path);
  const sim::Json trace = sim::Json::parse(in);
  // In the trace-event format "X" is a slice with a duration and "i" an instant. The writes are
  // the instants on thread 2, so the thread number is part of what this test fixes.
  int slices = 0, writes = 0;
  for (const sim::Json &e : trace["traceEvents"]) {
    if (e["ph"] == "X" && e["name"] == "PlatformInitEntryPoint") ++slices;
    if (e["ph"] == "i" && e["tid"] == 2) ++writes;
  }
  // Exactly one: the entry point must be recorded, and a single boot must not record it twice.
  EXPECT_EQ(slices, 1);
  // One instant per hardware write of the boot, as the report lists them.
  const CliResult json = Peisim({"run", "--format", "json"});
  ASSERT_EQ(json.code, peisim::kExitRan) << json.err;
  // The number comes from a second boot, which is sound only because the same scenario gives the
  // same report each time, as the Determinism tests require.
  EXPECT_EQ(static_cast<size_t>(writes), sim::Json::parse(json.out)["hw_writes"].size());
}

}  // namespace
