// Scenario loading and saving.
#include "sim/board/scenario.h"

namespace sim {

Scenario LoadScenario(const Json &document) {
  Scenario scenario = DefaultScenario();
  ScenarioReader reader(document, "");
  Visit(reader, scenario);
  reader.Finish();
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
  return LoadScenario(document);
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
