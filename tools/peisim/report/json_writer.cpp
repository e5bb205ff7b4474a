// The stream and tree writers. The stream writer's bytes are nlohmann's: "{}" and "[]" when
// empty, a ": " after a key and one value a line when indented, strings escaped as its
// serializer escapes them (anything it would refuse, such as invalid UTF-8, goes to it so
// that the same error is thrown).
#include "tools/peisim/report/json_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace peisim {

namespace {

// Whether text goes out between quotes as it is: nothing to escape, nothing to check. Four
// bytes at a time (most of a report's text is long hex): a byte below 0x20 or from 0x80 up,
// a quote or a backslash sets its top bit in the word's mark.
bool Plain(std::string_view text) {
  const char *p = text.data();
  size_t n = text.size();
  constexpr uint32_t kOnes = 0x01010101u, kTops = 0x80808080u;
  const auto zero_byte = [](uint32_t v) { return (v - kOnes) & ~v & kTops; };
  for (; n >= 4; p += 4, n -= 4) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    const uint32_t control = (w - 0x20u * kOnes) & ~w & kTops;
    if ((w & kTops) | control | zero_byte(w ^ (0x22u * kOnes)) | zero_byte(w ^ (0x5Cu * kOnes))) return false;
  }
  for (; n > 0; ++p, --n) {
    const auto u = static_cast<unsigned char>(*p);
    if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') return false;
  }
  return true;
}

// Copies text that is plain (as Plain tells) and says whether it was: one pass for the many
// short keys and values, the rare rest discarded and printed again by the library.
constexpr auto kNotPlain = [] {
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
constexpr char kPairs[] =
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
  // The count first, then the digits from the right, in place.
  unsigned n = 1;
  for (uint32_t bound = 10; n < 10 && v >= bound; bound *= 10) ++n;
  char *q = p + n;
  while (v >= 100) {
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

}  // namespace

JsonStreamWriter::JsonStreamWriter(std::string &out, int indent, int base_depth, int handover_depth)
    : out_(out),
      indent_(indent),
      base_(static_cast<size_t>(base_depth)),
      handover_(static_cast<size_t>(handover_depth)),
      pos_(buffer_) {}

JsonStreamWriter::~JsonStreamWriter() { Flush(); }

void JsonStreamWriter::Flush() {
  out_.append(buffer_, static_cast<size_t>(pos_ - buffer_));
  pos_ = buffer_;
}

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
  return Spaces(p, spaces_);
}

void JsonStreamWriter::Opened() {
  ++depth_;
  empty_ = true;
  if (indent_ >= 0) spaces_ = (base_ + depth_) * static_cast<size_t>(indent_);
}

void JsonStreamWriter::Closed() {
  --depth_;
  empty_ = false;
  if (indent_ >= 0) spaces_ = (base_ + depth_) * static_cast<size_t>(indent_);
}

