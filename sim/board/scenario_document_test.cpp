// Scenario documents: the common form read directly gives the tree the JSON library's path
// gives, and whatever a hand-written parser tends to get wrong is left to the library, so
// that the scenario read or the message is the one the library's path has always given.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sim/board/scenario.h"

namespace {

using sim::ScenarioDocument;
using sim::ScenarioNode;

// Every node with its kind, key and value: two trees read alike exactly when these match.
std::string Describe(const ScenarioDocument &document, const ScenarioNode &node) {
  std::string out = "<" + std::string(node.key) + ">";
  switch (node.kind) {
    case ScenarioNode::Kind::kNull:
      return out + "null";
    case ScenarioNode::Kind::kBoolean:
      return out + (node.boolean ? "true" : "false");
    case ScenarioNode::Kind::kUnsigned:
      return out + "u" + std::to_string(node.unsigned_value);
    case ScenarioNode::Kind::kSigned:
      return out + "i" + std::to_string(node.signed_value);
    case ScenarioNode::Kind::kFloat:
      return out + "f" + std::to_string(node.float_value);
    case ScenarioNode::Kind::kString:
      return out + "s\"" + std::string(node.text) + "\"";
    case ScenarioNode::Kind::kList:
    case ScenarioNode::Kind::kObject:
      break;
  }
  out += node.is_list() ? "[" : "{";
  for (uint32_t i = 0; i < node.size; ++i) out += Describe(document, document.items(node)[i]) + ",";
  return out + (node.is_list() ? "]" : "}");
}

std::string Nest(const std::string &open, const std::string &inner, const std::string &close, int levels) {
  std::string text = inner;
  for (int i = 0; i < levels; ++i) text = open + text + close;
  return text;
}

std::string Members(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": " + std::to_string(i);
  return text + "}";
}

TEST(ScenarioDocument, CommonFormReadsAsTheLibraryDoes) {
  const std::string cases[] = {
      sim::ScenarioToJson(sim::DefaultScenario()).dump(2),  // what a scenario file holds
      "{}",
      "[]",
      " \t\r\n{ \t\r\n\"a\" \t\r\n: \t\r\n[ \t\r\n] \t\r\n, \"b\":{}} \t\r\n",
      R"({"a": 0, "b": 18446744073709551615, "c": true, "d": false, "e": null, "f": [1, "1", [], {}]})",
      R"({"a": "x", "ab": "y", "b": {"a": 1}, "c": {"a": 2}, "d": ["a", "a"]})",
      // UTF-8 at the edges of each length, and DEL, which needs no escape.
      "{\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\": \"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 "
      "\xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \x7F ~\"}",
      Nest("[", "", "]", 32),
      Nest("{\"a\": ", "1", "}", 32),
      Members(64),
      "\"a scenario must be an object, which the reader says\"",
      "5",
  };
  for (const std::string &text : cases) {
    const std::optional<ScenarioDocument> common = ScenarioDocument::ParseCommonForm(text);
    ASSERT_TRUE(common.has_value()) << text;
    const sim::Json json = sim::ParseScenarioDocument(text, "case.json");
    const ScenarioDocument library = ScenarioDocument::FromJson(json);
    EXPECT_EQ(Describe(*common, common->root()), Describe(library, library.root())) << text;
  }
}

TEST(ScenarioDocument, EveryByteAnywhereInAStringAsTheLibrary) {
  // Strings are scanned many characters a step: a byte that ends the common form must end
  // it wherever it stands in the step. Alone, no byte above 0x7F is UTF-8, no control
  // character may stand unescaped, "\\a" is no escape and a quote leaves text behind, so the
  // library takes the text exactly when it is the common form.
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < 17; ++at) {
      std::string value(20, 'a');
      value[at] = static_cast<char>(byte);
      const std::string text = "{\"k\": \"" + value + "\"}";
      const std::optional<ScenarioDocument> common = ScenarioDocument::ParseCommonForm(text);
      try {
        const sim::Json json = sim::ParseScenarioDocument(text, "case.json");
        const ScenarioDocument library = ScenarioDocument::FromJson(json);
        ASSERT_TRUE(common.has_value()) << "byte " << byte << " at " << at;
        EXPECT_EQ(Describe(*common, common->root()), Describe(library, library.root()));
      } catch (const sim::ScenarioError &) {
        EXPECT_FALSE(common.has_value()) << "byte " << byte << " at " << at;
      }
    }
  }
}

