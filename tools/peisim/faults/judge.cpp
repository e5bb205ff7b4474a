// The judgement of a faulty boot against the fault-free one and the case's promises.
#include "tools/peisim/faults/model.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {
namespace {

std::string WriteText(const sim::Access &a) {
  return std::string(sim::AccessKindName(a.kind)) + " " + Hex32(a.address) + "/" + std::to_string(a.width) + " = " +
         HexValue(a.value);
}

// Both ends of a region are inclusive, so one whose first and last are equal, such as 0x8B to
// 0x8B, still matches one address. The kind must match too, since an I/O port and an MSR can share
// a number.
bool Allowed(const sim::Access &a, const std::vector<WriteRegion> &regions) {
  for (const WriteRegion &r : regions) {
    if (r.kind == a.kind && a.address >= r.first && a.address <= r.last) return true;
  }
  return false;
}

}  // namespace

using fault_model::StatusText;

// Sorting a copy puts equal keys side by side, so one pass yields unique keys with their counts,
// while the unsorted list keeps boot order. Writes B, A, B give keys A, B, counts 1, 2 and order
// 1, 0, 1.
BaseWrites::BaseWrites(const std::vector<sim::Access> &writes) {
  std::vector<Key> all;
  all.reserve(writes.size());
  for (const sim::Access &a : writes) all.push_back(KeyOf(a));
  std::vector<Key> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  for (const Key &k : sorted) {
    if (keys_.empty() || keys_.back() != k) {
      keys_.push_back(k);
      counts_.push_back(0);
    }
    ++counts_.back();
  }
  order_.reserve(all.size());
  // Every key here was also put in keys_, so Find cannot return kAbsent and each entry is a valid
  // index into counts_.
  for (const Key &k : all) order_.push_back(Find(k));
}

size_t BaseWrites::Find(const Key &key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  // lower_bound gives the first key not less than the one sought, which may be a different key or
  // the end, hence both tests.
  return it != keys_.end() && *it == key ? static_cast<size_t>(it - keys_.begin()) : kAbsent;
}

FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BootObservation *observed,
                   const std::string &crash) {
  // Sorts the base writes anew on each call; a caller judging many boots builds BaseWrites once
  // and passes it in.
  return Judge(fault, base, BaseWrites(base.writes), observed, crash);
}

FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BaseWrites &base_writes,
                   const BootObservation *observed, const std::string &crash) {
  // The outcome owns its observation, so the caller's is copied and the copy handed to the rvalue
  // overload.
  if (observed != nullptr) return Judge(fault, base, base_writes, BootObservation(*observed));
  FaultOutcome out;
  // Reach is decided from the fault-free boot, so it is known even when the faulty boot crashed. A
  // case without a predicate counts as reached.
  out.reached = !fault.reached || fault.reached(base);
  out.crash = crash;
  out.findings.push_back("the boot did not come back: " + crash);
  return out;
}

FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BaseWrites &base_writes,
                   BootObservation &&observed) {
  FaultOutcome out;
  out.reached = !fault.reached || fault.reached(base);
  out.observed = std::move(observed);
  const BootObservation &o = out.observed;
  if (std::find(fault.entry_statuses.begin(), fault.entry_statuses.end(), o.entry_status) == fault.entry_statuses.end()) {
    out.findings.push_back("entry point returned " + StatusText(o.entry_status) + ", expected " +
                           StatusText(fault.entry_statuses.front()));
  }
  auto promise = [&](const std::string &function) -> const CallbackPromise * {
    for (const CallbackPromise &p : fault.callbacks) {
      if (p.function == function) return &p;
    }
    return nullptr;
  };
  // Index 0 is left out here and in the loop over the base calls; the entry status has its own
  // check above.
  for (size_t i = 1; i < o.calls.size(); ++i) {
    const CallbackPromise *p = promise(o.calls[i].function);
    const std::vector<EFI_STATUS> success = {EFI_SUCCESS};
    // A function with no promise, or a promise listing no statuses, must return EFI_SUCCESS.
    const std::vector<EFI_STATUS> &allowed = p != nullptr && !p->statuses.empty() ? p->statuses : success;
    if (std::find(allowed.begin(), allowed.end(), o.calls[i].status) == allowed.end()) {
      out.findings.push_back(o.calls[i].function + " returned " + StatusText(o.calls[i].status) + ", expected " +
                             StatusText(allowed.front()));
    }
  }
  for (size_t i = 1; i < base.calls.size(); ++i) {
    const std::string &function = base.calls[i].function;
    const bool ran = std::any_of(o.calls.begin(), o.calls.end(), [&](const auto &c) { return c.function == function; });
    const CallbackPromise *p = promise(function);
    if (!ran && (p == nullptr || !p->may_skip)) out.findings.push_back(function + " did not run");
  }
  // The bound itself still passes: with a base of 5 ms and a budget of 2 ms, exactly 7 ms gives no
  // finding.
  const uint64_t bound = base.module_time_ns + fault.budget_ns;
  if (o.module_time_ns > bound) {
    out.findings.push_back("took " + FormatTime(o.module_time_ns) + " of simulated time; the bound is " +
                           FormatTime(bound));
  }
  // Writes compared as multisets of (space, address, width, value): times may shift. The
  // boot's writes first, in its order, then the fault-free boot's it lacks, in theirs.
  std::vector<int> count(base_writes.counts().size());
  // Starting from minus the base count leaves the surplus after each observed write adds one.
  // Three base writes against one observed end at -2, one against three at +2.
  for (size_t k = 0; k < count.size(); ++k) count[k] = -base_writes.counts()[k];
  std::map<BaseWrites::Key, int> only_here;  // writes the fault-free boot never made
  std::vector<size_t> place(o.writes.size());
  for (size_t i = 0; i < o.writes.size(); ++i) {
    const BaseWrites::Key key = BaseWrites::KeyOf(o.writes[i]);
    // Most writes are the fault-free boot's at the same place: no search for those.
    const bool same = i < base.writes.size() && i < base_writes.order().size() &&
                      BaseWrites::KeyOf(base.writes[i]) == key;
    // order() is indexed by position in base.writes, so base_writes must have been built from that
    // same list.
    place[i] = same ? base_writes.order()[i] : base_writes.Find(key);
    if (place[i] != BaseWrites::kAbsent) {
      ++count[place[i]];
    } else {
      ++only_here[key];
    }
  }
  auto report_difference = [&](const sim::Access &a, int difference) {
    const std::string text = std::string(difference > 0 ? "+ " : "- ") + WriteText(a);
    out.differing_writes.push_back(text);
    // A permitted difference is still listed in differing_writes; only one outside the case's
    // regions becomes a finding.
    if (!Allowed(a, fault.may_change)) out.findings.push_back("write not on this fault's path: " + text);
  };
  for (size_t i = 0; i < o.writes.size(); ++i) {
    int &c = place[i] != BaseWrites::kAbsent ? count[place[i]] : only_here[BaseWrites::KeyOf(o.writes[i])];
    if (c > 0) {
      report_difference(o.writes[i], c);
      // Zeroing the count reports a repeated write once, at its first occurrence, whatever the
      // size of the difference.
      c = 0;
    }
  }
  for (size_t i = 0; i < base.writes.size() && i < base_writes.order().size(); ++i) {
    // Only negative counts can remain here, as the loop above cleared the positive ones.
    if (int &c = count[base_writes.order()[i]]; c < 0) {
      report_difference(base.writes[i], c);
      c = 0;
    }
  }
  for (const std::string &f : o.machine_faults) {
    // The empty test must come first: find with an empty string matches everything, which would
    // accept every machine fault.
    if (fault.expected_fault.empty() || f.find(fault.expected_fault) == std::string::npos) {
      out.findings.push_back("machine fault: " + f);
    }
  }
  // An empty list is enough to test, because a fault that fails to match has already become a
  // finding above.
  if (!fault.expected_fault.empty() && fault.fault_required && o.machine_faults.empty() && out.reached) {
    out.findings.push_back("no machine fault, expected one naming " + fault.expected_fault);
  }
  if (!o.report_whole) out.findings.push_back("the report could not be built whole");
  return out;
}

size_t FaultMatrix::findings() const {
  size_t n = 0;
  // Adds one per outcome with findings, however many it holds.
  for (const FaultOutcome &o : outcomes) n += !o.findings.empty();
  return n;
}

}  // namespace peisim
