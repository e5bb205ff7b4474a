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

Json ScenarioSchema() {
  Scenario scenario;
  ScenarioSchemaWriter writer;
  Visit(writer, scenario);
  Json schema = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                 {"$id", "urn:peisim:scenario"},
                 {"title", "peisim scenario"},
                 {"description", "A simulated board and its situation; every key is optional and keeps the "
                                 "built-in board's value when left out (docs/scenario.md)."}};
  const Json body = writer.schema();
  for (const auto &[key, value] : body.items()) schema[key] = value;
  return schema;
}

}  // namespace sim
