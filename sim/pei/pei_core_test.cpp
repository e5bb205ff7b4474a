// PEI core semantics as a module sees them through the services table.
#include "sim/pei/pei_core.h"

#include "sim/pi/firmware_volume_ppi.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

namespace sim {
namespace {

// Drives a PeiCore through its services table and checks what callers can observe: status codes,
// output pointers, callback order and the HOB list in memory. The fixture gives each test a
// machine, a core and two PPIs that share one GUID. Callbacks append what they receive to the
// global g_seen, so a test can compare the order and number of calls. Tests that need small limits
// build a second machine and core from their own PeiCoreConfig and leave the fixture's core alone.
constexpr EFI_GUID kWidgetGuid = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID kOtherGuid = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// What a notification callback saw, in order.
struct Seen {
  const EFI_PEI_NOTIFY_DESCRIPTOR *descriptor;
  void *ppi;
};
std::vector<Seen> g_seen;

// Logs its arguments and touches nothing else, so every entry in g_seen stands for exactly one
// call by the core.
EFI_STATUS EFIAPI RecordingCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *d, VOID *ppi) {
  g_seen.push_back({d, ppi});
  return EFI_NOT_READY;  // a distinctive status the core must record
}

class PeiCoreTest : public ::testing::Test {
 protected:
  // The log is a global and outlives the fixture, so entries from an earlier test would upset the
  // size checks without this.
  void SetUp() override { g_seen.clear(); }
  EFI_STATUS Install(const EFI_PEI_PPI_DESCRIPTOR *list) { return (*ps_)->InstallPpi(ps_, list); }
  EFI_STATUS Notify(const EFI_PEI_NOTIFY_DESCRIPTOR *list) { return (*ps_)->NotifyPpi(ps_, list); }

  // Declaration order matters from here on: core_ is built on machine_, and ps_ is read from
  // core_. Members are initialised in this order and destroyed in reverse, so the machine outlives
  // the core.
  Machine machine_;
  PeiCore core_{machine_, PeiCoreConfig{}};
  const EFI_PEI_SERVICES **ps_ = core_.services();
  int widget_a_ = 1;
  int widget_b_ = 2;
  // Both widget descriptors carry the same GUID but different interface addresses, which lets a
  // test tell the instances apart by pointer alone. Each one is a complete list of one entry
  // because it has the terminate flag.
  const EFI_PEI_PPI_DESCRIPTOR widget_a_desc_{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                              &kWidgetGuid, &widget_a_};
  const EFI_PEI_PPI_DESCRIPTOR widget_b_desc_{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                              &kWidgetGuid, &widget_b_};
  const EFI_PEI_NOTIFY_DESCRIPTOR notify_widget_{
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kWidgetGuid, RecordingCallback};
};

TEST_F(PeiCoreTest, TheServicesPointerSitsFourBytesBelowTheIdtBase) {
  // The second half of the IDTR pair is used as the table's base address. The pointer is read from
  // the four bytes just below it, which matches the pointer size of a 32-bit build.
  const uint32_t base = machine_.cpu().idtr().second;
  const EFI_PEI_SERVICES **stored = nullptr;
  std::memcpy(&stored, reinterpret_cast<const void *>(base - 4), sizeof stored);
  EXPECT_EQ(stored, ps_);
  EXPECT_EQ((*stored)->Hdr.Signature, PEI_SERVICES_SIGNATURE);
}

TEST_F(PeiCoreTest, NotificationRegisteredBeforeInstallFiresAtInstallWithTheInterface) {
  ASSERT_EQ(Notify(&notify_widget_), EFI_SUCCESS);
  // Registering alone must not call back, since no widget PPI exists yet.
  EXPECT_TRUE(g_seen.empty());
  ASSERT_EQ(Install(&widget_a_desc_), EFI_SUCCESS);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].descriptor, &notify_widget_);  // the core keeps the caller's descriptor
  EXPECT_EQ(g_seen[0].ppi, &widget_a_);
  EXPECT_EQ(core_.notifications()[0].fired, 1u);
  // The callback's EFI_NOT_READY ends up in the notification record, while the Install that
  // triggered it still returned EFI_SUCCESS.
  EXPECT_EQ(core_.notifications()[0].last_status, EFI_NOT_READY);
}

