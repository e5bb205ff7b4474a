// What a section's Visit function uses: its error, its radixes and names, and the limits
// and text forms of values. The walkers of those functions (reading, writing, key lists,
// schema) are in scenario_visitors.h, with the JSON library they write into: the many files
// that know a scenario's fields but never read or write one do not compile them.
#pragma once

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/board/scenario_document.h"
#include "sim/pi/uefi_base.h"
#include "sim/machine/hex.h"

namespace sim {

// The message is the path, a colon and the text. An empty path, meaning the document as a whole,
// is shown as "scenario", while path() still returns it empty.
class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(const std::string &path, const std::string &message)
      : std::runtime_error((path.empty() ? std::string("scenario") : path) + ": " + message), path_(path) {}
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// How an integer is written out: hex for identifiers, addresses and register values.
enum class Radix { kDec, kHex };

// One table of these serves both directions: the reader looks up the name, the writer the value,
// and the first match wins.
template <typename E>
struct EnumName {
  const char *name;
  E value;
};

// "\"a\", \"b\"": the names a field accepts, for error messages.
template <typename Names>
std::string QuotedNames(const Names &names) {
  std::string choices;
  for (const auto &n : names) choices += std::string(choices.empty() ? "" : ", ") + "\"" + n.name + "\"";
  return choices;
}

// The value a string node names, when it names one of names.
template <typename Node, typename Names, typename E>
bool TakeName(const Node &node, const Names &names, E &value) {
  if (!node.is_string()) return false;
  for (const auto &n : names) {
    if (node.text == n.name) {
      value = n.value;
      return true;
    }
  }
  return false;
}

std::string FormatGuid(const EFI_GUID &guid);
bool ParseGuid(std::string_view text, EFI_GUID *guid);
bool ParseHex(std::string_view text, std::vector<uint8_t> *bytes);  // spaces allowed between bytes

// The longest delay or latency a scenario sets: an hour of virtual time is far beyond any
// budget the module has, and keeps every deadline well inside the clock's range.
constexpr uint64_t kMaxScenarioDelayNs = 3'600'000'000'000ull;

// A scenario document nests at most this deep (the format itself needs five levels).
constexpr size_t kMaxScenarioDepth = 32;
// Parses a scenario document. Besides malformed JSON it refuses, with the JSON path, what
// the JSON library would let through or choke on: nesting deeper than kMaxScenarioDepth, a
// key given twice in one object (the library keeps the last), and a number beyond a
// double's range.
Json ParseScenarioDocument(const std::string &text, const std::string &source_name);
// At most max characters of text, "..." marking the cut: messages never echo unbounded input.
std::string Cut(std::string_view text, size_t max = 64);
// A value as a message shows it: a scalar as the JSON library writes it (cut), a list or
// object by its kind.
std::string Excerpt(const Json &j);
std::string Excerpt(const ScenarioNode &j);

}  // namespace sim
