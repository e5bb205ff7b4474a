// The board's PCIe/USB block in another module's board configuration container, as the
// policy's board-data step takes it over: the block's size and body are the fuzzer's. The
// board lookup hands the block out only when it lies inside the container, nothing is read
// past its size, and the step changes only the bodies of the three policy blocks it feeds
// (root ports, clock request, USB), nothing else of the policy.
//
// Input: bytes 0..1 the block's Size field (little-endian), the rest its body from 0x1C.
// The container is the table header and this block, in a buffer exactly as long as the
// block says (or its header, when it says less).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/board_info.h"
#include "fuzz/fuzz_support.h"
#include "policy/board_pcie_usb.h"
#include "policy/config_block.h"
#include "policy/silicon_policy.h"
#include "sim/board/board.h"

namespace {

struct Fixture {
  std::unique_ptr<sim::Board> board;
  std::vector<uint8_t> policy;  // the module's policy as the default boot built it
};

Fixture &TheFixture() {
  static Fixture fixture = [] {
    sim::Scenario s = sim::DefaultScenario();
    s.pei.memory_bytes = 0x200000;
    s.board.config_ppi.installed = true;
    Fixture f{std::make_unique<sim::Board>(s), {}};
    FUZZ_CHECK(f.board->Boot().entry_status == EFI_SUCCESS);
    for (const auto &p : f.board->core().ppis()) {
      if (p.installer != sim::PeiCore::Caller::kModule || !sim::GuidEquals(p.guid, gSiliconPolicyPpiGuid)) continue;
      const auto *container = static_cast<const uint8_t *>(p.descriptor->Ppi);
      const uint16_t bytes = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(container)->Size;
      f.policy.assign(container, container + bytes);
    }
    FUZZ_CHECK(!f.policy.empty());
    return f;
  }();
  return fixture;
}

// [first, last) of a block's body in the container, found by its GUID.
std::pair<size_t, size_t> Body(const std::vector<uint8_t> &container, const EFI_GUID &guid) {
  size_t at = sizeof(CONFIG_BLOCK_TABLE_HEADER);
  while (at + sizeof(CONFIG_BLOCK_HEADER) <= container.size()) {
    const auto *h = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(container.data() + at);
    if (h->Size < sizeof(CONFIG_BLOCK_HEADER)) break;
    if (std::memcmp(&h->Guid, &guid, sizeof guid) == 0) return {at + sizeof(CONFIG_BLOCK_HEADER), at + h->Size};
    at += h->Size;
  }
  return {0, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  Fixture &f = TheFixture();
  const uint16_t block_size = static_cast<uint16_t>(data[0] | (data[1] << 8));
  if (block_size > 0xFFFF - sizeof(CONFIG_BLOCK_TABLE_HEADER)) return 0;
  const size_t length = sizeof(CONFIG_BLOCK_TABLE_HEADER) + std::max<size_t>(block_size, sizeof(CONFIG_BLOCK_HEADER));
  std::unique_ptr<uint8_t[]> board_container(new uint8_t[length]);
  std::memset(board_container.get(), 0, length);
  auto *table = reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(board_container.get());
  table->Header.Size = static_cast<UINT16>(length);
  table->Header.Revision = 1;
  table->BlockCount = 1;
  auto *block = reinterpret_cast<CONFIG_BLOCK_HEADER *>(table + 1);
  block->Size = block_size;
  block->Guid = gBoardPcieUsbConfigGuid;
  block->Revision = 1;
  std::memcpy(block + 1, data + 2, std::min(size - 2, length - sizeof(CONFIG_BLOCK_TABLE_HEADER) - sizeof(CONFIG_BLOCK_HEADER)));

  // The module's policy in a buffer of its exact size.
  std::unique_ptr<uint8_t[]> policy(new uint8_t[f.policy.size()]);
  std::memcpy(policy.get(), f.policy.data(), f.policy.size());

  sim::Board &board = *f.board;
  board.machine().trace() = sim::Trace(1000);
  auto active = board.Activate();
  // The simulated core's descriptor (sim/pi), found by the module's GUID of the PPI.
  sim::pi::EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  VOID *ppi = nullptr;
  const sim::pi::EFI_GUID board_config_ppi = gBoardConfigPpiGuid;
  FUZZ_CHECK(!EFI_ERROR(board.core().LocatePpi(&board_config_ppi, 0, &descriptor, &ppi)));
  VOID *const saved = descriptor->Ppi;
  descriptor->Ppi = board_container.get();
  const UINT8 *found = FindBoardPcieUsbBlock();
  if (found != nullptr) {
    // Another module's block, inside its container: the module's own container has none.
    // (A Size below the block's own header passes the lookup; no field is read from it.)
    FUZZ_CHECK(found == reinterpret_cast<const UINT8 *>(block));
    FUZZ_CHECK(block_size != 0 && sizeof(CONFIG_BLOCK_TABLE_HEADER) + block_size <= length);
  }
  ApplyBoardPcieUsbBlock(reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(policy.get()), found);
  descriptor->Ppi = saved;

  const std::pair<size_t, size_t> fed[] = {Body(f.policy, gConfigBlock0A53B507Guid),
                                           Body(f.policy, gConfigBlock4B2DE99EGuid),
                                           Body(f.policy, gConfigBlockB2DA9CCDGuid)};
  for (size_t i = 0; i < f.policy.size(); ++i) {
    if (policy[i] == f.policy[i]) continue;
    bool inside = false;
    for (const auto &[first, last] : fed) inside = inside || (i >= first && i < last);
    FUZZ_CHECK(inside && found != nullptr);
  }
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}
