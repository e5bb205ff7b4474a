// Reading and writing scenarios. Every section lists its fields once, in a Visit function
// that both the Reader and the Writer walk, so the JSON a user edits and the model cannot
// drift apart. The Reader refuses unknown keys, wrong types and out-of-range values with
// the JSON path of the fault; keys left out keep the built-in board's value.
#pragma once

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/scenario_io.h"

namespace sim {

class ScenarioReader {
 public:
  // Reads the document's root, which must be an object.
  explicit ScenarioReader(const ScenarioDocument &document);

  template <typename T>
  void Int(const char *key, T &value, Radix radix = Radix::kDec, uint64_t min = 0,
           uint64_t max = std::numeric_limits<T>::max()) {
    if (const ScenarioNode *j = Take(key)) value = static_cast<T>(ParseInt(*j, key, radix, min, max));
  }
  // An integer that may also be given by name ("s3" for 0x11); min and max bound the
  // numbers, not the names.
  template <typename T>
  void NamedInt(const char *key, T &value, std::initializer_list<EnumName<T>> names, Radix radix = Radix::kHex,
                uint64_t min = 0, uint64_t max = std::numeric_limits<T>::max()) {
    const ScenarioNode *j = Take(key);
    if (j == nullptr || TakeName(*j, names, value)) return;
    if (j->is_string() && !j->text.empty() && !std::isdigit(static_cast<unsigned char>(j->text[0]))) {
      throw ScenarioError(Child(key), "expected one of " + QuotedNames(names) + " or a number, got " + Excerpt(*j));
    }
    value = static_cast<T>(ParseInt(*j, key, radix, min, max));
  }
  void OptionalGuid(const char *key, std::optional<EFI_GUID> &value);
  void Bool(const char *key, bool &value);
  void String(const char *key, std::string &value, size_t max_length = 4096);
  void Guid(const char *key, EFI_GUID &value);
  void Bytes(const char *key, std::vector<uint8_t> &value, size_t max_size = 0x10000);
  template <typename E, size_t N>
  void Enum(const char *key, E &value, const EnumName<E> (&names)[N]) {
    const ScenarioNode *j = Take(key);
    if (j == nullptr || TakeName(*j, names, value)) return;
    throw ScenarioError(Child(key), "expected one of " + QuotedNames(names));
  }
  template <typename T>
  void Object(const char *key, T &value) {
    const ScenarioNode *j = Take(key);
    if (j == nullptr) return;
    ScenarioReader child(*this, key, kNoIndex, *j);
    Visit(child, value);
    child.Finish();
  }
  template <typename T>
  void List(const char *key, std::vector<T> &value, size_t max_items = 4096) {
    const ScenarioNode *j = Take(key);
    if (j == nullptr) return;
    if (!j->is_list()) throw ScenarioError(Child(key), "expected a list");
    if (j->size > max_items) {
      throw ScenarioError(Child(key), "holds " + std::to_string(j->size) + " items; at most " +
                                          std::to_string(max_items) + " are allowed");
    }
    value.clear();
    value.reserve(j->size);
    const ScenarioNode *items = document_.items(*j);
    for (size_t i = 0; i < j->size; ++i) {
      T item{};
      ScenarioReader child(*this, key, i, items[i]);
      Visit(child, item);
      child.Finish();
      value.push_back(std::move(item));
    }
  }
  // Refuses what a Visit function checks beyond a field's own range.
  [[noreturn]] void Fail(const char *key, const std::string &message) const;
  void Finish() const;  // refuses keys no field took

  bool reading() const { return true; }

 private:
  static constexpr size_t kNoIndex = ~size_t{0};
  // The object at parent's key, or at item index of the list there. Paths are made only for
  // a message.
  ScenarioReader(const ScenarioReader &parent, const char *key, size_t index, const ScenarioNode &node);

  const ScenarioNode *Take(const char *key);
  std::string Path() const;
  std::string Child(const char *key) const;
  uint64_t ParseInt(const ScenarioNode &j, const char *key, Radix radix, uint64_t min, uint64_t max) const;

