// Scenario reader and writer helpers.
#include "sim/board/scenario_io.h"
#include "sim/board/scenario_visitors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sim {

// Writes upper-case digits in the 8-4-4-4-12 form that ParseGuid accepts, so a GUID survives
// saving and loading. The text is 36 characters and fits the buffer with its terminator.
std::string FormatGuid(const EFI_GUID &g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

namespace {

// Hex digits by value; white space a scenario may put between them; anything else.
constexpr uint8_t kHexSpace = 16, kHexBad = 17;
constexpr auto kHexNibbles = [] {
  std::array<uint8_t, 256> table{};
  for (auto &entry : table) entry = kHexBad;
  for (unsigned c = 0; c < 10; ++c) table['0' + c] = static_cast<uint8_t>(c);
  for (unsigned c = 0; c < 6; ++c) table['a' + c] = table['A' + c] = static_cast<uint8_t>(10 + c);
  table[' '] = table['\n'] = table['\t'] = kHexSpace;
  return table;
}();

uint8_t HexNibble(char c) { return kHexNibbles[static_cast<unsigned char>(c)]; }

}  // namespace

bool ParseGuid(std::string_view text, EFI_GUID *guid) {
  // 8-4-4-4-12 hex digits, either case.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  uint8_t digits[32];
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    digits[n] = HexNibble(text[i]);
    if (digits[n++] > 15) return false;
  }
  auto field = [&](size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t k = 0; k < count; ++k) value = value << 4 | digits[at + k];
    return value;
  };
  guid->Data1 = field(0, 8);
  guid->Data2 = static_cast<uint16_t>(field(8, 4));
  guid->Data3 = static_cast<uint16_t>(field(12, 4));
  for (size_t i = 0; i < 8; ++i) guid->Data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
  return true;
}

// A scenario's flash and file contents are tens of kilobytes of hex: decoded by table into
// a buffer of the most bytes the text can hold.
bool ParseHex(std::string_view text, std::vector<uint8_t> *bytes) {
  std::vector<uint8_t> decoded(text.size() / 2);
  uint8_t *out = decoded.data();
  const char *at = text.data(), *const end = at + text.size();
  for (;;) {
    // Pairs of digits, as the writer puts them, at full speed; white space and the end aside.
    while (end - at >= 2) {
      const uint8_t high = HexNibble(at[0]), low = HexNibble(at[1]);
      if ((high | low) > 15) break;
      *out++ = static_cast<uint8_t>(high << 4 | low);
      at += 2;
    }
    if (at == end) break;
    const uint8_t high = HexNibble(*at++);
    if (high == kHexSpace) continue;
    if (high == kHexBad) return false;
    uint8_t low = kHexSpace;
    while (low == kHexSpace) {
      if (at == end) return false;  // an odd digit
      low = HexNibble(*at++);
    }
    if (low == kHexBad) return false;
    *out++ = static_cast<uint8_t>(high << 4 | low);
  }
  decoded.resize(static_cast<size_t>(out - decoded.data()));
  *bytes = std::move(decoded);
  return true;
}

