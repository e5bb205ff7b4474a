// Scenario documents: the common form read here in one pass over the text; anything else
// through the JSON library (ParseScenarioDocument), whose tree is then viewed the same way.
#include "sim/board/scenario_document.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim/board/scenario_io.h"

namespace sim {
namespace {

// Characters a string may hold as they stand: printable ASCII but the quote and the
// backslash. Control characters, escapes and bytes above 0x7F leave the fast loop.
constexpr auto kPlainStringChars = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c <= 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();
constexpr auto kJsonSpace = [] {
  std::array<bool, 256> space{};
  space[' '] = space['\n'] = space['\r'] = space['\t'] = true;
  return space;
}();

// Reads the common form, or gives up: a false return means only "not the common form",
// never an error, so that the library is the one to judge the text.
class CommonFormParser {
 public:
  CommonFormParser(std::string_view text, std::vector<ScenarioNode> &nodes)
      : at_(text.data()), end_(text.data() + text.size()), nodes_(nodes) {}

  bool Document(ScenarioNode *root) {
    if (!Value(root, 0)) return false;
    SkipSpace();
    return at_ == end_;
  }

 private:
  // More members than this is no scenario's object: the library finds a duplicate among
  // them as fast as it can, and the reader refuses the object anyway.
  static constexpr uint32_t kMaxMembers = 64;

  void SkipSpace() {
    while (at_ != end_ && kJsonSpace[static_cast<unsigned char>(*at_)]) ++at_;
  }

  // depth: the containers open around the value.
  bool Value(ScenarioNode *value, size_t depth) {
    SkipSpace();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return depth < kMaxScenarioDepth && Object(value, depth);
      case '[':
        return depth < kMaxScenarioDepth && List(value, depth);
      case '"':
        value->kind = ScenarioNode::Kind::kString;
        return String(&value->text);
      case 't':
        value->kind = ScenarioNode::Kind::kBoolean;
        value->boolean = true;
        return Literal("true");
      case 'f':
        value->kind = ScenarioNode::Kind::kBoolean;
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number(value);
    }
  }

  bool Literal(const char *word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - at_) < n || std::memcmp(at_, word, n) != 0) return false;
    at_ += n;
    return true;
  }

  // Unsigned integers as written: no sign, no leading zero, no fraction or exponent, within
  // 64 bits (beyond, the library makes a float of it).
  bool Number(ScenarioNode *value) {
    const char *start = at_;
    uint64_t n = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      const unsigned digit = static_cast<unsigned>(*at_ - '0');
      if (n > (UINT64_MAX - digit) / 10) return false;
      n = n * 10 + digit;
      ++at_;
    }
    if (at_ == start || (*start == '0' && at_ - start > 1)) return false;
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    value->kind = ScenarioNode::Kind::kUnsigned;
    value->unsigned_value = n;
    return true;
  }

  static bool Plain(char c) { return kPlainStringChars[static_cast<unsigned char>(c)]; }

  bool String(std::string_view *text) {
    const char *start = ++at_;
    for (;;) {
      // Hex strings of tens of kilobytes: four characters a step.
      while (end_ - at_ >= 4 && Plain(at_[0]) && Plain(at_[1]) && Plain(at_[2]) && Plain(at_[3])) at_ += 4;
      while (at_ != end_ && Plain(*at_)) ++at_;
      if (at_ == end_) return false;
      if (*at_ == '"') break;
      if (!Utf8Sequence()) return false;  // an escape or a control character ends here too
    }
    *text = std::string_view(start, static_cast<size_t>(at_ - start));
    ++at_;
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate,
  // nothing above U+10FFFF), as the library accepts them.
  bool Utf8Sequence() {
    const auto byte = [this](size_t k) -> unsigned {
      return end_ - at_ > static_cast<ptrdiff_t>(k) ? static_cast<unsigned char>(at_[k]) : 0;
    };
    const unsigned lead = byte(0);
    size_t length;
    unsigned lo = 0x80, hi = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (byte(1) < lo || byte(1) > hi) return false;
    for (size_t k = 2; k < length; ++k) {
      if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
    }
    at_ += length;
    return true;
  }

  // Items are gathered on a stack while their container is open, then moved side by side
  // into the document when it closes.
  bool List(ScenarioNode *value, size_t depth) {
    ++at_;
    const size_t base = pending_.size();
    SkipSpace();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
    } else {
      for (;;) {
        ScenarioNode item;
        if (!Value(&item, depth + 1)) return false;
        pending_.push_back(item);
        SkipSpace();
        if (at_ == end_) return false;
        if (*at_ == ']') {
          ++at_;
          break;
        }
        if (*at_++ != ',') return false;
      }
    }
    value->kind = ScenarioNode::Kind::kList;
    Close(value, base);
    return true;
  }

  bool Object(ScenarioNode *value, size_t depth) {
    ++at_;
    const size_t base = pending_.size();
    SkipSpace();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
    } else {
      for (;;) {
        SkipSpace();
        if (at_ == end_ || *at_ != '"' || pending_.size() - base >= kMaxMembers) return false;
        std::string_view key;
        if (!String(&key)) return false;
        for (size_t k = base; k < pending_.size(); ++k) {
          if (SameKey(pending_[k].key, key)) return false;  // the library names it
        }
        SkipSpace();
        if (at_ == end_ || *at_++ != ':') return false;
        ScenarioNode member;
        if (!Value(&member, depth + 1)) return false;
        member.key = key;
        pending_.push_back(member);
        SkipSpace();
        if (at_ == end_) return false;
        if (*at_ == '}') {
          ++at_;
          break;
        }
        if (*at_++ != ',') return false;
      }
    }
    value->kind = ScenarioNode::Kind::kObject;
    Close(value, base);
    return true;
  }

  // Keys of one object mostly differ in length or at an end: the whole compared only then.
  static bool SameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a.back() == b.back() && a == b));
  }

  void Close(ScenarioNode *container, size_t base) {
    container->first = static_cast<uint32_t>(nodes_.size());
    container->size = static_cast<uint32_t>(pending_.size() - base);
    nodes_.insert(nodes_.end(), pending_.begin() + static_cast<ptrdiff_t>(base), pending_.end());
    pending_.resize(base);
  }

  const char *at_;
  const char *end_;
  std::vector<ScenarioNode> &nodes_;
  std::vector<ScenarioNode> pending_;
};

