// Booting a scenario with the shipped module and with the host build, and comparing.
#include "tools/peisim/faults/compare_host.h"

#include <cstdio>
#include <vector>

#include "sim/board/board.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/support/module_option.h"

namespace peisim {
namespace {

// Boots one scenario twice, first with a given module loaded and then with the host build, and
// returns the first point where the two JSON reports differ. CompareWithHost drives it: each
// report passes through WithNamedAddresses, which swaps the addresses in the equivalents table for
// names, and FirstDifference then walks both trees together. The module boots first because that
// table is read from its board after the boot and serves both reports. This pointer stands apart
// from the comparison: it holds the caller's module for the matrix boots without owning it, so the
// module has to outlive them.
const sim::loader::ShippedModule *g_matrix_module = nullptr;

struct Rewrite {
  std::string from, to;
};

// Values are rewritten in place at every depth; object keys stay as they are. A word has to equal
// the whole string, and the first match ends the work.
void RewriteStrings(Json &j, const std::vector<Rewrite> &words, const std::vector<Rewrite> &bytes) {
  if (j.is_object() || j.is_array()) {
    for (auto &v : j) RewriteStrings(v, words, bytes);
    return;
  }
  if (!j.is_string()) return;
  std::string &s = j.get_ref<std::string &>();
  for (const Rewrite &w : words) {
    if (s == w.from) {
      s = w.to;
      return;
    }
  }
  // Hex byte strings: a little-endian address at a byte boundary.
  if (s.size() < 8 || s.size() % 2 != 0 || s.find_first_not_of("0123456789abcdef") != std::string::npos) return;
  // Eight digits are swapped for eight characters, so later offsets keep their byte alignment. A
  // match at an odd offset straddles bytes and is passed over.
  for (const Rewrite &b : bytes) {
    for (size_t at = s.find(b.from); at != std::string::npos; at = s.find(b.from, at + 1)) {
      if (at % 2 == 0) s.replace(at, 8, b.to);
    }
  }
}

// 0x12345678 gives "78563412".
std::string LittleEndianHex(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return b;
}

// The walk is depth first and stops at the first non-empty answer. Arrays compare their common
// entries before their lengths, so a changed entry is named ahead of a missing one.
std::string FirstDifference(const Json &a, const Json &b, const std::string &path) {
  if (a.type() != b.type()) return path + ": " + a.dump() + " against " + b.dump();
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key())) return path + "." + it.key() + ": only in the host build's report";
      const std::string d = FirstDifference(it.value(), b[it.key()], path + "." + it.key());
      if (!d.empty()) return d;
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
      if (!a.contains(it.key())) return path + "." + it.key() + ": only in the shipped module's report";
    }
    return "";
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const std::string d = FirstDifference(a[i], b[i], path + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
    }
    if (a.size() != b.size()) return path + ": " + std::to_string(a.size()) + " entries against " + std::to_string(b.size());
    return "";
  }
  if (a != b) {
    std::string x = a.dump(), y = b.dump();
    if (x.size() > 80) x = x.substr(0, 80) + "...";
    if (y.size() > 80) y = y.substr(0, 80) + "...";
    return path + ": host build " + x + ", shipped module " + y;
  }
  return "";
}

}  // namespace

void SetMatrixModule(const sim::loader::ShippedModule *module) { g_matrix_module = module; }
const sim::loader::ShippedModule *MatrixModule() { return g_matrix_module; }

Json WithNamedAddresses(Json report, const Equivalents &equivalents, bool shipped) {
  report.erase("module");
  std::vector<Rewrite> words, bytes;
  for (const auto &e : equivalents) {
    const uint32_t address = static_cast<uint32_t>(shipped ? e.image : e.host);
    const std::string name = "@" + e.name;
    words.push_back({Hex32(address), name});
    words.push_back({HexValue(address), name});
    // In bytes the name takes the address's eight digits' place: "@" and the table's index.
    char token[12];
    // The index comes from the element's position in the vector, so the loop has to take e by
    // reference. Both reports share the table, so an entry gets the same token in each.
    std::snprintf(token, sizeof token, "@%07zx", static_cast<size_t>(&e - equivalents.data()));
    bytes.push_back({LittleEndianHex(address), token});
  }
  RewriteStrings(report, words, bytes);
  return report;
}

std::string CompareWithHost(const sim::Scenario &scenario, const sim::loader::ShippedModule &module) {
  Json host, shipped;
  Equivalents equivalents;
  {
    sim::Board board(scenario);
    UseModule(board, module);
    const sim::BootResult result = board.Boot();
    equivalents = board.shipped()->equivalents();
    const sim::Board::ShippedDispatch &d = board.shipped_dispatch();
    if (d.evaluated && !d.depex.satisfied) {
      std::string missing;
      for (const auto &t : d.depex.terms) {
        if (!t.met) missing += (missing.empty() ? "" : ", ") + sim::loader::ToString(t.guid);
      }
      return "!not dispatched: its dependency expression is not met (missing " + missing +
             "); the host build has none and ran";
    }
    shipped = WithNamedAddresses(BuildReport(board, result), equivalents, true);
  }
  {
    sim::Board board(scenario);
    const sim::BootResult result = board.Boot();
    host = WithNamedAddresses(BuildReport(board, result), equivalents, false);
  }
  // The host report goes first: FirstDifference words its messages for that order.
  return FirstDifference(host, shipped, "");
}

}  // namespace peisim
