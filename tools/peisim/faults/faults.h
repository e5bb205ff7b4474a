// The fault matrix: every fault the scenario format can express, each alone on a base
// scenario, with the outcome the module promises for it (docs/faults.md). A boot that
// breaks a promise is a finding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "sim/board/scenario.h"

namespace peisim {

using Json = sim::Json;

// What one boot did, as the matrix compares it.
struct BootObservation {
  struct Call {
    std::string function;  // "PlatformInitEntryPoint", "EndOfPeiCallback", ...
    EFI_STATUS status;
  };
  struct Register {
    sim::AccessKind kind;
    uint32_t address;
    uint8_t width;  // bytes
  };
  // One request of the module for PEI memory and what became of it: "ppi GUID" (a PPI's
  // descriptor or interface), "hob GUID" (a GUID HOB), "pages", "pool" (neither).
  struct MemoryRequest {
    std::string kind;  // "pool", "pages", "hob"
    uint32_t size;
    std::string product;
  };
  EFI_STATUS entry_status = EFI_SUCCESS;
  std::vector<Call> calls;                 // the entry point, then each callback as it ran
  uint64_t module_time_ns = 0;             // simulated time inside the module's calls
  std::vector<sim::Access> writes;         // every hardware write (registers, MSRs, control registers), in order
  std::vector<Register> reads;             // every register read, once each, in first-read order
  std::vector<std::string> machine_faults;
  uint32_t module_allocations = 0;         // pool and page allocations
  std::vector<MemoryRequest> memory_requests;  // pool, pages and HOBs, in order
  uint64_t stalls = 0;                     // TSC delay loops
  uint32_t pool_at_dispatch = 0;           // pool the board's own set-up took before the module ran
  bool report_whole = false;               // the report was built and serialised
  std::vector<std::string> pcds_used;      // PCDs the module got or set, each once: PcdName

  // Its bytes from a worker process to the matrix, and back.
  std::string Encode() const;
  static BootObservation Decode(std::string_view bytes);
};

// Boots the scenario and observes it; throws what building the board throws. Every write
// is kept; reads beyond the scenario's trace limit are only counted. A worker process that
// exits straight after may leave the board and the report's tree to its end
// (leave_to_exit): taking some 25,000 values apart one by one is a millisecond a boot.
BootObservation ObserveBoot(const sim::Scenario &scenario, bool leave_to_exit = false);
// A PCD as BootObservation::pcds_used names it: "0xFA", or "0xFA in <token space GUID>".
std::string PcdName(uint32_t token, const std::optional<sim::pi::EFI_GUID> &token_space);

// Writes a fault may change, by address range in one space.
struct WriteRegion {
  sim::AccessKind kind;
  uint32_t first, last;
  std::string name;
};

// What a callback may return on a fault's path, and whether it may not run at all.
struct CallbackPromise {
  std::string function;  // "EcAccessPpiNotify", "EndOfPeiCallback"
  std::vector<EFI_STATUS> statuses;
  bool may_skip = false;
};

struct FaultCase {
  FaultCase() = default;
  FaultCase(std::string name, std::string family, std::string expected, std::function<void(sim::Scenario &)> apply,
            std::vector<WriteRegion> may_change = {}, std::vector<EFI_STATUS> entry_statuses = {EFI_SUCCESS},
            uint64_t budget_ns = 10'000'000, std::string expected_fault = "")
      : name(std::move(name)), family(std::move(family)), expected(std::move(expected)), apply(std::move(apply)),
        may_change(std::move(may_change)), entry_statuses(std::move(entry_statuses)), budget_ns(budget_ns),
        expected_fault(std::move(expected_fault)) {}

