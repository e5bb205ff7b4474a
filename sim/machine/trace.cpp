// Access trace storage and counters.
#include "sim/machine/trace.h"

namespace sim {

const char *AccessKindName(AccessKind kind) {
  switch (kind) {
    case AccessKind::kMmio: return "mmio";
    case AccessKind::kMmioBuffer: return "mmio-buffer";
    case AccessKind::kIo: return "io";
    case AccessKind::kMsr: return "msr";
    case AccessKind::kCr: return "cr";
    case AccessKind::kCpuid: return "cpuid";
    case AccessKind::kWbinvd: return "wbinvd";
    case AccessKind::kCli: return "cli";
    case AccessKind::kSti: return "sti";
    case AccessKind::kSidt: return "sidt";
    case AccessKind::kGetsec: return "getsec";
  }
  return "?";
}

void Trace::AddEvent(uint64_t time_ns, std::string source, std::string what, std::string detail) {
  // Room for a boot's events at the first (a default boot has some two hundred): no regrowth
  // moving every event's strings, and nothing made for a board that never boots.
  if (events_.capacity() == 0) events_.reserve(256);
  events_.emplace_back(Event{time_ns, std::move(source), std::move(what), std::move(detail)});
}

// Searches the kept accesses only, so once some are dropped the result can be shorter than
// Counts() says.
std::vector<Access> Trace::Filter(AccessKind kind, bool writes_only) const {
  std::vector<Access> result;
  for (const Access &a : accesses_) {
    if (a.kind == kind && (!writes_only || a.write)) result.push_back(a);
  }
  return result;
}

}  // namespace sim
