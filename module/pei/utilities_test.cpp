// Memory, bit and 64-bit arithmetic helpers at their edges.
#include "pei/utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x10 + i);
  return v;
}

// Every overlap direction, offset and length up to a few words against memmove.
TEST(MemCopy, MatchesMemmoveForEveryOverlap) {
  for (size_t length = 0; length <= 11; ++length) {
    for (size_t from = 0; from <= 6; ++from) {
      for (size_t to = 0; to <= 6; ++to) {
        std::vector<uint8_t> ours = Pattern(24), expected = Pattern(24);
        EXPECT_EQ(MemCopy(ours.data() + to, ours.data() + from, length), ours.data() + to);
        std::memmove(expected.data() + to, expected.data() + from, length);
        EXPECT_EQ(ours, expected) << "length " << length << " from " << from << " to " << to;
      }
    }
  }
}

TEST(MemCopy, DestinationTwoBytesIntoTheSourceCopiesBackwards) {
  // Source at 0x1000 and destination at 0x1002 (offsets 0 and 2 here), eight bytes.
  std::vector<uint8_t> buffer = Pattern(16);
  const std::vector<uint8_t> before(buffer.begin(), buffer.begin() + 8);
  MemCopy(buffer.data() + 2, buffer.data(), 8);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 10), before);
}

TEST(MemFillAndZero, TouchExactlyTheBytesAsked) {
  std::vector<uint8_t> buffer(8, 0x55);
  MemFill(buffer.data() + 1, 5, 0xA7);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x55, 0xA7, 0xA7, 0xA7, 0xA7, 0xA7, 0x55, 0x55}));
  MemZero(buffer.data() + 2, 3);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x55, 0xA7, 0, 0, 0, 0xA7, 0x55, 0x55}));
}

TEST(MemCompare, GivesTheUnsignedDifferenceOfTheFirstDifferingPair) {
  const uint8_t a[] = {1, 2, 0xFF, 4};
  const uint8_t b[] = {1, 2, 0x01, 0};
  EXPECT_EQ(MemCompare(a, a, 4), 0);
  EXPECT_EQ(MemCompare(a, b, 4), 0xFE);   // 0xFF - 0x01, as unsigned bytes
  EXPECT_EQ(MemCompare(b, a, 4), -0xFE);
  EXPECT_EQ(MemCompare(a, b, 2), 0);
}

TEST(GuidEqual, ComparesAllSixteenBytes) {
  const EFI_GUID a = {0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};
  for (size_t byte = 0; byte < sizeof(EFI_GUID); ++byte) {
    EFI_GUID b = a;
    reinterpret_cast<uint8_t *>(&b)[byte] ^= 0x01;
    EXPECT_FALSE(GuidEqual(&a, &b)) << "byte " << byte;
  }
  const EFI_GUID same = a;
  EXPECT_TRUE(GuidEqual(&a, &same));
}

TEST(HighestSetBit, EdgesOfBothWidths) {
  EXPECT_EQ(HighestSetBit32(0), -1);
  EXPECT_EQ(HighestSetBit32(1), 0);
  EXPECT_EQ(HighestSetBit32(0x80000000u), 31);
  EXPECT_EQ(HighestSetBit64(0), -1);
  EXPECT_EQ(HighestSetBit64(1), 0);
  EXPECT_EQ(HighestSetBit64(0xFFFFFFFFull), 31);
  EXPECT_EQ(HighestSetBit64(0x100000000ull), 32);
  EXPECT_EQ(HighestSetBit64(~0ull), 63);
}

struct DivisionCase {
  uint64_t dividend, divisor, quotient, remainder;
};

TEST(DivU64Rem, ExactAtTheEdges) {
  const DivisionCase cases[] = {
      {~0ull, (1ull << 32) + 1, (1ull << 32) - 1, 0},  // divisor wider than 32 bits
      {~0ull, 1, ~0ull, 0},
      {~0ull, ~0ull, 1, 0},
      {~0ull - 1, ~0ull, 0, ~0ull - 1},
      {0, 7, 0, 0},
      {3'600'000'000ull, 2'400'000'000ull, 1, 1'200'000'000ull},
      {1ull << 63, (1ull << 63) + 1, 0, 1ull << 63},
      {~0ull, 0xFFFFFFFFull, 0x100000001ull, 0},
      {0xFFFFFFFF00000000ull, 0xFFFFFFFFull, 0x100000000ull, 0},
  };
  for (const DivisionCase &c : cases) {
    UINT64 remainder = 12345;
    EXPECT_EQ(DivU64Rem(c.dividend, c.divisor, &remainder), c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(remainder, c.remainder) << c.dividend << " % " << c.divisor;
  }
  EXPECT_EQ(DivU64Rem(10, 3, nullptr), 3u);  // the remainder is optional
}

TEST(DivU64Rem, AgreesWithNativeDivisionOnRandomOperands) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t dividend = random() >> (random() % 64);
    uint64_t divisor = random() >> (random() % 64);
    if (divisor == 0) divisor = 1;
    UINT64 remainder = 0;
    ASSERT_EQ(DivU64Rem(dividend, divisor, &remainder), dividend / divisor) << dividend << " / " << divisor;
    ASSERT_EQ(remainder, dividend % divisor) << dividend << " % " << divisor;
  }
}

}  // namespace
