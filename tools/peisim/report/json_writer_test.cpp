// The stream writer prints what nlohmann's dump prints for the same tree, and the tree
// writer builds that tree.
#include "tools/peisim/report/json_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sim/machine/hex.h"
#include "sim/pei/pei_core.h"
#include "tools/peisim/report/names.h"

namespace {

using peisim::Json;

// What write(w) writes, through the tree writer and through the stream writer at two
// indentations: each as expected.
template <typename Write>
void ExpectEachWriterWrites(const Write &write, const Json &expected) {
  peisim::JsonTreeWriter tree;
  write(tree);
  EXPECT_EQ(tree.tree(), expected);
  for (const int indent : {-1, 2}) {
    std::string out;
    {
      peisim::JsonStreamWriter stream(out, indent);
      write(stream);
    }
    EXPECT_EQ(out, expected.dump(indent));
  }
}

TEST(JsonWriter, PrintsAsTheLibraryDumps) {
  const Json values[] = {
      Json::parse(R"({"a": {}, "b": [], "c": [[], {}], "d": {"e": [1, -2, 0, 18446744073709551615, -9223372036854775808]}})"),
      Json{{"quote \" and \\ and /", "tab\t new\n cr\r ff\f bs\b bell\x07 del\x7f"}, {"utf-8", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}},
      Json{{"n", nullptr}, {"t", true}, {"f", false}, {"x", 1.5}, {"y", -0.0}, {"z", 1e300}},
      Json::array({Json::object(), Json::array({Json::array()}), "", 0u}),
      Json("plain"), Json(42), Json(nullptr),
      // Numbers at the edges of the digit pairs and of the 32-bit halves.
      Json::array({9u, 10u, 99u, 100u, 999999999u, 1000000000u, 4294967295u, 4294967296u, 10000000000000000000u,
                   -1, -10, -2147483648LL, -4294967296LL, 9223372036854775807LL}),
  };
  for (const Json &v : values) {
    for (const int indent : {-1, 0, 2, 4}) EXPECT_EQ(peisim::DumpJson(v, indent), v.dump(indent)) << v.dump();
    peisim::JsonTreeWriter tree;
    tree.Value(v);
    EXPECT_EQ(tree.tree(), v);
  }
}

// Text is checked for what needs escaping a word at a time: every such byte, at every place
// in a word and in the tail, in keys and values.
TEST(JsonWriter, EscapesEveryByteAtEveryPlaceAsTheLibraryDoes) {
  std::string specials = {'"', '\\', '\x7F', '\x80', '\xC3', ' ', '!', '#', '[', ']', '~'};
  for (int c = 0; c < 0x20; ++c) specials += static_cast<char>(c);  // every control character
  for (const char special : specials) {
    for (size_t length = 1; length <= 9; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = special;
        if (static_cast<unsigned char>(special) == 0xC3) text.insert(at + 1, 1, '\xA9');  // valid UTF-8
        if (static_cast<unsigned char>(special) == 0x80) continue;                      // invalid alone: below
        const Json doc = {{text, text}};
        EXPECT_EQ(peisim::DumpJson(doc, 2), doc.dump(2)) << length << " " << at;
        EXPECT_EQ(peisim::DumpJson(doc), doc.dump()) << length << " " << at;
      }
    }
  }
}

// Past the writer's own buffer: text longer than it, plain and to be escaped, many values in
// a row, and nesting so deep that its indentation goes out by itself.
TEST(JsonWriter, PrintsLargeAndDeepDocumentsAsTheLibraryDumps) {
  Json big = Json::object();
  big["plain"] = std::string(50000, 'x');
  big["escaped"] = std::string(30000, 'y') + "\"\n\x01" + std::string(30000, 'z');
  big["many"] = Json::array();
  for (int i = 0; i < 5000; ++i) big["many"].push_back({{"i", i}, {"s", std::to_string(i)}});
  Json deep = "bottom";
  for (int i = 0; i < 700; ++i) deep = (i % 2 == 0) ? Json::array({deep, i}) : Json{{"k", deep}, {"n", i}};
  for (const Json *doc : {&big, &deep}) {
    for (const int indent : {-1, 0, 2, 4}) EXPECT_EQ(peisim::DumpJson(*doc, indent), doc->dump(indent));
  }
}

