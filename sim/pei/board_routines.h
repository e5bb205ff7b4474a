// Board routines of other firmware whose addresses the module finds in PCDs: the
// board-information routine (token 0x0B, given the board HOB's data) and the board GPIO
// routine (token 0xED, no arguments). Real functions at 32-bit addresses, as on the
// target, that record every call and answer with the scenario's status.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/pi/uefi_base.h"
#include "sim/machine/current.h"
#include "sim/machine/machine.h"

namespace sim {

struct BoardRoutineConfig {
  bool present = true;
  EFI_STATUS status = EFI_SUCCESS;
};

class BoardRoutines {
 public:
  static constexpr uint32_t kInfoRoutineToken = 0x0B;  // 64-bit PCD, low 32 bits the address
  static constexpr uint32_t kGpioRoutineToken = 0xED;  // 32-bit PCD

  enum class Which { kBoardInfo, kGpio };
  struct Call {
    uint64_t time_ns;
    Which which;
    uint32_t argument;  // board-information routine: the address it was given
  };

  BoardRoutines(Machine &machine, const BoardRoutineConfig &info, const BoardRoutineConfig &gpio)
      : machine_(machine), info_(info), gpio_(gpio) {}
  BoardRoutines(const BoardRoutines &) = delete;
  BoardRoutines &operator=(const BoardRoutines &) = delete;

  // The value its PCD holds: the routine's address, or 0 when the board has none.
  uint32_t Address(Which which) const;
  const std::vector<Call> &calls() const { return calls_; }

  EFI_STATUS Called(Which which, uint32_t argument);

  static BoardRoutines *Current() { return sim::Current<BoardRoutines>::Get(); }
  using Scope = sim::Current<BoardRoutines>::Scope;

 private:
  Machine &machine_;
  BoardRoutineConfig info_, gpio_;
  std::vector<Call> calls_;
};

}  // namespace sim
