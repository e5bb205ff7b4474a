// The scenario schema against the reader, with a real validator (python3-jsonschema): the
// default scenario and every example in docs/ are valid, and what the reader refuses for a
// type or a range the schema refuses too.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/scenario.h"
#include "tests/temp_folder.h"

namespace {

using testing_support::TempFolder;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every ```json block of the user documentation.
std::vector<std::pair<std::string, std::string>> DocExamples() {
  std::vector<std::pair<std::string, std::string>> examples;
  for (const char *doc : {"scenario.md", "silicon.md", "tpm.md", "cache.md", "running.md", "faults.md", "extending.md"}) {
    const std::string text = ReadFile(std::string(PEI_SOURCE_DIR) + "/docs/" + doc);
    const std::regex block("```json\n([\\s\\S]*?)```");
    int n = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
      examples.emplace_back(std::string(doc) + " example " + std::to_string(++n), (*it)[1].str());
    }
  }
  return examples;
}

// One verdict line per document; empty when the validator is missing.
std::vector<std::string> Validate(const TempFolder &folder, const std::vector<std::string> &documents) {
  const std::string schema = folder.Write("scenario.schema.json", sim::ScenarioSchema().dump(2));
  std::string command = "python3 " + std::string(PEI_SOURCE_DIR) + "/tests/schema_validate.py " + schema;
  for (size_t i = 0; i < documents.size(); ++i) {
    command += " " + folder.Write("doc" + std::to_string(i) + ".json", documents[i]);
  }
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  if (WEXITSTATUS(status) == 3) return {};
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), documents.size()) << output;
  return lines;
}

#define SKIP_WITHOUT_VALIDATOR(verdicts) \
  if ((verdicts).empty()) GTEST_SKIP() << "python3-jsonschema is not installed (scripts/setup.sh test installs it)"

TEST(ScenarioSchema, TheDefaultScenarioAndEveryDocumentedExampleAreValid) {
  TempFolder folder;
  std::vector<std::string> documents = {sim::ScenarioToJson(sim::DefaultScenario()).dump(2), "{}"};
  std::vector<std::string> names = {"default-scenario", "{}"};
  for (const auto &[name, text] : DocExamples()) {
    sim::LoadScenarioText(text, name);  // the reader takes it (throws otherwise)
    names.push_back(name);
    documents.push_back(text);
  }
  const std::vector<std::string> verdicts = Validate(folder, documents);
  SKIP_WITHOUT_VALIDATOR(verdicts);
  for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i], "valid") << names[i];
}

TEST(ScenarioSchema, TheDefaultScenarioPointsEditorsAtTheSchema) {
  EXPECT_EQ(sim::ScenarioToJson(sim::DefaultScenario())["$schema"], "scenario.schema.json");
  const sim::Json schema = sim::ScenarioSchema();
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  // Every key the reader takes is in the schema, and nothing else.
  std::vector<std::string> keys;
  std::function<void(const sim::Json &, const std::string &)> walk = [&](const sim::Json &s, const std::string &prefix) {
    if (s.contains("items")) return walk(s["items"], prefix + "[]");
    if (!s.contains("properties")) return;
    EXPECT_EQ(s["additionalProperties"], false) << prefix;
    for (const auto &[key, sub] : s["properties"].items()) {
      const std::string path = prefix.empty() ? key : prefix + "." + key;
      keys.push_back(path);
      walk(sub, path);
    }
  };
  walk(schema, "");
  EXPECT_EQ(keys, sim::ScenarioKeys());
}

// Documents the reader refuses for a type or a range; the schema must refuse each too.
TEST(ScenarioSchema, WhatTheReaderRefusesForTypeOrRangeTheSchemaRefuses) {
  const char *const refused[] = {
      R"({"cpus": {}})",
      R"({"cpu": {"signatur": 1}})",
      R"({"cpu": {"smx": "yes"}})",
      R"({"cpu": {"tsc_frequency_hz": 100}})",
      R"({"cpu": {"physical_address_bits": 53}})",
      R"({"timing": {"io_ns": -1}})",
      R"({"timing": {"io_ns": 1.5}})",
      R"({"pch": {"lpc_device_id": "0x1A2C5"}})",
      R"({"pch": {"lpc_device_id": 70000}})",
      R"({"cpu": {"signature": "0x9G"}})",
      R"({"boot": {"mode": "s7"}})",
      R"({"boot": {"mode": true}})",
      R"({"hobs": [{"guid": "not-a-guid"}]})",
      R"({"hobs": [{"data": "0g"}]})",
      R"({"hobs": [{"data": "012"}]})",
      R"({"hobs": {}})",
      R"({"pcds": [{"type": "int8"}]})",
      R"({"pcds": [{"token_space": 5}]})",
      R"({"name": 7})",
      R"({"tpm": {"family": "3.0"}})",
      R"({"tpm": {"swtpm_port": 65535}})",
      R"({"me": {"functions": [{}, {}, {}, {}, {}, {}, {}, {}, {}]}})",
      R"({"pre_mem_policy": {"blocks": [{"size": 8}]}})",
      R"({"mtrr": {"variable_count": 41}})",
  };
  std::vector<std::string> documents;
  for (const char *document : refused) {
    EXPECT_THROW(sim::LoadScenarioText(document, "case"), sim::ScenarioError) << document;
    documents.emplace_back(document);
  }
  TempFolder folder;
  const std::vector<std::string> verdicts = Validate(folder, documents);
  SKIP_WITHOUT_VALIDATOR(verdicts);
  for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i].rfind("invalid", 0), 0u) << documents[i];
}

}  // namespace