// Fields written key and value in one step: keys and text plain, to be escaped, not ASCII,
// and longer than the stream writer takes in one piece, with every kind of value.
TEST(JsonWriter, WritesFieldsInOneStepAsKeyAndValue) {
  const std::string texts[] = {"k", "plain_key", "quote \" here", "ctl \x01\x1F", "\xC3\xA9t\xC3\xA9",
                               std::string(5000, 'k'), std::string(3000, 'q') + "\\"};
  // Through the interface and through the stream writer's own Field, which writes in place.
    auto write = [&](auto &w) {
    w.BeginArray();
    for (const std::string &key : texts) {
      for (const std::string &text : texts) {
        w.BeginObject();
        w.Field(key, text).Field("n", uint64_t{18446744073709551615u}).Field("h", peisim::AsHex(0xABCDEF0123u));
        w.Field(key + "1", 7u).Field(key + "2", peisim::AsHex32(5)).Field(key + "3", text.c_str());
        w.Field(key + "4", true).Field(key + "5", false).Field(key + "6", nullptr);
        for (const uint64_t n : {0ull, 9ull, 10ull, 99ull, 100ull, 999999999ull, 1000000000ull, 4294967295ull, 4294967296ull}) {
          w.Field("d" + std::to_string(n), n);
        }
        w.EndObject();
      }
    }
    w.EndArray();
  };
  peisim::JsonTreeWriter tree;
  write(tree);
  for (const int indent : {-1, 2}) {
    std::string out, through_interface;
    {
      peisim::JsonStreamWriter stream(out, indent), other(through_interface, indent);
      write(stream);
      write(static_cast<peisim::JsonOut &>(other));
    }
    EXPECT_EQ(out, tree.tree().dump(indent));
    EXPECT_EQ(through_interface, out);
  }
  EXPECT_EQ(tree.tree()[2 * 7 + 3]["quote \" here"], "ctl \x01\x1F");
}

// A reader of the output while the writer lives (the sweep sends each combination as it
// closes) finds everything written up to an element of the document's array that closed.
TEST(JsonWriter, HandsOverEachClosedElementOfADocumentsList) {
  std::string out;
  peisim::JsonStreamWriter w(out, 2);
  w.BeginObject();
  w.Key("combinations").BeginArray();
  std::string sent;
  for (int i = 0; i < 3; ++i) {
    w.BeginObject();
    w.Field("n", i).Key("deep").BeginObject();
    w.Field("text", std::string(100 * i, 'a'));
    w.EndObject();
    w.EndObject();
    sent += out;
    out.clear();
  }
  w.EndArray();
  w.EndObject();
  sent += out;
  Json expected = {{"combinations", Json::array()}};
  for (int i = 0; i < 3; ++i) expected["combinations"].push_back({{"n", i}, {"deep", {{"text", std::string(100 * i, 'a')}}}});
  EXPECT_EQ(sent, expected.dump(2));
}

