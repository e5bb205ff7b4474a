// Scenario loading and saving.
#include "sim/board/scenario.h"
#include "sim/board/scenario_visitors.h"

#include <filesystem>

namespace sim {

Scenario LoadScenario(const ScenarioDocument &document, const std::string &base_directory) {
  Scenario scenario = DefaultScenario();
  ScenarioReader reader(document);
  Visit(reader, scenario);
  reader.Finish();
  // Files, and what fits in the region, are known only once the whole section is read.
  LoadMicrocodeFiles(scenario.flash.microcode, base_directory);
  (void)LayOutMicrocodeRegion(scenario.flash.microcode);
  return scenario;
}

Scenario LoadScenario(const Json &document, const std::string &base_directory) {
  return LoadScenario(ScenarioDocument::FromJson(document), base_directory);
}

Scenario LoadScenarioText(const std::string &text, const std::string &source_name) {
  const ScenarioDocument document = ScenarioDocument::Parse(text, source_name);
  const std::filesystem::path folder = std::filesystem::path(source_name).parent_path();
  return LoadScenario(document, folder.empty() ? "." : folder.string());
}

}  // namespace sim
