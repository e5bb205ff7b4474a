// One boot as the fault matrix sees it, and its form between a worker and the matrix.
#include "tools/peisim/faults/faults.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <memory>
#include <unordered_set>

#include "sim/board/board.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/faults/compare_host.h"
#include "tools/peisim/support/module_option.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {
namespace {

using sim::AccessKind;

// What a module memory request became: a PPI's descriptor or interface, a GUID HOB.
std::string ProductOf(const sim::Board &board, const sim::PeiCore::MemoryRequest &r) {
  using Kind = sim::PeiCore::MemoryRequest::Kind;
  // Address 0 means the request got no memory. It has to be caught here, before the address is
  // dereferenced as a HOB or compared with descriptors.
  if (r.address == 0) return "failed";
  // Name exists only in a GUID extension HOB, so the HOB's type is tested before its GUID is
  // printed.
  if (r.kind == Kind::kHob) {
    const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(static_cast<uintptr_t>(r.address));
    return hob->Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION ? "hob " + sim::GuidToString(hob->Name) : "hob";
  }
  // An allocation is recognised by its exact start address, compared in 32 bits with the
  // descriptor and with the interface it points to. A descriptor or interface placed further
  // inside a larger block does not match, and that block is reported as plain pool or pages.
  for (const auto &p : board.core().ppis()) {
    if (p.installer != sim::PeiCore::Caller::kModule) continue;
    const auto descriptor = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.descriptor));
    const auto ppi = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.descriptor->Ppi));
    if (r.address == descriptor || r.address == ppi) return "ppi " + sim::GuidToString(p.guid);
  }
  return r.kind == Kind::kPages ? "pages" : "pool";
}

const char *KindName(sim::PeiCore::MemoryRequest::Kind kind) {
  switch (kind) {
    case sim::PeiCore::MemoryRequest::Kind::kPool: return "pool";
    case sim::PeiCore::MemoryRequest::Kind::kPages: return "pages";
    case sim::PeiCore::MemoryRequest::Kind::kHob: return "hob";
  }
  return "?";
}

}  // namespace

// The token space becomes part of the name when there is one, so the same token number in two
// spaces gives two entries in pcds_used.
std::string PcdName(uint32_t token, const std::optional<sim::pi::EFI_GUID> &token_space) {
  return HexValue(token) + (token_space ? " in " + sim::FormatGuid(*token_space) : "");
}