  std::string name;      // the scenario change, as key=value
  std::string family;    // "device", "tpm", "ec", "i2c", "thunderbolt", "pei", "hob", "pcd", "variable", "flash", "register"
  std::string expected;  // the promised outcome, in words
  std::function<void(sim::Scenario &)> apply;
  std::vector<WriteRegion> may_change;            // hardware writes allowed to differ
  std::vector<EFI_STATUS> entry_statuses = {EFI_SUCCESS};
  std::vector<CallbackPromise> callbacks;         // a callback not listed returns EFI_SUCCESS and runs
  uint64_t budget_ns = 10'000'000;                // simulated time allowed beyond the base boot's
  std::string expected_fault;                     // every machine fault must contain it; "" none
  bool fault_required = true;                     // expected_fault must be raised, not just allowed
  // Whether the fault-free boot meets what the fault changes (empty: it does). A fault the
  // module never meets is no finding for want of its machine fault.
  std::function<bool(const BootObservation &base)> reached;
};

// One row of kFaultFamilies: adds the cases of a family for the base scenario and what its
// fault-free boot read.
struct FaultFamily {
  const char *name;
  void (*add)(const sim::Scenario &base, const BootObservation &observed, std::vector<FaultCase> &cases);
};
extern const FaultFamily kFaultFamilies[];
extern const size_t kFaultFamilyCount;

std::vector<FaultCase> EnumerateFaults(const sim::Scenario &base, const BootObservation &observed);

struct FaultOutcome {
  BootObservation observed;
  std::string crash;                  // the boot did not come back: why
  std::vector<std::string> differing_writes;  // "+ io 0x1800/16 = 0x8D21", "- ..."
  std::vector<std::string> findings;
  bool reached = true;  // the module met what the fault changes

  // Its bytes from the worker that judged it to the matrix, and back; the observation
  // without its writes and reads, which only the judging needs.
  std::string Encode() const;
  static FaultOutcome Decode(std::string_view bytes);
};

// The fault-free boot's writes as a multiset of (space, address, width, value), counted
// once for judging every fault of a matrix against them.
class BaseWrites {
 public:
  using Key = std::tuple<int, uint32_t, uint8_t, uint64_t>;
  static constexpr size_t kAbsent = ~size_t{0};
  explicit BaseWrites(const std::vector<sim::Access> &writes);
  static Key KeyOf(const sim::Access &a) {
    return {static_cast<int>(a.kind), a.address, a.width, a.value};
  }
  size_t Find(const Key &key) const;  // its place among the distinct writes, or kAbsent
  const std::vector<int> &counts() const { return counts_; }  // per key
  const std::vector<size_t> &order() const { return order_; }  // the key of each write, in order

 private:
  std::vector<Key> keys_;
  std::vector<int> counts_;
  std::vector<size_t> order_;
};

// Compares a faulty boot with the fault-free one against the case's promises.
FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BootObservation *observed,
                   const std::string &crash);
// The same with the fault-free boot's writes counted already (base_writes of base.writes).
FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BaseWrites &base_writes,
                   const BootObservation *observed, const std::string &crash);
// The same for a boot that came back, its observation kept in the outcome.
FaultOutcome Judge(const FaultCase &fault, const BootObservation &base, const BaseWrites &base_writes,
                   BootObservation &&observed);

struct FaultMatrix {
  BootObservation base;
  std::vector<FaultCase> cases;
  std::vector<FaultOutcome> outcomes;  // their observations without writes and reads (FaultOutcome::Encode)
  size_t findings() const;
};

// Runs the matrix on workers child processes; progress as RunJobs gives it.
FaultMatrix RunFaultMatrix(const sim::Scenario &base, unsigned workers,
                           const std::function<void(size_t, size_t)> &progress);

class JsonOut;
void WriteFaultMatrixJson(const FaultMatrix &matrix, JsonOut &out);
Json FaultMatrixJson(const FaultMatrix &matrix);
std::string FaultMatrixJsonText(const FaultMatrix &matrix);  // FaultMatrixJson(matrix).dump(2) and a newline
std::string FaultMatrixText(const FaultMatrix &matrix);

}  // namespace peisim