// The tree writer grows an object by moving its members' values: objects in arrays in
// objects, each holding more members than a first allocation, built in order, and keys added
// to an object built before, enough for it to grow past members holding whole subtrees.
TEST(JsonWriter, BuildsNestedObjectsAsTheStreamPrintsThem) {
  auto write = [](peisim::JsonOut &w) {
    for (int i = 0; i < 12; ++i) {
      w.Key("o" + std::to_string(i)).BeginObject();
      for (int k = 0; k < 40; ++k) w.Field("k" + std::to_string(k), k * i);
      w.Key("list").BeginArray();
      for (int a = 0; a < 5; ++a) {
        w.BeginObject();
        w.Field("a", a).Key("inner").BeginObject();
        w.Field("deep", std::string(20, static_cast<char>('a' + a)));
        w.EndObject();
        w.Field("after", a + 1);
        w.EndObject();
      }
      w.EndArray();
      w.Field("last", i);
      w.EndObject();
    }
  };
  std::string printed;
  peisim::JsonStreamWriter stream(printed);
  stream.BeginObject();
  stream.Field("before", 1);
  write(stream);
  stream.EndObject();

  Json into = {{"before", 1}};
  peisim::JsonTreeWriter added(into);
  write(added);
  EXPECT_EQ(into.dump(), printed);

  peisim::JsonTreeWriter whole;
  whole.BeginObject();
  whole.Field("before", 1);
  write(whole);
  whole.EndObject();
  EXPECT_EQ(whole.tree().dump(), printed);
}

TEST(JsonWriter, RefusesInvalidUtf8AsTheLibraryDoes) {
  for (const char *bad : {"\xFF", "ok \xC3", "\xE2\x82", "\xC0\xAF"}) {
    std::string library, ours;
    try {
      (void)Json(bad).dump();
    } catch (const Json::type_error &e) {
      library = e.what();
    }
    try {
      (void)peisim::DumpJson(Json{{"k", bad}}, 2);
    } catch (const Json::type_error &e) {
      ours = e.what();
    }
    EXPECT_FALSE(library.empty());
    EXPECT_EQ(ours, library);
    // The check without printing refuses the same text, as a value deep in or as a key.
    for (const Json &doc : {Json{{"k", Json::array({1, bad})}}, Json{{"a", {{bad, 1}}}}}) {
      std::string checked;
      try {
        peisim::CheckPrintable(doc);
      } catch (const Json::type_error &e) {
        checked = e.what();
      }
      EXPECT_EQ(checked, library);
    }
  }
  EXPECT_NO_THROW(peisim::CheckPrintable(Json{{"\xC3\xA9 \" \n", {"tab\t", "\xE2\x82\xAC", nullptr, 1.5}}}));
}

// Values written one by one, and a document inside another (as the sweep embeds reports).
TEST(JsonWriter, StreamsFieldsAndNestsAtADepth) {
  auto write = [](peisim::JsonOut &w) {
    w.BeginObject();
    w.Field("u8", uint8_t{7}).Field("i", -3).Field("s", std::string("x")).Field("b", true).Field("n", nullptr);
    w.Key("list").BeginArray();
    w.Put(1u);
    w.Value(Json{{"k", Json::array()}});
    w.EndArray();
    w.Key("empty").BeginObject();
    w.EndObject();
    w.EndObject();
  };
  peisim::JsonTreeWriter tree;
  write(tree);
  for (const int indent : {-1, 2}) {
    std::string out;
    peisim::JsonStreamWriter stream(out, indent);
    write(stream);
    EXPECT_EQ(out, tree.tree().dump(indent));
  }
  std::string inner;
  peisim::JsonStreamWriter nested(inner, 2, 2);  // the value of a key two levels in
  write(nested);
  const Json outer = {{"a", {{"b", tree.tree()}}}};
  const std::string whole = outer.dump(2);
  EXPECT_NE(whole.find("\"b\": " + inner), std::string::npos) << inner;
}

