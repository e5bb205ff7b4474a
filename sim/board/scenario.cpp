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
  return LoadScenario(ParseScenarioDocument(text, source_name));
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
