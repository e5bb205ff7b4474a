// Writing a JSON document as it is produced. The report is large (some 25,000 values) and
// a tree of nlohmann values costs far more to build, print and free than the boot it
// describes; the stream writer prints the same bytes nlohmann's dump gives the tree (its
// indentation, escaping and numbers), and the tree writer builds that tree for the readers
// that need one (the text report, the sweep, the tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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
                  (std::is_integral_v<T> && std::is_signed_v<T>)) {
      Key(key);
      Put(value);
    } else if constexpr (std::is_integral_v<T>) {
      FieldUnsigned(key, value);
    } else if constexpr (std::is_same_v<T, JsonHex>) {
      FieldHex(key, value);
    } else {
      FieldString(key, std::string_view(value));
    }
    return *this;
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

  void Opened();
  void Closed();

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
  // An open container; an object begun here gathers its members aside (the library's object
  // is a vector of pairs with a constant key: each time it grew it would copy every key) and
  // takes them in one step when it ends.
  struct Frame {
    Json *value;
    size_t members;  // its gathered members in pending_[members], or kDirect
  };
  static constexpr size_t kDirect = ~size_t{0};
  Json &Place(Json value);
  Json root_;
  std::vector<Frame> open_;
  std::vector<std::vector<std::pair<std::string, Json>>> pending_;  // one per open object, kept for reuse
  size_t objects_open_ = 0;
  std::string key_;
};

// dump(indent) of a tree by the stream writer.
std::string DumpJson(const Json &value, int indent = -1);
// Throws what DumpJson(value) would throw (a string the library refuses to print), without
// printing: for a check that a document can be written.
void CheckPrintable(const Json &value);

}  // namespace peisim