// Pads nothing: 0 becomes "0x0" and 0x8100 becomes "0x8100". Sixteen digits, the prefix and the
// terminator take 19 of the 24 characters.
std::string ScenarioWriter::HexString(uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

ScenarioReader::ScenarioReader(const ScenarioDocument &document)
    : document_(document), node_(document.root()), members_(document.items(node_)), asked_(&own_asked_),
      asked_from_(0) {
  if (!node_.is_object()) throw ScenarioError("", "expected an object");
}

ScenarioReader::ScenarioReader(const ScenarioReader &parent, const char *key, size_t index, const ScenarioNode &node)
    : document_(parent.document_), node_(node), members_(parent.document_.items(node)), parent_(&parent), key_(key),
      index_(index), asked_(parent.asked_), asked_from_(parent.asked_->size()) {
  if (!node_.is_object()) throw ScenarioError(Path(), "expected an object");
}

std::string ScenarioReader::Path() const {
  if (parent_ == nullptr) return "";
  std::string path = parent_->Child(key_);
  if (index_ != kNoIndex) path += "[" + std::to_string(index_) + "]";
  return path;
}

std::string ScenarioReader::Child(const char *key) const {
  std::string path = Path();
  return path.empty() ? std::string(key) : path + "." + key;
}

const ScenarioNode *ScenarioReader::Take(const char *key) {
  asked_->push_back(key);
  const std::string_view wanted(key);
  const uint32_t n = node_.size;
  for (uint32_t k = 0, at = next_; k < n; ++k, ++at) {
    if (at == n) at = 0;
    if (members_[at].key == wanted) {
      members_[at].taken = true;
      next_ = at + 1;
      return &members_[at];
    }
  }
  return nullptr;
}

void ScenarioReader::Fail(const char *key, const std::string &message) const {
  throw ScenarioError(key == nullptr ? Path() : Child(key), message);
}

void ScenarioReader::Finish() const {
  for (uint32_t k = 0; k < node_.size; ++k) {
    if (!members_[k].taken) {
      std::string known;
      for (size_t i = asked_from_; i < asked_->size(); ++i) known += (known.empty() ? "" : ", ") + std::string((*asked_)[i]);
      throw ScenarioError(Child(Cut(members_[k].key).c_str()), "unknown key (known here: " + known + ")");
    }
  }
  asked_->resize(asked_from_);  // the keys of a closed object are not its parent's
}

void ScenarioReader::Bool(const char *key, bool &value) {
  const ScenarioNode *j = Take(key);
  if (j == nullptr) return;
  if (!j->is_boolean()) throw ScenarioError(Child(key), "expected true or false");
  value = j->boolean;
}

void ScenarioReader::String(const char *key, std::string &value, size_t max_length) {
  const ScenarioNode *j = Take(key);
  if (j == nullptr) return;
  if (!j->is_string()) throw ScenarioError(Child(key), "expected a string");
  value.assign(j->text);
  // Characters, as a schema counts them, not UTF-8 bytes (the parser has checked the UTF-8).
  const size_t characters = static_cast<size_t>(
      std::count_if(value.begin(), value.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (characters > max_length) {
    throw ScenarioError(Child(key), "is longer than " + std::to_string(max_length) + " characters");
  }
}

void ScenarioReader::Guid(const char *key, EFI_GUID &value) {
  const ScenarioNode *j = Take(key);
  if (j == nullptr) return;
  if (!j->is_string() || !ParseGuid(j->text, &value)) {
    throw ScenarioError(Child(key), "expected a GUID such as \"605EA650-C65C-42E1-BA80-91A52AB618C6\"");
  }
}

void ScenarioReader::Bytes(const char *key, std::vector<uint8_t> &value, size_t max_size) {
  const ScenarioNode *j = Take(key);
  if (j == nullptr) return;
  std::vector<uint8_t> bytes;
  if (!j->is_string() || !ParseHex(j->text, &bytes)) {
    throw ScenarioError(Child(key), "expected hex bytes such as \"01 02 0a ff\"");
  }
  if (bytes.size() > max_size) {
    throw ScenarioError(Child(key), "holds " + std::to_string(bytes.size()) + " bytes; at most " +
                                        std::to_string(max_size) + " are allowed");
  }
  value = std::move(bytes);
}

void ScenarioReader::OptionalGuid(const char *key, std::optional<EFI_GUID> &value) {
  const ScenarioNode *j = Take(key);
  if (j == nullptr) return;
  if (j->is_null()) {
    value.reset();
    return;
  }
  EFI_GUID guid{};
  if (!j->is_string() || !ParseGuid(j->text, &guid)) {
    throw ScenarioError(Child(key), "expected null or a GUID such as \"605EA650-C65C-42E1-BA80-91A52AB618C6\"");
  }
  value = guid;
}

uint64_t ScenarioReader::ParseInt(const ScenarioNode &j, const char *key, Radix radix, uint64_t min,
                                  uint64_t max) const {
  uint64_t value = 0;
  if (j.kind == ScenarioNode::Kind::kUnsigned) {
    value = j.unsigned_value;
  } else if (j.kind == ScenarioNode::Kind::kSigned) {
    throw ScenarioError(Child(key), "expected a non-negative whole number, got " + Excerpt(j));
  } else if (const double d = j.kind == ScenarioNode::Kind::kFloat ? j.float_value : 0.5; d >= 0 && d == std::floor(d)) {
    // 1.0 or 2e3 is a whole number, as a schema counts it; 2^64 and beyond fit no field.
    if (d >= 18446744073709551616.0) throw ScenarioError(Child(key), "value " + Excerpt(j) + " does not fit in 64 bits");
    value = static_cast<uint64_t>(d);
  } else if (j.is_string()) {
    const std::string_view text = j.text;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    bool well_formed = !digits.empty() && digits.size() <= (hex ? 16u : 20u);
    bool fits = true;
    for (size_t i = 0; well_formed && i < digits.size(); ++i) {
      const uint8_t digit = hex ? HexNibble(digits[i]) : static_cast<uint8_t>(digits[i] - '0');
      if (digit >= (hex ? 16 : 10)) {
        well_formed = false;
      } else if (hex) {
        value = value << 4 | digit;  // 16 digits at most: never past 64 bits
      } else if (value > (UINT64_MAX - digit) / 10) {
        fits = false;
      } else {
        value = value * 10 + digit;
      }
    }
    if (!well_formed) {
      throw ScenarioError(Child(key), "expected a number or a hex string such as \"0x1F\", got " + Excerpt(j));
    }
    if (!fits) throw ScenarioError(Child(key), "\"" + std::string(text) + "\" does not fit in 64 bits");
  } else {
    throw ScenarioError(Child(key), "expected a number or a hex string such as \"0x1F\", got " + Excerpt(j));
  }
  if (value < min || value > max) {
    auto show = [radix](uint64_t v) {
      return radix == Radix::kHex ? ScenarioWriter::HexString(v) : std::to_string(v);
    };
    throw ScenarioError(Child(key),
                        "value " + show(value) + " is out of range (" + show(min) + " to " + show(max) + ")");
  }
  return value;
}

namespace {

// A digit class of base 10 or 16 from digit lo to digit hi, either case for hex letters.
std::string DigitClass(unsigned lo, unsigned hi, unsigned base) {
  static const char kDigits[] = "0123456789abcdef";
  if (lo == hi && lo < 10) return std::string(1, kDigits[lo]);
  std::string cls = "[";
  const unsigned dec_hi = std::min(hi, 9u);
  if (lo <= dec_hi) cls += lo == dec_hi ? std::string(1, kDigits[lo]) : std::string{kDigits[lo], '-', kDigits[dec_hi]};
  if (base == 16 && hi >= 10) {
    const unsigned a = std::max(lo, 10u);
    for (const char *digits : {"abcdef", "ABCDEF"}) {
      cls += a == hi ? std::string(1, digits[a - 10]) : std::string{digits[a - 10], '-', digits[hi - 10]};
    }
  }
  return cls + "]";
}

unsigned DigitValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A pattern matching exactly the digit strings from lo to hi, both of one length.
std::string RangeOfLength(const std::string &lo, const std::string &hi, unsigned base) {
  if (lo.empty()) return "";
  const unsigned top = base - 1;
  const unsigned a = DigitValue(lo[0]), b = DigitValue(hi[0]);
  const std::string lo_rest = lo.substr(1), hi_rest = hi.substr(1);
  if (a == b) return DigitClass(a, a, base) + RangeOfLength(lo_rest, hi_rest, base);
  const size_t n = lo_rest.size();
  const std::string zeros(n, '0'), tops(n, base == 16 ? 'f' : '9');
  const std::string any = n == 0 ? "" : DigitClass(0, top, base) + (n > 1 ? "{" + std::to_string(n) + "}" : "");
  std::vector<std::string> parts;
  unsigned first = a, last = b;
  if (lo_rest != zeros) {
    parts.push_back(DigitClass(a, a, base) + RangeOfLength(lo_rest, tops, base));
    ++first;
  }
  std::string high;
  if (hi_rest != tops) {
    high = DigitClass(b, b, base) + RangeOfLength(zeros, hi_rest, base);
    --last;
  }
  if (first <= last) parts.push_back(DigitClass(first, last, base) + any);
  if (!high.empty()) parts.push_back(high);
  if (parts.size() == 1) return parts[0];
  std::string alternation = "(?:";
  for (size_t i = 0; i < parts.size(); ++i) alternation += (i == 0 ? "" : "|") + parts[i];
  return alternation + ")";
}

// A pattern matching exactly the numbers from min to max written in base 10 or 16 without
// leading zeros (lower-case digits in, either case matched).
std::string RangePattern(uint64_t min, uint64_t max, unsigned base) {
  auto digits = [base](uint64_t v) {
    std::string s;
    do {
      s.insert(s.begin(), "0123456789abcdef"[v % base]);
      v /= base;
    } while (v != 0);
    return s;
  };
  const std::string lo = digits(min), hi = digits(max);
  std::vector<std::string> parts;
  for (size_t length = lo.size(); length <= hi.size(); ++length) {
    const std::string from = length == lo.size() ? lo : "1" + std::string(length - 1, '0');
    const std::string to = length == hi.size() ? hi : std::string(length, base == 16 ? 'f' : '9');
    parts.push_back(RangeOfLength(from, to, base));
  }
  std::string alternation = "(?:";
  for (size_t i = 0; i < parts.size(); ++i) alternation += (i == 0 ? "" : "|") + parts[i];
  return alternation + ")";
}

}  // namespace

Json ScenarioSchemaWriter::IntSchema(uint64_t min, uint64_t max) {
  // A string holds exactly the values the reader takes: at most 16 hex or 20 decimal
  // digits, leading zeros included, of a value from min to max.
  const std::string pattern = "^(?:0[xX](?=[0-9a-fA-F]{1,16}$)0*" + RangePattern(min, max, 16) +
                              "|(?=[0-9]{1,20}$)0*" + RangePattern(min, max, 10) + ")$";
  return {{"anyOf", Json::array({{{"type", "integer"}, {"minimum", min}, {"maximum", max}},
                                 {{"type", "string"}, {"pattern", pattern}}})}};
}

Json ScenarioSchemaWriter::GuidSchema() {
  return {{"type", "string"},
          {"pattern", "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"}};
}

Json ScenarioSchemaWriter::BytesSchema(size_t max_size) {
  // At most max_size pairs of hex digits; spaces, tabs and line breaks anywhere between digits.
  return {{"type", "string"},
          {"pattern", "^[ \\t\\n]*([0-9a-fA-F][ \\t\\n]*[0-9a-fA-F][ \\t\\n]*){0," + std::to_string(max_size) + "}$"}};
}

}  // namespace sim
