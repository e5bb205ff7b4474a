// The text report's times: printf's %.3f of the quotient, byte for byte, at each unit's
// bounds, at ties and beyond the doubles that hold every integer.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tools/peisim/report/report.h"

namespace {

std::string Printf(uint64_t ns) {
  char buffer[40];
  if (ns < 10'000) {
    std::snprintf(buffer, sizeof buffer, "%llu ns", static_cast<unsigned long long>(ns));
  } else if (ns < 10'000'000) {
    std::snprintf(buffer, sizeof buffer, "%.3f us", ns / 1e3);
  } else if (ns < 10'000'000'000ull) {
    std::snprintf(buffer, sizeof buffer, "%.3f ms", ns / 1e6);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.3f s", ns / 1e9);
  }
  return buffer;
}

TEST(TextReport, TimesPrintAsPrintfsThreeDecimalsOfTheQuotient) {
  std::vector<uint64_t> cases = {0, 9'999, 10'000, 10'001, 12'345, 9'999'999, 10'000'000, 10'000'499, 10'000'500,
                                 10'000'501, 12'345'500, 1'234'567'500, 9'999'999'499, 9'999'999'500,
                                 9'999'999'999, 10'000'000'000, 10'000'500'000, 90'785'500'000, 123'456'789'012,
                                 (uint64_t{1} << 53) - 1, uint64_t{1} << 53, (uint64_t{1} << 53) + 500'001,
                                 ~uint64_t{0}};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20'000; ++i) {
    const int digits = 4 + i % 16;
    uint64_t ns = random() % 1'000'000'000'000'000'000ull;
    for (int d = digits; d < 19; ++d) ns /= 10;
    cases.push_back(ns);
    cases.push_back(ns - ns % 1'000 + 500);  // a tie in ms
    cases.push_back(ns - ns % 1'000'000 + 500'000);  // a tie in s
  }
  for (const uint64_t ns : cases) EXPECT_EQ(peisim::FormatTime(ns), Printf(ns)) << ns;
}

}  // namespace