TEST_F(PeiCoreTest, NotificationRegisteredAfterInstallFiresAtOnceForEachInstance) {
  ASSERT_EQ(Install(&widget_a_desc_), EFI_SUCCESS);
  ASSERT_EQ(Install(&widget_b_desc_), EFI_SUCCESS);
  ASSERT_EQ(Notify(&notify_widget_), EFI_SUCCESS);
  // One registration yields two calls here, one for each installed widget, in install order.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].ppi, &widget_a_);
  EXPECT_EQ(g_seen[1].ppi, &widget_b_);
}

const EFI_PEI_NOTIFY_DESCRIPTOR *g_nested = nullptr;  // what the registering callback registers

// Calls back into the core while an installation is still being dispatched. g_nested must be set
// before this can run. The cast is needed because the callback receives a non-const table pointer
// and NotifyPpi takes a const one.
EFI_STATUS EFIAPI RegisteringCallback(EFI_PEI_SERVICES **ps, EFI_PEI_NOTIFY_DESCRIPTOR *d, VOID *ppi) {
  g_seen.push_back({d, ppi});
  const auto **services = const_cast<const EFI_PEI_SERVICES **>(ps);
  return (*services)->NotifyPpi(services, g_nested);
}

// The nested notification could be reached twice: by its own registration, which finds the widget
// present, and by the installation still going through the notifications. Firing on both paths
// would leave three entries in g_seen instead of two.
TEST_F(PeiCoreTest, NotificationRegisteredFromACallbackRunsOnceForTheInstallationUnderWay) {
  g_nested = &notify_widget_;
  const EFI_PEI_NOTIFY_DESCRIPTOR registering{
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kWidgetGuid, RegisteringCallback};
  ASSERT_EQ(Notify(&registering), EFI_SUCCESS);
  ASSERT_EQ(Install(&widget_a_desc_), EFI_SUCCESS);
  ASSERT_EQ(g_seen.size(), 2u);  // the registering callback, then the one it registered, once
  EXPECT_EQ(g_seen[1].descriptor, &notify_widget_);
  // Index 1 is the nested registration; index 0 is the one made by the test itself.
  EXPECT_EQ(core_.notifications()[1].fired, 1u);
}