// Runs one boot of the scenario on a fresh board and copies what the matrix compares out of the
// board's logs. With leave_to_exit the board and the report are deliberately not destroyed, which
// suits a process about to end; a caller that goes on running should pass false, or each call
// keeps its memory.
BootObservation ObserveBoot(const sim::Scenario &scenario, bool leave_to_exit) {
  auto owned_board = std::make_unique<sim::Board>(scenario);
  sim::Board &board = *owned_board;
  if (MatrixModule() != nullptr) UseModule(board, *MatrixModule());
  // Must come before Boot, because o.writes is filled from this trace once the boot is over.
  board.machine().trace().set_keep_writes(true);
  BootObservation o;
  // Read before Boot, so the figure leaves out whatever the boot itself allocates.
  o.pool_at_dispatch = board.core().pool_used();
  const sim::BootResult result = board.Boot();
  o.entry_status = result.entry_status;
  for (const auto &call : board.core().module_calls()) {
    o.calls.push_back({ModuleFunctionName(call.function), call.status});
    o.module_time_ns += call.end_ns - call.start_ns;
  }
  std::unordered_set<uint64_t> seen;  // space, width and address of each register read
  for (const sim::Access &a : board.machine().trace().accesses()) {
    // Registers, MSRs and control registers (SIDT, CPUID and the like only read the processor).
    const bool cr = a.kind == AccessKind::kCr;
    if (a.kind != AccessKind::kMmio && a.kind != AccessKind::kMmioBuffer && a.kind != AccessKind::kIo &&
        a.kind != AccessKind::kMsr && !cr) {
      continue;
    }
    // Writes are kept in trace order with repeats, while reads are reduced below to one entry for
    // each register and width.
    if (a.write) {
      o.writes.push_back(a);
      continue;
    }
    if (cr) continue;  // a control register cannot be made to fail
    // For a buffer access, value is the length in bytes, capped at 8; for the other kinds the
    // width is in bits. A 64-byte buffer read gives 8 and a 32-bit register read gives 4.
    const uint8_t bytes = a.kind == AccessKind::kMmioBuffer ? static_cast<uint8_t>(std::min<uint64_t>(a.value, 8))
                                                            : static_cast<uint8_t>(a.width / 8);
    // The key packs the kind from bit 40 up, the byte count in bits 32 to 39 and the address
    // below. Kind 2, 4 bytes, address 0x1000 gives 0x020400001000. The same address read at
    // another width is therefore a separate register.
    if (seen.insert(uint64_t{static_cast<uint8_t>(a.kind)} << 40 | uint64_t{bytes} << 32 | a.address).second) {
      o.reads.push_back({a.kind, a.address, bytes});
    }
  }
  for (const sim::Fault &f : board.machine().faults()) o.machine_faults.push_back(f.what);
  for (const sim::PcdAccess &a : board.pcds().accesses()) {
    const std::string name = PcdName(a.token, a.token_space);
    if (std::find(o.pcds_used.begin(), o.pcds_used.end(), name) == o.pcds_used.end()) o.pcds_used.push_back(name);
  }
  o.module_allocations = board.core().module_allocations();
  // Products are worked out after the boot, when the PPI list is complete, and while the board
  // still exists, since ProductOf reads HOBs and descriptors in place.
  for (const auto &r : board.core().module_memory_requests()) o.memory_requests.push_back({KindName(r.kind), r.size, ProductOf(board, r)});
  // Spins the trace dropped are added back, so the count does not depend on how many it kept.
  o.stalls = board.machine().trace().spins().size() + board.machine().trace().spins_dropped();
  // A report that cannot be built or printed is a result of the boot, not an error of the runner:
  // it clears report_whole and the rest of the observation is still returned.
  try {
    auto report = std::make_unique<const Json>(BuildReport(board, result));
    // Whole: it prints as JSON (any printed document is nonempty) and as text.
    CheckPrintable(*report);
    o.report_whole = !RenderText(*report, TextOptions{}).empty();
    if (leave_to_exit) (void)report.release();
  } catch (const std::exception &) {
    o.report_whole = false;
  }
  if (leave_to_exit) (void)owned_board.release();
  return o;
}

namespace {

// The observation between a worker and the matrix: fixed-size values as their bytes,
// strings and lists by their length first (both ends are this program).
class Encoder {
 public:
  // Copies the object's bytes as they lie in memory, padding and byte order included, so reader
  // and writer must share the same type layout. Strings take the overload below.
  template <typename T>
  void Put(const T &value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char *>(&value), sizeof value);
  }
  void Put(const std::string &text) {
    Put(static_cast<uint32_t>(text.size()));
    out_ += text;
  }
  std::string &out() { return out_; }

 private:
  std::string out_;
};

// Consumes the view from the front without owning the bytes, which must outlive the decoder.
// Nothing in the data names a type, so the calls must follow the encoder's order and types
// exactly.
class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}
  template <typename T>
  void Get(T &value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Need(sizeof value);
    std::memcpy(&value, in_.data(), sizeof value);
    in_.remove_prefix(sizeof value);
  }
  void Get(std::string &text) {
    uint32_t size = 0;
    Get(size);
    // Checked before the cut, because substr would quietly return a shorter text and remove_prefix
    // must not go past the end.
    Need(size);
    text.assign(in_.substr(0, size));
    in_.remove_prefix(size);
  }
  uint32_t Count() {
    uint32_t n = 0;
    Get(n);
    return n;
  }
  bool done() const { return in_.empty(); }

 private:
  void Need(size_t n) const {
    if (in_.size() < n) throw std::runtime_error("a truncated boot observation from a worker");
  }
  std::string_view in_;
};

}  // namespace

