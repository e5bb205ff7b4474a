// Writing a JSON document as it is produced. The report is large (some 25,000 values) and
// a tree of nlohmann values costs far more to build, print and free than the boot it
// describes; the stream writer prints the same bytes nlohmann's dump gives the tree (its
// indentation, escaping and numbers), and the tree writer builds that tree for the readers
// that need one (the text report, the sweep, the tests).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/board.h"

namespace peisim {

using Json = sim::Json;

// Text values the report formats by the thousand, written where they go without a string
// of their own: "0x" and upper-case hex digits, at least digits of them (HexValue: 1, Hex32:
// 8); bytes as lower-case hex, two digits a byte (sim::FormatHex); a GUID as GuidToString.
struct JsonHex {
  uint64_t value;
  unsigned digits;
};
inline JsonHex AsHex(uint64_t value) { return {value, 1}; }
inline JsonHex AsHex32(uint32_t value) { return {value, 8}; }
struct JsonBytes {
  const void *data;
  size_t size;
};
struct JsonGuid {
  sim::pi::EFI_GUID guid;
};
template <typename Guid>
JsonGuid AsGuid(const Guid &guid) {
  return {sim::pi::GuidOf(guid)};
}

// The stream writer's pieces, inline where producers write through it directly.
namespace json_detail {

// Copies text that is plain (as Plain tells) and says whether it was: one pass for the many
// short keys and values, the rare rest discarded and printed again by the library.
inline constexpr auto kNotPlain = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return table;
}();

inline bool CopyPlain(char *to, const char *from, size_t n) {
  constexpr uint32_t kOnes = 0x01010101u, kTops = 0x80808080u;
  uint32_t mark = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t w;
    std::memcpy(&w, from + i, sizeof w);
    // Below 0x20, a quote, a backslash: a borrow into a byte whose top bit is clear (the
    // quote's and backslash's top bits are clear, so ~w serves all three); from 0x80: the top bit.
    mark |= (w & kTops) | (((w - 0x20u * kOnes) | ((w ^ (0x22u * kOnes)) - kOnes) | ((w ^ (0x5Cu * kOnes)) - kOnes)) &
                           ~w & kTops);
    std::memcpy(to + i, &w, sizeof w);
  }
  for (; i < n; ++i) {
    const auto u = static_cast<unsigned char>(from[i]);
    mark |= kNotPlain[u];
    to[i] = static_cast<char>(u);
  }
  return mark == 0;
}

// Spaces sixteen at a time, in four stores with no loop for the usual depth: the buffer has
// room past its end for the overrun.
inline char *Spaces(char *p, size_t n) {
  constexpr uint32_t kFour = 0x20202020u;
  size_t i = 0;
  do {
    std::memcpy(p + i, &kFour, 4);
    std::memcpy(p + i + 4, &kFour, 4);
    std::memcpy(p + i + 8, &kFour, 4);
    std::memcpy(p + i + 12, &kFour, 4);
    i += 16;
  } while (i < n);
  return p + n;
}

// Decimal digits two at a time; 32-bit arithmetic while the value fits (a 64-bit division is
// a library call on this target).
inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *Digits(char *p, uint64_t value) {
  if (value > 0xFFFFFFFFu) {  // rare: a 64-bit division a digit, then the rest as below
    char text[20];
    char *end = text + sizeof text, *q = end;
    while (value > 0xFFFFFFFFu) {
      *--q = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    p = Digits(p, value);
    const size_t n = static_cast<size_t>(end - q);
    std::memcpy(p, q, n);
    return p + n;
  }
  auto v = static_cast<uint32_t>(value);
  // The count first (from the highest bit, then one comparison), then the digits from the
  // right, in place.
  static constexpr uint32_t kPowers[] = {1,       10,       100,       1000,      10000,
                                         100000,  1000000,  10000000,  100000000, 1000000000};
  const unsigned bits = 32 - static_cast<unsigned>(__builtin_clz(v | 1));
  unsigned n = (bits * 1233) >> 12;  // digits of 2^bits - 1, less one at most
  n += n < 10 && v >= kPowers[n];
  if (n == 0) n = 1;
  char *q = p + n;
  // Four digits a step while there are more than four: one division by 10,000, then the
  // pairs of the remainder in 16-bit arithmetic.
  while (v >= 10000) {
    const uint32_t rest = v % 10000;
    v /= 10000;
    const uint32_t high = rest / 100;
    q -= 4;
    std::memcpy(q, kPairs + 2 * high, 2);
    std::memcpy(q + 2, kPairs + 2 * (rest - 100 * high), 2);
  }
  if (v >= 100) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * v, 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  return p + n;
}

inline constexpr char kUpper[] = "0123456789ABCDEF";

// Two upper-case hex digits for each byte value.
inline constexpr auto kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = kUpper[b >> 4];
    pairs[2 * b + 1] = kUpper[b & 15];
  }
  return pairs;
}();

