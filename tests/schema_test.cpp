// The scenario schema against the reader, with a real validator (python3-jsonschema): the
// default scenario and every example in docs/ are valid, and what the reader refuses for a
// type or a range the schema refuses too.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <set>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board/scenario.h"
#include "sim/board/scenario_visitors.h"
#include "tests/temp_folder.h"

namespace {

using sim::Cut;
using testing_support::TempFolder;

// A file that cannot be opened gives an empty string rather than an error, and DocExamples then
// finds no blocks in it.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every ```json block of the user documentation.
std::vector<std::pair<std::string, std::string>> DocExamples() {
  std::vector<std::pair<std::string, std::string>> examples;
  // The pages are listed by hand, so a new page with examples has to be added here to be tested.
  for (const char *doc : {"scenario.md", "silicon.md", "tpm.md", "cache.md", "running.md", "faults.md", "extending.md"}) {
    const std::string text = ReadFile(std::string(PEI_SOURCE_DIR) + "/docs/" + doc);
    // The class [\s\S] also matches line breaks, which a dot does not. The lazy *? stops at the
    // first closing fence; a greedy one would join all blocks of a page into one.
    const std::regex block("```json\n([\\s\\S]*?)```");
    int n = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
      examples.emplace_back(std::string(doc) + " example " + std::to_string(++n), (*it)[1].str());
    }
  }
  return examples;
}

// One verdict line per document; empty when the validator is missing.
std::vector<std::string> Validate(const TempFolder &folder, const std::vector<std::string> &documents) {
  const std::string schema = folder.Write("scenario.schema.json", sim::ScenarioSchema().dump(2));
  std::string jsonl;
  // Parsing and dumping without an indent puts each document on a single line, so that a line of
  // the file stands for one document. The text must be valid JSON already, or the parse throws.
  for (const std::string &document : documents) jsonl += sim::Json::parse(document).dump() + "\n";
  const std::string command = "python3 " + std::string(PEI_SOURCE_DIR) + "/tests/schema_validate.py " + schema +
                              " --lines " + folder.Write("documents.jsonl", jsonl);
  // The validator's error output is sent into the same pipe, so the failure messages below can
  // show it.
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  // Exit status 3 is kept apart from other failures: it becomes the empty list on which
  // SKIP_WITHOUT_VALIDATOR skips, while any other nonzero status fails the test.
  if (WEXITSTATUS(status) == 3) return {};
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The callers match verdicts to documents by position, so the counts have to agree.
  EXPECT_EQ(lines.size(), documents.size()) << output;
  return lines;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave only the helper and the test would go on. An empty list of documents would look like
// a missing validator too, so callers must pass at least one.
#define SKIP_WITHOUT_VALIDATOR(verdicts) \
  if ((verdicts).empty()) GTEST_SKIP() << "python3-jsonschema is not installed (scripts/setup.sh test installs it)"

TEST(ScenarioSchema, TheDefaultScenarioAndEveryDocumentedExampleAreValid) {
  TempFolder folder;
  // The empty object checks that no top-level key is required. The two lists are filled in step,
  // so that names[i] describes verdict i.
  std::vector<std::string> documents = {sim::ScenarioToJson(sim::DefaultScenario()).dump(2), "{}"};
  std::vector<std::string> names = {"default-scenario", "{}"};
  for (const auto &[name, text] : DocExamples()) {
    // This runs before the validator is needed, so the reader's half of the test counts even where
    // the rest is skipped.
    sim::LoadScenarioText(text, name);  // the reader takes it (throws otherwise)
    names.push_back(name);
    documents.push_back(text);
  }
  const std::vector<std::string> verdicts = Validate(folder, documents);
  SKIP_WITHOUT_VALIDATOR(verdicts);
  for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i], "valid") << names[i];
}