// A record from a layout has the bytes of the same fields written one by one, at any depth
// and indentation the layout is used at (it is printed again when the depth changes): values
// at the edges of their forms, text to escape or too long for the record's one piece, keys
// to escape, values of kinds the layout does not write itself, and records past the buffer.
TEST(JsonWriter, WritesRecordsFromALayoutAsFieldByField) {
  const std::string long_text(5000, 'L');
  peisim::JsonRecordLayout<6> layout({"kind", "address", "width", "time_ns", "target", "claimed"});
  peisim::JsonRecordLayout<2> odd_keys({"quote \" key", "\xC3\xA9"});
  peisim::JsonRecordLayout<3> other_kinds({"signed", "bytes", "null"});
  peisim::JsonRecordLayout<2> bytes_or_null({"bytes", "maybe"});
  const uint8_t bytes[] = {0x00, 0xAB};
  const std::vector<uint8_t> many(3000, 0x5C);  // longer than a record takes in one piece
  const peisim::JsonPrinted printed[] = {peisim::JsonPrinted("i2c4"), peisim::JsonPrinted(""),
                                         peisim::JsonPrinted("tab\tand \"quote\""), peisim::JsonPrinted(long_text)};
  const char *texts[] = {"mmio", "", "tab\there", "quote\"", "\xC3\xA9t\xC3\xA9", long_text.c_str()};
  const uint64_t numbers[] = {0, 9, 10, 99, 100, 9999, 10000, 100001, 123456789, 4294967295u, 4294967296u, ~uint64_t{0}};
  auto write = [&](auto &w, auto &&record) {
    w.Key("first");
    record(w, layout, "top", peisim::AsHex(1), uint8_t{8}, 0u, "t", true);
    w.Key("list").BeginArray();
    for (size_t i = 0; i < 400; ++i) {  // some 60 KB: several times the stream writer's buffer
      const uint64_t n = numbers[i % std::size(numbers)];
      record(w, layout, texts[i % std::size(texts)], i % 3 == 0 ? peisim::AsHex32(static_cast<uint32_t>(n)) : peisim::AsHex(n),
             uint8_t(i), n, std::string(texts[(i + 1) % std::size(texts)]), i % 2 == 0);
    }
    w.EndArray();
    w.Key("deeper").BeginArray();
    w.BeginObject();
    w.Key("in").BeginArray();
    record(w, layout, "a", peisim::AsHex(~uint64_t{0}), uint8_t{255}, uint64_t{1} << 63, std::string_view("b\"\n"), false);  // first in its list, to escape
    record(w, odd_keys, 1u, "x");
    record(w, other_kinds, -5, peisim::JsonBytes{bytes, sizeof bytes}, nullptr);
    record(w, bytes_or_null, peisim::JsonBytes{bytes, sizeof bytes}, std::optional<uint64_t>());
    record(w, bytes_or_null, peisim::JsonBytes{bytes, 0}, std::optional<uint64_t>(~uint64_t{0}));
    record(w, bytes_or_null, peisim::JsonBytes{many.data(), many.size()}, std::optional<uint64_t>(0));
    using Text = std::optional<std::string_view>;
    for (const Text &t : {Text(), Text(""), Text("step"), Text("quote\""), Text(long_text)}) record(w, odd_keys, 2u, t);
    for (const peisim::JsonPrinted &p : printed) record(w, odd_keys, 0u, p);
    for (const peisim::JsonPrinted &p : printed) record(w, layout, p, peisim::AsHex(1), uint8_t{9}, 1u, p, true);
    w.EndArray();
    w.EndObject();
    w.EndArray();
    w.Key("after");
    record(w, layout, "c", peisim::AsHex(0), uint8_t{0}, 7u, "d", true);
  };
  auto by_layout = [](auto &w, auto &l, const auto &...values) { w.Record(l, values...); };
  auto by_fields = [](auto &w, auto &l, const auto &...values) {
    w.BeginObject();
    size_t k = 0;
    (w.Field(l.keys()[k++], values), ...);
    w.EndObject();
  };
  peisim::JsonTreeWriter tree;
  tree.BeginObject();
  write(tree, by_layout);
  tree.EndObject();
  for (const int indent : {-1, 0, 2, 4}) {
    for (const int base : {0, 3}) {
      std::string records, fields;
      peisim::JsonStreamWriter r(records, indent, base), f(fields, indent, base);
      for (auto *w : {&r, &f}) w->BeginObject();
      write(r, by_layout);
      write(f, by_fields);
      for (auto *w : {&r, &f}) w->EndObject();
      r.Flush();
      f.Flush();
      EXPECT_EQ(records, fields) << indent << " " << base;
      if (base == 0) {
        EXPECT_EQ(records, tree.tree().dump(indent)) << indent;
      }
    }
  }
  // The document itself a record, and each record of a list handed over as it closes.
  std::string out;
  peisim::JsonStreamWriter alone(out, 2);
  alone.Record(layout, "k", peisim::AsHex(2), 16u, 3u, "t", false);
  alone.Flush();
  EXPECT_EQ(out, (Json{{"kind", "k"}, {"address", "0x2"}, {"width", 16}, {"time_ns", 3}, {"target", "t"}, {"claimed", false}}.dump(2)));
  out.clear();
  peisim::JsonStreamWriter list(out, 2);
  list.BeginArray();
  list.Record(odd_keys, 1u, "x");
  list.Record(layout, "k", peisim::AsHex(2), 16u, 3u, "t", false);
  EXPECT_EQ(out.back(), '}');
}

}  // namespace

