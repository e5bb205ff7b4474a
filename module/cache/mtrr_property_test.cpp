// Random requests judged by the processor's rules: single requests on a fresh image, and
// sequences that repeat earlier requests and meet their boundaries. Whenever a request
// succeeds, the decoder finds the requested type on the whole range (apart from the
// documented partial overlap of a range whose type wins) and every other address keeps the
// type it had; a refusal leaves the image as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <vector>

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

// Sequences: each request is a repeat of an earlier one, one placed at an earlier one's
// boundaries (adjoining it, sharing its start or end, a page inside it, straddling an end),
// or a fresh one in a small window, so that requests overlap one another all the time.
struct SequenceDraw {
  std::vector<Draw> earlier;
  std::mt19937_64 &rng;
  uint64_t window_base;

  uint64_t Pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }
  uint64_t Pages(uint64_t most) { return 0x1000 * (1 + Pick(most)); }

  Draw Next() {
    constexpr uint32_t kTypes[] = {0, 4, 5, 6};
    const uint32_t type = kTypes[Pick(4)];
    if (earlier.empty() || Pick(5) == 0) {
      const uint64_t base = window_base + 0x1000 * Pick(64);
      return Remember({type, base, Pages(32)});
    }
    const Draw e = earlier[Pick(earlier.size())];
    const uint64_t end = e.base + e.length;
    switch (Pick(8)) {
      case 0: return Remember(e);                                           // the same request again
      case 1: return Remember({type, e.base, e.length});                    // same range, any type
      case 2: return Remember({type, end, Pages(16)});                      // adjoining above
      case 3: { const uint64_t l = std::min(e.base, Pages(16)); return Remember({type, e.base - l, l}); }  // below
      case 4: return Remember({type, e.base, Pages(32)});                   // same start
      case 5: { const uint64_t l = std::min(end, Pages(32)); return Remember({type, end - l, l}); }  // same end
      case 6: { const uint64_t at = e.base + 0x1000 * Pick(e.length / 0x1000); return Remember({type, at, 0x1000}); }
      default: { const uint64_t l = std::min(e.length, Pages(16)); return Remember({type, end - l / 2 / 0x1000 * 0x1000 - 0x1000, l + 0x2000}); }
    }
  }
  Draw Remember(Draw d) {
    if (d.length == 0) d.length = 0x1000;
    earlier.push_back(d);
    return d;
  }
};

bool Wins(uint8_t pair, uint32_t request) {
  return request != 0 && (pair == 0 || (request == 6 && pair == 4));
}

// Pairs of the image before a request whose type wins over the request's, and which the
// request does not hold whole: the processor keeps their type over the overlap.
std::vector<sim::MemoryTypeRange> WinningPartialOverlaps(const MTRR_IMAGE &image, const Draw &d, unsigned bits) {
  std::vector<sim::MemoryTypeRange> kept;
  const uint64_t width = (uint64_t{1} << bits) - 1;
  for (unsigned n = 0; n < 8; ++n) {
    const MTRR_VARIABLE_SETTING &p = image.Variable[n];
    if ((p.PhysMask & 0x800) == 0) continue;
    const uint64_t base = p.PhysBase & width & ~0xFFFull, size = (~(p.PhysMask & width & ~0xFFFull) & width) + 1;
    const auto type = static_cast<uint8_t>(p.PhysBase & 0xFF);
    const bool held = base >= d.base && base + size <= d.base + d.length;
    if (Wins(type, d.type) && !held) kept.push_back({base, size, type});
  }
  return kept;
}

// The first address of the request that has neither its type nor, under a kept pair, the
// kept pair's, or ~0.
uint64_t FirstAddressWronglyTyped(const sim::MtrrState &now, const Draw &d,
                                  const std::vector<sim::MemoryTypeRange> &kept) {
  std::set<uint64_t> cuts = {d.base};
  for (const sim::MemoryTypeRange &r : sim::MemoryTypeMap(now, uint64_t{1} << now.physical_address_bits)) cuts.insert(r.base);
  for (const sim::MemoryTypeRange &k : kept) cuts.insert({k.base, k.base + k.size});
  for (uint64_t at : cuts) {
    if (at < d.base || at >= d.base + d.length) continue;
    uint8_t expected = static_cast<uint8_t>(d.type);
    if (at >= 0x100000) {
      for (const sim::MemoryTypeRange &k : kept) {
        if (at >= k.base && at < k.base + k.size) expected = expected == 0 || k.type == 0 ? 0 : k.type;
      }
    }
    if (sim::EffectiveMemoryType(now, at) != expected) return at;
  }
  return ~0ull;
}

TEST(MtrrProperty, RepeatedAndAdjoiningRequestsKeepEveryOtherAddresssType) {
  std::mt19937_64 rng(0x7365717565);  // fixed seed
  auto board = mtrr_test::MakeBoard(36);
  auto active = board->Activate();
  unsigned successes = 0, refusals = 0, kept_overlaps = 0;
  for (uint32_t default_type : {0u, 6u}) {
    for (uint64_t window : {0x200000ull, 0x80000000ull, 0xFFFF0000ull}) {
      for (int sequence = 0; sequence < 150; ++sequence) {
        SequenceDraw draw{{}, rng, window};
        MTRR_IMAGE image = mtrr_test::FreshImage(default_type);
        for (int step = 0; step < 10; ++step) {
          const Draw d = draw.Next();
          const MTRR_IMAGE before = image;
          sim::MtrrState reference = StateOf(before, 36);
          reference.def_type |= 0x800;
          const std::vector<sim::MemoryTypeRange> kept = WinningPartialOverlaps(before, d, 36);
          const EFI_STATUS status = MtrrImageSetRange(&image, d.type, d.base, d.length);
          const auto where = [&] {
            std::ostringstream o;
            o << std::hex << "default " << default_type << ", sequence:";
            for (const Draw &e : draw.earlier) o << " {" << e.type << ", 0x" << e.base << ", 0x" << e.length << "}";
            return o.str();
          };
          if (status != EFI_SUCCESS) {
            ++refusals;
            if (status != EFI_UNSUPPORTED) {
              ASSERT_EQ(std::memcmp(&before, &image, sizeof image), 0) << where();
            }
            continue;
          }
          ++successes;
          kept_overlaps += !kept.empty();
          const sim::MtrrState now = StateOf(image, 36);
          ASSERT_EQ(FirstAddressWronglyTyped(now, d, kept), ~0ull) << where();
          ASSERT_EQ(mtrr_test::FirstDifferenceOutside(now, reference, d.base, d.length), ~0ull) << where();
        }
      }
    }
  }
  EXPECT_TRUE(board->machine().faults().empty());
  EXPECT_GT(successes, 3000u);
  EXPECT_GT(refusals, 300u);
  EXPECT_GT(kept_overlaps, 100u);
}

}  // namespace
