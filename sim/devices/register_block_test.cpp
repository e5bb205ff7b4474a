// Register semantics held the same wherever a register sits: inside a page of the block's
// storage or across two, defined whole or byte by byte. A write keeps the read-only bits,
// takes the writable ones and clears the write-1-to-clear ones; undefined bytes stay 0.
#include "sim/devices/register_block.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *name;
  uint32_t offset;
  unsigned size;
};

TEST(RegisterBlock, ReadsAndWritesAlikeInsideAPageAndAcrossPages) {
  // Pages are 64 bytes: 0x3E straddles the first two, 0x7C ends the second.
  for (const Case &c : {Case{"inside", 0x10, 4}, Case{"across", 0x3E, 4}, Case{"page end", 0x7C, 4},
                        Case{"word across", 0x3F, 2}, Case{"qword across", 0x3C, 8}}) {
    SCOPED_TRACE(c.name);
    const uint64_t all = c.size == 8 ? ~0ull : (1ull << (8 * c.size)) - 1;
    const uint64_t reset = 0xA5C3'0F81'E7B4'D296ull & all;
    const uint64_t writable = 0x00FF'F00F'00FF'F00Full & all;
    const uint64_t w1c = 0x0F00'0000'0F00'0000ull & all;  // read-only to a plain write
    sim::RegisterBlock whole(0x1000), bytes(0x1000);
    whole.Define(c.offset, c.size, reset, writable, w1c);
    for (unsigned i = 0; i < c.size; ++i) {
      bytes.Define(c.offset + i, 1, reset >> (8 * i), writable >> (8 * i), w1c >> (8 * i));
    }
    for (sim::RegisterBlock *r : {&whole, &bytes}) {
      EXPECT_EQ(r->Read(c.offset, c.size), reset);
      r->Write(c.offset, c.size, ~0ull);
      const uint64_t expected = ((reset & ~writable) | writable) & ~w1c & all;
      EXPECT_EQ(r->Read(c.offset, c.size), expected);
      r->Write(c.offset, c.size, 0);
      EXPECT_EQ(r->Read(c.offset, c.size), expected & ~writable);
      EXPECT_EQ(r->Read(c.offset - 1, 1), 0u);       // undefined neighbours stay 0
      EXPECT_EQ(r->Read(c.offset + c.size, 1), 0u);
    }
  }
}

TEST(RegisterBlock, DefinitionsStopAtTheBlocksEnd) {
  sim::RegisterBlock r(0x80);
  r.Define(0x7E, 4, 0x11223344, 0xFFFFFFFF);  // two bytes fall outside
  EXPECT_EQ(r.Read(0x7E, 2), 0x3344u);
  r.Write(0x7E, 4, 0xAABBCCDD);
  EXPECT_EQ(r.Read(0x7E, 2), 0xCCDDu);
}

}  // namespace