// count hex digits of v, two a step, ending at end; returns where they begin.
inline char *HexDigitsOf(char *end, uint32_t v, unsigned count) {
  for (; count >= 2; count -= 2, v >>= 8) {
    end -= 2;
    std::memcpy(end, kHexPairs.data() + 2 * (v & 0xFF), 2);
  }
  if (count != 0) *--end = kUpper[v & 15];
  return end;
}

// "0x" and the digits of value, at least digits of them (at most 16); 32-bit halves, as
// 64-bit shifts take several instructions each on this target.
inline char *HexDigits(char *p, uint64_t value, unsigned digits) {
  const auto high = static_cast<uint32_t>(value >> 32), low = static_cast<uint32_t>(value);
  unsigned n = high != 0 ? 8 + (35 - static_cast<unsigned>(__builtin_clz(high))) / 4
                         : (low != 0 ? (35 - static_cast<unsigned>(__builtin_clz(low))) / 4 : 1);
  if (n < digits) n = digits;
  *p++ = '0';
  *p++ = 'x';
  if (n > 8) {
    HexDigitsOf(HexDigitsOf(p + n, low, 8), high, n - 8);
  } else {
    HexDigitsOf(p + n, low, n);
  }
  return p + n;
}

// The printed forms of a hex string (at most 20 bytes) and of a truth value (at most 5), at p.
inline char *QuotedHex(char *p, uint64_t value, unsigned digits) {
  *p++ = '"';
  p = HexDigits(p, value, digits);
  *p++ = '"';
  return p;
}
inline char *Truth(char *p, bool value) {
  std::memcpy(p, value ? "true" : "false", value ? 4 : 5);
  return p + (value ? 4 : 5);
}

// Two lower-case hex digits for each byte value (sim::FormatHex's bytes).
inline constexpr auto kLowerHexPairs = [] {
  constexpr char digits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (int b = 0; b < 256; ++b) {
    pairs[2 * b] = digits[b >> 4];
    pairs[2 * b + 1] = digits[b & 15];
  }
  return pairs;
}();

// A layout's piece of n bytes, sixteen with no test (most pieces are shorter), eight more
// twice with a test each (a key with its indentation), then eight at a time: the piece's text
// and the place it goes have room for the overrun (kPieceRoom). The loop is entered only past
// 32 bytes: on this target its set-up costs as much as the copy.
inline constexpr size_t kPieceRoom = 16;
inline __attribute__((always_inline)) char *Piece(char *p, const char *from, size_t n) {
  std::memcpy(p, from, 8);
  std::memcpy(p + 8, from + 8, 8);
  if (n > 16) {
    std::memcpy(p + 16, from + 16, 8);
    if (n > 24) {
      std::memcpy(p + 24, from + 24, 8);
      for (size_t i = 32; i < n; i += 8) std::memcpy(p + i, from + i, 8);
    }
  }
  return p + n;
}

}  // namespace json_detail

// Records written by the thousand (a trace's accesses): objects of the same keys in the same
// order. The stream writer prints the keys with their separators and indentation once for
// the depth the records go to, then writes each record's values in place between them.
template <size_t N>
class JsonRecordLayout {
  static_assert(N >= 1, "a record has a field");

 public:
  explicit JsonRecordLayout(const std::array<std::string_view, N> &keys) : keys_(keys) {}
  const std::array<std::string_view, N> &keys() const { return keys_; }

 private:
  friend class JsonStreamWriter;
  std::array<std::string_view, N> keys_;
  // Printed for a writer of this indentation with the records this many levels in (indent_
  // -2: not yet): piece k is text_[at_[k], at_[k + 1]), the opening bracket with the first
  // key, each further key with its separator, the closing bracket; before them, from 0 to
  // at_[0], the separator and indentation before a record that follows another. fast_: the
  // keys are plain and the pieces small. kPieceRoom bytes of room follow the text.
  int indent_ = -2;
  size_t level_ = 0;
  bool fast_ = false;
  std::string text_;
  std::array<size_t, N + 2> at_{};
};