TEST(ScenarioSchema, TheDefaultScenarioPointsEditorsAtTheSchema) {
  EXPECT_EQ(sim::ScenarioToJson(sim::DefaultScenario())["$schema"], "scenario.schema.json");
  const sim::Json schema = sim::ScenarioSchema();
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  // Every key the reader takes is in the schema, and nothing else.
  std::vector<std::string> keys;
  // Walks the schema depth first and builds the paths as it goes. A list is recorded under its
  // plain name and its items continue with brackets, so pcds is followed by keys such as
  // pcds[].type.
  std::function<void(const sim::Json &, const std::string &)> walk = [&](const sim::Json &s, const std::string &prefix) {
    if (s.contains("items")) return walk(s["items"], prefix + "[]");
    if (!s.contains("properties")) return;
    // Without this, the schema would let a misspelt key through that the reader refuses.
    EXPECT_EQ(s["additionalProperties"], false) << prefix;
    for (const auto &[key, sub] : s["properties"].items()) {
      const std::string path = prefix.empty() ? key : prefix + "." + key;
      keys.push_back(path);
      walk(sub, path);
    }
  };
  walk(schema, "");
  // Compares two vectors, so the order of the keys and any duplicate count as well as their names.
  EXPECT_EQ(keys, sim::ScenarioKeys());
}

// Documents the reader refuses for a type or a range; the schema must refuse each too.
TEST(ScenarioSchema, WhatTheReaderRefusesForTypeOrRangeTheSchemaRefuses) {
  // Each document is wrong in one place, so that a refusal can be traced to it. Numbers are tried
  // in both spellings: 70000 and "0x1A2C5", which is 107205, both need more than 16 bits.
  const char *const refused[] = {
      R"({"cpus": {}})",
      R"({"cpu": {"signatur": 1}})",
      R"({"cpu": {"smx": "yes"}})",
      R"({"cpu": {"tsc_frequency_hz": 100}})",
      R"({"cpu": {"physical_address_bits": 53}})",
      R"({"timing": {"io_ns": -1}})",
      R"({"timing": {"io_ns": 1.5}})",
      R"({"pch": {"lpc_device_id": "0x1A2C5"}})",
      R"({"pch": {"lpc_device_id": 70000}})",
      R"({"cpu": {"signature": "0x9G"}})",
      R"({"boot": {"mode": "s7"}})",
      R"({"boot": {"mode": true}})",
      R"({"hobs": [{"guid": "not-a-guid"}]})",
      R"({"hobs": [{"data": "0g"}]})",
      R"({"hobs": [{"data": "012"}]})",
      R"({"hobs": {}})",
      R"({"pcds": [{"type": "int8"}]})",
      R"({"pcds": [{"token_space": 5}]})",
      R"({"name": 7})",
      R"({"tpm": {"family": "3.0"}})",
      R"({"tpm": {"swtpm_port": 65535}})",
      R"({"me": {"functions": [{}, {}, {}, {}, {}, {}, {}, {}, {}]}})",
      R"({"pre_mem_policy": {"blocks": [{"size": 8}]}})",
      R"({"mtrr": {"variable_count": 41}})",
  };
  std::vector<std::string> documents;
  for (const char *document : refused) {
    // The reader has to refuse each document first; otherwise the schema's verdict below would say
    // nothing about agreement.
    EXPECT_THROW(sim::LoadScenarioText(document, "case"), sim::ScenarioError) << document;
    documents.emplace_back(document);
  }
  TempFolder folder;
  const std::vector<std::string> verdicts = Validate(folder, documents);
  SKIP_WITHOUT_VALIDATOR(verdicts);
  // Tests only the start of the verdict, since text may follow the word.
  for (size_t i = 0; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i].rfind("invalid", 0), 0u) << documents[i];
}

// Every key of the schema tried at the edges of what it allows, as a number and as a string,
// with names and lengths just inside and just outside: the reader must take exactly what the
// schema takes. Only the rules below, which a schema over decimal strings cannot carry or
// which look beyond the document, are the reader's alone.
struct ReaderOnlyRule {
  // The full path as the edge test's walk builds it, with brackets after each list. It is compared
  // whole, so a rule does not cover the keys below it.
  const char *key;
  const char *why;
};