namespace {

// The report's hex forms are formatted by hand: the same text as printf's, as strings and
// as the writers' own hex values, at every digit count across the halves of a 64-bit value.
TEST(ReportHex, FormatsAsPrintfDoes) {
  std::vector<uint64_t> values = {0, 1, 0xF, 0x10, 0xABCDEF, 0x80000000, 0xFFFFFFFF, 0x100000000,
                                  0x123456789ABCDEF0, ~uint64_t{0}};
  for (unsigned bits = 1; bits <= 64; ++bits) values.push_back(~uint64_t{0} >> (64 - bits));
  for (unsigned bits = 0; bits < 64; ++bits) values.push_back(uint64_t{1} << bits);
  for (const uint64_t v : values) {
    char wide[32], narrow[32];
    std::snprintf(wide, sizeof wide, "0x%llX", static_cast<unsigned long long>(v));
    std::snprintf(narrow, sizeof narrow, "0x%08X", static_cast<uint32_t>(v));
    EXPECT_EQ(peisim::HexValue(v), wide);
    EXPECT_EQ(peisim::Hex32(static_cast<uint32_t>(v)), narrow);
    // Through the interface and through the stream writer's own Field, which writes in place.
    auto write = [&](auto &w) {
      w.BeginArray();
      w.Put(peisim::AsHex(v));
      w.Put(peisim::AsHex32(static_cast<uint32_t>(v)));
      w.EndArray();
    };
    ExpectEachWriterWrites(write, Json::array({wide, narrow}));
  }
}

// Bytes and GUIDs written where they go read as FormatHex and GuidToString give them: every
// byte value, a run longer than the stream writer's buffer, none at all.
TEST(ReportHex, WritesBytesAndGuidsAsTheirStrings) {
  std::vector<uint8_t> every(256), long_run(40000);
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < long_run.size(); ++i) long_run[i] = static_cast<uint8_t>(i * 7 + 3);
  const sim::pi::EFI_GUID guid = {0x0123ABCD, 0x4E5F, 0xA6B7, {0xC8, 0xD9, 0xEA, 0xFB, 0x0C, 0x1D, 0x2E, 0x3F}};
  // Through the interface and through the stream writer's own Field, which writes in place.
    auto write = [&](auto &w) {
    w.BeginObject();
    w.Field("every", peisim::JsonBytes{every.data(), every.size()});
    w.Field("none", peisim::JsonBytes{nullptr, 0});
    w.Key("list").BeginArray();
    w.Put(peisim::JsonBytes{long_run.data(), long_run.size()});
    w.Guid(peisim::AsGuid(guid));
    w.EndArray();
    w.EndObject();
  };
  const Json expected = {{"every", sim::FormatHex(every)},
                         {"none", ""},
                         {"list", {sim::FormatHex(long_run), sim::GuidToString(guid)}}};
  ExpectEachWriterWrites(write, expected);
}

}  // namespace
