// The module's PEI services layer against the simulated PEI core.
#include "pei/pei_services.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/board/board.h"

namespace {

constexpr EFI_GUID kWanted = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherA = {0xA1A1A1A1, 0xA2A2, 0xA3A3, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID kOtherB = {0xB1B1B1B1, 0xB2B2, 0xB3B3, {2, 2, 2, 2, 2, 2, 2, 2}};

sim::Scenario WithHobs(std::vector<sim::HobScenario> hobs) {
  sim::Scenario s = sim::DefaultScenario();
  s.hobs = std::move(hobs);
  return s;
}

TEST(PeiServicesTable, IsReadFromBelowWhereverTheIdtIs) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  // The module's table type against the simulated core's (sim/pi): the same pointer.
  EXPECT_EQ(static_cast<const void *>(GetPeiServicesTable()), static_cast<const void *>(board.core().services()));

  // Move the IDT: the module must follow the processor's IDTR, not remember a location.
  alignas(8) static uint8_t idt[16 + 8];
  const EFI_PEI_SERVICES **decoy = reinterpret_cast<const EFI_PEI_SERVICES **>(0x12345678);
  std::memcpy(idt + 4, &decoy, sizeof decoy);
  board.machine().cpu().set_idtr(7, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(idt + 8)));
  EXPECT_EQ(GetPeiServicesTable(), decoy);
}

TEST(GuidHobSearch, FindsTheWantedHobAfterOthersAndPointsAtItsStart) {
  sim::Board board(WithHobs({{"a", kOtherA, {1, 2}}, {"b", kOtherB, {3}}, {"wanted", kWanted, {0xAB, 0xCD}}}));
  auto active = board.Activate();
  EFI_HOB_GUID_TYPE *hob = FirstGuidHob(&kWanted);
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(hob->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(static_cast<uint8_t *>(GuidHobData(hob))[0], 0xAB);
  EXPECT_EQ(static_cast<uint8_t *>(GuidHobData(hob)) - reinterpret_cast<uint8_t *>(hob), 24);
  // Continuing after it finds nothing more; another name is found on its own.
  EXPECT_EQ(NextGuidHob(&kWanted, reinterpret_cast<uint8_t *>(hob) + hob->Header.HobLength), nullptr);
  EXPECT_NE(FirstGuidHob(&kOtherB), nullptr);
}

TEST(GuidHobSearch, AListOfOnlyTheEndMarkerHasNoGuidHob) {
  sim::Board board(WithHobs({}));
  auto active = board.Activate();  // the search consults the core for the list's end
  const EFI_HOB_GENERIC_HEADER end = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
  EXPECT_EQ(NextGuidExtensionHob(&end), nullptr);
  EXPECT_EQ(NextGuidHob(&kWanted, &end), nullptr);
  EXPECT_EQ(FirstGuidHob(&kWanted), nullptr);  // pool HOBs and the handoff HOB are skipped
}

// HOBs of earlier modules that lie about their length: the search ends at them instead of
// looping on a zero length or walking past the end marker.
TEST(GuidHobSearch, AHobWhoseLengthCannotBeTrueEndsTheSearch) {
  struct Case {
    const char *name;
    uint16_t type, length;  // length 0xFFFF: up to and over the end marker
  };
  const Case cases[] = {
      {"LengthZero", EFI_HOB_TYPE_MEMORY_POOL, 0},
      {"ShorterThanItsHeader", EFI_HOB_TYPE_MEMORY_POOL, 4},
      {"GuidHobShorterThanItsName", EFI_HOB_TYPE_GUID_EXTENSION, 16},
      {"FarPastTheEndMarker", EFI_HOB_TYPE_MEMORY_POOL, 0x7FF8},
      {"OverTheEndMarker", EFI_HOB_TYPE_MEMORY_POOL, 0xFFFF},
      {"GuidHobOverTheEndMarker", EFI_HOB_TYPE_GUID_EXTENSION, 0xFFFF},
  };
  for (const Case &c : cases) {
    sim::Board board(WithHobs({{"victim", kOtherA, {0, 0, 0, 0, 0, 0, 0, 0}}, {"wanted", kWanted, {1}}}));
    auto active = board.Activate();
    EFI_HOB_GUID_TYPE *victim = FirstGuidHob(&kOtherA);
    ASSERT_NE(victim, nullptr);
    const auto end = static_cast<uintptr_t>(board.core().hob_list()->EfiEndOfHobList);
    victim->Header.HobType = c.type;
    victim->Header.HobLength =
        c.length != 0xFFFF ? c.length : static_cast<uint16_t>(end + 8 - reinterpret_cast<uintptr_t>(victim));
    EXPECT_EQ(FirstGuidHob(&kWanted), nullptr) << c.name;
    EXPECT_EQ(FirstGuidHob(&kOtherA), nullptr) << c.name;  // nor is the liar itself handed out
    EXPECT_TRUE(board.machine().faults().empty()) << c.name;
  }
}

TEST(PeiAllocation, ZeroPagesReturnZeroWithoutAskingTheCore) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  const size_t hobs = board.core().created_hobs().size();
  EXPECT_EQ(PeiAllocatePages(0), 0u);
  EXPECT_EQ(board.core().created_hobs().size(), hobs);  // a real allocation adds its HOB
  const UINT32 pages = PeiAllocatePages(2);
  EXPECT_NE(pages, 0u);
  EXPECT_EQ(pages % 0x1000, 0u);
  EXPECT_EQ(board.core().created_hobs().size(), hobs + 1);
}