// An entry excuses one direction only, a document that the schema takes and the reader refuses.
// Each entry must also be needed by at least one probe, or the end of the edge test fails, so a
// rule goes from here once the schema can express it.
const ReaderOnlyRule kReaderOnlyRules[] = {
    {"pch.tco_base", "reserved bits 4:1, not at port 0"},
    {"pch.pmc.abase", "reserved bits 7:2, not below port 0x100"},
    {"pci_functions[].vendor_id", "0xFFFF is an absent function"},
    {"me.functions[].vendor_id", "0xFFFF is an absent function"},
    {"thunderbolt.vendor_id", "0xFFFF is an absent controller"},
    {"thunderbolt.commands[].code", "bit 0 is the valid bit"},
    {"flash.size", "64 KiB blocks"},
    {"flash.microcode.updates[].data_size", "whole 32-bit words"},
    {"flash.microcode.updates[].file", "the file must exist"},
    {"pre_mem_policy.blocks[].size", "a multiple of 4"},
    {"i2c.controllers[].bar0", "not inside the first 4 KiB"},
    {"mtrr.fixed[].msr", "one of the eleven fixed-range MSRs"},
    {"tpm.raw_responses[].bytes", "an empty response is none"},
    {"variables[].name", "no NUL, nothing outside UCS-2, not empty"},
    {"pcds[].value", "must fit the PCD's type"},
    {"pcds[].bytes", "a pointer PCD's alone"},
    {"pre_mem_policy.free_bytes", "the container's total"},
    {"board.config_ppi.free_bytes", "the container's total"},
    {"board.config_ppi.blocks[].size", "a multiple of 4, the container's total"},
    {"pre_mem_policy.blocks[].data", "inside the block's size"},
    {"board.config_ppi.blocks[].data", "inside the block's size"},
    {"pre_mem_policy.blocks[].fields[].offset", "inside the block's size"},
    {"board.config_ppi.blocks[].fields[].offset", "inside the block's size"},
    {"pre_mem_policy.blocks[].fields[].value", "must fit the field's size"},
    {"board.config_ppi.blocks[].fields[].value", "must fit the field's size"},
    {"tpm.nv_indices[].data", "inside the index's size"},
    {"variables[].fields[].name", "a field of the variable's layout, which sets offset and size"},
    {"variables[].fields[].value", "must fit the field's size"},
    {"inject.registers[].address", "with its width, inside its space"},
    {"pci_functions[].registers[].offset", "with its size, inside the configuration space"},
    {"flash.volume.files[].section_size", "24 bits without extended_size"},
    {"mtrr.def_type", "reserved bits, the processor's address width"},
    {"mtrr.fixed[].value", "reserved bits"},
    {"mtrr.variable[].phys_base", "reserved bits, the processor's address width"},
    {"mtrr.variable[].phys_mask", "reserved bits, the processor's address width"},
    {"captured_functions[].config", "64, 256 or 4096 bytes, not vendor 0xFFFF"},
};

// List items the reader would refuse as they stand, made whole so that each key's own edges
// are what is tried.
const std::pair<const char *, const char *> kBaseItems[] = {
    {"pre_mem_policy.blocks[]", R"({"size": 64})"},
    {"board.config_ppi.blocks[]", R"({"size": 64})"},
    {"pre_mem_policy.blocks[].fields[]", R"({"offset": 28})"},
    {"board.config_ppi.blocks[].fields[]", R"({"offset": 28})"},
    {"flash.microcode.updates[]", R"({"data_size": 2000, "total_size": 4096})"},
    {"tpm.raw_responses[]", R"({"bytes": "00"})"},
    {"variables[]", R"({"name": "V"})"},
    {"variables[].fields[]", R"({"offset": 0, "size": 1})"},
    {"captured_functions[]", R"({"config": "86 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "bus": 9})"},
};

// The key looks up a rule when the two sides disagree; the document is the text that both the
// reader and the validator get.
struct Probe {
  std::string key;
  std::string document;
};