// Text a report writes many times (a register's name), printed once as the string it is:
// a record copies the printed form whole. Text that needs escaping keeps no printed form and
// goes as text (its record field by field).
class JsonPrinted {
 public:
  explicit JsonPrinted(std::string_view text);
  std::string_view text() const {
    return plain() ? std::string_view(printed_.data() + 1, printed_size() - 2) : std::string_view(text_);
  }
  bool plain() const { return !printed_.empty(); }
  // The quoted text, with room after it for a copy's overrun.
  const char *printed() const { return printed_.data(); }
  size_t printed_size() const { return printed_.size() - json_detail::kPieceRoom; }

 private:
  std::string text_;     // only when not plain
  std::string printed_;  // empty: not plain
};

// Where a document goes: a value after each Key in an object, values alone in an array.
class JsonOut {
 public:
  virtual ~JsonOut() = default;
  virtual JsonOut &Key(std::string_view key) = 0;
  virtual void BeginObject() = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual void String(std::string_view text) = 0;
  virtual void Unsigned(uint64_t value) = 0;
  virtual void Signed(int64_t value) = 0;
  virtual void Bool(bool value) = 0;
  virtual void Null() = 0;
  virtual void Value(const Json &value) = 0;  // a part built as a tree
  // As String of the text each stands for.
  virtual void Hex(JsonHex hex);
  virtual void Bytes(JsonBytes bytes);
  virtual void Guid(JsonGuid guid);

