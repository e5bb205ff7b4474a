// Foreign config-block containers: the pre-memory policy and the board configuration PPI
// other modules install are the fuzzer's bytes. FindConfigBlock and FindBoardConfigBlock
// hand out only blocks inside the container's used part, and the module's write of the SPD
// table lands in the misc block, inside it, or nowhere.
//
// Input: the container itself; its table header's Size says how large the buffer is.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/board_info.h"
#include "core/platform_init.h"
#include "fuzz/fuzz_support.h"
#include "policy/config_block.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/board.h"

namespace {

sim::Board &TheBoard() {
  static std::unique_ptr<sim::Board> board = [] {
    sim::Scenario s = sim::DefaultScenario();
    s.boot.mode = BOOT_ON_S3_RESUME;  // no EC notification: the core's table would fill up
    s.board.config_ppi.installed = true;
    s.pei.memory_bytes = 0x100000;
    s.max_trace_accesses = 1000;  // the board serves every input: its trace must not grow
    return std::make_unique<sim::Board>(s);
  }();
  return *board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint16_t claimed = static_cast<uint16_t>(data[2] | (data[3] << 8));  // Header.Size
  const size_t length = std::max<size_t>(claimed, sizeof(CONFIG_BLOCK_TABLE_HEADER));
  // Exactly as large as the container says, so that the sanitizer sees any access past it.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
  std::memset(buffer.get(), 0, length);
  std::memcpy(buffer.get(), data, std::min(size, length));
  auto *container = reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(buffer.get());

  sim::Board &board = TheBoard();
  auto active = board.Activate();
  // The simulated core's descriptors (sim/pi), found by the module's GUIDs of the PPIs.
  sim::pi::EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  VOID *ppi = nullptr;
  const sim::pi::EFI_GUID pre_mem_policy_ppi = gSiliconPreMemPolicyPpiGuid;
  const sim::pi::EFI_GUID board_config_ppi = gBoardConfigPpiGuid;
  FUZZ_CHECK(!EFI_ERROR(board.core().LocatePpi(&pre_mem_policy_ppi, 0, &descriptor, &ppi)));
  descriptor->Ppi = container;
  sim::pi::EFI_PEI_PPI_DESCRIPTOR *board_descriptor = nullptr;
  FUZZ_CHECK(!EFI_ERROR(board.core().LocatePpi(&board_config_ppi, 0, &board_descriptor, &ppi)));
  VOID *const board_config = board_descriptor->Ppi;
  board_descriptor->Ppi = container;

  // The board lookup: another module's container first (this one), then the module's own.
  VOID *board_block = nullptr;
  FUZZ_CHECK(FindBoardConfigBlock(&gBoardInfoConfigGuid, &board_block) == EFI_SUCCESS);
  if (board_block != nullptr) {
    const size_t at = static_cast<uint8_t *>(board_block) - buffer.get();
    FUZZ_CHECK(at >= sizeof(CONFIG_BLOCK_TABLE_HEADER) && at < length);  // not the module's own: none is built
    FUZZ_CHECK(at + static_cast<const CONFIG_BLOCK_HEADER *>(board_block)->Size <= container->Header.Size);
  }
  board_descriptor->Ppi = board_config;

  VOID *found = nullptr;
  if (!EFI_ERROR(FindConfigBlock(container, &gPreMemMiscConfigGuid, &found))) {
    const size_t at = static_cast<uint8_t *>(found) - buffer.get();
    const auto *block = static_cast<const CONFIG_BLOCK_HEADER *>(found);
    FUZZ_CHECK(at >= sizeof(CONFIG_BLOCK_TABLE_HEADER));
    FUZZ_CHECK(block->Size != 0 && at + block->Size <= container->Header.Size);
  }

  const std::vector<uint8_t> before(buffer.get(), buffer.get() + length);
  FUZZ_CHECK(SetSpdAddressesAndEcNotify() == EFI_SUCCESS);
  for (size_t i = 0; i < length; ++i) {
    if (buffer[i] == before[i]) continue;
    // The only write: the SPD table at 0x1C..0x1F of a misc block that holds it.
    FUZZ_CHECK(found != nullptr);
    const size_t at = static_cast<uint8_t *>(found) - buffer.get();
    FUZZ_CHECK(i >= at + 0x1C && i < at + 0x20);
    FUZZ_CHECK(static_cast<const CONFIG_BLOCK_HEADER *>(found)->Size >= 0x20);
  }
  descriptor->Ppi = board.pre_mem_policy();
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}
