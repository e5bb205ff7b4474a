// Synthetic microcode updates: the processor loads one only when its header and data add up
// to zero in 32-bit words, so the checksum must hold whatever the data's length and the
// revision its bytes start from.
#include <gtest/gtest.h>

#include "sim/board/scenario_flash.h"

namespace {

uint32_t MicrocodeWord(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(MicrocodeUpdateImage, DataFollowsTheRevisionAndTheChecksumHolds) {
  const struct {
    uint32_t revision, data_size, total_size;
    size_t extended, size;  // extended signatures; the image's size
  } cases[] = {
      {0x00, 0, 0, 0, 2048},          // 2000 bytes of data, padded to 2048
      {0xFE, 0x100, 0x200, 0, 0x200},  // bytes wrap past 0xFF
      {0x8F, 0x40, 0x30 + 0x40 + 20 + 24, 2, 0x30 + 0x40 + 20 + 24},
      {0xDEADBEEF, 0xFFC, 0x2000, 1, 0x2000},
  };
  for (const auto &c : cases) {
    sim::MicrocodeUpdateScenario u;
    u.revision = c.revision;
    u.data_size = c.data_size;
    u.total_size = c.total_size;
    for (size_t i = 0; i < c.extended; ++i) u.extended_signatures.push_back({0x906E9u + uint32_t(i), 2});
    const std::vector<uint8_t> b = sim::MicrocodeUpdateImage(u, 0x10000);
    ASSERT_EQ(b.size(), c.size) << c.revision;
    const uint32_t data = c.data_size == 0 ? 2000 : c.data_size;
    uint32_t sum = 0;
    for (size_t i = 0; i < 0x30 + data; i += 4) sum += MicrocodeWord(b, i);
    EXPECT_EQ(sum, 0u) << c.revision;
    EXPECT_EQ(MicrocodeWord(b, 0x04), c.revision);
    for (uint32_t i = 0; i < data; ++i) {
      if (b[0x30 + i] != static_cast<uint8_t>(i + c.revision)) {
        ADD_FAILURE() << c.revision << ": data byte " << i << " is " << int{b[0x30 + i]};
        break;
      }
    }
    if (c.extended != 0) {
      EXPECT_EQ(MicrocodeWord(b, 0x30 + data), c.extended);
    }
    for (size_t i = 0x30 + data + (c.extended ? 20 + 12 * c.extended : 0); i < b.size(); ++i) {
      if (b[i] != 0) {
        ADD_FAILURE() << c.revision << ": padding byte " << i << " is not zero";
        break;
      }
    }
  }
}

}  // namespace
