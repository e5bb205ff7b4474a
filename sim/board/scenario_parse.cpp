// Parsing a scenario document: the JSON library's SAX parser with a DOM builder of our own,
// which knows the JSON path of every value and so can refuse what the library would not.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/scenario_io.h"

namespace sim {

std::string Cut(std::string_view text, size_t max) {
  // Control characters are shown as JSON escapes: a NUL would end the message where it
  // stands, a line break would forge a line of its own.
  std::string shown;
  for (size_t i = 0; i < text.size() && i < max; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      shown += escape;
    } else {
      shown += text[i];
    }
  }
  return text.size() <= max ? shown : shown + "...";
}

std::string Excerpt(const Json &j) {
  if (j.is_array()) return "a list";
  if (j.is_object()) return "an object";
  if (j.is_string()) return "\"" + Cut(j.get<std::string>()) + "\"";
  return Cut(j.dump());
}

std::string Excerpt(const ScenarioNode &j) {
  switch (j.kind) {
    case ScenarioNode::Kind::kList:
      return "a list";
    case ScenarioNode::Kind::kObject:
      return "an object";
    case ScenarioNode::Kind::kString:
      return "\"" + Cut(j.text) + "\"";
    case ScenarioNode::Kind::kNull:
      return "null";
    case ScenarioNode::Kind::kBoolean:
      return j.boolean ? "true" : "false";
    case ScenarioNode::Kind::kUnsigned:
      return Cut(std::to_string(j.unsigned_value));
    case ScenarioNode::Kind::kSigned:
      return Cut(std::to_string(j.signed_value));
    case ScenarioNode::Kind::kFloat:
      break;
  }
  return Cut(Json(j.float_value).dump());  // the library's shortest form, "1e+300" or "2.5"
}

namespace {

class DocumentBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit DocumentBuilder(std::string source) : source_(std::move(source)) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool value) { return Put(Json(value)); }
  bool number_integer(number_integer_t value) { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t &text) {
    if (!std::isfinite(value)) throw ScenarioError(NextPath(), Cut(text) + " is beyond the range of a number");
    return Put(Json(value));
  }
  bool string(string_t &value) { return Put(Json(std::move(value))); }
  bool binary(binary_t &) { return Put(Json(nullptr)); }  // JSON text has no binary values
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(string_t &key) {
    Frame &top = stack_.back();
    if (Seen(top, key)) throw ScenarioError(Join(PathAt(stack_.size() - 1), key), "is given twice in one object");
    top.key = std::move(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string &token, const nlohmann::detail::exception &e) {
    if (e.id == 406) throw ScenarioError(NextPath(), Cut(token) + " is beyond the range of a number");
    throw ScenarioError("", source_ + " is not valid JSON: " + Cut(e.what(), 200));
  }

  Json &document() { return root_; }

 private:
  // An open container. An object's members are gathered aside and moved into it when it
  // ends (the library's object is a vector of pairs with a constant key: each time it grew
  // it would copy every key). Paths are made only for an error message.
  struct Frame {
    Json *value;
    std::string key;  // objects: the key of the value that comes next
    size_t index = 0;  // lists: the index of the value that comes next
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_set<std::string> keys;  // a large object's keys, for the check of each new one
  };
  static constexpr size_t kLinearKeys = 16;  // below, a new key is looked for among the members

  static bool Seen(Frame &frame, const std::string &key) {
    if (frame.members.size() < kLinearKeys) {
      for (const auto &member : frame.members) {
        if (member.first == key) return true;
      }
      return false;
    }
    if (frame.keys.empty()) {
      for (const auto &member : frame.members) frame.keys.insert(member.first);
    }
    return !frame.keys.insert(key).second;
  }

  static std::string Join(const std::string &path, const std::string &key) {
    return path.empty() ? Cut(key) : path + "." + Cut(key);
  }
  // The path of the container at depth d: where it was in its parent when it opened (a list
  // has counted it already).
  std::string PathAt(size_t d) const {
    if (d == 0) return "";
    const Frame &parent = stack_[d - 1];
    if (parent.value->is_array()) return PathAt(d - 1) + "[" + std::to_string(parent.index - 1) + "]";
    return Join(PathAt(d - 1), parent.key);
  }
  std::string NextPath() const {
    if (stack_.empty()) return "";
    const Frame &top = stack_.back();
    if (top.value->is_array()) return PathAt(stack_.size() - 1) + "[" + std::to_string(top.index) + "]";
    return Join(PathAt(stack_.size() - 1), top.key);
  }

  Json *Append(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame &top = stack_.back();
    if (top.value->is_array()) {
      ++top.index;
      top.value->push_back(std::move(value));
      return &top.value->back();
    }
    top.members.emplace_back(top.key, std::move(value));
    return &top.members.back().second;
  }
  bool Put(Json value) {
    Append(std::move(value));
    return true;
  }
  bool Open(Json container) {
    if (stack_.size() >= kMaxScenarioDepth) {
      throw ScenarioError(NextPath(), "nests deeper than " + std::to_string(kMaxScenarioDepth) + " levels");
    }
    Json *value = Append(std::move(container));
    stack_.push_back(Frame{value, {}, 0, {}, {}});
    return true;
  }
  bool Close() {
    Frame &top = stack_.back();
    if (top.value->is_object()) {
      auto &object = top.value->get_ref<Json::object_t &>();
      object.reserve(top.members.size());
      for (auto &member : top.members) object.emplace_back(std::move(member.first), std::move(member.second));
    }
    stack_.pop_back();
    return true;
  }

  std::string source_;
  Json root_;
  std::vector<Frame> stack_;
};

}  // namespace

Json ParseScenarioDocument(const std::string &text, const std::string &source_name) {
  DocumentBuilder builder(source_name);
  Json::sax_parse(text, &builder);
  // The library takes a NUL byte outside a string for the end of the text: whatever a file
  // holds after one would be dropped without a word, and one inside a string is refused.
  if (const size_t nul = text.find('\0'); nul != std::string::npos) {
    const size_t line_start = text.rfind('\n', nul);
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + nul, '\n'));
    const size_t column = line_start == std::string::npos ? nul + 1 : nul - line_start;
    throw ScenarioError("", source_name + " is not valid JSON: a NUL byte at line " + std::to_string(line) +
                                ", column " + std::to_string(column) + " (the text after it would be ignored)");
  }
  return std::move(builder.document());
}

}  // namespace sim
