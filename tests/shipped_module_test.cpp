// The shipped module's bytes booted on the emulated processor: the same report as the host
// build, on the default board and a sample of the fault matrix; a dependency expression that
// names a PPI the board withholds keeps the module from running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "pi/read_only_variable2_ppi.h"
#include "sim/board/board.h"
#include "sim/emu/ia32_processor.h"
#include "tools/peisim/faults/compare_host.h"
#include "tools/peisim/faults/faults.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/support/module_option.h"

namespace {

// The shipped file the build makes (the FFS file, else the bare image); PEISIM_TEST_MODULE
// names another. "" with the reason in why when there is none or no emulator.
std::string ShippedFile(std::string *why) {
  if (!sim::emu::Available()) {
    *why = "the runner was built without the IA-32 emulator (libunicorn-dev:i386)";
    return "";
  }
  std::vector<std::string> candidates;
  if (const char *chosen = std::getenv("PEISIM_TEST_MODULE")) candidates.push_back(chosen);
  candidates.push_back(std::string(PEI_BINARY_DIR) + "/platform_init.ffs");
  candidates.push_back(std::string(PEI_BINARY_DIR) + "/platform_init.efi");
  for (const std::string &c : candidates) {
    if (std::ifstream(c).good()) return c;
  }
  *why = "no shipped module built (platform_init.ffs or platform_init.efi in the build folder)";
  return "";
}

// "" when the shipped module can be booted in this process; else why not (the heap where the
// machine serves device registers, as under AddressSanitizer's allocator).
std::string CannotBootHere(const sim::loader::ShippedModule &module) {
  sim::Board board(sim::DefaultScenario());
  try {
    board.UseShippedModule(module);
  } catch (const sim::loader::LoadError &e) {
    return e.what();
  }
  return "";
}

TEST(ShippedModuleBoot, DefaultBoardAndSampledFaultsReportAsTheHostBuild) {
  std::string why;
  const std::string path = ShippedFile(&why);
  if (path.empty()) GTEST_SKIP() << why;
  const sim::loader::ShippedModule module = sim::loader::ReadShippedModule(path);
  if (const std::string no = CannotBootHere(module); !no.empty()) GTEST_SKIP() << no;
  const sim::Scenario base = sim::DefaultScenario();
  EXPECT_EQ(peisim::CompareWithHost(base, module), "") << "default board";
  // Every 25th fault of the matrix: devices, TPM, EC, I2C, PEI services, HOBs, PCDs,
  // variables, flash and injected registers all come up.
  const std::vector<peisim::FaultCase> cases = peisim::EnumerateFaults(base, peisim::ObserveBoot(base));
  ASSERT_GT(cases.size(), 100u);
  for (size_t i = 0; i < cases.size(); i += 25) {
    sim::Scenario s = base;
    cases[i].apply(s);
    const std::string difference = peisim::CompareWithHost(s, module);
    // A fault that withholds a PPI the expression names keeps the module from running.
    EXPECT_TRUE(difference.empty() || difference[0] == '!') << cases[i].name << ": " << difference;
  }
}

// path's image in a PEIM file of its own, with expression as its dependency section.
std::vector<uint8_t> PeimWithDepex(const sim::loader::ShippedModule &module, const std::vector<uint8_t> &expression) {
  std::vector<uint8_t> f(24, 0);
  const auto section = [&](uint8_t type, const std::vector<uint8_t> &body) {
    while (f.size() % 4 != 0) f.push_back(0);
    const uint32_t size = static_cast<uint32_t>(body.size() + 4);
    f.insert(f.end(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16), type});
    f.insert(f.end(), body.begin(), body.end());
  };
  section(sim::loader::section_type::kPeiDepex, expression);
  section(sim::loader::section_type::kPe32, module.pe32);
  const uint8_t name[16] = {0xE2, 0x72, 0x93, 0x59, 0xB6, 0xD8, 0x1C, 0x40, 0x8C, 0xE5, 0xFE, 0xD6, 0xE0, 0x84, 0x27, 0x68};
  std::memcpy(f.data(), name, 16);
  f[18] = sim::loader::kFileTypePeim;
  f[19] = 0;  // no data checksum: 0xAA stands in
  f[20] = static_cast<uint8_t>(f.size()), f[21] = static_cast<uint8_t>(f.size() >> 8), f[22] = static_cast<uint8_t>(f.size() >> 16);
  f[17] = 0xAA;
  uint8_t sum = 0;
  for (size_t i = 0; i < 24; ++i) sum = static_cast<uint8_t>(sum + ((i == 16 || i == 17 || i == 23) ? 0 : f[i]));
  f[16] = static_cast<uint8_t>(-sum);
  f[23] = 0xF8;
  return f;
}

TEST(ShippedModuleBoot, DispatchWaitsForEveryPpiItsExpressionNames) {
  std::string why;
  const std::string path = ShippedFile(&why);
  if (path.empty()) GTEST_SKIP() << why;
  const sim::loader::ShippedModule shipped = sim::loader::ReadShippedModule(path);
  if (const std::string no = CannotBootHere(shipped); !no.empty()) GTEST_SKIP() << no;
  std::vector<uint8_t> expression = {sim::loader::depex_op::kPush};
  const auto *guid = reinterpret_cast<const uint8_t *>(&gEfiPeiReadOnlyVariable2PpiGuid);
  expression.insert(expression.end(), guid, guid + 16);
  expression.push_back(sim::loader::depex_op::kEnd);
  const sim::loader::ShippedModule module = sim::loader::ParseShippedModule(PeimWithDepex(shipped, expression), "variable.ffs");

  struct Case {
    const char *name;
    bool withhold;
  };
  for (const Case c : {Case{"installed", false}, Case{"withheld", true}}) {
    sim::Scenario scenario = sim::DefaultScenario();
    if (c.withhold) scenario.pei.withheld_ppis.push_back({"variable", gEfiPeiReadOnlyVariable2PpiGuid});
    sim::Board board(scenario);
    peisim::UseModule(board, module);
    const sim::BootResult result = board.Boot();
    const peisim::Json report = peisim::BuildReport(board, result)["module"];
    EXPECT_EQ(report["dispatched"], !c.withhold) << c.name;
    EXPECT_EQ(report["depex"]["satisfied"], !c.withhold) << c.name;
    ASSERT_EQ(report["depex"]["ppis"].size(), 1u) << c.name;
    EXPECT_EQ(report["depex"]["ppis"][0]["name"], "ReadOnlyVariable2Ppi") << c.name;
    EXPECT_EQ(report["depex"]["ppis"][0]["met"], !c.withhold) << c.name;
    EXPECT_EQ(board.core().module_calls().empty(), c.withhold) << c.name;
    EXPECT_EQ(result.entry_status, c.withhold ? 0x80000013u : 0u) << c.name;
  }
}

}  // namespace