TEST_F(PeiCoreTest, NotificationForAnotherGuidDoesNotFire) {
  const EFI_PEI_NOTIFY_DESCRIPTOR other{EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                        &kOtherGuid, RecordingCallback};
  ASSERT_EQ(Notify(&other), EFI_SUCCESS);
  ASSERT_EQ(Install(&widget_a_desc_), EFI_SUCCESS);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(PeiCoreTest, LocateFindsInstancesInInstallOrder) {
  ASSERT_EQ(Install(&widget_a_desc_), EFI_SUCCESS);
  ASSERT_EQ(Install(&widget_b_desc_), EFI_SUCCESS);
  VOID *ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  ASSERT_EQ((*ps_)->LocatePpi(ps_, &kWidgetGuid, 0, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, &widget_a_);
  EXPECT_EQ(descriptor, &widget_a_desc_);
  // A null descriptor output is accepted when the caller wants only the interface.
  ASSERT_EQ((*ps_)->LocatePpi(ps_, &kWidgetGuid, 1, nullptr, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, &widget_b_);
  // Reset to a known value, because the last lookup left widget_b_ here. Instance 2 is one past
  // the two installed, and the other GUID has no instance at all; neither miss may change the
  // pointer.
  ppi = &widget_a_;
  EXPECT_EQ((*ps_)->LocatePpi(ps_, &kWidgetGuid, 2, nullptr, &ppi), EFI_NOT_FOUND);
  EXPECT_EQ((*ps_)->LocatePpi(ps_, &kOtherGuid, 0, nullptr, &ppi), EFI_NOT_FOUND);
  EXPECT_EQ(ppi, &widget_a_);  // untouched on failure
}

TEST_F(PeiCoreTest, InstallOfAListWalksToTheEndFlagAndRefusesABadDescriptorWhole) {
  // The first entry has no terminate flag, so the walk must go on to the second, and the flag
  // there keeps it from reading past the array.
  const EFI_PEI_PPI_DESCRIPTOR list[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &kOtherGuid, &widget_b_},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kWidgetGuid, &widget_a_}};
  ASSERT_EQ(Install(list), EFI_SUCCESS);
  EXPECT_EQ(core_.ppis().size(), 2u);

  // The second entry is flagged as a notification, which InstallPpi does not accept. The valid
  // entry comes first on purpose: a core that installed while it walked would end up with three
  // PPIs.
  const EFI_PEI_PPI_DESCRIPTOR bad[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &kOtherGuid, &widget_b_},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kWidgetGuid, &widget_a_}};
  EXPECT_EQ(Install(bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ(core_.ppis().size(), 2u);  // the good first entry was not installed either
}

TEST_F(PeiCoreTest, NotifyFailsWhenTheTableIsFullAndRegistersNothing) {
  Machine machine;
  PeiCoreConfig config;
  // With room for one, the second registration of the same descriptor fails for lack of space.
  config.max_notifications = 1;
  PeiCore core(machine, config);
  const EFI_PEI_SERVICES **ps = core.services();
  ASSERT_EQ((*ps)->NotifyPpi(ps, &notify_widget_), EFI_SUCCESS);
  EXPECT_EQ((*ps)->NotifyPpi(ps, &notify_widget_), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(core.notifications().size(), 1u);
}

// A length of 0x1A rounds up to 0x20. HobLength holds the rounded value, so adding it to the HOB's
// address lands on the next header, here the end marker. The handoff HOB's EfiEndOfHobList must
// move along to that marker.
TEST_F(PeiCoreTest, CreateHobRoundsToEightAndKeepsTheEndMarkerLast) {
  VOID *hob = nullptr;
  ASSERT_EQ((*ps_)->CreateHob(ps_, EFI_HOB_TYPE_GUID_EXTENSION, 0x1A, &hob), EFI_SUCCESS);
  auto *header = static_cast<EFI_HOB_GENERIC_HEADER *>(hob);
  EXPECT_EQ(header->HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(header->HobLength, 0x20);
  auto *end = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<uint8_t *>(hob) + 0x20);
  EXPECT_EQ(end->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(core_.hob_list()->EfiEndOfHobList, reinterpret_cast<uintptr_t>(end));

  // The new HOB follows the handoff HOB, which stays first.
  VOID *list = nullptr;
  ASSERT_EQ((*ps_)->GetHobList(ps_, &list), EFI_SUCCESS);
  auto *first = static_cast<EFI_HOB_GENERIC_HEADER *>(list);
  EXPECT_EQ(first->HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(first) + first->HobLength, hob);
}

TEST_F(PeiCoreTest, CreateHobRefusesLengthsPastTheHobLengthField) {
  VOID *hob = nullptr;
  // 0xFFF9 fits in 16 bits, but rounding it to a multiple of 8 gives 0x10000, which does not.
  EXPECT_EQ((*ps_)->CreateHob(ps_, EFI_HOB_TYPE_GUID_EXTENSION, 0xFFF9, &hob), EFI_OUT_OF_RESOURCES);
  // Four bytes cannot hold even the 8-byte generic header.
  EXPECT_EQ((*ps_)->CreateHob(ps_, EFI_HOB_TYPE_GUID_EXTENSION, 4, &hob), EFI_INVALID_PARAMETER);
}

TEST_F(PeiCoreTest, PoolComesFromMemoryPoolHobsUntilTheLimit) {
  Machine machine;
  PeiCoreConfig config;
  // The first 64 bytes fit under 100; another 64 would make 128.
  config.pool_limit_bytes = 100;
  PeiCore core(machine, config);
  const EFI_PEI_SERVICES **ps = core.services();
  VOID *a = nullptr, *b = nullptr;
  ASSERT_EQ((*ps)->AllocatePool(ps, 64, &a), EFI_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t *>(a)[0], config.uninitialised_fill);  // PI does not clear pool
  // The pool data directly follows its HOB's 8-byte generic header, so stepping back 8 bytes finds
  // that header.
  auto *pool_hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<uint8_t *>(a) - 8);
  EXPECT_EQ(pool_hob->HobType, EFI_HOB_TYPE_MEMORY_POOL);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  // Its own address serves as a recognisable non-null value, so a failed call that wrote anything,
  // null included, would show.
  b = &b;
  EXPECT_EQ((*ps)->AllocatePool(ps, 64, &b), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(b, &b);  // untouched
}

TEST_F(PeiCoreTest, MemoryExhaustionFailsHobsPoolAndPages) {
  Machine machine;
  PeiCoreConfig config;
  config.memory_bytes = 0x10000;
  PeiCore core(machine, config);
  const EFI_PEI_SERVICES **ps = core.services();
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 4, &pages), EFI_SUCCESS);
  EXPECT_EQ(pages % 0x1000, 0u);
  // The whole memory is 0x10000 bytes, or 16 pages of 0x1000, and four are already taken, so 16
  // more cannot fit.
  EXPECT_EQ((*ps)->AllocatePages(ps, EfiBootServicesData, 16, &pages), EFI_OUT_OF_RESOURCES);
  VOID *p = nullptr;
  // The body is empty because the call itself uses up memory; the loop ends at the first refusal.
  while ((*ps)->AllocatePool(ps, 0x1000, &p) == EFI_SUCCESS) {
  }
  VOID *hob = nullptr;
  EXPECT_EQ((*ps)->CreateHob(ps, EFI_HOB_TYPE_GUID_EXTENSION, 0x1000, &hob), EFI_OUT_OF_RESOURCES);
  // The list stays well formed: its end marker is where the handoff HOB says.
  auto *end = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<uintptr_t>(core.hob_list()->EfiEndOfHobList));
  EXPECT_EQ(end->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  // Free memory lies between these two bounds, and failed requests must not make them cross.
  EXPECT_LE(core.hob_list()->EfiFreeMemoryBottom, core.hob_list()->EfiFreeMemoryTop);
}

// Each with its own parameters; those without the services pointer find the machine the
// module runs on.
TEST_F(PeiCoreTest, UnexpectedServicesAreFaults) {
  // Makes machine_ the current machine, which the calls that take no services pointer depend on to
  // record their faults.
  Machine::Scope scope(machine_);
  EFI_PEI_FV_HANDLE volume = nullptr;
  EFI_PEI_FILE_HANDLE file = nullptr;
  EXPECT_EQ((*ps_)->FfsFindNextVolume(ps_, 0, &volume), EFI_UNSUPPORTED);
  EXPECT_EQ((*ps_)->FfsFindFileByName(&kWidgetGuid, volume, &file), EFI_UNSUPPORTED);
  (*ps_)->ResetSystem2(0, EFI_SUCCESS, 0, nullptr);
  // Faults are kept in call order, so each index below matches one of the three calls.
  ASSERT_EQ(machine_.faults().size(), 3u);
  EXPECT_NE(machine_.faults()[0].what.find("FfsFindNextVolume"), std::string::npos);
  EXPECT_NE(machine_.faults()[1].what.find("FfsFindFileByName"), std::string::npos);
  EXPECT_NE(machine_.faults()[2].what.find("ResetSystem2"), std::string::npos);
}

// The core writes a new HOB's generic header and nothing else: the rest, the padding up to
// the next multiple of 8 included, holds what PEI memory held, so a byte its creator leaves
// unwritten shows instead of reading as a convenient zero.
TEST_F(PeiCoreTest, CreateHobLeavesEverythingAfterTheHeaderUnwritten) {
  VOID *hob = nullptr;
  ASSERT_EQ((*ps_)->CreateHob(ps_, EFI_HOB_TYPE_GUID_EXTENSION, 0x13, &hob), EFI_SUCCESS);
  const auto *header = static_cast<const EFI_HOB_GENERIC_HEADER *>(hob);
  EXPECT_EQ(header->HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(header->HobLength, 0x18);
  EXPECT_EQ(header->Reserved, 0u);
  const auto *bytes = static_cast<const uint8_t *>(hob);
  // A length of 0x13 rounds to 0x18, so this covers bytes 8 to 0x17: the requested body and the
  // five bytes of padding.
  for (unsigned i = sizeof(EFI_HOB_GENERIC_HEADER); i < 0x18; ++i) {
    EXPECT_EQ(bytes[i], PeiCoreConfig{}.uninitialised_fill) << "byte " << i;
  }
  // The end of the list follows, written by the core.
  EXPECT_EQ(reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(bytes + 0x18)->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
}

}  // namespace
}  // namespace sim