  const ScenarioDocument &document_;
  const ScenarioNode &node_;
  const ScenarioNode *members_;
  const ScenarioReader *parent_ = nullptr;
  const char *key_ = nullptr;  // where this object is in its parent
  size_t index_ = kNoIndex;
  uint32_t next_ = 0;  // where the next key is looked for first: fields come in document order
  // The keys asked for, of this object and of the objects open inside it (the root's
  // list, shared, so that none allocates its own); for the message about a key no field took.
  std::vector<const char *> own_asked_;
  std::vector<const char *> *asked_;
  size_t asked_from_;
};

class ScenarioWriter {
 public:
  ScenarioWriter() : json_(Json::object()) {}

  template <typename T>
  void Int(const char *key, T &value, Radix radix = Radix::kDec, uint64_t = 0, uint64_t = 0) {
    if (radix == Radix::kHex) {
      json_[key] = HexString(static_cast<uint64_t>(value));
    } else {
      json_[key] = static_cast<uint64_t>(value);
    }
  }
  template <typename T>
  void NamedInt(const char *key, T &value, std::initializer_list<EnumName<T>> names, Radix radix = Radix::kHex,
                uint64_t = 0, uint64_t = 0) {
    for (const auto &n : names) {
      if (n.value == value) {
        json_[key] = n.name;
        return;
      }
    }
    Int(key, value, radix);
  }
  void OptionalGuid(const char *key, std::optional<EFI_GUID> &value) {
    json_[key] = value ? Json(FormatGuid(*value)) : Json(nullptr);
  }
  void Bool(const char *key, bool &value) { json_[key] = value; }
  void String(const char *key, std::string &value, size_t = 0) { json_[key] = value; }
  void Guid(const char *key, EFI_GUID &value) { json_[key] = FormatGuid(value); }
  void Bytes(const char *key, std::vector<uint8_t> &value, size_t = 0) { json_[key] = FormatHex(value); }
  template <typename E, size_t N>
  void Enum(const char *key, E &value, const EnumName<E> (&names)[N]) {
    for (const auto &n : names) {
      if (n.value == value) {
        json_[key] = n.name;
        return;
      }
    }
  }
  template <typename T>
  void Object(const char *key, T &value) {
    ScenarioWriter child;
    Visit(child, value);
    json_[key] = std::move(child.json_);
  }
  template <typename T>
  void List(const char *key, std::vector<T> &value, size_t = 0) {
    Json list = Json::array();
    for (T &item : value) {
      ScenarioWriter child;
      Visit(child, item);
      list.push_back(std::move(child.json_));
    }
    json_[key] = std::move(list);
  }
  [[noreturn]] void Fail(const char *, const std::string &) const { throw std::logic_error("not reading"); }

  bool reading() const { return false; }
  Json &json() { return json_; }
  static std::string HexString(uint64_t value);

 private:
  Json json_;
};

// Lists every key path a section can hold ("pcds[].token"), list items included even when
// the list is empty: for documentation and its completeness check.
class ScenarioKeyLister {
 public:
  explicit ScenarioKeyLister(std::string prefix = "") : prefix_(std::move(prefix)) {}

  template <typename T>
  void Int(const char *key, T &, Radix = Radix::kDec, uint64_t = 0, uint64_t = 0) { Add(key); }
  template <typename T>
  void NamedInt(const char *key, T &, std::initializer_list<EnumName<T>>, Radix = Radix::kHex, uint64_t = 0,
                uint64_t = 0) {
    Add(key);
  }
  void OptionalGuid(const char *key, std::optional<EFI_GUID> &) { Add(key); }
  void Bool(const char *key, bool &) { Add(key); }
  void String(const char *key, std::string &, size_t = 0) { Add(key); }
  void Guid(const char *key, EFI_GUID &) { Add(key); }
  void Bytes(const char *key, std::vector<uint8_t> &, size_t = 0) { Add(key); }
  template <typename E, size_t N>
  void Enum(const char *key, E &, const EnumName<E> (&)[N]) { Add(key); }
  template <typename T>
  void Object(const char *key, T &value) {
    Add(key);
    ScenarioKeyLister child(prefix_ + key + ".");
    Visit(child, value);
    Merge(child);
  }
  template <typename T>
  void List(const char *key, std::vector<T> &, size_t = 0) {
    Add(key);
    T item{};
    ScenarioKeyLister child(prefix_ + key + "[].");
    Visit(child, item);
    Merge(child);
  }
  [[noreturn]] void Fail(const char *, const std::string &) const { throw std::logic_error("not reading"); }
  bool reading() const { return false; }

