// The stream and tree writers. The stream writer's bytes are nlohmann's: "{}" and "[]" when
// empty, a ": " after a key and one value a line when indented, strings escaped as its
// serializer escapes them (anything it would refuse, such as invalid UTF-8, goes to it so
// that the same error is thrown).
#include "tools/peisim/report/json_writer.h"

#include <cstring>

namespace peisim {

namespace {

// A separator, a line end and the deepest indentation a report reaches, to be cut from.
constexpr size_t kMaxIndentation = 512;
const std::string &SeparatorAndSpaces() {
  static const std::string text = ",\n" + std::string(kMaxIndentation, ' ');
  return text;
}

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

JsonStreamWriter::JsonStreamWriter(std::string &out, int indent, int base_depth)
    : out_(out), indent_(indent), base_(static_cast<size_t>(base_depth)) {}

void JsonStreamWriter::Newline(size_t depth) {
  const size_t spaces = (base_ + depth) * static_cast<size_t>(indent_);
  if (spaces > kMaxIndentation) {
    out_ += '\n';
    out_.append(spaces, ' ');
    return;
  }
  out_.append(SeparatorAndSpaces(), 1, 1 + spaces);
}

void JsonStreamWriter::Element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;  // the document's own value
  const bool first = first_.back() != 0;
  first_.back() = 0;
  if (indent_ < 0) {
    if (!first) out_ += ',';
    return;
  }
  const size_t spaces = (base_ + first_.size()) * static_cast<size_t>(indent_);
  if (spaces > kMaxIndentation) {
    if (!first) out_ += ',';
    Newline(first_.size());
    return;
  }
  out_.append(SeparatorAndSpaces(), first ? 1 : 0, (first ? 1 : 2) + spaces);
}

JsonOut &JsonStreamWriter::Key(std::string_view key) {
  Element();
  // A report's keys are short and plain: quoted with their colon in one piece.
  char quoted[64];
  if (key.size() + 4 <= sizeof quoted && Plain(key)) {
    quoted[0] = '"';
    std::memcpy(quoted + 1, key.data(), key.size());
    size_t n = key.size() + 1;
    quoted[n++] = '"';
    quoted[n++] = ':';
    if (indent_ >= 0) quoted[n++] = ' ';
    out_.append(quoted, n);
  } else {
    Quoted(key);
    if (indent_ >= 0) {
      out_.append(": ", 2);
    } else {
      out_ += ':';
    }
  }
  after_key_ = true;
  return *this;
}

void JsonStreamWriter::Open(char bracket) {
  Element();
  out_ += bracket;
  first_.push_back(1);
}

void JsonStreamWriter::Close(char bracket) {
  const bool empty = first_.back() != 0;
  first_.pop_back();
  if (!empty && indent_ >= 0) Newline(first_.size());
  out_ += bracket;
}

void JsonStreamWriter::BeginObject() { Open('{'); }
void JsonStreamWriter::EndObject() { Close('}'); }
void JsonStreamWriter::BeginArray() { Open('['); }
void JsonStreamWriter::EndArray() { Close(']'); }

void JsonStreamWriter::String(std::string_view text) {
  Element();
  Quoted(text);
}

// The text between quotes: short plain text in one piece, the rare rest by the library
// itself (its escapes, its UTF-8 checks and errors).
void JsonStreamWriter::Quoted(std::string_view text) {
  if (Plain(text)) {
    char quoted[96];
    if (text.size() + 2 <= sizeof quoted) {
      quoted[0] = '"';
      std::memcpy(quoted + 1, text.data(), text.size());
      quoted[text.size() + 1] = '"';
      out_.append(quoted, text.size() + 2);
      return;
    }
    out_ += '"';
    out_.append(text);
    out_ += '"';
    return;
  }
  out_ += Json(std::string(text)).dump();
}

void JsonStreamWriter::Unsigned(uint64_t value) {
  Element();
  char digits[24];
  char *end = digits + sizeof digits, *p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out_.append(p, static_cast<size_t>(end - p));
}

void JsonStreamWriter::Signed(int64_t value) {
  if (value >= 0) {
    Unsigned(static_cast<uint64_t>(value));
    return;
  }
  Element();
  out_ += '-';
  after_key_ = true;  // the digits follow the sign with no separator
  Unsigned(0 - static_cast<uint64_t>(value));
}

void JsonStreamWriter::Bool(bool value) {
  Element();
  out_ += value ? "true" : "false";
}

void JsonStreamWriter::Null() {
  Element();
  out_ += "null";
}

void JsonStreamWriter::Value(const Json &value) {
  switch (value.type()) {
    case Json::value_t::object:
      BeginObject();
      for (auto it = value.begin(); it != value.end(); ++it) {
        Key(it.key());
        Value(it.value());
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
    default:  // floating point, binary, discarded: as the library prints them
      Element();
      out_ += value.dump();
      return;
  }
}

void JsonStreamWriter::Raw(std::string_view printed) {
  Element();
  out_ += printed;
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
  return out;
}

}  // namespace peisim
