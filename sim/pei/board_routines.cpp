// Board routines: plain functions, so the current instance is found through a scope.
#include "sim/pei/board_routines.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

BoardRoutines &Routines() {
  BoardRoutines *routines = BoardRoutines::Current();
  if (routines == nullptr) {
    std::fputs("board routine called without a current board\n", stderr);
    std::abort();
  }
  return *routines;
}

EFI_STATUS EFIAPI BoardInfoRoutine(VOID *board_hob_data) {
  return Routines().Called(BoardRoutines::Which::kBoardInfo,
                           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(board_hob_data)));
}

EFI_STATUS EFIAPI BoardGpioRoutine() { return Routines().Called(BoardRoutines::Which::kGpio, 0); }

// The routines are reached through jumps at a fixed address, as a board's firmware routines
// sit at fixed places: the PCDs, and the reports that show them, are then the same in every
// program built from this source. Without that mapping the functions' own addresses serve.
constexpr uintptr_t kStubBase = 0x4FFF0000;
uint32_t stub_info = 0, stub_gpio = 0;

void MapStubs() {
  void *want = reinterpret_cast<void *>(kStubBase);
  void *got = mmap(want, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  const auto info = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&BoardInfoRoutine));
  const auto gpio = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&BoardGpioRoutine));
  if (got != want) {
    if (got != MAP_FAILED) munmap(got, 4096);
    stub_info = info;
    stub_gpio = gpio;
    return;
  }
  auto *code = static_cast<uint8_t *>(got);
  // mov eax, target; jmp eax: the arguments on the stack stay where the callee wants them.
  const auto emit = [&](unsigned at, uint32_t target) {
    code[at] = 0xB8;
    std::memcpy(code + at + 1, &target, 4);
    code[at + 5] = 0xFF;
    code[at + 6] = 0xE0;
  };
  emit(0x00, info);
  emit(0x10, gpio);
  mprotect(got, 4096, PROT_READ | PROT_EXEC);
  stub_info = static_cast<uint32_t>(kStubBase);
  stub_gpio = static_cast<uint32_t>(kStubBase + 0x10);
}

}  // namespace

uint32_t BoardRoutines::Address(Which which) const {
  static std::once_flag mapped;
  std::call_once(mapped, MapStubs);
  if (which == Which::kBoardInfo) return info_.present ? stub_info : 0;
  return gpio_.present ? stub_gpio : 0;
}

EFI_STATUS BoardRoutines::Called(Which which, uint32_t argument) {
  calls_.push_back(Call{machine_.clock().Now(), which, argument});
  return which == Which::kBoardInfo ? info_.status : gpio_.status;
}

}  // namespace sim
