// Scenario loading and saving.
#include "sim/board/scenario.h"

#include <filesystem>

namespace sim {

Scenario LoadScenario(const Json &document, const std::string &base_directory) {
  Scenario scenario = DefaultScenario();
  ScenarioReader reader(document, "");
  Visit(reader, scenario);
  reader.Finish();
  // Files, and what fits in the region, are known only once the whole section is read.
  LoadMicrocodeFiles(scenario.flash.microcode, base_directory);
  (void)LayOutMicrocodeRegion(scenario.flash.microcode);
  return scenario;
}

Scenario LoadScenarioText(const std::string &text, const std::string &source_name) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error &e) {
    // The library's message names the line and column.
    throw ScenarioError("", source_name + " is not valid JSON: " + e.what());
  }
  const std::filesystem::path folder = std::filesystem::path(source_name).parent_path();
  return LoadScenario(document, folder.empty() ? "." : folder.string());
}

Json ScenarioToJson(const Scenario &scenario) {
  Scenario copy = scenario;  // the visitor takes references; writing changes nothing
  ScenarioWriter writer;
  Visit(writer, copy);
  return std::move(writer.json());
}

std::vector<std::string> ScenarioKeys() {
  Scenario scenario;
  ScenarioKeyLister lister;
  Visit(lister, scenario);
  return lister.keys();
}

}  // namespace sim
