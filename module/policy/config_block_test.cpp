// Config-block containers at their edges, over the simulated PEI pool.
#include "policy/config_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/board/board.h"

namespace {

// Drives container creation, append, find and component-table loading and checks exact byte counts
// and statuses. Most tests build a container through the fixture and append blocks from header
// templates on the stack; the find tests for malformed input lay out raw buffers by hand instead,
// because the append path would refuse such blocks. The arithmetic throughout rests on two sizes:
// a 36-byte container header and a 28-byte block header. Failing calls are also checked for what
// they leave alone: the output pointer and, for appends, the free bytes and block count.
constexpr EFI_GUID kBlockA = {0xAAAA0001, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID kBlockB = {0xBBBB0002, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};

// Returns the header by value, with fields that are not set left at zero. A caller keeps it in a
// local variable, because the append call takes the address of a pointer to it and replaces that
// pointer on success.
CONFIG_BLOCK_HEADER Template(const EFI_GUID &guid, UINT16 size, UINT8 revision = 1) {
  CONFIG_BLOCK_HEADER header{};
  header.Guid = guid;
  header.Size = size;
  header.Revision = revision;
  return header;
}

// Gives each test a fresh simulated board, so pool use in one test cannot affect the next.
class ConfigBlockTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. On failure the
  // returned pointer may still be null.
  CONFIG_BLOCK_TABLE_HEADER *NewContainer(UINT16 size) {
    CONFIG_BLOCK_TABLE_HEADER *container = nullptr;
    EXPECT_EQ(NewConfigBlockContainer(size, &container), EFI_SUCCESS);
    return container;
  }

  sim::Board board_{sim::DefaultScenario()};  // pool is filled with 0xAF until cleared
  // Must stay declared after board_: it is built from that member, and reverse destruction order
  // ends it before the board goes away.
  sim::Board::Active active_ = board_.Activate();
};

TEST_F(ConfigBlockTest, SixtyFourBytesIsTooSmallSixtyFiveIsNot) {
  // The odd address 0x1 is a marker that is compared but not dereferenced. Unlike null, it shows a
  // difference between an output left alone and one that was cleared.
  CONFIG_BLOCK_TABLE_HEADER *container = reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(0x1);
  EXPECT_EQ(NewConfigBlockContainer(64, &container), EFI_INVALID_PARAMETER);
  EXPECT_EQ(container, reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(0x1));

  container = NewContainer(65);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->Header.Size, 65);
  // 65 bytes less the 36-byte container header leaves 29.
  EXPECT_EQ(container->FreeBytes, 29u);
  EXPECT_EQ(container->BlockCount, 0);
  const auto *bytes = reinterpret_cast<const uint8_t *>(container);
  for (int i = 36; i < 65; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;  // zero-filled, not pool garbage
}

TEST_F(ConfigBlockTest, ExactFitSucceedsAndOneSizeMoreLeavesTheContainerUnchanged) {
  // The free space is exactly 0x4C8 bytes once the 36-byte header is taken off.
  CONFIG_BLOCK_TABLE_HEADER *container = NewContainer(36 + 0x4C8);
  // 0x4CC is 4 more than fits. Sizes go in steps of 4, so this is the smallest valid size that
  // must fail for lack of room rather than for its form.
  CONFIG_BLOCK_HEADER too_big = Template(kBlockA, 0x4CC);
  CONFIG_BLOCK_HEADER *block = &too_big;
  EXPECT_EQ(AppendConfigBlock(container, &block), EFI_OUT_OF_RESOURCES);
  // On failure the in/out pointer still names the template, so a caller must check the status
  // before treating it as a block inside the container.
  EXPECT_EQ(block, &too_big);
  EXPECT_EQ(container->FreeBytes, 0x4C8u);
  EXPECT_EQ(container->BlockCount, 0);

  CONFIG_BLOCK_HEADER fits = Template(kBlockA, 0x4C8, 3);
  block = &fits;
  ASSERT_EQ(AppendConfigBlock(container, &block), EFI_SUCCESS);
  // On success the pointer has moved from the template to the new block, and the first block
  // starts directly behind the 36-byte header.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(block), reinterpret_cast<uint8_t *>(container) + 36);
  EXPECT_EQ(std::memcmp(block, &fits, sizeof fits), 0);  // the header is a copy of the template
  EXPECT_EQ(container->FreeBytes, 0u);
  EXPECT_EQ(container->BlockCount, 1);
  const auto *body = reinterpret_cast<const uint8_t *>(block) + sizeof(CONFIG_BLOCK_HEADER);
  // The body is the block size less its 28-byte header. ASSERT stops at the first bad byte instead
  // of reporting over a thousand of them.
  for (int i = 0; i < 0x4C8 - 28; ++i) ASSERT_EQ(body[i], 0) << "body byte " << i;
}

TEST_F(ConfigBlockTest, SizesThatAreNotAWholeBlockAreRefused) {
  // 0x200 bytes leave 476 free, so none of the sizes below can be refused for lack of room.
  CONFIG_BLOCK_TABLE_HEADER *container = NewContainer(0x200);
  // 0x26 and 0x1D are not multiples of 4. 0 and 24 are, but they are smaller than the 28-byte
  // block header.
  for (UINT16 size : {0x26, 0x1D, 0, 24}) {
    CONFIG_BLOCK_HEADER header = Template(kBlockA, size);
    CONFIG_BLOCK_HEADER *block = &header;
    EXPECT_EQ(AppendConfigBlock(container, &block), EFI_INVALID_PARAMETER) << "size " << size;
    EXPECT_EQ(block, &header);
  }
  // Checked after the loop: four refused appends together must not have used any space or counted
  // a block.
  EXPECT_EQ(container->BlockCount, 0);
  EXPECT_EQ(container->FreeBytes, 0x200u - 36);
}

TEST_F(ConfigBlockTest, FindReturnsTheFirstOfTwoBlocksWithOneGuid) {
  CONFIG_BLOCK_TABLE_HEADER *container = NewContainer(0x100);
  // The two kBlockA templates differ in revision, so the test can tell which one a search
  // returned. The three sizes add up to 0x70, well inside the 220 free bytes.
  CONFIG_BLOCK_HEADER a1 = Template(kBlockA, 0x20, 1), b = Template(kBlockB, 0x30), a2 = Template(kBlockA, 0x20, 2);
  CONFIG_BLOCK_HEADER *first = &a1, *second = &b, *third = &a2;
  ASSERT_EQ(AppendConfigBlock(container, &first), EFI_SUCCESS);
  ASSERT_EQ(AppendConfigBlock(container, &second), EFI_SUCCESS);
  ASSERT_EQ(AppendConfigBlock(container, &third), EFI_SUCCESS);
  // The gap equals the second block's own size, which shows that blocks are packed without
  // padding. A walk can therefore step from block to block by Size alone.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(third) - reinterpret_cast<uint8_t *>(second), 0x30);

  CONFIG_BLOCK_HEADER *found = nullptr;
  ASSERT_EQ(FindConfigBlock(container, &kBlockA, &found), EFI_SUCCESS);
  EXPECT_EQ(found, first);
  EXPECT_EQ(found->Revision, 1);
  ASSERT_EQ(FindConfigBlock(container, &kBlockB, &found), EFI_SUCCESS);
  EXPECT_EQ(found, second);
}

TEST_F(ConfigBlockTest, FindInAnEmptyContainerLeavesTheOutputAlone) {
  CONFIG_BLOCK_TABLE_HEADER *container = NewContainer(0x100);
  // The variable's own address is a handy non-null marker that no block in the container can have.
  VOID *found = &found;
  EXPECT_EQ(FindConfigBlock(container, &kBlockA, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, &found);
  // With one block of another GUID present, the search has to step over a real block before it
  // gives up, unlike the empty case above.
  CONFIG_BLOCK_HEADER b = Template(kBlockB, 0x20);
  CONFIG_BLOCK_HEADER *block = &b;
  ASSERT_EQ(AppendConfigBlock(container, &block), EFI_SUCCESS);
  EXPECT_EQ(FindConfigBlock(container, &kBlockA, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, &found);
}

// Needs no board, since the container lives in an ordinary vector.
TEST(ConfigBlockFind, StopsAtTheContainerEndWhenTheBlockCountOverstates) {
  // A container from another module, exactly as large as its one block, claiming two.
  // The second header would lie past the buffer: the walk must end without reading it.
  std::vector<uint8_t> buffer(36 + 28);  // exactly sized, so a sanitizer sees any read past it
  auto *table = reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(buffer.data());
  table->Header.Size = 36 + 28;
  // The vector starts zeroed, so FreeBytes is 0 and all 64 bytes count as used. The one block
  // spans 36 to 64, and only the container size, not the count, can end the walk there.
  table->BlockCount = 2;
  auto *only = reinterpret_cast<CONFIG_BLOCK_HEADER *>(buffer.data() + 36);
  only->Size = 28;
  only->Guid = kBlockB;
  VOID *found = nullptr;
  EXPECT_EQ(FindConfigBlock(table, &kBlockA, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
}

// Hand-built containers from another module in which the wanted block is not a block the
// walk may hand out: each one would otherwise be returned.
struct MalformedContainerCase {
  const char *what;
  uint16_t total_size;
  uint32_t free_bytes;
  uint16_t block_count;
  // The block is written only when this is not 0; the wanted block then has to sit behind it.
  uint16_t first_size;  // the first block (kBlockB) at offset 36; 0 puts kBlockA there
  uint16_t wanted_offset;
  uint16_t wanted_size;
};

TEST(ConfigBlockFind, RefusesBlocksOfSizeZeroAndBlocksPastTheUsedPart) {
  const MalformedContainerCase cases[] = {
      {"wanted block of size 0", 36 + 64, 36, 1, 0, 36, 0},
      {"wanted block in the free space", 36 + 64, 32, 2, 32, 68, 32},
      {"wanted block running into the free space", 36 + 64, 32, 1, 0, 36, 64},
      {"free bytes beyond the container", 36 + 64, 0x10000, 1, 0, 36, 32},
  };
  for (const MalformedContainerCase &c : cases) {
    std::vector<uint8_t> buffer(c.total_size);
    auto *table = reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(buffer.data());
    table->Header.Size = c.total_size;
    table->BlockCount = c.block_count;
    table->FreeBytes = c.free_bytes;
    if (c.first_size != 0) {
      auto *first = reinterpret_cast<CONFIG_BLOCK_HEADER *>(buffer.data() + 36);
      first->Size = c.first_size;
      first->Guid = kBlockB;
    }
    auto *wanted = reinterpret_cast<CONFIG_BLOCK_HEADER *>(buffer.data() + c.wanted_offset);
    wanted->Size = c.wanted_size;
    wanted->Guid = kBlockA;
    VOID *found = nullptr;
    EXPECT_EQ(FindConfigBlock(table, &kBlockA, &found), EFI_NOT_FOUND) << c.what;
    EXPECT_EQ(found, nullptr) << c.what;

    // The same block well formed and within the used part is found.
    wanted->Size = 32;
    table->FreeBytes = c.total_size - c.wanted_offset - 32;
    table->BlockCount = c.wanted_offset == 36 ? 1 : 2;
    EXPECT_EQ(FindConfigBlock(table, &kBlockA, &found), EFI_SUCCESS) << c.what;
    EXPECT_EQ(found, wanted) << c.what;
  }
}

TEST(SumComponentBlockSizes, AddsTheFirstRowsInSixteenBits) {
  const COMPONENT_BLOCK_ENTRY rows[] = {
      {&kBlockA, 0x8000, 1, nullptr}, {&kBlockB, 0x8000, 1, nullptr}, {&kBlockA, 0x0124, 1, nullptr}};
  // A count of 0 must not look at any row.
  EXPECT_EQ(SumComponentBlockSizes(rows, 0), 0);
  EXPECT_EQ(SumComponentBlockSizes(rows, 1), 0x8000);
  EXPECT_EQ(SumComponentBlockSizes(rows, 3), 0x0124);  // 0x10124 wraps
}

// Collects the header Size of each block passed to MarkDefault, in call order. It is a global
// because the callback receives nothing but the block pointer.
std::vector<uint32_t> g_loaded;  // first body word of each block given to LoadDefault

// Stands in for a component's default loader. The word it writes right behind the header lets the
// test confirm that the callback was given the block inside the container. A block needs at least
// 0x20 bytes for this: 28 of header and 4 of body.
void MarkDefault(VOID *block) {
  auto *header = static_cast<CONFIG_BLOCK_HEADER *>(block);
  auto *body = reinterpret_cast<uint32_t *>(header + 1);
  g_loaded.push_back(header->Size);
  *body = 0xD0D0D0D0;
}

TEST_F(ConfigBlockTest, ComponentTablesAppendInOrderAndSkipDefaultsOfFailedRows) {
  // The list outlives a single test run, so old entries are dropped first.
  g_loaded.clear();
  const COMPONENT_BLOCK_ENTRY rows[] = {
      {&kBlockA, 0x20, 2, MarkDefault},
      {&kBlockB, 0x22, 1, MarkDefault},  // not a multiple of 4: refused, the walk goes on
      {&kBlockB, 0x24, 5, MarkDefault},
  };
  CONFIG_BLOCK_TABLE_HEADER *container = NewContainer(36 + 0x20 + 0x24);
  EXPECT_EQ(AppendComponentBlocks(container, rows, 3), EFI_SUCCESS);  // the last row's status
  EXPECT_EQ(g_loaded, (std::vector<uint32_t>{0x20, 0x24}));
  EXPECT_EQ(container->BlockCount, 2);
  CONFIG_BLOCK_HEADER *b = nullptr;
  ASSERT_EQ(FindConfigBlock(container, &kBlockB, &b), EFI_SUCCESS);
  // Revision 5 belongs to the third row. The refused second row has the same GUID with revision 1,
  // so this shows which of them was stored.
  EXPECT_EQ(b->Revision, 5);
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(b + 1), 0xD0D0D0D0u);

  // A failure in the last row is the result; one in an earlier row is not.
  CONFIG_BLOCK_TABLE_HEADER *small = NewContainer(36 + 0x20);
  // Row 0x22 is refused for its form, then row 0x24 does not fit in the 0x20 free bytes. The
  // result is the second status, so the earlier invalid-parameter error is not reported.
  EXPECT_EQ(AppendComponentBlocks(small, rows + 1, 2), EFI_OUT_OF_RESOURCES);
  // With no rows there is no failure to pass on, even though the container has been through failed
  // appends.
  EXPECT_EQ(AppendComponentBlocks(small, rows, 0), EFI_SUCCESS);
}

TEST(ConfigBlockContainer, PoolExhaustionLeavesTheOutputAlone) {
  sim::Scenario s = sim::DefaultScenario();
  // The limit has to be set before the board is built from the scenario, which is why this test
  // does not use the fixture. The request of 0x1000 bytes is four times the limit.
  s.pei.pool_limit_bytes = 0x400;
  sim::Board board(s);
  auto active = board.Activate();
  CONFIG_BLOCK_TABLE_HEADER *container = nullptr;
  EXPECT_EQ(NewConfigBlockContainer(0x1000, &container), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(container, nullptr);
}

}  // namespace
