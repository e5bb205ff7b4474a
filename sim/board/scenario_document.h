// A scenario document as the reader walks it: a compact tree of values, strings viewing the
// text they were read from. A scenario file is read a thousand times a second by a bench or
// a sweep; the JSON library's tree costs more to build and to free than the board to boot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

using Json = nlohmann::ordered_json;

struct ScenarioNode {
  enum class Kind : uint8_t { kNull, kBoolean, kUnsigned, kSigned, kFloat, kString, kList, kObject };

  bool is_null() const { return kind == Kind::kNull; }
  bool is_boolean() const { return kind == Kind::kBoolean; }
  bool is_string() const { return kind == Kind::kString; }
  bool is_list() const { return kind == Kind::kList; }
  bool is_object() const { return kind == Kind::kObject; }

  Kind kind = Kind::kNull;
  bool boolean = false;
  // An object member some field has asked for; set while reading, so that the keys no field
  // took are found without a list of names per object.
  mutable bool taken = false;
  uint32_t size = 0;   // a list's items or an object's members
  uint32_t first = 0;  // where they start among the document's nodes
  std::string_view key;   // an object member's key
  std::string_view text;  // a string's characters
  union {
    uint64_t unsigned_value = 0;
    int64_t signed_value;  // as the library keeps an integer given with a sign (or built as int)
    double float_value;
  };
};

class ScenarioDocument {
 public:
  // Out of line: the library's tree is only declared here, so that the many files that
  // name a scenario do not compile the JSON library.
  ScenarioDocument();
  ~ScenarioDocument();
  ScenarioDocument(ScenarioDocument &&) noexcept;
  ScenarioDocument &operator=(ScenarioDocument &&) noexcept;

  // Parses a scenario document and throws ScenarioError as ParseScenarioDocument does. The
  // document's strings view text, which must outlive it.
  static ScenarioDocument Parse(std::string_view text, const std::string &source_name);
  // The common form (no escapes, no fractions or signs, no key twice, nesting within
  // bounds, valid UTF-8) read directly; nothing when the text holds anything else, which
  // Parse leaves to the JSON library so that every edge and message stays the library's.
  static std::optional<ScenarioDocument> ParseCommonForm(std::string_view text);
  // A tree built in memory; the document views its strings, so json must outlive it.
  static ScenarioDocument FromJson(const Json &json);

  const ScenarioNode &root() const { return nodes_[root_]; }
  const ScenarioNode *items(const ScenarioNode &container) const { return nodes_.data() + container.first; }

 private:
  std::vector<ScenarioNode> nodes_;  // every container's items side by side
  uint32_t root_ = 0;
  std::unique_ptr<Json> json_;  // the library's tree, where the text needed it
};

}  // namespace sim
