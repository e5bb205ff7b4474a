// Scenario writing: the document, its key paths and its schema, from the same Visit
// functions as the reader (scenario.cpp). None of them runs per boot: compiled apart from
// the reader, with less optimisation (CMakeLists.txt).
#include "sim/board/scenario.h"
#include "sim/board/scenario_visitors.h"

namespace sim {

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