// A library value's own part of a node; its items are placed by the caller.
ScenarioNode NodeOf(const Json &j) {
  ScenarioNode node;
  switch (j.type()) {
    case Json::value_t::boolean:
      node.kind = ScenarioNode::Kind::kBoolean;
      node.boolean = j.get<bool>();
      break;
    case Json::value_t::number_unsigned:
      node.kind = ScenarioNode::Kind::kUnsigned;
      node.unsigned_value = j.get<uint64_t>();
      break;
    case Json::value_t::number_integer:
      node.kind = ScenarioNode::Kind::kSigned;
      node.signed_value = j.get<int64_t>();
      break;
    case Json::value_t::number_float:
      node.kind = ScenarioNode::Kind::kFloat;
      node.float_value = j.get<double>();
      break;
    case Json::value_t::string:
      node.kind = ScenarioNode::Kind::kString;
      node.text = j.get_ref<const std::string &>();
      break;
    case Json::value_t::array:
      node.kind = ScenarioNode::Kind::kList;
      node.size = static_cast<uint32_t>(j.size());
      break;
    case Json::value_t::object:
      node.kind = ScenarioNode::Kind::kObject;
      node.size = static_cast<uint32_t>(j.size());
      break;
    default:  // null, and binary values, which JSON text cannot hold
      break;
  }
  return node;
}

}  // namespace

ScenarioDocument::ScenarioDocument() = default;
ScenarioDocument::~ScenarioDocument() = default;
ScenarioDocument::ScenarioDocument(ScenarioDocument &&) noexcept = default;
ScenarioDocument &ScenarioDocument::operator=(ScenarioDocument &&) noexcept = default;

std::optional<ScenarioDocument> ScenarioDocument::ParseCommonForm(std::string_view text) {
  ScenarioDocument document;
  document.nodes_.reserve(text.size() / 32 + 16);
  ScenarioNode root;
  if (!CommonFormParser(text, document.nodes_).Document(&root)) return std::nullopt;
  document.root_ = static_cast<uint32_t>(document.nodes_.size());
  document.nodes_.push_back(root);
  return document;
}

ScenarioDocument ScenarioDocument::FromJson(const Json &json) {
  // Breadth by breadth with a stack of its own: a tree built in memory may nest deeper than
  // the call stack goes.
  ScenarioDocument document;
  document.nodes_.push_back(NodeOf(json));
  std::vector<std::pair<const Json *, uint32_t>> open;
  if (json.is_structured()) open.emplace_back(&json, 0);
  while (!open.empty()) {
    const auto [j, index] = open.back();
    open.pop_back();
    const auto first = static_cast<uint32_t>(document.nodes_.size());
    document.nodes_[index].first = first;
    if (j->is_object()) {
      for (auto it = j->begin(); it != j->end(); ++it) {
        ScenarioNode member = NodeOf(it.value());
        member.key = it.key();
        document.nodes_.push_back(member);
      }
    } else {
      for (const Json &item : *j) document.nodes_.push_back(NodeOf(item));
    }
    uint32_t k = first;
    for (const Json &item : *j) {
      if (item.is_structured()) open.emplace_back(&item, k);
      ++k;
    }
  }
  return document;
}

ScenarioDocument ScenarioDocument::Parse(std::string_view text, const std::string &source_name) {
  if (std::optional<ScenarioDocument> common = ParseCommonForm(text)) return std::move(*common);
  auto json = std::make_unique<Json>(ParseScenarioDocument(std::string(text), source_name));
  ScenarioDocument document = FromJson(*json);
  document.json_ = std::move(json);
  return document;
}

}  // namespace sim