  const std::vector<std::string> &keys() const { return keys_; }

 private:
  void Add(const char *key) { keys_.push_back(prefix_ + key); }
  void Merge(const ScenarioKeyLister &child) { keys_.insert(keys_.end(), child.keys_.begin(), child.keys_.end()); }

  std::string prefix_;
  std::vector<std::string> keys_;
};

// Writes a JSON Schema (draft 2020-12) of a section from its Visit function, so that the
// schema and the reader cannot drift apart: every key with its type, range (for strings
// too), enumeration, length, byte count and list bound, and no key the reader would not
// take. Checks a Visit function makes beyond those (v.Fail) are the reader's alone. Every key is optional: a key left
// out keeps the built-in board's value.
class ScenarioSchemaWriter {
 public:
  ScenarioSchemaWriter() : properties_(Json::object()) {}

  template <typename T>
  void Int(const char *key, T &, Radix = Radix::kDec, uint64_t min = 0, uint64_t max = std::numeric_limits<T>::max()) {
    properties_[key] = IntSchema(min, max);
  }
  template <typename T>
  void NamedInt(const char *key, T &, std::initializer_list<EnumName<T>> names, Radix = Radix::kHex,
                uint64_t min = 0, uint64_t max = std::numeric_limits<T>::max()) {
    Json choices = Json::array();
    for (const auto &n : names) choices.push_back(n.name);
    properties_[key] = {{"anyOf", Json::array({IntSchema(min, max), {{"enum", choices}}})}};
  }
  void OptionalGuid(const char *key, std::optional<EFI_GUID> &) {
    properties_[key] = {{"anyOf", Json::array({{{"type", "null"}}, GuidSchema()})}};
  }
  void Bool(const char *key, bool &) { properties_[key] = {{"type", "boolean"}}; }
  void String(const char *key, std::string &, size_t max_length = 4096) {
    properties_[key] = {{"type", "string"}, {"maxLength", max_length}};
  }
  void Guid(const char *key, EFI_GUID &) { properties_[key] = GuidSchema(); }
  void Bytes(const char *key, std::vector<uint8_t> &, size_t max_size = 0x10000) {
    properties_[key] = BytesSchema(max_size);
  }
  template <typename E, size_t N>
  void Enum(const char *key, E &, const EnumName<E> (&names)[N]) {
    Json choices = Json::array();
    for (const auto &n : names) choices.push_back(n.name);
    properties_[key] = {{"enum", choices}};
  }
  template <typename T>
  void Object(const char *key, T &value) {
    ScenarioSchemaWriter child;
    Visit(child, value);
    properties_[key] = child.schema();
  }
  template <typename T>
  void List(const char *key, std::vector<T> &, size_t max_items = 4096) {
    T item{};
    ScenarioSchemaWriter child;
    Visit(child, item);
    properties_[key] = {{"type", "array"}, {"maxItems", max_items}, {"items", child.schema()}};
  }
  [[noreturn]] void Fail(const char *, const std::string &) const { throw std::logic_error("not reading"); }
  bool reading() const { return false; }

  // The object schema of the keys visited so far.
  Json schema() const {
    return {{"type", "object"}, {"properties", properties_}, {"additionalProperties", false}};
  }

 private:
  static Json IntSchema(uint64_t min, uint64_t max);  // a number, or a hex or decimal string
  static Json GuidSchema();
  static Json BytesSchema(size_t max_size);

  Json properties_;
};

}  // namespace sim
