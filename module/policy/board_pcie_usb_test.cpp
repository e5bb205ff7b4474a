// The board-data step: the board module's PCIe/USB block copied into the policy, bounded by
// the PCH's port counts and by the block's own size; and what of it survives the PCH step.
#include <gtest/gtest.h>

#include "policy/board_pcie_usb.h"
#include "policy/policy_test_support.h"

namespace {

using namespace policy_test;

struct BoardByte {
  uint32_t offset;
  uint8_t value;
};

struct BoardDataCase {
  const char *name;
  uint16_t lpc;
  uint16_t block_size;  // 0: no block
  std::vector<BoardByte> bytes;
  std::vector<Row> expected;  // policy fields after the step
};

const BoardDataCase kBoardDataCases[] = {
    {"ClockRequestOnly", 0xA2C5, 0x3A0, {{0x2A0, 0x1A}, {0x2A1, 0x55}},
     {{&gConfigBlock0A53B507Guid, 0x1C, 4, 0x0A00A824}, {&gConfigBlock0A53B507Guid, 0x1C + 8, 4, 0}}},
    {"PerPortValueOnly", 0xA2C5, 0x3A0, {{0x2A5, 0x25}, {0x2A6, 0x78}, {0x2A7, 0x56}, {0x2A8, 0x34}, {0x2A9, 0x12}},
     {{&gConfigBlock0A53B507Guid, 0x48, 4, 0x8A000024}, {&gConfigBlock0A53B507Guid, 0x48 + 8, 4, 0x12345678}}},
    {"ClockRequestOfBlock4B2DE99E", 0xA2C5, 0x3A0, {{0x340, 0x17}}, {{&gConfigBlock4B2DE99EGuid, 0x1C, 4, 0x783}}},
    {"Usb2TuningAndOverCurrent", 0xA2C5, 0x3A0,
     {{0x345, 0}, {0x346, 7}, {0x347, 7}, {0x348, 7}, {0x34D, 5}, {0x34E, 4}, {0x34F, 2}, {0x350, 1}, {0x385, 3},
      {0x386, 9}, {0x395, 4}},
     {{&gConfigBlockB2DA9CCDGuid, 0x28, 4, 0x01010203},
      {&gConfigBlockB2DA9CCDGuid, 0x48, 4, 0x01020405},
      {&gConfigBlockB2DA9CCDGuid, 0x24, 1, 3},
      {&gConfigBlockB2DA9CCDGuid, 0x34, 1, 0},
      {&gConfigBlockB2DA9CCDGuid, 0x124, 1, 4}}},
    {"LpTakesTwelveRootAndUsb2PortsAndSixUsb3", 0x9D48, 0x3A0,
     {{0x2A0 + 5 * 11, 0x13}, {0x2A0 + 5 * 12, 0x13}, {0x385 + 11, 2}, {0x385 + 12, 2}, {0x395 + 5, 1}, {0x395 + 6, 1}},
     {{&gConfigBlock0A53B507Guid, 0x1C + 0x2C * 11, 4, 0x0A003824},
      {&gConfigBlock0A53B507Guid, 0x1C + 0x2C * 12, 4, 0},
      {&gConfigBlockB2DA9CCDGuid, 0x24 + 16 * 11, 1, 2},
      {&gConfigBlockB2DA9CCDGuid, 0x24 + 16 * 12, 1, 6},
      {&gConfigBlockB2DA9CCDGuid, 0x124 + 16 * 5, 1, 1},
      {&gConfigBlockB2DA9CCDGuid, 0x124 + 16 * 6, 1, 0}}},
    // Another module's block ending inside record 3: its flags are read, its value is not,
    // and nothing past the block (0x340 onwards) is taken.
    {"BlockEndingInsideARecord", 0xA2C5, 0x2B0, {{0x2AF, 0x33}},
     {{&gConfigBlock0A53B507Guid, 0x1C + 0x2C * 3, 4, 0x0A003824},
      {&gConfigBlock0A53B507Guid, 0x1C + 0x2C * 3 + 8, 4, 0},
      {&gConfigBlock4B2DE99EGuid, 0x1C, 4, 3}}},
    {"NoBlock", 0xA2C5, 0, {}, {{&gConfigBlock0A53B507Guid, 0x1C, 4, 0x0A000024}}},
};

struct BoardDataTest : ::testing::TestWithParam<BoardDataCase> {};

TEST_P(BoardDataTest, CopiesTheBoardsPortSettings) {
  const BoardDataCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = c.lpc;
  s.board.config_ppi.installed = c.block_size != 0;
  s.board.config_ppi.blocks.clear();
  if (c.block_size != 0) {
    sim::PolicyBlockScenario block;
    block.guid = gBoardPcieUsbConfigGuid;
    block.size = c.block_size;
    for (uint32_t k = 0; k < 26; ++k) {  // over-current pins at "keep" unless a row says otherwise
      if (0x385 + k < c.block_size) block.fields.push_back({static_cast<uint16_t>(0x385 + k), 1, 9});
    }
    for (const BoardByte &b : c.bytes) {
      std::erase_if(block.fields, [&](const sim::PolicyField &f) { return f.offset == b.offset; });
      block.fields.push_back({static_cast<uint16_t>(b.offset), 1, b.value});
    }
    s.board.config_ppi.blocks = {block};
  }
  sim::Board board(s);
  CONFIG_BLOCK_TABLE_HEADER *policy = nullptr;
  std::vector<uint8_t> before;
  {
    auto active = board.Activate();
    ASSERT_EQ(CreateSiliconPolicy(&policy), EFI_SUCCESS);
    const auto *bytes = reinterpret_cast<const uint8_t *>(policy);
    before.assign(bytes, bytes + policy->Header.Size);
    EXPECT_EQ(UpdatePolicyFromBoardData(policy), EFI_SUCCESS);
  }
  for (const Row &r : c.expected) {
    EXPECT_EQ(FieldOf(BlockOf(policy, *r.guid), r.offset, r.width), r.value)
        << sim::GuidToString(*r.guid).substr(0, 8) << " +0x" << std::hex << r.offset;
  }
  if (c.block_size == 0) {
    EXPECT_EQ(std::memcmp(before.data(), policy, before.size()), 0);
  }
  EXPECT_TRUE(board.machine().faults().empty());
}
INSTANTIATE_TEST_SUITE_P(Blocks, BoardDataTest, ::testing::ValuesIn(kBoardDataCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BoardData, ThePchStepClearsTheClockRequestValidBitAndKeepsTheRest) {
  sim::Scenario s = sim::DefaultScenario();
  s.board.config_ppi.installed = true;  // the default board's block: port 4 has flags 0x34, value 0x40
  Booted b(s);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 4, 4), 0x88024024u);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 4 + 8, 4), 0x40u);
  EXPECT_EQ(b.Field(gConfigBlock0A53B507Guid, 0x1C + 0x2C * 7, 4), 0x0A027024u);
  EXPECT_EQ(b.Field(gConfigBlock4B2DE99EGuid, 0x1C, 4), 0x587u);  // board clock request 5, then bits 0 and 2
  EXPECT_EQ(b.Field(gConfigBlockB2DA9CCDGuid, 0x28, 4), 0x01020405u);
}

}  // namespace
