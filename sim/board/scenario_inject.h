// Scenario section of faults injected into the machine itself, whatever device sits behind
// the register: for the fault matrix and for trying what the module does when a register
// it reads is gone.
#pragma once

#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/machine/machine.h"

namespace sim {

struct InjectScenario {
  std::vector<FaultyRegister> registers;
};

inline constexpr EnumName<AccessKind> kFaultySpaceNames[] = {
    {"mmio", AccessKind::kMmio}, {"io", AccessKind::kIo}, {"msr", AccessKind::kMsr}};

template <typename V>
void Visit(V &v, FaultyRegister &r) {
  v.Enum("space", r.kind, kFaultySpaceNames);
  v.Int("address", r.address, Radix::kHex);
  v.Int("width", r.width, Radix::kDec, 1, 8);
  if (v.reading() && r.kind == AccessKind::kIo && uint64_t{r.address} + r.width > 0x10000) {
    v.Fail("address", "runs past I/O port 0xFFFF");
  }
  if (v.reading() && r.kind == AccessKind::kMmio && uint64_t{r.address} + r.width > 0x100000000ull) {
    v.Fail("address", "runs past 4 GiB");
  }
}

template <typename V>
void Visit(V &v, InjectScenario &i) {
  v.List("registers", i.registers, 4096);
}

}  // namespace sim