  // A value of any type a report holds, as nlohmann would store it.
  template <typename T>
  void Put(const T &value) {
    if constexpr (std::is_same_v<T, bool>) {
      Bool(value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
      Null();
    } else if constexpr (std::is_enum_v<T>) {
      Put(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
      if constexpr (std::is_signed_v<T>) {
        Signed(static_cast<int64_t>(value));
      } else {
        Unsigned(static_cast<uint64_t>(value));
      }
    } else if constexpr (std::is_same_v<T, Json>) {
      Value(value);
    } else if constexpr (std::is_same_v<T, JsonHex>) {
      Hex(value);
    } else if constexpr (std::is_same_v<T, JsonBytes>) {
      Bytes(value);
    } else if constexpr (std::is_same_v<T, JsonGuid>) {
      Guid(value);
    } else if constexpr (std::is_same_v<T, JsonPrinted>) {
      String(value.text());
    } else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) {
      if (value) {
        Unsigned(*value);
      } else {
        Null();
      }
    } else if constexpr (std::is_same_v<T, std::optional<std::string_view>>) {
      if (value) {
        String(*value);
      } else {
        Null();
      }
    } else {
      String(std::string_view(value));
    }
  }
  template <typename T>
  JsonOut &Field(std::string_view key, const T &value) {
    if constexpr (std::is_same_v<T, bool>) {
      FieldBool(key, value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_enum_v<T> ||
                  std::is_same_v<T, Json> || std::is_same_v<T, JsonBytes> || std::is_same_v<T, JsonGuid> ||
                  std::is_same_v<T, std::optional<uint64_t>> || std::is_same_v<T, std::optional<std::string_view>> ||
                  (std::is_integral_v<T> && std::is_signed_v<T>)) {
      Key(key);
      Put(value);
    } else if constexpr (std::is_integral_v<T>) {
      FieldUnsigned(key, value);
    } else if constexpr (std::is_same_v<T, JsonHex>) {
      FieldHex(key, value);
    } else if constexpr (std::is_same_v<T, JsonPrinted>) {
      FieldString(key, value.text());
    } else {
      FieldString(key, std::string_view(value));
    }
    return *this;
  }
  // An object of layout's keys with these values, in order.
  template <size_t N, typename... T>
  void Record(const JsonRecordLayout<N> &layout, const T &...values) {
    static_assert(sizeof...(T) == N, "a value for each key");
    BeginObject();
    size_t k = 0;
    (Field(layout.keys()[k++], values), ...);
    EndObject();
  }
  // Key and value in one step, for the commonest fields.
  virtual void FieldUnsigned(std::string_view key, uint64_t value);
  virtual void FieldString(std::string_view key, std::string_view text);
  virtual void FieldHex(std::string_view key, JsonHex hex);
  virtual void FieldBool(std::string_view key, bool value);
};

// Prints to a string: indent < 0 compact, as dump(); indent >= 0 as dump(indent). A document
// written as the value of a key base_depth levels into another has base_depth > 0: its
// closing bracket at that key's indentation, its contents one level further in.
// The bytes gather in the writer and go to out in pieces: out holds everything written once
// a container closes at most handover_depth levels in (2: a document, a member of one, an
// element of one of those; 0: the document alone), at Flush and when the writer ends.
class JsonStreamWriter final : public JsonOut {
 public:
  explicit JsonStreamWriter(std::string &out, int indent = -1, int base_depth = 0, int handover_depth = 2);
  ~JsonStreamWriter() override;
  JsonStreamWriter(const JsonStreamWriter &) = delete;
  JsonStreamWriter &operator=(const JsonStreamWriter &) = delete;
  JsonOut &Key(std::string_view key) override;
  void BeginObject() override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void String(std::string_view text) override;
  void Unsigned(uint64_t value) override;
  void Signed(int64_t value) override;
  void Bool(bool value) override;
  void Null() override;
  void Value(const Json &value) override;
  void Hex(JsonHex hex) override;
  void Bytes(JsonBytes bytes) override;
  void Guid(JsonGuid guid) override;
  void FieldUnsigned(std::string_view key, uint64_t value) override;
  void FieldString(std::string_view key, std::string_view text) override;
  void FieldHex(std::string_view key, JsonHex hex) override;
  void FieldBool(std::string_view key, bool value) override;
  // Field of the base, its common values written in place without a call each.
  template <typename T>
  __attribute__((always_inline)) JsonStreamWriter &Field(std::string_view key, const T &value) {
    if (key.size() > kBufferSize / 4) {
      JsonOut::Field(key, value);
    } else if constexpr (std::is_same_v<T, bool>) {
      pos_ = json_detail::Truth(KeyOut(key, 5), value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
      char *p = KeyOut(key, 4);
      std::memcpy(p, "null", 4);
      pos_ = p + 4;
    } else if constexpr (std::is_same_v<T, JsonHex>) {
      pos_ = json_detail::QuotedHex(KeyOut(key, 20), value.value, value.digits);
    } else if constexpr (std::is_integral_v<T> && !std::is_signed_v<T>) {
      pos_ = json_detail::Digits(KeyOut(key, 20), static_cast<uint64_t>(value));
    } else if constexpr (std::is_convertible_v<const T &, std::string_view> && !std::is_same_v<T, std::nullptr_t>) {
      const std::string_view text(value);
      const size_t n = text.size();
      if (n > kBufferSize / 4) {
        JsonStreamWriter::FieldString(key, text);
        return *this;
      }
      PutQuoted(KeyOut(key, n + 2), text);
    } else {
      JsonOut::Field(key, value);
    }
    return *this;
  }
  // The record in one step, from the layout printed for this depth: its values unsigned
  // integers, truth values, JsonHex, JsonPrinted, JsonBytes, a number or text that may be
  // null, text; a record with any other value, text to escape or more than the buffer takes in one
  // piece goes key by key as Field writes it.
  template <size_t N, typename... T>
  void Record(JsonRecordLayout<N> &layout, const T &...values);
  // A value printed already, by a writer of the same indentation at this depth.
  void Raw(std::string_view printed);
  void Flush();

 private:
  static constexpr size_t kBufferSize = 16384;
  static constexpr size_t kInlineSpaces = 1024;  // deeper indentation goes out by itself
  char *Room(size_t n);                          // where n bytes fit, in the buffer
  char *Element(size_t n);  // the separator and indentation before a value, and room for n more
  char *KeyOut(std::string_view key, size_t n);  // a key (at most kBufferSize / 4), and room for n more
  void Open(char bracket);
  void Close(char bracket);
  void Library(std::string_view text);               // escaped by the library itself
  // text, quoted, at start (room for it and its quotes made, the separator or key before it
  // written); text that needs escapes goes to the library from start instead.
  void PutQuoted(char *start, std::string_view text) {
    char *p = start;
    *p++ = '"';
    if (!json_detail::CopyPlain(p, text.data(), text.size())) {
      pos_ = start;
      Library(text);
      return;
    }
    p += text.size();
    *p++ = '"';
    pos_ = p;
  }

  void Opened();
  void Closed();
  // The record written as Field writes it, its opening bracket at `at` (where the separator
  // before it ends, with room for the bracket).
  template <size_t N, typename... T>
  void RecordByFields(const JsonRecordLayout<N> &layout, char *at, const T &...values);
  // Prints a layout's pieces for this writer's indentation and depth.
  void PrintLayout(const std::string_view *keys, size_t count, int &indent, size_t &level, bool &fast,
                   std::string &text, size_t *at);
  template <typename T>
  static constexpr bool kRecordFast = std::is_same_v<T, bool> || std::is_same_v<T, JsonHex> ||
                                      std::is_same_v<T, JsonPrinted> || std::is_same_v<T, JsonBytes> ||
                                      std::is_same_v<T, std::optional<uint64_t>> ||
                                      std::is_same_v<T, std::optional<std::string_view>> ||
                                      (std::is_integral_v<T> && !std::is_signed_v<T>) ||
                                      (std::is_convertible_v<const T &, std::string_view> && !std::is_same_v<T, std::nullptr_t>);
  // The most bytes a value of the record takes, quotes included.
  template <typename T>
  static size_t RecordRoom(const T &value) {
    if constexpr (std::is_same_v<T, bool>) {
      return 5;
    } else if constexpr (std::is_same_v<T, JsonHex> || std::is_integral_v<T> ||
                         std::is_same_v<T, std::optional<uint64_t>>) {
      return 20;
    } else if constexpr (std::is_same_v<T, JsonBytes>) {
      return value.size <= kBufferSize / 8 ? 2 * value.size + 2 : kBufferSize;  // too long: field by field
    } else if constexpr (std::is_same_v<T, JsonPrinted>) {
      return value.plain() ? value.printed_size() : 0;
    } else if constexpr (std::is_same_v<T, std::optional<std::string_view>>) {
      return value ? value->size() + 2 : 4;
    } else {
      return std::string_view(value).size() + 2;
    }
  }
  // Writes value at p, returns its end; null for text that needs escaping.
  template <typename T>
  static char *RecordValue(char *p, const T &value) {
    if constexpr (std::is_same_v<T, bool>) {
      return json_detail::Truth(p, value);
    } else if constexpr (std::is_same_v<T, JsonHex>) {
      return json_detail::QuotedHex(p, value.value, value.digits);
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {  // a width, a count: inline
      const unsigned v = value;
      if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
      }
      if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
      std::memcpy(p, json_detail::kPairs + 2 * (v % 100), 2);
      return p + 2;
    } else if constexpr (std::is_integral_v<T>) {
      return json_detail::Digits(p, static_cast<uint64_t>(value));
    } else if constexpr (std::is_same_v<T, JsonPrinted>) {
      return value.plain() ? json_detail::Piece(p, value.printed(), value.printed_size()) : nullptr;
    } else if constexpr (std::is_same_v<T, JsonBytes>) {
      const auto *bytes = static_cast<const uint8_t *>(value.data);
      *p++ = '"';
      for (size_t i = 0; i < value.size; ++i, p += 2) std::memcpy(p, json_detail::kLowerHexPairs.data() + 2 * bytes[i], 2);
      *p++ = '"';
      return p;
    } else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) {
      if (value) return json_detail::Digits(p, *value);
      std::memcpy(p, "null", 4);
      return p + 4;
    } else if constexpr (std::is_same_v<T, std::optional<std::string_view>>) {
      if (value) return RecordValue(p, *value);
      std::memcpy(p, "null", 4);
      return p + 4;
    } else {
      const std::string_view text(value);
      *p++ = '"';
      if (!json_detail::CopyPlain(p, text.data(), text.size())) return nullptr;
      p += text.size();
      *p++ = '"';
      return p;
    }
  }

  std::string &out_;
  int indent_;
  size_t base_;
  size_t handover_;
  size_t depth_ = 0;    // containers open
  size_t spaces_ = 0;   // the indentation of the innermost container's members
  bool empty_ = false;  // nothing in the innermost container yet (a container's container is never empty)
  bool after_key_ = false;
  char *pos_;
  char buffer_[kBufferSize + 16];  // room past the end for the last stores of a run of spaces
};

inline __attribute__((always_inline)) char *JsonStreamWriter::Room(size_t n) {
  if (static_cast<size_t>(buffer_ + kBufferSize - pos_) < n) Flush();
  return pos_;
}

inline __attribute__((always_inline)) char *JsonStreamWriter::Element(size_t n) {
  if (after_key_) {
    after_key_ = false;
    return Room(n);
  }
  if (depth_ == 0) return Room(n);  // the document's own value
  const bool first = empty_;
  empty_ = false;
  if (indent_ < 0) {
    char *p = Room(n + 1);
    *p = ',';
    return p + !first;
  }
  if (spaces_ > kInlineSpaces) {
    Flush();
    if (!first) out_ += ',';
    out_ += '\n';
    out_.append(spaces_, ' ');
    return Room(n);
  }
  char *p = Room(n + 2 + spaces_);
  *p = ',';
  p += !first;
  *p++ = '\n';
  return json_detail::Spaces(p, spaces_);
}

inline __attribute__((always_inline)) char *JsonStreamWriter::KeyOut(std::string_view key, size_t n) {
  const size_t length = key.size();
  char *const start = Element(length + 4 + n);
  char *p = start;
  *p++ = '"';
  if (json_detail::CopyPlain(p, key.data(), length)) {
    p += length;
    *p++ = '"';
  } else {
    pos_ = start;
    Library(key);
    p = Room(2 + n);
  }
  *p++ = ':';
  if (indent_ >= 0) *p++ = ' ';
  return p;
}

template <size_t N, typename... T>
void JsonStreamWriter::Record(JsonRecordLayout<N> &layout, const T &...values) {
  static_assert(sizeof...(T) == N, "a value for each key");
  if (layout.indent_ != indent_ || layout.level_ != base_ + depth_) {
    PrintLayout(layout.keys_.data(), N, layout.indent_, layout.level_, layout.fast_, layout.text_, layout.at_.data());
  }
  if constexpr ((kRecordFast<T> && ...)) {
    const size_t room = (RecordRoom(values) + ...);
    if (!layout.fast_ || room > kBufferSize / 4) return RecordByFields(layout, Element(1), values...);
    // A record after another in its container: the separator and indentation before it
    // are the layout's lead, copied with its first piece.
    const bool follows = !after_key_ && !empty_ && depth_ != 0;
    char *const start = follows ? Room(layout.text_.size() + room) : Element(layout.text_.size() + room);
    char *p = start;
    const char *const text = layout.text_.data();
    size_t begin = follows ? 0 : layout.at_[0], k = 0;
    // Each piece, then its value; stops at text to escape.
    const bool plain = ((p = json_detail::Piece(p, text + begin, layout.at_[k + 1] - begin), begin = layout.at_[++k],
                         p = RecordValue(p, values), p != nullptr) &&
                        ...);
    if (plain) {
      pos_ = json_detail::Piece(p, text + layout.at_[N], layout.at_[N + 1] - layout.at_[N]);
      if (depth_ <= handover_) Flush();
      return;
    }
    if (follows) {
      pos_ = start;
      RecordByFields(layout, Element(1), values...);
    } else {
      RecordByFields(layout, start, values...);  // the separator before the record stays
    }
  } else {
    RecordByFields(layout, Element(1), values...);
  }
}

template <size_t N, typename... T>
void JsonStreamWriter::RecordByFields(const JsonRecordLayout<N> &layout, char *at, const T &...values) {
  *at++ = '{';
  pos_ = at;
  Opened();
  size_t k = 0;
  (Field(layout.keys_[k++], values), ...);
  EndObject();
}

// Builds the tree.
class JsonTreeWriter final : public JsonOut {
 public:
  JsonTreeWriter();
  explicit JsonTreeWriter(Json &object);  // adds keys to an object already built
  JsonOut &Key(std::string_view key) override;
  void BeginObject() override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void String(std::string_view text) override;
  void Unsigned(uint64_t value) override;
  void Signed(int64_t value) override;
  void Bool(bool value) override;
  void Null() override;
  void Value(const Json &value) override;
  Json &tree() { return root_; }  // the tree built (not for a writer into an object)

 private:
  // The open containers, innermost last.
  template <typename... Args>
  Json &Place(Args &&...args);
  Json root_;
  std::vector<Json *> open_;
  std::string key_;
};

// write(w) with out as the stream writer itself when it is one, so that a producer written as
// a template on its writer has its calls inlined there; through the interface otherwise.
template <typename Write>
void WithConcreteWriter(JsonOut &out, Write &&write) {
  if (auto *stream = dynamic_cast<JsonStreamWriter *>(&out)) {
    write(*stream);
  } else {
    write(out);
  }
}

// dump(indent) of a tree by the stream writer.
std::string DumpJson(const Json &value, int indent = -1);
// Throws what DumpJson(value) would throw (a string the library refuses to print), without
// printing: for a check that a document can be written.
void CheckPrintable(const Json &value);

}  // namespace peisim
