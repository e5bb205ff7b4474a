// The stream and tree writers. The stream writer's bytes are nlohmann's: "{}" and "[]" when
// empty, a ": " after a key and one value a line when indented, strings escaped as its
// serializer escapes them (anything it would refuse, such as invalid UTF-8, goes to it so
// that the same error is thrown).
#include "tools/peisim/report/json_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace peisim {

using namespace json_detail;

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
  PutQuoted(KeyOut(key, n + 2), text);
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
  PutQuoted(Element(n + 2), text);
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

void JsonStreamWriter::Bool(bool value) { pos_ = Truth(Element(5), value); }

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

// Bytes as lower-case hex, a pair of digits a byte from the table (the containers' bytes:
// tens of kilobytes a report).
inline char *LowerByteDigits(char *p, const uint8_t *bytes, size_t size) {
  for (size_t i = 0; i < size; ++i, p += 2) std::memcpy(p, kLowerHexPairs.data() + 2 * bytes[i], 2);
  return p;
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
  LowerByteDigits(text.data(), static_cast<const uint8_t *>(bytes.data), bytes.size);
  String(text);
}

void JsonOut::Guid(JsonGuid guid) {
  char text[36];
  String(std::string_view(text, static_cast<size_t>(GuidDigits(text, guid.guid) - text)));
}

void JsonStreamWriter::Hex(JsonHex hex) { pos_ = QuotedHex(Element(20), hex.value, hex.digits); }

void JsonStreamWriter::FieldHex(std::string_view key, JsonHex hex) {
  if (key.size() > kBufferSize / 4) {
    Key(key);
    Hex(hex);
    return;
  }
  pos_ = QuotedHex(KeyOut(key, 20), hex.value, hex.digits);
}

void JsonStreamWriter::FieldBool(std::string_view key, bool value) {
  if (key.size() > kBufferSize / 4) {
    Key(key);
    Bool(value);
    return;
  }
  pos_ = Truth(KeyOut(key, 5), value);
}

void JsonStreamWriter::Bytes(JsonBytes bytes) {
  const auto *data = static_cast<const uint8_t *>(bytes.data);
  char *p = Element(2);
  *p++ = '"';
  pos_ = p;
  for (size_t done = 0; done < bytes.size;) {  // in pieces the buffer holds
    const size_t piece = std::min<size_t>(bytes.size - done, kBufferSize / 4);
    p = Room(2 * piece);
    pos_ = LowerByteDigits(p, data + done, piece);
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

// --- Records from a layout -------------------------------------------------------------

JsonPrinted::JsonPrinted(std::string_view text) {
  if (!Plain(text)) {
    text_ = text;
    return;
  }
  printed_.assign(text.size() + 2 + kPieceRoom, '\0');
  printed_[0] = '"';
  std::memcpy(printed_.data() + 1, text.data(), text.size());
  printed_[text.size() + 1] = '"';
}

void JsonStreamWriter::PrintLayout(const std::string_view *keys, size_t count, int &indent, size_t &level, bool &fast,
                                   std::string &text, size_t *at) {
  indent = indent_;
  level = base_ + depth_;
  text.clear();
  fast = true;
  const bool lines = indent_ >= 0;
  const size_t inner = lines ? (level + 1) * static_cast<size_t>(indent_) : 0;
  text += ',';
  if (lines) {
    text += '\n';
    text.append(level * static_cast<size_t>(indent_), ' ');
  }
  for (size_t k = 0; k < count; ++k) {
    at[k] = text.size();
    fast = fast && Plain(keys[k]) && inner <= kInlineSpaces && keys[k].size() <= kBufferSize / 4;
    if (!fast) break;
    text += k == 0 ? '{' : ',';
    if (lines) {
      text += '\n';
      text.append(inner, ' ');
    }
    text += '"';
    text += keys[k];
    text += lines ? "\": " : "\":";
  }
  if (fast) {
    at[count] = text.size();
    if (lines) {
      text += '\n';
      text.append(level * static_cast<size_t>(indent_), ' ');
    }
    text += '}';
    at[count + 1] = text.size();
    fast = text.size() <= kBufferSize / 4;
    text.append(kPieceRoom, '\0');  // the last piece's overrun
  }
}

JsonTreeWriter::JsonTreeWriter() : root_(nullptr) {}

JsonTreeWriter::JsonTreeWriter(Json &object) : root_(nullptr), open_{&object} {}

// The value made where it is to stay, from what makes it: no temporary to move and drop.
template <typename... Args>
Json &JsonTreeWriter::Place(Args &&...args) {
  if (open_.empty()) {
    root_ = Json(std::forward<Args>(args)...);
    return root_;
  }
  Json &parent = *open_.back();
  if (parent.is_array()) {
    auto &items = parent.get_ref<Json::array_t &>();
    items.emplace_back(std::forward<Args>(args)...);
    return items.back();
  }
  // Appended as the stream writer prints it, without the ordered map's search for the key.
  // The library's member has a constant key, so its vector, growing, would copy each member
  // whole (its value's subtree too): grown here by moving the values instead.
  auto &object = parent.get_ref<Json::object_t &>();
  if (object.size() == object.capacity()) {
    Json::object_t grown;
    grown.reserve(2 * object.size() + 8);
    for (auto &member : object) grown.emplace_back(member.first, std::move(member.second));
    object.swap(grown);
  }
  object.emplace_back(std::piecewise_construct, std::forward_as_tuple(key_),
                      std::forward_as_tuple(std::forward<Args>(args)...));
  return object.back().second;
}

JsonOut &JsonTreeWriter::Key(std::string_view key) {
  key_.assign(key);
  return *this;
}

void JsonTreeWriter::BeginObject() { open_.push_back(&Place(Json::value_t::object)); }
void JsonTreeWriter::EndObject() { open_.pop_back(); }
void JsonTreeWriter::BeginArray() { open_.push_back(&Place(Json::value_t::array)); }
void JsonTreeWriter::EndArray() { open_.pop_back(); }
void JsonTreeWriter::String(std::string_view text) { Place(text); }
void JsonTreeWriter::Unsigned(uint64_t value) { Place(value); }
void JsonTreeWriter::Signed(int64_t value) { Place(value); }
void JsonTreeWriter::Bool(bool value) { Place(value); }
void JsonTreeWriter::Null() { Place(nullptr); }
void JsonTreeWriter::Value(const Json &value) { Place(value); }

namespace {

// The library refuses only text that is not UTF-8, and ASCII always is: eight bytes at a time.
bool Ascii(const std::string &text) {
  const char *p = text.data();
  size_t n = text.size();
  uint64_t tops = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    tops |= w;
  }
  for (; n > 0; ++p, --n) tops |= static_cast<unsigned char>(*p);
  return (tops & 0x8080808080808080ull) == 0;
}

}  // namespace

// Only text can fail to print: the keys and strings the stream writer hands to the library.
void CheckPrintable(const Json &value) {
  switch (value.type()) {
    case Json::value_t::object:
      for (const auto &member : value.get_ref<const Json::object_t &>()) {
        if (!Ascii(member.first)) (void)Json(member.first).dump();
        CheckPrintable(member.second);
      }
      return;
    case Json::value_t::array:
      for (const Json &item : value.get_ref<const Json::array_t &>()) CheckPrintable(item);
      return;
    case Json::value_t::string:
      if (!Ascii(value.get_ref<const std::string &>())) (void)value.dump();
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
