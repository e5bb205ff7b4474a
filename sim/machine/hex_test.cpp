// Hex text as printf's "0x%llX" would write it: reports and fault messages hold these bytes.
#include "sim/machine/hex.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(Hex, WritesWhatPrintfWould) {
  for (const uint64_t v : {0ull, 1ull, 0xFull, 0x10ull, 0xABCull, 0xDEADBEEFull, 0x100000000ull,
                           0x8000000000000000ull, ~0ull}) {
    char expected[24];
    std::snprintf(expected, sizeof expected, "0x%llX", static_cast<unsigned long long>(v));
    EXPECT_EQ(sim::Hex(v), expected);
  }
}

}  // namespace
