// HOB lists left by earlier modules: after the core's handoff HOB come the fuzzer's bytes
// as HOBs, then the end marker. Every GUID HOB search the module makes stays inside the
// list and hands out only whole HOBs inside it; the reads built on them (the TSC frequency
// HOB) take only HOBs long enough for their fields.
//
// The list lives in a buffer of its own, exactly as long as it is, handed to the module by
// the core's GetHobList: the sanitizer sees a read past the end marker.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pei/pei_services.h"
#include "fuzz/fuzz_support.h"
#include "sim/pi/hob.h"
#include "sim/board/board.h"
#include "silicon/tsc_timer.h"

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
    s.max_trace_accesses = 1000;  // the board serves every input: its trace must not grow
    return std::make_unique<sim::Board>(s);
  }();
  return *board;
}


int FuzzOne(const uint8_t *data, size_t size) {
  if (size > 0x10000) return 0;
  const size_t body = (size + 7) & ~size_t{7};
  const size_t length = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + body + sizeof(EFI_HOB_GENERIC_HEADER);
  std::unique_ptr<uint8_t[]> list(new uint8_t[length]);
  std::memset(list.get(), 0, length);
  auto *handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(list.get());
  handoff->Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
  handoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  uint8_t *const first = list.get() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  std::memcpy(first, data, size);
  uint8_t *const end = first + body;
  *reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(end) = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
  handoff->EfiEndOfHobList = reinterpret_cast<uintptr_t>(end);
  gList = list.get();

  sim::Board &board = TheBoard();
  auto active = board.Activate();
  auto *services = const_cast<EFI_PEI_SERVICES *>(*board.core().services());  // the simulated core's table
  const auto saved = services->GetHobList;
  services->GetHobList = FuzzedHobList;

  auto inside = [&](const auto *hob) {  // a HOB the module hands back, in its own type
    const auto *at = reinterpret_cast<const uint8_t *>(hob);
    return at >= first && at + sizeof(EFI_HOB_GUID_TYPE) <= end && hob->Header.HobLength >= sizeof(EFI_HOB_GUID_TYPE) &&
           at + hob->Header.HobLength <= end;
  };
  // Every GUID HOB, in order, and a search for each GUID met.
  unsigned count = 0;
  for (::EFI_HOB_GUID_TYPE *hob = NextGuidExtensionHob(first); hob != nullptr;
       hob = NextGuidExtensionHob(reinterpret_cast<uint8_t *>(hob) + hob->Header.HobLength)) {
    FUZZ_CHECK(inside(hob));
    FUZZ_CHECK(++count <= body / sizeof(EFI_HOB_GUID_TYPE));
    ::EFI_HOB_GUID_TYPE *named = FirstGuidHob(&hob->Name);
    FUZZ_CHECK(named != nullptr && inside(named) && named <= hob);
  }
  if (const TSC_FREQUENCY_HOB *tsc = FindTscFrequencyHob()) {
    FUZZ_CHECK(inside(&tsc->Header) && tsc->Header.Header.HobLength >= sizeof(TSC_FREQUENCY_HOB));
    (void)GetTscFrequency();  // read from the HOB found: nothing is measured or created
  }
  services->GetHobList = saved;
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}

}  // namespace
}  // namespace sim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return sim::FuzzOne(data, size); }
