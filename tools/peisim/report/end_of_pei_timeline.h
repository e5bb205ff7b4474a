// The End-of-PEI callback on the virtual clock: its span, the span of each task (found from
// the hardware each task touches, in the callback's fixed order), the stalls inside it and
// the mailbox waits. Shared by the report and the Chrome trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace peisim {

struct TimeSpan {
  std::string name;
  uint64_t start_ns = 0;
  uint64_t end_ns = 0;
};

struct EndOfPeiTimeline {
  bool ran = false;
  EFI_STATUS status = EFI_SUCCESS;
  TimeSpan callback;
  std::vector<TimeSpan> tasks;   // in order; a task that touched no hardware is left out
  std::vector<TimeSpan> stalls;  // MicroSecondStall's delay loops inside the callback
  std::vector<TimeSpan> waits;   // each mailbox command from its write to the host's clearing write after its polls
};

EndOfPeiTimeline BuildEndOfPeiTimeline(const sim::Board &board);

}  // namespace peisim