// The top-level keys in the order the reader asks for them.
std::string TopKeys() {
  std::string keys;
  for (const std::string &key : sim::ScenarioKeys()) {
    if (key.find_first_of(".[") == std::string::npos) keys += (keys.empty() ? "" : ", ") + key;
  }
  return keys;
}

// A scenario read, by two of its fields, or the message that refused it.
std::string Outcome(const std::string &text) {
  try {
    const sim::Scenario s = sim::LoadScenarioText(text, "case.json");
    return "name=" + s.name + " byte=" + std::to_string(s.ec.byte);
  } catch (const sim::ScenarioError &e) {
    return e.what();
  }
}

TEST(ScenarioDocument, LeavesTheRestToTheLibraryWithItsOutcome) {
  const std::string invalid = "scenario: case.json is not valid JSON: [json.exception.parse_error.101] parse error at ";
  const std::string in_value = "syntax error while parsing value - ";
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"({"name": "a\"b\\c\/d"})", "name=a\"b\\c/d byte=197"},
      {R"({"name": "\u0041\u00e9"})", "name=A\xC3\xA9 byte=197"},
      {R"({"name": "\ud83d\ude00"})", "name=\xF0\x9F\x98\x80 byte=197"},
      {R"({"name": "\ud83d"})", invalid + "line 1, column 17: " + in_value +
                                    "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; "
                                    "last read: '\"\\ud83d\"'"},
      {R"({"name": "\ude00"})", invalid + "line 1, column 16: " + in_value +
                                    "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: "
                                    "'\"\\ude00'"},
      {R"({"name": "\x"})",
       invalid + "line 1, column 12: " + in_value + "invalid string: forbidden character after backslash; last read: '\"\\x'"},
      {"{\"name\": \"\xC3\x28\"}",
       invalid + "line 1, column 12: " + in_value + "invalid string: ill-formed UTF-8 byte; last read: '\"\xC3\x28'"},
      {"{\"name\": \"\xC0\xAF\"}",  // an overlong form
       invalid + "line 1, column 11: " + in_value + "invalid string: ill-formed UTF-8 byte; last read: '\"\xC0'"},
      {"{\"name\": \"\xED\xA0\x80\"}",  // a surrogate
       invalid + "line 1, column 12: " + in_value + "invalid string: ill-formed UTF-8 byte; last read: '\"\xED\xA0'"},
      {"{\"name\": \"\xF4\x90\x80\x80\"}",  // past U+10FFFF
       invalid + "line 1, column 12: " + in_value + "invalid string: ill-formed UTF-8 byte; last read: '\"\xF4\x90'"},
      {"{\"name\": \"\xE2\x82\"}",  // cut short
       invalid + "line 1, column 13: " + in_value + "invalid string: ill-formed UTF-8 byte; last read: '\"\xE2\x82\"'"},
      {"{\"name\": \"\x80\"}",
       invalid + "line 1, column 11: " + in_value + "invalid string: ill-formed UTF-8 byte; last read: '\"\x80'"},
      {std::string("{\"name\": \"a\0b\"}", 15),
       invalid + "line 1, column 12: " + in_value +
           "invalid string: control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},
      {R"({"ec": {"byte": 01}})",
       invalid + "line 1, column 18: syntax error while parsing object - unexpected number literal; expected '}'"},
      {R"({"ec": {"byte": -0}})", "ec.byte: expected a non-negative whole number, got 0"},
      {R"({"ec": {"byte": -1}})", "ec.byte: expected a non-negative whole number, got -1"},
      {R"({"ec": {"byte": 1.0}})", "name=desktop-pch-h-gen2 byte=1"},
      {R"({"ec": {"byte": 2e1}})", "name=desktop-pch-h-gen2 byte=20"},
      {R"({"ec": {"byte": 2.5}})", "ec.byte: expected a number or a hex string such as \"0x1F\", got 2.5"},
      {R"({"ec": {"byte": 1e400}})", "ec.byte: 1e400 is beyond the range of a number"},
      {R"({"ec": {"byte": 18446744073709551616}})", "ec.byte: value 1.8446744073709552e+19 does not fit in 64 bits"},
      {R"({"cpu": {"smx": true, "smx": false}})", "cpu.smx: is given twice in one object"},
      {R"({"pcds": [{"token": 1, "token": 2}]})", "pcds[0].token: is given twice in one object"},
      {"{\"x\": " + Nest("[", "", "]", 32) + "}",
       "x[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nests "
       "deeper than 32 levels"},
      {"{} x", invalid + "line 1, column 4: " + in_value + "invalid literal; last read: '{} x'; expected end of input"},
      {std::string("{}\0", 3), "scenario: case.json is not valid JSON: a NUL byte at line 1, column 3 (the text after it would be ignored)"},
      {std::string("{\"name\": \"a\"}\n\0{\"boot\": {}}", 27),
       "scenario: case.json is not valid JSON: a NUL byte at line 2, column 1 (the text after it would be ignored)"},
      {"{\"name\": \"a\"}\n\f",
       invalid + "line 2, column 1: " + in_value + "invalid literal; last read: '\"a\"}<U+000A><U+000C>'; expected end of input"},
      {"\xEF\xBB\xBF{\"name\": \"bom\"}", "name=bom byte=197"},
      {"", invalid + "line 1, column 1: " + in_value + "unexpected end of input; expected '[', '{', or a literal"},
      {R"({"ec": {"byte": 1,}})",
       invalid + "line 1, column 19: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {Members(65), "k0: unknown key (known here: " + TopKeys() + ")"},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(ScenarioDocument::ParseCommonForm(c.text).has_value()) << c.text;
    EXPECT_EQ(Outcome(c.text), c.outcome) << c.text;
  }
}

