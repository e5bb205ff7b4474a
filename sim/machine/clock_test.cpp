// The counters' ticks: the division the simulator does on every TSC and timer read, held
// against the plain 64-bit formula at the edges of its pieces.
#include "sim/machine/clock.h"

#include <gtest/gtest.h>

namespace {

uint64_t PlainTicks(uint64_t ns, uint64_t hz) {
  return ns / 1'000'000'000ull * hz + ns % 1'000'000'000ull * hz / 1'000'000'000ull;
}

TEST(Clock, TicksAtIsThePlainDivisionAtEveryEdge) {
  const uint64_t times[] = {0, 1, 999'999'999, 1'000'000'000, 800'000'000'123, (1ull << 32) - 1, 1ull << 32,
                            1'000'000'000ull << 32, (1'000'000'000ull << 32) - 1, (1'000'000'000ull << 32) + 7,
                            ~0ull / 19, ~0ull - 1, ~0ull};
  const uint64_t rates[] = {1, 3'579'545, 999'999'999, 1'000'000'000, 3'600'000'000, 0xFFFFFFFF, 1ull << 32,
                            18'000'000'000};
  for (const uint64_t hz : rates) {
    for (const uint64_t ns : times) {
      // The plain formula's whole seconds times the rate wraps at the far end, as TicksAt may.
      EXPECT_EQ(sim::TicksAt(ns, hz), PlainTicks(ns, hz)) << ns << " ns at " << hz << " Hz";
    }
  }
  for (const uint64_t x : times) {
    uint32_t rest = 0;
    EXPECT_EQ(sim::DivBillion(x, &rest), x / 1'000'000'000ull) << x;
    EXPECT_EQ(rest, x % 1'000'000'000ull) << x;
  }
}

}  // namespace
