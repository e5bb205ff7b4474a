// A scenario: the board and its situation. The built-in default board is a realistic
// desktop; a scenario file changes what it lists and keeps the default for the rest.
#pragma once

#include <string>
#include <vector>

#include "sim/board/scenario_board.h"
#include "sim/board/scenario_capture.h"
#include "sim/board/scenario_devices.h"
#include "sim/board/scenario_flash.h"
#include "sim/board/scenario_i2c.h"
#include "sim/board/scenario_inject.h"
#include "sim/board/scenario_end_of_pei.h"
#include "sim/board/scenario_io.h"
#include "sim/board/scenario_machine.h"
#include "sim/board/scenario_mtrr.h"
#include "sim/board/scenario_pch.h"
#include "sim/board/scenario_pei.h"
#include "sim/board/scenario_tpm.h"
#include "sim/board/scenario_silicon.h"

namespace sim {

struct Scenario {
  // Where editors find the schema (`peisim schema`); the reader takes any string.
  std::string schema_ref = "scenario.schema.json";
  std::string name;
  std::string description;
  BootScenario boot;
  AccessCosts timing;
  uint32_t max_trace_accesses = 4u << 20;
  CpuConfig cpu;
  PeiCoreConfig pei;
  PchScenario pch;
  MeScenario me;
  EcConfig ec;
  std::vector<PciFunctionConfig> pci_functions;
  std::vector<PcdEntry> pcds;
  std::vector<Variable> variables;
  VariableServiceScenario variable_service;
  std::vector<HobScenario> hobs;
  PreMemPolicyScenario pre_mem_policy;
  BoardScenario board;
  MtrrConfig mtrr;
  TpmConfig tpm;
  TscHobScenario tsc_hob;
  FlashScenario flash;
  I2cScenario i2c;
  InjectScenario inject;
  std::vector<SmramHobScenario> smram_hobs;
  SiliconSettingsHobScenario silicon_settings_hob;
  FlashProtectionScenario flash_protection;
  std::vector<I2cMasterConfig> i2c_masters;
  ThunderboltScenario thunderbolt;
  std::vector<CmosByteScenario> cmos;
  std::vector<CapturedFunctionScenario> captured_functions;
  CaptureScenario capture;
};

template <typename V>
void Visit(V &v, Scenario &s) {
  v.String("$schema", s.schema_ref, 4096);
  v.String("name", s.name, 128);
  v.String("description", s.description);
  v.Object("boot", s.boot);
  v.Object("timing", s.timing);
  v.Int("max_trace_accesses", s.max_trace_accesses, Radix::kDec, 0, 64u << 20);
  v.Object("cpu", s.cpu);
  v.Object("pei", s.pei);
  v.Object("pch", s.pch);
  v.Object("me", s.me);
  v.Object("ec", s.ec);
  v.List("pci_functions", s.pci_functions, 1024);
  v.List("pcds", s.pcds, 4096);
  v.List("variables", s.variables, 1024);
  v.Object("variable_service", s.variable_service);
  v.List("hobs", s.hobs, 1024);
  v.Object("pre_mem_policy", s.pre_mem_policy);
  v.Object("board", s.board);
  v.Object("mtrr", s.mtrr);
  v.Object("tpm", s.tpm);
  v.Object("tsc_hob", s.tsc_hob);
  v.Object("flash", s.flash);
  v.Object("i2c", s.i2c);
  v.Object("inject", s.inject);
  v.List("smram_hobs", s.smram_hobs, 16);
  v.Object("silicon_settings_hob", s.silicon_settings_hob);
  v.Object("flash_protection", s.flash_protection);
  v.List("i2c_masters", s.i2c_masters, 16);
  v.Object("thunderbolt", s.thunderbolt);
  v.List("cmos", s.cmos, 128);
  v.List("captured_functions", s.captured_functions, 8192);
  v.Object("capture", s.capture);
  if (!v.reading()) return;
  CheckCapturedFunctions(v, s.captured_functions);
  // Checks across sections, and of lists whose items are keyed.
  if (s.cpu.mtrr) {
    CheckMtrrValues(v, s.mtrr, s.cpu.physical_address_bits);
  } else if (HoldsMtrrValues(s.mtrr)) {
    v.Fail("mtrr", "register values given, but the processor has no MTRRs (cpu.mtrr is false)");
  }
  for (size_t i = 0; i < s.pcds.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const auto &a = s.pcds[i].token_space, &b = s.pcds[j].token_space;
      const bool same_space = a.has_value() == b.has_value() && (!a || GuidEquals(*a, *b));
      if (s.pcds[i].token == s.pcds[j].token && same_space) {
        v.Fail(("pcds[" + std::to_string(i) + "].token").c_str(),
               "PCD " + Hex(s.pcds[i].token) + " is already pcds[" + std::to_string(j) + "]");
      }
    }
  }
  for (size_t i = 0; i < s.cmos.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (s.cmos[i].index == s.cmos[j].index) {
        v.Fail(("cmos[" + std::to_string(i) + "].index").c_str(),
               "CMOS byte " + Hex(s.cmos[i].index) + " is already cmos[" + std::to_string(j) + "]");
      }
    }
  }
  for (size_t i = 0; i < s.variables.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (s.variables[i].name == s.variables[j].name && GuidEquals(s.variables[i].guid, s.variables[j].guid)) {
        v.Fail(("variables[" + std::to_string(i) + "]").c_str(),
               "a variable of this name and GUID is already variables[" + std::to_string(j) + "]");
      }
    }
  }
}

// The built-in board.
Scenario DefaultScenario();

// The default board changed by a scenario document; throws ScenarioError naming the JSON
// path of the first fault. Lists given in the document replace the default's lists.
// Microcode update files are read relative to base_directory (the scenario file's folder).
Scenario LoadScenario(const Json &document, const std::string &base_directory = ".");
Scenario LoadScenario(const ScenarioDocument &document, const std::string &base_directory = ".");
Scenario LoadScenarioText(const std::string &text, const std::string &source_name);
Json ScenarioToJson(const Scenario &scenario);
// Every key path a scenario can hold, in document order.
std::vector<std::string> ScenarioKeys();
// The JSON Schema (draft 2020-12) of a scenario document, from the same Visit functions.
Json ScenarioSchema();

}  // namespace sim
