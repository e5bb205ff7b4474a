// The matrix run: the fault-free boot and every case, each in a child process, and the
// matrix's JSON and text tables.
#include "tools/peisim/faults/model.h"

#include <algorithm>

#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/support/parallel.h"

namespace peisim {

using fault_model::StatusText;

// Far beyond the longest fault's boot (under two seconds of host time).
constexpr unsigned kFaultTimeoutSeconds = 120;

FaultMatrix RunFaultMatrix(const sim::Scenario &base, unsigned workers,
                           const std::function<void(size_t, size_t)> &progress) {
  FaultMatrix matrix;
  // The fault-free boot in a child too: every boot starts from the same process state.
  std::vector<JobResult> first = RunJobs(1, 1, [&](size_t) { return ObserveBoot(base, true).Encode(); }, {});
  if (!first[0].output) throw std::runtime_error("the fault-free boot did not come back: " + first[0].failure);
  matrix.base = BootObservation::Decode(*first[0].output);
  matrix.cases = EnumerateFaults(base, matrix.base);

  // The longest first, by the simulated time each may take (its poll budget), so that the
  // few long polls do not end the run on one worker; each boot in a child of its own, killed
  // if it hangs.
  JobOptions options;
  options.timeout_seconds = kFaultTimeoutSeconds;
  options.huge_page_heap = true;
  options.child_heap = true;
  options.start_order.resize(matrix.cases.size());
  for (size_t i = 0; i < matrix.cases.size(); ++i) options.start_order[i] = i;
  std::stable_sort(options.start_order.begin(), options.start_order.end(),
                   [&](size_t a, size_t b) { return matrix.cases[a].budget_ns > matrix.cases[b].budget_ns; });
  // Each worker judges its own boot against the fault-free one, counted here before any
  // starts: what comes back is small, so the matrix stays small and each fork cheap.
  const BaseWrites base_writes(matrix.base.writes);
  std::vector<JobResult> results = RunJobs(
      matrix.cases.size(), workers,
      [&](size_t i) {
        sim::Scenario s = base;
        matrix.cases[i].apply(s);
        // Only the writes are compared, and every write is kept: a long poll needs no room
        // for its reads.
        s.max_trace_accesses = std::min<uint32_t>(s.max_trace_accesses, 1u << 16);
        return Judge(matrix.cases[i], matrix.base, base_writes, ObserveBoot(s, true)).Encode();
      },
      progress, options);
  matrix.outcomes.reserve(matrix.cases.size());
  for (size_t i = 0; i < matrix.cases.size(); ++i) {
    if (results[i].output) {
      matrix.outcomes.push_back(FaultOutcome::Decode(*results[i].output));
      results[i].output.reset();
    } else {
      matrix.outcomes.push_back(Judge(matrix.cases[i], matrix.base, base_writes, nullptr, results[i].failure));
    }
  }
  return matrix;
}

void WriteFaultMatrixJson(const FaultMatrix &matrix, JsonOut &out) {
  auto calls = [&](const BootObservation &o) {
    out.BeginArray();
    for (const auto &c : o.calls) {
      out.BeginObject();
      out.Field("function", c.function).Field("status", Hex32(c.status));
      out.EndObject();
    }
    out.EndArray();
  };
  auto strings = [&](const std::vector<std::string> &list) {
    out.BeginArray();
    for (const std::string &s : list) out.String(s);
    out.EndArray();
  };
  out.BeginObject();
  out.Key("base").BeginObject();
  out.Field("entry_status", Hex32(matrix.base.entry_status));
  out.Key("calls");
  calls(matrix.base);
  out.Field("time_ns", matrix.base.module_time_ns)
      .Field("writes", matrix.base.writes.size())
      .Field("registers_read", matrix.base.reads.size())
      .Field("module_allocations", matrix.base.module_allocations);
  out.EndObject();
  out.Key("faults").BeginArray();
  for (size_t i = 0; i < matrix.cases.size(); ++i) {
    const FaultCase &c = matrix.cases[i];
    const FaultOutcome &o = matrix.outcomes[i];
    out.BeginObject();
    out.Field("fault", c.name).Field("family", c.family).Field("expected", c.expected).Field("reached", o.reached);
    out.Field("came_back", o.crash.empty()).Field("crash", o.crash).Key("entry_status");
    if (o.crash.empty()) {
      out.String(Hex32(o.observed.entry_status));
    } else {
      out.Null();
    }
    out.Key("calls");
    calls(o.observed);
    out.Field("time_ns", o.observed.module_time_ns).Field("bound_ns", matrix.base.module_time_ns + c.budget_ns);
    out.Key("writes_may_change").BeginArray();
    for (const WriteRegion &r : c.may_change) out.String(r.name);
    out.EndArray();
    out.Key("differing_writes");
    strings(o.differing_writes);
    out.Key("machine_faults");
    strings(o.observed.machine_faults);
    out.Field("report_whole", o.observed.report_whole).Key("findings");
    strings(o.findings);
    out.EndObject();
  }
  out.EndArray();
  out.Field("fault_count", matrix.cases.size()).Field("finding_count", matrix.findings());
  out.EndObject();
}

Json FaultMatrixJson(const FaultMatrix &matrix) {
  JsonTreeWriter tree;
  WriteFaultMatrixJson(matrix, tree);
  return std::move(tree.tree());
}

std::string FaultMatrixJsonText(const FaultMatrix &matrix) {
  std::string text;
  JsonStreamWriter stream(text, 2);
  WriteFaultMatrixJson(matrix, stream);
  return text + "\n";
}

std::string FaultMatrixText(const FaultMatrix &matrix) {
  std::vector<std::vector<std::string>> rows = {
      {"#", "fault", "entry", "callbacks", "time / bound", "writes +/-", "machine faults", "report", "verdict"}};
  for (size_t i = 0; i < matrix.cases.size(); ++i) {
    const FaultCase &c = matrix.cases[i];
    const FaultOutcome &o = matrix.outcomes[i];
    std::string callbacks;
    for (size_t k = 1; k < o.observed.calls.size(); ++k) {
      callbacks += (callbacks.empty() ? "" : ", ") + StatusText(o.observed.calls[k].status);
    }
    size_t added = 0;
    for (const std::string &w : o.differing_writes) added += w[0] == '+';
    rows.push_back({std::to_string(i + 1), c.name,
                    o.crash.empty() ? StatusText(o.observed.entry_status) : "crashed",
                    callbacks.empty() ? "-" : callbacks,
                    FormatTime(o.observed.module_time_ns) + " / " + FormatTime(matrix.base.module_time_ns + c.budget_ns),
                    "+" + std::to_string(added) + " -" + std::to_string(o.differing_writes.size() - added),
                    std::to_string(o.observed.machine_faults.size()), o.observed.report_whole ? "whole" : "BROKEN",
                    !o.findings.empty() ? "FINDING" : o.reached ? "ok" : "not reached"});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto &row : rows) {
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  std::string out;
  for (const auto &row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      line += row[k] + (k + 1 < row.size() ? std::string(widths[k] - row[k].size() + 2, ' ') : "");
    }
    out += line + "\n";
  }
  for (size_t i = 0; i < matrix.outcomes.size(); ++i) {
    for (const std::string &f : matrix.outcomes[i].findings) {
      out += "finding #" + std::to_string(i + 1) + " (" + matrix.cases[i].name + "): " + f + "\n";
    }
  }
  out += std::to_string(matrix.cases.size()) + " faults, " + std::to_string(matrix.findings()) +
         " with findings; fault-free boot: " + StatusText(matrix.base.entry_status) + " in " +
         FormatTime(matrix.base.module_time_ns) + ", " + std::to_string(matrix.base.writes.size()) + " writes, " +
         std::to_string(matrix.base.reads.size()) + " registers read, " +
         std::to_string(matrix.base.module_allocations) + " allocations\n";
  return out;
}

}  // namespace peisim