// The document that sets key (a path such as "a.b[].c") to value, every list holding one item.
sim::Json Nest(const std::string &key, const sim::Json &value, const std::string &prefix = "") {
  // Takes the path apart from the left and recurses on the rest: "a.b[].c" with the value 5
  // becomes {"a": {"b": [{"c": 5}]}}. The prefix carries the path walked so far, because
  // kBaseItems is searched by full path, not by the last name.
  const size_t dot = key.find('.');
  const std::string head = key.substr(0, dot), path = prefix + head;
  sim::Json inner = dot == std::string::npos ? value : Nest(key.substr(dot + 1), value, path + ".");
  if (head.size() > 2 && head.compare(head.size() - 2, 2, "[]") == 0) {
    for (const auto &[list, item] : kBaseItems) {
      // A value that is not an object goes into the list as it stands, so a wrong item type is
      // still tried unchanged.
      if (path != list || !inner.is_object()) continue;
      sim::Json whole = sim::Json::parse(item);
      // The probe's own keys are written over the base item's, so the edge value wins where both
      // set the same key.
      for (const auto &[k, v] : inner.items()) whole[k] = v;
      inner = whole;
    }
    return {{head.substr(0, head.size() - 2), sim::Json::array({inner})}};
  }
  return {{head, inner}};
}

// Values at the edges of one key's schema, and of each type it does not take.
std::vector<sim::Json> EdgeValues(const sim::Json &s) {
  // Every key gets these, whatever its type. Numbers such as 1.0, 2e2 and -0.0 are whole but
  // written as floating point, a case on which a reader and a schema can easily disagree.
  std::vector<sim::Json> values = {nullptr, true, -1, 1.5, 1.0, 2e2, -0.0, 1e30, "", "x", sim::Json::object(), sim::Json::array()};
  const auto hex = [](uint64_t v) { return sim::ScenarioWriter::HexString(v); };
  // Collects values into the list above and calls itself for each alternative of anyOf and allOf,
  // so a key that takes a number or a string gets the edges of both.
  std::function<void(const sim::Json &)> add = [&](const sim::Json &n) {
    for (const char *alternatives : {"anyOf", "allOf"}) {
      if (n.contains(alternatives)) for (const sim::Json &a : n[alternatives]) add(a);
    }
    if (n.contains("enum")) {
      for (const sim::Json &name : n["enum"]) values.push_back(name);
      values.push_back("no_such_name");
    }
    // A node that has only alternatives or an enum has no type; the empty default then passes all
    // the branches below.
    const std::string type = n.value("type", "");
    if (type == "integer") {
      const uint64_t min = n["minimum"], max = n["maximum"];
      // The check in the loop drops neighbours that fall outside a narrow range. With both limits
      // 0, max - 1 wraps to the largest 64-bit value and is dropped as well.
      for (uint64_t v : {min, min + 1, max - 1, max}) {
        if (v < min || v > max) continue;
        values.push_back(v);
        values.push_back(hex(v));
        values.push_back(std::to_string(v));
      }
      // The values just outside the range are left out where they would wrap: there is nothing
      // below 0 and nothing above the largest 64-bit number.
      if (min > 0) values.insert(values.end(), {min - 1, hex(min - 1), std::to_string(min - 1)});
      if (max < ~0ull) values.insert(values.end(), {max + 1, hex(max + 1), std::to_string(max + 1)});
      // Unusual spellings: 17 hex digits with a small value, an extra leading zero, a capital X,
      // no digits, a sign, a leading space and one decimal digit too many. Reader and schema must
      // agree on each, whichever way they decide.
      values.insert(values.end(), {"0x" + std::string(16, '0') + "1", "0x0" + hex(max).substr(2), "0X" + hex(max).substr(2),
                                   "0x", "0x-1", " 1", std::to_string(max) + "0"});
    } else if (type == "string" && n.contains("maxLength")) {
      const size_t max = n["maxLength"];
      // The last string has the allowed number of characters but twice as many bytes, so it shows
      // whether reader and schema count the same thing.
      values.insert(values.end(), {std::string(max, 'a'), std::string(max + 1, 'a'), [&] {
                                     std::string wide;  // two bytes a character
                                     for (size_t i = 0; i < max; ++i) wide += "\xC3\xA9";
                                     return wide;
                                   }()});
    } else if (type == "string" && n.contains("pattern")) {
      const std::string pattern = n["pattern"];
      // The last comma is taken to stand before the upper bound of a repetition: from a pattern
      // ending in {0,16} the conversion below starts at 16 and stops at the brace.
      const size_t brace = pattern.rfind(",");
      if (pattern.find("{8}-") != std::string::npos) {
        // The same GUID in upper and lower case, then one digit short, then without its first
        // hyphen.
        values.insert(values.end(), {"605EA650-C65C-42E1-BA80-91A52AB618C6", "605ea650-c65c-42e1-ba80-91a52ab618c6",
                                     "605EA650-C65C-42E1-BA80-91A52AB618C", "605EA650C65C-42E1-BA80-91A52AB618C6"});
      } else if (brace != std::string::npos) {  // bytes: at most N pairs
        const size_t max = std::stoul(pattern.substr(brace + 1));
        std::string bytes;
        for (size_t i = 0; i < max; ++i) bytes += "0a";
        // Tries spaces inside and between pairs, an odd digit, a letter that is not hex, and then
        // exactly the largest number of pairs and one more.
        values.insert(values.end(), {"00", "0 0", "0A\tff\n", "0", "0g", bytes, bytes + "ff"});
      }
    } else if (type == "array") {
      values.push_back(sim::Json::array({5}));
      // One item more than the list may hold. The line before it tries a single item that is a
      // plain number.
      values.push_back(sim::Json(static_cast<size_t>(n["maxItems"]) + 1, sim::Json::object()));
    }
  };
  add(s);
  return values;
}

