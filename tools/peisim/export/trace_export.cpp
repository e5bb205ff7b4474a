// Chrome trace export: module calls, the End-of-PEI tasks, stalls and mailbox waits as
// slices, hardware writes and device events as instants, on separate tracks.
#include "tools/peisim/export/trace_export.h"

#include <nlohmann/json.hpp>

#include "tools/peisim/report/end_of_pei_timeline.h"
#include "tools/peisim/report/names.h"

namespace peisim {
namespace {

// Builds a Chrome trace document from a board that has already booted. Times are kept in
// nanoseconds on the board and pass through Micros, because the trace format counts ts and dur in
// microseconds; the fraction keeps the nanoseconds. ChromeTrace names five tracks, then appends
// the events one source after another, so the array is grouped by source and not sorted by time.
double Micros(uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

}  // namespace

sim::Json ChromeTrace(const sim::Board &board) {
  sim::Json events = sim::Json::array();
  // Metadata events (ph M) give each tid its track title. The numbers 1 to 5 are repeated in the
  // events below and must stay matched to these names.
  events.push_back(sim::Json{{"name", "thread_name"}, {"ph", "M"}, {"pid", 1}, {"tid", 1}, {"args", {{"name", "module"}}}});
  events.push_back(sim::Json{{"name", "thread_name"}, {"ph", "M"}, {"pid", 1}, {"tid", 2}, {"args", {{"name", "hardware writes"}}}});
  events.push_back(sim::Json{{"name", "thread_name"}, {"ph", "M"}, {"pid", 1}, {"tid", 3}, {"args", {{"name", "devices"}}}});
  events.push_back(sim::Json{{"name", "thread_name"}, {"ph", "M"}, {"pid", 1}, {"tid", 4}, {"args", {{"name", "End-of-PEI tasks"}}}});
  events.push_back(sim::Json{{"name", "thread_name"}, {"ph", "M"}, {"pid", 1}, {"tid", 5}, {"args", {{"name", "stalls and mailbox waits"}}}});
  const EndOfPeiTimeline timeline = BuildEndOfPeiTimeline(board);
  // A complete event (ph X) holds start and length in one record: a span from 1500 to 4000 ns
  // becomes ts 1.5 and dur 2.5.
  auto slice = [&](const TimeSpan &s, int tid) {
    events.push_back(sim::Json{{"name", s.name}, {"ph", "X"}, {"pid", 1}, {"tid", tid}, {"ts", Micros(s.start_ns)},
                               {"dur", Micros(s.end_ns - s.start_ns)}});
  };
  for (const TimeSpan &s : timeline.tasks) slice(s, 4);
  for (const TimeSpan &s : timeline.stalls) slice(s, 5);
  for (const TimeSpan &s : timeline.waits) slice(s, 5);
  for (const auto &c : board.core().module_calls()) {
    const std::string name = ModuleFunctionName(c.function);
    // Functions without a known name fall back to the text recorded with the call, so no slice is
    // left unnamed.
    events.push_back(sim::Json{{"name", name.empty() ? c.what : name}, {"ph", "X"}, {"pid", 1}, {"tid", 1},
                               {"ts", Micros(c.start_ns)}, {"dur", Micros(c.end_ns - c.start_ns)},
                               {"args", {{"status", Hex32(c.status)}}}});
  }
  for (const sim::Access &a : board.machine().trace().accesses()) {
    // Register writes, as the report's hw_writes lists them: not WBINVD, CLI or STI, which
    // the cache task's slice shows.
    const bool reg = a.kind == sim::AccessKind::kMmio || a.kind == sim::AccessKind::kIo ||
                     a.kind == sim::AccessKind::kMsr || a.kind == sim::AccessKind::kCr;
    // Reads are dropped, and so are writes of any kind outside the four listed above.
    if (!a.write || !reg) continue;
    // An instant (ph i) has no length; scope t confines its mark to its own track.
    events.push_back(sim::Json{{"name", std::string(sim::AccessKindName(a.kind)) + " " + HexValue(a.address)},
                               {"ph", "i"}, {"s", "t"}, {"pid", 1}, {"tid", 2}, {"ts", Micros(a.time_ns)},
                               {"args", {{"value", HexValue(a.value)}, {"width", a.width}}}});
  }
  for (const sim::Event &e : board.machine().trace().events()) {
    events.push_back(sim::Json{{"name", e.source + " " + e.what}, {"ph", "i"}, {"s", "t"}, {"pid", 1}, {"tid", 3},
                               {"ts", Micros(e.time_ns)}, {"args", {{"detail", e.detail}}}});
  }
  return sim::Json{{"displayTimeUnit", "ns"}, {"traceEvents", std::move(events)}};
}

}  // namespace peisim