TEST(ScenarioDocument, UnknownKeyListsTheKeysOfItsOwnObject) {
  // The keys asked for inside an object are not its parent's.
  EXPECT_EQ(Outcome(R"({"boot": {"mode": "s3"}, "zz": 1})"), "zz: unknown key (known here: " + TopKeys() + ")");
  EXPECT_EQ(Outcome(R"({"ec": {"bytes": 1}})"),
            "ec.bytes: unknown key (known here: present, byte, access_mode_on, command_busy_ns, register_access_ns, "
            "members, commands)");
  EXPECT_EQ(Outcome(R"({"pcds": [{"token": 1}, {"token": 2, "typ": "uint8"}]})"),
            "pcds[1].typ: unknown key (known here: token, token_space, name, type, value, bytes)");
}

TEST(ScenarioDocument, TreeBuiltInMemoryIsReadWithoutTheCallStack) {
  // A sweep's value may nest as deep as memory goes; the reader refuses it by its key.
  sim::Json deep = sim::Json::array();
  for (int i = 0; i < 200000; ++i) {
    sim::Json outer = sim::Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  sim::Json document = {{"ec", {{"byte", 7u}}}};
  document["deep"] = std::move(deep);
  try {
    (void)sim::LoadScenario(document);
    ADD_FAILURE() << "read";
  } catch (const sim::ScenarioError &e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 18), "deep: unknown key ");
  }
}

}  // namespace
