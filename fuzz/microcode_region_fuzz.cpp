// The microcode region of the flash as the policy's microcode copy walks it: the fuzzer's
// bytes are the region (volume header, file header, updates; erased flash after them). The
// walk reads only inside the region, and a copy, when there is one, is the whole of one
// update that lies inside the region and applies to the processor, in pages of its own and
// nothing past its total size.
//
// Input: the region's bytes from 0xFFDE3000 (at most 0x30000).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pei/pei_services.h"
#include "fuzz/fuzz_support.h"
#include "policy/silicon_policy.h"
#include "sim/board/board.h"
#include "sim/devices/flash.h"
#include "silicon/cpu_info.h"

namespace {

constexpr uint8_t kCanary = 0xC3;

// The pages of the copy: exactly as many as asked for, so that the sanitizer sees a copy
// past them, filled with a canary to show what the copy wrote.
std::vector<uint8_t> gPages;

EFI_STATUS EFIAPI FuzzedAllocatePages(const EFI_PEI_SERVICES **, EFI_MEMORY_TYPE, UINTN Pages,
                                      EFI_PHYSICAL_ADDRESS *Memory) {
  gPages.assign(Pages * 0x1000, kCanary);
  *Memory = reinterpret_cast<uintptr_t>(gPages.data());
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr size_t kRegion = mMicrocodeRegionEnd - mMicrocodeRegionBase;
  if (size > kRegion) return 0;
  sim::Board &board = TheBoard();
  sim::FlashDevice *flash = board.Find<sim::FlashDevice>();
  FUZZ_CHECK(flash != nullptr);
  // The whole region in one stretch, erased after the input: reads of it are copies.
  std::vector<uint8_t> region(kRegion, 0xFF);
  std::copy(data, data + size, region.begin());
  flash->Program({mMicrocodeRegionBase, region});
  board.machine().trace() = sim::Trace(1u << 20);  // this input's accesses alone: a walk of 1-byte steps fits

  auto active = board.Activate();
  auto *services = const_cast<EFI_PEI_SERVICES *>(*GetPeiServicesTable());
  const auto saved = services->AllocatePages;
  services->AllocatePages = FuzzedAllocatePages;
  gPages.clear();
  const UINT32 copy = CopyMatchingMicrocodeUpdate();
  services->AllocatePages = saved;

  // Every flash access of the walk lies inside the region; the copy is its last read.
  const sim::Access *last = nullptr;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    if (a.write || a.address < flash->base()) continue;
    const uint64_t length = a.kind == sim::AccessKind::kMmioBuffer ? a.value : a.width / 8;
    FUZZ_CHECK(a.address >= mMicrocodeRegionBase && a.address + length <= mMicrocodeRegionEnd);
    last = &a;
  }
  FUZZ_CHECK(board.machine().trace().dropped() == 0);  // the walk is bounded by the region
  if (copy != 0) {
    const sim::Access *copied = last;
    FUZZ_CHECK(copied != nullptr && copied->kind == sim::AccessKind::kMmioBuffer);
    FUZZ_CHECK(copy == reinterpret_cast<uintptr_t>(gPages.data()));
    // The copy is the whole update at the address read, as its header sizes it, and it applies.
    const auto *header = reinterpret_cast<const CPU_MICROCODE_HEADER *>(gPages.data());
    const uint32_t total = header->TotalSize == 0 ? mMicrocodeDefaultTotalSize : header->TotalSize;
    FUZZ_CHECK(copied->value == total && total <= mMicrocodeMaxCopySize);
    FUZZ_CHECK(gPages.size() == (total + 0xFFFu) / 0x1000 * 0x1000);
    FUZZ_CHECK(std::memcmp(gPages.data(), region.data() + (copied->address - mMicrocodeRegionBase), total) == 0);
    for (size_t i = total; i < gPages.size(); ++i) FUZZ_CHECK(gPages[i] == kCanary);
    const UINT32 revision = board.machine().cpu().config().microcode_revision;
    FUZZ_CHECK(IsMicrocodePatchApplicable(board.machine().cpu().config().signature, gPages.data(), &revision));
  }
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}
