// Scenario section of what earlier modules left about the silicon: the TSC frequency HOB.
#pragma once

#include <cstdint>

#include "sim/board/scenario_io.h"

namespace sim {

struct TscHobScenario {
  bool present = false;                  // an earlier module measured and published it
  uint64_t frequency_hz = 3'600'000'000;  // its TscFrequency
};

template <typename V>
void Visit(V &v, TscHobScenario &t) {
  v.Bool("present", t.present);
  v.Int("frequency_hz", t.frequency_hz, Radix::kDec);
}

}  // namespace sim