inline __attribute__((always_inline)) char *JsonStreamWriter::KeyOut(std::string_view key, size_t n) {
  const size_t length = key.size();
  char *const start = Element(length + 4 + n);
  char *p = start;
  *p++ = '"';
  if (CopyPlain(p, key.data(), length)) {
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

JsonOut &JsonStreamWriter::Key(std::string_view key) {
  if (key.size() <= kBufferSize / 4) {
    pos_ = KeyOut(key, 0);
  } else {
    pos_ = Element(0);
    Library(key);
    char *p = Room(2);
    *p++ = ':';
    if (indent_ >= 0) *p++ = ' ';
    pos_ = p;
  }
  after_key_ = true;
  return *this;
}

void JsonStreamWriter::FieldUnsigned(std::string_view key, uint64_t value) {
  if (key.size() > kBufferSize / 4) {
    Key(key);
    Unsigned(value);
    return;
  }
  pos_ = Digits(KeyOut(key, 20), value);
}

void JsonStreamWriter::FieldString(std::string_view key, std::string_view text) {
  const size_t n = text.size();
  if (key.size() > kBufferSize / 4 || n > kBufferSize / 4) {
    Key(key);
    String(text);
    return;
  }
  char *const start = KeyOut(key, n + 2);
  char *p = start;
  *p++ = '"';
  if (!CopyPlain(p, text.data(), n)) {
    pos_ = start;
    Library(text);
    return;
  }
  p += n;
  *p++ = '"';
  pos_ = p;
}

void JsonStreamWriter::Open(char bracket) {
  char *p = Element(1);
  *p++ = bracket;
  pos_ = p;
  Opened();
}

void JsonStreamWriter::Close(char bracket) {
  const bool empty = empty_;
  Closed();
  char *p;
  if (empty || indent_ < 0) {
    p = Room(1);
  } else if (spaces_ > kInlineSpaces) {
    Flush();
    out_ += '\n';
    out_.append(spaces_, ' ');
    p = Room(1);
  } else {
    p = Room(2 + spaces_);
    *p++ = '\n';
    p = Spaces(p, spaces_);
  }
  *p++ = bracket;
  pos_ = p;
  if (depth_ <= handover_) Flush();
}

void JsonStreamWriter::BeginObject() { Open('{'); }
void JsonStreamWriter::EndObject() { Close('}'); }
void JsonStreamWriter::BeginArray() { Open('['); }
void JsonStreamWriter::EndArray() { Close(']'); }

void JsonStreamWriter::String(std::string_view text) {
  const size_t n = text.size();
  if (n > kBufferSize / 2) {
    pos_ = Element(0);
    if (!Plain(text)) {
      Library(text);
      return;
    }
    Flush();
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  char *const start = Element(n + 2);
  char *p = start;
  *p++ = '"';
  if (!CopyPlain(p, text.data(), n)) {
    pos_ = start;
    Library(text);
    return;
  }
  p += n;
  *p++ = '"';
  pos_ = p;
}

// The rare text that needs escaping or checking, by the library itself (its escapes, its
// UTF-8 checks and errors).
void JsonStreamWriter::Library(std::string_view text) {
  const std::string quoted = Json(std::string(text)).dump();
  Flush();
  out_ += quoted;
}

void JsonStreamWriter::Unsigned(uint64_t value) { pos_ = Digits(Element(20), value); }

void JsonStreamWriter::Signed(int64_t value) {
  if (value >= 0) {
    Unsigned(static_cast<uint64_t>(value));
    return;
  }
  char *p = Element(21);
  *p++ = '-';
  pos_ = Digits(p, 0 - static_cast<uint64_t>(value));
}

void JsonStreamWriter::Bool(bool value) {
  char *p = Element(5);
  if (value) {
    std::memcpy(p, "true", 4);
    pos_ = p + 4;
  } else {
    std::memcpy(p, "false", 5);
    pos_ = p + 5;
  }
}

void JsonStreamWriter::Null() {
  char *p = Element(4);
  std::memcpy(p, "null", 4);
  pos_ = p + 4;
}

void JsonStreamWriter::Value(const Json &value) {
  switch (value.type()) {
    case Json::value_t::object:
      BeginObject();
      for (auto it = value.begin(); it != value.end(); ++it) {
        const Json &member = it.value();
        switch (member.type()) {  // the common members key and value in one step
          case Json::value_t::string: FieldString(it.key(), member.get_ref<const std::string &>()); break;
          case Json::value_t::number_unsigned: FieldUnsigned(it.key(), member.get<uint64_t>()); break;
          case Json::value_t::boolean: FieldBool(it.key(), member.get<bool>()); break;
          default:
            Key(it.key());
            Value(member);
        }
      }
      EndObject();
      return;
    case Json::value_t::array:
      BeginArray();
      for (const Json &item : value) Value(item);
      EndArray();
      return;
    case Json::value_t::string: String(value.get_ref<const std::string &>()); return;
    case Json::value_t::number_unsigned: Unsigned(value.get<uint64_t>()); return;
    case Json::value_t::number_integer: Signed(value.get<int64_t>()); return;
    case Json::value_t::boolean: Bool(value.get<bool>()); return;
    case Json::value_t::null: Null(); return;
    default: {  // floating point, binary, discarded: as the library prints them
      const std::string printed = value.dump();
      pos_ = Element(0);
      Flush();
      out_ += printed;
      return;
    }
  }
}

void JsonStreamWriter::Raw(std::string_view printed) {
  if (printed.size() > kBufferSize / 2) {
    pos_ = Element(0);
    Flush();
    out_ += printed;
    return;
  }
  char *p = Element(printed.size());
  std::memcpy(p, printed.data(), printed.size());
  pos_ = p + printed.size();
}

namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

// Two upper-case hex digits for each byte value.
constexpr auto kHexPairs = [] {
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

inline char *ByteDigits(char *p, const uint8_t *bytes, size_t size, const char *digits) {
  for (size_t i = 0; i < size; ++i) {
    *p++ = digits[bytes[i] >> 4];
    *p++ = digits[bytes[i] & 15];
  }
  return p;
}

// As sim::GuidToString: "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
char *GuidDigits(char *p, const sim::pi::EFI_GUID &g) {
  for (int i = 7; i >= 0; --i) *p++ = kUpper[(g.Data1 >> (4 * i)) & 15];
  *p++ = '-';
  for (int i = 3; i >= 0; --i) *p++ = kUpper[(g.Data2 >> (4 * i)) & 15];
  *p++ = '-';
  for (int i = 3; i >= 0; --i) *p++ = kUpper[(g.Data3 >> (4 * i)) & 15];
  *p++ = '-';
  p = ByteDigits(p, g.Data4, 2, kUpper);
  *p++ = '-';
  return ByteDigits(p, g.Data4 + 2, 6, kUpper);
}

}  // namespace

void JsonOut::Hex(JsonHex hex) {
  char text[20];
  String(std::string_view(text, static_cast<size_t>(HexDigits(text, hex.value, hex.digits) - text)));
}

void JsonOut::FieldUnsigned(std::string_view key, uint64_t value) {
  Key(key);
  Unsigned(value);
}

void JsonOut::FieldString(std::string_view key, std::string_view text) {
  Key(key);
  String(text);
}

void JsonOut::FieldHex(std::string_view key, JsonHex hex) {
  Key(key);
  Hex(hex);
}

void JsonOut::FieldBool(std::string_view key, bool value) {
  Key(key);
  Bool(value);
}

void JsonOut::Bytes(JsonBytes bytes) {
  std::string text(2 * bytes.size, '\0');
  ByteDigits(text.data(), static_cast<const uint8_t *>(bytes.data), bytes.size, kLower);
  String(text);
}

void JsonOut::Guid(JsonGuid guid) {
  char text[36];
  String(std::string_view(text, static_cast<size_t>(GuidDigits(text, guid.guid) - text)));
}

void JsonStreamWriter::Hex(JsonHex hex) {
  char *p = Element(20);
  *p++ = '"';
  p = HexDigits(p, hex.value, hex.digits);
  *p++ = '"';
  pos_ = p;
}

void JsonStreamWriter::FieldHex(std::string_view key, JsonHex hex) {
  if (key.size() > kBufferSize / 4) {
    Key(key);
    Hex(hex);
    return;
  }
  char *p = KeyOut(key, 20);
  *p++ = '"';
  p = HexDigits(p, hex.value, hex.digits);
  *p++ = '"';
  pos_ = p;
}

void JsonStreamWriter::FieldBool(std::string_view key, bool value) {
  if (key.size() > kBufferSize / 4) {
    Key(key);
    Bool(value);
    return;
  }
  char *p = KeyOut(key, 5);
  if (value) {
    std::memcpy(p, "true", 4);
    pos_ = p + 4;
  } else {
    std::memcpy(p, "false", 5);
    pos_ = p + 5;
  }
}

void JsonStreamWriter::Bytes(JsonBytes bytes) {
  const auto *data = static_cast<const uint8_t *>(bytes.data);
  char *p = Element(2);
  *p++ = '"';
  pos_ = p;
  for (size_t done = 0; done < bytes.size;) {  // in pieces the buffer holds
    const size_t piece = std::min<size_t>(bytes.size - done, kBufferSize / 4);
    p = Room(2 * piece);
    pos_ = ByteDigits(p, data + done, piece, kLower);
    done += piece;
  }
  p = Room(1);
  *p++ = '"';
  pos_ = p;
}

void JsonStreamWriter::Guid(JsonGuid guid) {
  char *p = Element(38);
  *p++ = '"';
  p = GuidDigits(p, guid.guid);
  *p++ = '"';
  pos_ = p;
}

JsonTreeWriter::JsonTreeWriter() : root_(nullptr) {}

JsonTreeWriter::JsonTreeWriter(Json &object) : root_(nullptr), open_{Frame{&object, kDirect}} {}

Json &JsonTreeWriter::Place(Json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return root_;
  }
  const Frame &frame = open_.back();
  if (frame.members != kDirect) {
    auto &members = pending_[frame.members];
    members.emplace_back(key_, std::move(value));
    return members.back().second;
  }
  Json &parent = *frame.value;
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return parent.back();
  }
  // Appended as the stream writer prints it, without the ordered map's search for the key.
  auto &object = parent.get_ref<Json::object_t &>();
  object.emplace_back(key_, std::move(value));
  return object.back().second;
}

JsonOut &JsonTreeWriter::Key(std::string_view key) {
  key_.assign(key);
  return *this;
}

void JsonTreeWriter::BeginObject() {
  Json &object = Place(Json::object());
  if (pending_.size() <= objects_open_) pending_.emplace_back();
  open_.push_back(Frame{&object, objects_open_++});
}

void JsonTreeWriter::EndObject() {
  const Frame frame = open_.back();
  open_.pop_back();
  if (frame.members == kDirect) return;
  auto &members = pending_[frame.members];
  auto &object = frame.value->get_ref<Json::object_t &>();
  object.reserve(members.size());
  for (auto &member : members) object.emplace_back(std::move(member.first), std::move(member.second));
  members.clear();
  --objects_open_;
}

void JsonTreeWriter::BeginArray() { open_.push_back(Frame{&Place(Json::array()), kDirect}); }
void JsonTreeWriter::EndArray() { open_.pop_back(); }
void JsonTreeWriter::String(std::string_view text) { Place(Json(std::string(text))); }
void JsonTreeWriter::Unsigned(uint64_t value) { Place(Json(value)); }
void JsonTreeWriter::Signed(int64_t value) { Place(Json(value)); }
void JsonTreeWriter::Bool(bool value) { Place(Json(value)); }
void JsonTreeWriter::Null() { Place(Json(nullptr)); }
void JsonTreeWriter::Value(const Json &value) { Place(value); }

// Only text can fail to print: the keys and strings the stream writer hands to the library.
void CheckPrintable(const Json &value) {
  switch (value.type()) {
    case Json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!Plain(it.key())) (void)Json(it.key()).dump();
        CheckPrintable(it.value());
      }
      return;
    case Json::value_t::array:
      for (const Json &item : value) CheckPrintable(item);
      return;
    case Json::value_t::string:
      if (!Plain(value.get_ref<const std::string &>())) (void)value.dump();
      return;
    default: return;
  }
}

std::string DumpJson(const Json &value, int indent) {
  std::string out;
  JsonStreamWriter writer(out, indent);
  writer.Value(value);
  writer.Flush();  // before out is returned, not when the writer ends
  return out;
}

}  // namespace peisim
