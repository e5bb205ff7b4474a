// The user documentation keeps up with the code: every scenario key and every report key
// is documented (as `path`, list items as `list[].key`).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "sim/board/board.h"
#include "tools/peisim/report/report.h"

namespace {

// A file that cannot be opened gives an empty string, not an error; both tests below assert on
// that first, so a missing document fails once instead of once per key.
std::string ReadDoc(const std::string &name) {
  std::ifstream in(std::string(PEI_SOURCE_DIR) + "/docs/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records parents as well as leaves, while an array adds no path of its own for its items: {"a":
// {"b": [{"c": 1}]}} gives a, a.b and a.b[].c. The set merges the keys that list items share.
void CollectPaths(const sim::Json &j, const std::string &prefix, std::set<std::string> &paths) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
      paths.insert(path);
      CollectPaths(it.value(), path, paths);
    }
  } else if (j.is_array()) {
    for (const sim::Json &item : j) CollectPaths(item, prefix + "[]", paths);
  }
}

TEST(Documentation, EveryScenarioKeyIsInScenarioMd) {
  const std::string doc = ReadDoc("scenario.md");
  ASSERT_FALSE(doc.empty());
  for (const std::string &key : sim::ScenarioKeys()) {
    // The backticks make the match whole: documenting `a.b` does not count for the key `a`.
    EXPECT_NE(doc.find("`" + key + "`"), std::string::npos) << "docs/scenario.md does not document `" << key << "`";
  }
}

// Keys inside a list are checked only if the default boot puts an item in that list.
TEST(Documentation, EveryReportKeyOfTheDefaultBootIsInReportMd) {
  const std::string doc = ReadDoc("report.md");
  ASSERT_FALSE(doc.empty());
  auto board = sim::Board::Default();
  const sim::BootResult result = board->Boot();
  std::set<std::string> paths;
  CollectPaths(peisim::BuildReport(*board, result), "", paths);
  for (const std::string &path : paths) {
    EXPECT_NE(doc.find("`" + path + "`"), std::string::npos) << "docs/report.md does not document `" << path << "`";
  }
}

}  // namespace
