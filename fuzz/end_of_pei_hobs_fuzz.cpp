// The HOBs of earlier modules the End-of-PEI work reads: the SMRAM regions HOB (for the
// final cache layout, with the reserved size from the pre-memory misc block) and the
// silicon settings HOB (where the flash protection is recorded), in a HOB list of the
// fuzzer's. Nothing is read outside the list; the MTRRs get only values the processor
// accepts, with the caches and interrupts as they were; the only byte of the list that
// changes is the write-protection flag's, bit 3 of the first silicon settings HOB long
// enough for it.
//
// Input: bytes 0..3 the reserved size above SMRAM (misc block offset 0x40); the rest the
// HOBs after the core's handoff HOB, then the end marker, in a buffer exactly as long.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cache/end_of_pei_cache.h"
#include "core/end_of_pei.h"
#include "pei/pei_services.h"
#include "fuzz/fuzz_support.h"
#include "sim/pi/hob.h"
#include "policy/config_block.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/board.h"

// The PEI core's and the other modules' side is played in namespace sim, where the PI
// names are the simulator's own (sim/pi); the module's headers give what it is asked.
namespace sim {
namespace {

uint8_t *gList = nullptr;

EFI_STATUS EFIAPI FuzzedHobList(const EFI_PEI_SERVICES **, VOID **HobList) {
  *HobList = gList;
  return EFI_SUCCESS;
}

sim::Board &TheBoard() {
  static std::unique_ptr<sim::Board> board = [] {
    sim::Scenario s = sim::DefaultScenario();
    s.pei.memory_bytes = 0x100000;
    return std::make_unique<sim::Board>(s);
  }();
  return *board;
}


int FuzzOne(const uint8_t *data, size_t size) {
  if (size < 4 || size > 0x10000) return 0;
  fuzz::Input in(data, size);
  const uint32_t extra = in.Le32();
  const std::vector<uint8_t> hobs = in.Rest();
  const size_t body = (hobs.size() + 7) & ~size_t{7};
  const size_t length = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + body + sizeof(EFI_HOB_GENERIC_HEADER);
  std::unique_ptr<uint8_t[]> list(new uint8_t[length]);
  std::memset(list.get(), 0, length);
  auto *handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(list.get());
  handoff->Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
  handoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  uint8_t *const first = list.get() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  if (!hobs.empty()) std::memcpy(first, hobs.data(), hobs.size());
  uint8_t *const end = first + body;
  *reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(end) = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
  handoff->EfiEndOfHobList = reinterpret_cast<uintptr_t>(end);
  gList = list.get();
  const std::vector<uint8_t> before(list.get(), list.get() + length);

  sim::Board &board = TheBoard();
  board.machine().trace() = sim::Trace(1000);
  VOID *misc = nullptr;
  FUZZ_CHECK(FindConfigBlock(board.pre_mem_policy(), &gPreMemMiscConfigGuid, &misc) == EFI_SUCCESS);
  std::memcpy(static_cast<uint8_t *>(misc) + mPreMemMiscReservedAboveSmramSize, &extra, sizeof extra);

  auto active = board.Activate();
  auto *services = const_cast<EFI_PEI_SERVICES *>(*board.core().services());  // the simulated core's table
  const auto saved = services->GetHobList;
  services->GetHobList = FuzzedHobList;
  const uint32_t cr0 = board.machine().cpu().cr0();
  const bool interrupts = board.machine().cpu().interrupts_enabled();
  (void)ReprogramCacheAtEndOfPei();
  FUZZ_CHECK(board.machine().cpu().cr0() == cr0);
  FUZZ_CHECK(board.machine().cpu().interrupts_enabled() == interrupts);
  FUZZ_CHECK(board.machine().faults().empty());  // no MTRR value the processor refuses

  // The first silicon settings HOB, found as the module finds it: only its flag may change.
  const uint8_t *settings = nullptr;
  for (uint8_t *at = first; at < end;) {
    // The fuzzer's lengths need not keep HOBs aligned: the header is copied out.
    EFI_HOB_GENERIC_HEADER header;
    std::memcpy(&header, at, sizeof header);
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header.HobLength < sizeof(EFI_HOB_GENERIC_HEADER) ||
        at + header.HobLength > end) {
      break;
    }
    if (header.HobType == EFI_HOB_TYPE_GUID_EXTENSION && header.HobLength >= sizeof(EFI_HOB_GUID_TYPE) &&
        std::memcmp(at + offsetof(EFI_HOB_GUID_TYPE, Name), &gSiliconSettingsHobGuid, sizeof(EFI_GUID)) == 0) {
      settings = at;
      break;
    }
    at += header.HobLength;
  }
  FUZZ_CHECK(ApplyFlashWriteProtect() == EFI_SUCCESS);
  services->GetHobList = saved;
  EFI_HOB_GENERIC_HEADER settings_header{};
  if (settings != nullptr) std::memcpy(&settings_header, settings, sizeof settings_header);
  const size_t flag = settings == nullptr ? length
                                          : static_cast<size_t>(settings - list.get()) + mSiliconSettingsWriteProtectFlags;
  const bool holds = settings != nullptr && settings_header.HobLength >= mSiliconSettingsWriteProtectFlags + 4;
  for (size_t i = 0; i < length; ++i) {
    if (list[i] == before[i]) continue;
    FUZZ_CHECK(holds && i == flag);
    FUZZ_CHECK(((list[i] ^ before[i]) & ~uint8_t{mWriteProtectSmmBiosWrite}) == 0);
  }
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}

}  // namespace
}  // namespace sim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return sim::FuzzOne(data, size); }