// Builds one document for each key and edge value, gives all of them to the reader and the
// validator, and compares the answers by index. A disagreement fails unless kReaderOnlyRules lists
// the key and it is the reader that refuses.
TEST(ScenarioSchema, EveryKeyIsExactlyAsStrictAsTheReaderAtItsEdges) {
  std::vector<Probe> probes;
  std::function<void(const sim::Json &, const std::string &)> walk = [&](const sim::Json &s, const std::string &key) {
    if (!key.empty()) {
      // Lists and objects are probed as keys themselves before the walk goes on to what they
      // contain.
      for (const sim::Json &value : EdgeValues(s)) probes.push_back({key, Nest(key, value).dump()});
    }
    if (s.contains("items")) return walk(s["items"], key + "[]");
    if (!s.contains("properties")) return;
    for (const auto &[name, sub] : s["properties"].items()) walk(sub, key.empty() ? name : key + "." + name);
  };
  walk(sim::ScenarioSchema(), "");
  // A walk that ended early would leave few probes and let the test pass without trying much.
  ASSERT_GT(probes.size(), 3000u);

  std::vector<std::string> documents;
  std::vector<std::string> reader_errors;
  for (const Probe &p : probes) {
    documents.push_back(p.document);
    try {
      sim::LoadScenario(sim::ParseScenarioDocument(p.document, "probe"), PEI_SOURCE_DIR);
      // An empty string marks a document the reader took, which keeps this list in step with the
      // probes. Only a ScenarioError counts as a refusal; another exception ends the test as a
      // failure.
      reader_errors.emplace_back();
    } catch (const sim::ScenarioError &e) {
      reader_errors.emplace_back(e.what());
    }
  }
  TempFolder folder;
  const std::vector<std::string> verdicts = Validate(folder, documents);
  SKIP_WITHOUT_VALIDATOR(verdicts);
  // Stops here on a mismatch, because the loop below uses one index for probes, verdicts and
  // reader errors.
  ASSERT_EQ(verdicts.size(), probes.size());
  std::set<std::string> rules_used;
  for (size_t i = 0; i < probes.size(); ++i) {
    const bool schema_takes = verdicts[i] == "valid", reader_takes = reader_errors[i].empty();
    if (schema_takes == reader_takes) continue;
    const auto rule = std::find_if(std::begin(kReaderOnlyRules), std::end(kReaderOnlyRules),
                                   [&](const ReaderOnlyRule &r) { return probes[i].key == r.key; });
    // When the schema refuses what the reader takes, no rule applies and the probe is reported.
    if (schema_takes && rule != std::end(kReaderOnlyRules)) {
      rules_used.insert(rule->key);
      continue;
    }
    ADD_FAILURE() << probes[i].key << " in " << Cut(probes[i].document, 300) << "\n  schema: " << verdicts[i]
                  << "\n  reader: " << (reader_takes ? "takes it" : reader_errors[i]);
  }
  // A rule no edge needs is stale: the schema carries it now, or the reader lost it.
  for (const ReaderOnlyRule &r : kReaderOnlyRules) EXPECT_EQ(rules_used.count(r.key), 1u) << r.key << ": " << r.why;
}

}  // namespace