TEST(PeiAllocation, ZeroPoolIsZeroWherePlainPoolIsNot) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  auto *plain = static_cast<uint8_t *>(PeiAllocatePool(16));
  auto *zeroed = static_cast<uint8_t *>(PeiAllocateZeroPool(16));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(plain[15], board.scenario().pei.uninitialised_fill);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed[i], 0) << i;
}

TEST(PeiAllocation, FailuresBecomeNull) {
  sim::Scenario s = sim::DefaultScenario();
  s.pei.pool_limit_bytes = 0x400;  // the board's own pool comes first; what is left is small
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(PeiAllocatePool(0x1000), nullptr);
  EXPECT_EQ(PeiAllocateZeroPool(0x1000), nullptr);
  EXPECT_EQ(PeiCreateGuidHob(0xFFF9), nullptr);
  EXPECT_EQ(PeiAllocatePages(0x100000), 0u);
}

TEST(PeiLocatePpi, LeavesTheOutputAloneWhenAbsent) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  int marker = 0;
  VOID *ppi = &marker;
  EXPECT_EQ(PeiLocatePpi(&kWanted, 0, &ppi), EFI_NOT_FOUND);
  EXPECT_EQ(ppi, &marker);
  EXPECT_EQ(PeiLocatePpi(&gPcdPpiGuid, 0, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, board.pcds().ppi());
}

TEST(PcdAccess, ReachesTheDatabaseThroughBothPpis) {
  constexpr EFI_GUID kSpace = {0xB3351379, 0x4F3D, 0x406E, {0x92, 0x4D, 0x8E, 0x5B, 0x68, 0x67, 0x33, 0x60}};
  sim::Scenario s = sim::DefaultScenario();
  s.pcds.push_back({0x02, kSpace, sim::PcdType::kBool, 1, {}, "flag"});
  sim::Board board(s);
  auto active = board.Activate();
  // Token 0x0B is the board's own (its routine's address); a value with high bits set is
  // put there behind the scenario's back, which refuses it.
  ASSERT_EQ(board.pcds().Set(std::nullopt, 0x0B, sim::PcdType::kUint64, 0x12345678DEADBEEFull), EFI_SUCCESS);
  UINT32 routine = 0;
  ASSERT_EQ(GetBoardRoutineAddress(&routine), EFI_SUCCESS);
  EXPECT_EQ(routine, 0xDEADBEEFu);  // the low 32 bits
  BOOLEAN flag = FALSE;
  ASSERT_EQ(PcdGetExBool(&kSpace, 0x02, &flag), EFI_SUCCESS);
  EXPECT_EQ(flag, TRUE);
  ASSERT_EQ(PcdSet8(0xFA, 8), EFI_SUCCESS);
  EXPECT_EQ(board.pcds().Find(0xFA)->value, 8u);
  EXPECT_EQ(PcdSet8(0xFC, 1), EFI_INVALID_PARAMETER);  // a 32-bit token
  EXPECT_TRUE(board.machine().faults().empty());
  UINT8 value = 0;
  (void)PcdGet8(0x77, &value);  // no such token: the database asserts, the simulator records it
  EXPECT_EQ(board.machine().faults().size(), 1u);
}

}  // namespace

namespace {

// pei.fail_allocation: exactly the module's N-th allocation fails, pool and pages counted
// together; the board's own allocations do not count.
TEST(PeiAllocation, TheNthAllocationOfTheModuleFailsAndNoOther) {
  sim::Scenario s = sim::DefaultScenario();
  s.pei.fail_allocation = 2;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_NE(PeiAllocatePool(16), nullptr);
  EXPECT_EQ(PeiAllocatePages(1), 0u);  // the second
  EXPECT_NE(PeiAllocatePool(16), nullptr);
  EXPECT_NE(PeiAllocatePages(1), 0u);
  EXPECT_EQ(board.core().module_allocations(), 4u);
}

}  // namespace