// The order of these calls is the format. A new field needs the same place in Decode, and a copy
// in FaultOutcome::Encode if it is to survive that trip too.
std::string BootObservation::Encode() const {
  Encoder e;
  e.Put(entry_status);
  e.Put(static_cast<uint32_t>(calls.size()));
  for (const Call &c : calls) {
    e.Put(c.function);
    e.Put(c.status);
  }
  e.Put(module_time_ns);
  e.Put(static_cast<uint32_t>(writes.size()));
  for (const sim::Access &a : writes) e.Put(a);
  e.Put(static_cast<uint32_t>(reads.size()));
  for (const Register &r : reads) e.Put(r);
  e.Put(static_cast<uint32_t>(machine_faults.size()));
  for (const std::string &f : machine_faults) e.Put(f);
  e.Put(module_allocations);
  e.Put(static_cast<uint32_t>(memory_requests.size()));
  for (const MemoryRequest &r : memory_requests) {
    e.Put(r.kind);
    e.Put(r.size);
    e.Put(r.product);
  }
  e.Put(stalls);
  e.Put(pool_at_dispatch);
  e.Put(report_whole);
  e.Put(static_cast<uint32_t>(pcds_used.size()));
  for (const std::string &name : pcds_used) e.Put(name);
  // out() returns a reference, so without the move the whole buffer would be copied.
  return std::move(e.out());
}

BootObservation BootObservation::Decode(std::string_view bytes) {
  Decoder d(bytes);
  BootObservation o;
  d.Get(o.entry_status);
  o.calls.resize(d.Count());
  for (Call &c : o.calls) {
    d.Get(c.function);
    d.Get(c.status);
  }
  d.Get(o.module_time_ns);
  o.writes.resize(d.Count());
  for (sim::Access &a : o.writes) d.Get(a);
  o.reads.resize(d.Count());
  for (Register &r : o.reads) d.Get(r);
  o.machine_faults.resize(d.Count());
  for (std::string &f : o.machine_faults) d.Get(f);
  d.Get(o.module_allocations);
  o.memory_requests.resize(d.Count());
  for (MemoryRequest &r : o.memory_requests) {
    d.Get(r.kind);
    d.Get(r.size);
    d.Get(r.product);
  }
  d.Get(o.stalls);
  d.Get(o.pool_at_dispatch);
  d.Get(o.report_whole);
  o.pcds_used.resize(d.Count());
  for (std::string &name : o.pcds_used) d.Get(name);
  // Leftover bytes mean the two sides disagree about the format, even though each single read
  // succeeded.
  if (!d.done()) throw std::runtime_error("a boot observation from a worker with bytes left over");
  return o;
}

// Sends the observation without its writes and reads, so both lists are empty after Decode;
// differing_writes carries what the outcome tells about writes. A field not copied into lean
// arrives with its default value.
std::string FaultOutcome::Encode() const {
  BootObservation lean;
  lean.entry_status = observed.entry_status;
  lean.calls = observed.calls;
  lean.module_time_ns = observed.module_time_ns;
  lean.machine_faults = observed.machine_faults;
  lean.module_allocations = observed.module_allocations;
  lean.memory_requests = observed.memory_requests;
  lean.stalls = observed.stalls;
  lean.pool_at_dispatch = observed.pool_at_dispatch;
  lean.report_whole = observed.report_whole;
  lean.pcds_used = observed.pcds_used;
  Encoder e;
  // Nested as one string with its length, so that BootObservation::Decode gets exactly its own
  // bytes and its check for leftovers still holds.
  e.Put(lean.Encode());
  e.Put(crash);
  e.Put(static_cast<uint32_t>(differing_writes.size()));
  for (const std::string &w : differing_writes) e.Put(w);
  e.Put(static_cast<uint32_t>(findings.size()));
  for (const std::string &f : findings) e.Put(f);
  e.Put(reached);
  return std::move(e.out());
}

FaultOutcome FaultOutcome::Decode(std::string_view bytes) {
  Decoder d(bytes);
  FaultOutcome o;
  std::string observed;
  d.Get(observed);
  o.observed = BootObservation::Decode(observed);
  d.Get(o.crash);
  o.differing_writes.resize(d.Count());
  for (std::string &w : o.differing_writes) d.Get(w);
  o.findings.resize(d.Count());
  for (std::string &f : o.findings) d.Get(f);
  d.Get(o.reached);
  if (!d.done()) throw std::runtime_error("a fault outcome from a worker with bytes left over");
  return o;
}

}  // namespace peisim
