// Microcode updates as flash holds them: whether an update applies to this processor, from
// its header and its extended signature table. The answer comes from inside the update's
// own total size; nothing past it is read.
//
// Input: bytes 0..3 the processor signature, byte 4 the platform ID (MSR 0x17), bytes 5..8
// the loaded revision; the rest is the update.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "sim/board/board.h"
#include "silicon/cpu_info.h"

namespace {

sim::Board &BoardWithPlatformId(unsigned id) {
  static std::unique_ptr<sim::Board> boards[8];
  if (!boards[id]) {
    sim::Scenario s = sim::DefaultScenario();
    s.cpu.platform_id = static_cast<uint8_t>(id);
    s.pei.memory_bytes = 0x100000;
    s.max_trace_accesses = 1000;  // the board serves every input: its trace must not grow
    boards[id] = std::make_unique<sim::Board>(s);
  }
  return *boards[id];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const uint32_t signature = in.Le32();
  const unsigned platform = in.Byte() & 7;
  const uint32_t current = in.Le32();
  std::vector<uint8_t> update = in.Rest();
  if (update.size() > 0x10000) return 0;

  // The update as the walk of the flash region would hand it over: TotalSize bytes (2048
  // when DataSize is 0), never less than its header; erased flash (0xFF) after the input.
  update.resize(std::max(update.size(), sizeof(CPU_MICROCODE_HEADER)), 0xFF);
  uint32_t total_size = 0, data_size = 0;
  std::memcpy(&data_size, update.data() + 0x1C, 4);
  std::memcpy(&total_size, update.data() + 0x20, 4);
  if (data_size != 0 && total_size > 0x10000) return 0;  // no region holds it
  const size_t length = std::max<size_t>(data_size == 0 ? 2048 : total_size, sizeof(CPU_MICROCODE_HEADER));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);
  std::memset(buffer.get(), 0xFF, length);
  std::memcpy(buffer.get(), update.data(), std::min(update.size(), length));

  sim::Board &board = BoardWithPlatformId(platform);
  auto active = board.Activate();
  (void)IsMicrocodePatchApplicable(signature, buffer.get(), &current);
  (void)IsMicrocodePatchApplicable(signature, buffer.get(), nullptr);
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}
