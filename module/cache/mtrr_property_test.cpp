// Random single requests on a fresh image, judged by the processor's rules: whenever a
// request succeeds, the decoder finds the requested type on the whole range, and outside it
// the default type (below 1 MiB: what the image's fixed registers say when FE is set).
#include <gtest/gtest.h>

#include <random>

#include "cache/mtrr_test_support.h"

namespace {

using mtrr_test::StateOf;

struct Draw {
  uint32_t type;
  uint64_t base;
  uint64_t length;
};

// Bases and lengths skewed to the edges that matter: 0 and 1 MiB exactly, fixed-range unit
// boundaries, ends at the top of the physical address space, lengths with one or few bits
// (positive layouts) and with many (subtractive ones), and a few ends past the top.
Draw DrawRequest(std::mt19937_64 &rng, unsigned bits) {
  const uint64_t top = uint64_t{1} << bits;
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  auto power = [&](unsigned lo, unsigned hi) { return uint64_t{1} << (lo + pick(hi - lo + 1)); };
  constexpr uint32_t kTypes[] = {0, 4, 5, 6};
  Draw d{kTypes[pick(4)], 0, 0};
  switch (pick(6)) {
    case 0: d.base = 0; break;
    case 1: d.base = 0x100000; break;
    case 2: d.base = pick(0x100) * 0x1000; break;                         // below 1 MiB, 4 KiB steps
    case 3: d.base = top - power(12, bits - 1); break;                     // near the top
    case 4: d.base = pick(top >> 32) << 32 | pick(1u << 20) << 12; break;  // anywhere
    default: d.base = power(20, bits - 1) * (1 + pick(3)); break;          // aligned, above 1 MiB
  }
  d.base &= top - 1;
  const uint64_t room = top - d.base;
  switch (pick(7)) {
    case 6: return {d.type, d.base, room + 0x1000 * (1 + pick(16))};      // past the top: refused
    case 0: d.length = room; break;                                          // to the very top
    case 1: d.length = d.base < 0x100000 ? 0x100000 - d.base : room; break;  // to 1 MiB exactly
    case 2: d.length = power(12, bits - 1); break;
    case 3: d.length = power(20, bits - 2) - power(12, 19); break;           // many set bits
    case 4: d.length = power(20, bits - 2) + power(20, bits - 2); break;     // two bits
    default: d.length = (1 + pick(0x400)) * 0x1000 * (pick(2) ? 1 : 0x100); break;
  }
  if (d.length == 0 || d.length > room) d.length = room;
  return d;
}

TEST(MtrrProperty, EverySuccessfulRequestHasItsTypeAndNothingElseChanges) {
  std::mt19937_64 rng(0x6D747272);  // fixed seed: the same requests every run
  unsigned successes = 0, subtractive = 0, to_top = 0, over_one_meg = 0;
  for (unsigned bits : {36u, 39u}) {
    auto board = mtrr_test::MakeBoard(bits);
    auto active = board->Activate();
    for (uint32_t default_type : {0u, 6u}) {
      for (int i = 0; i < 700; ++i) {
        const Draw d = DrawRequest(rng, bits);
        MTRR_IMAGE image = mtrr_test::FreshImage(default_type);
        if (MtrrImageSetRange(&image, d.type, d.base, d.length) != EFI_SUCCESS) continue;
        ++successes;
        const sim::MtrrState state = StateOf(image, bits);
        ASSERT_EQ(mtrr_test::FirstAddressNotOfType(state, d.base, d.length, static_cast<uint8_t>(d.type)), ~0ull)
            << std::hex << "type " << d.type << " base 0x" << d.base << " length 0x" << d.length << " default "
            << default_type;
        // Expected outside: the default type; the image's fixed bytes below 1 MiB with FE on.
        sim::MtrrState expected = state;
        expected.variable.clear();
        ASSERT_EQ(mtrr_test::FirstDifferenceOutside(state, expected, d.base, d.length), ~0ull)
            << std::hex << "type " << d.type << " base 0x" << d.base << " length 0x" << d.length << " default "
            << default_type;
        for (const MTRR_VARIABLE_SETTING &p : image.Variable) subtractive += (p.PhysMask & 0x800) && (p.PhysBase & 0xFF) == 0 && d.type != 0;
        to_top += d.base + d.length == uint64_t{1} << bits;
        over_one_meg += d.base < 0x100000 && d.base + d.length > 0x100000;
      }
    }
    EXPECT_TRUE(board->machine().faults().empty());
  }
  // The draw reaches the layouts it is meant to.
  EXPECT_GT(successes, 1000u);
  EXPECT_GT(subtractive, 20u);
  EXPECT_GT(to_top, 50u);
  EXPECT_GT(over_one_meg, 50u);
}

}  // namespace
