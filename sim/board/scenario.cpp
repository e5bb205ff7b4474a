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
