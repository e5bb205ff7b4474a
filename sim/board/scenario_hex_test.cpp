// Hex byte strings of scenario files: digits in pairs, white space anywhere between them,
// anything else refused with the bytes left as they were.
#include <gtest/gtest.h>

#include "sim/board/scenario_io.h"

namespace {

TEST(ScenarioHex, DecodesPairsAndRefusesTheRest) {
  const struct {
    const char *text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", true, {}},
      {"00ff7A", true, {0x00, 0xFF, 0x7A}},
      {"de ad\nbe\tEF", true, {0xDE, 0xAD, 0xBE, 0xEF}},
      {" 1 2 ", true, {0x12}},  // a space may split a byte
      {"abc", false, {9}},
      {"0x12", false, {9}},
      {"g0", false, {9}},
      {"12-34", false, {9}},
      {"0102030", false, {9}},       // an odd digit after a run of pairs
      {"010203 0", false, {9}},
      {"0102g3", false, {9}},
      {"010203\n0405", true, {1, 2, 3, 4, 5}},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = {9};
    EXPECT_EQ(sim::ParseHex(c.text, &bytes), c.ok) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

}  // namespace
