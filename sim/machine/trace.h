// The access trace: every hw call the module makes, in order, with its virtual time; and
// the higher-level events device models add (a TPM command, an I2C transaction).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class AccessKind : uint8_t {
  kMmio,        // memory-mapped register; ECAM configuration space included
  kMmioBuffer,  // bulk read of a memory-mapped region: value is the length in bytes
  kIo,
  kMsr,
  kCr,          // control register: address is 0, 3 or 4
  kCpuid,       // address is the leaf, value the subleaf
  kWbinvd,
  kCli,
  kSti,
  kSidt,
  kGetsec,
};

const char *AccessKindName(AccessKind kind);

struct Access {
  uint64_t time_ns;
  uint64_t value;
  uint32_t address;
  AccessKind kind;
  uint8_t width;  // bits
  bool write;
  bool claimed;  // a device (or the CPU) answered; false: all ones read, write dropped
};

struct Event {
  uint64_t time_ns;
  std::string source;  // device or component, e.g. "tpm"
  std::string what;    // short kind, e.g. "command"
  std::string detail;  // free text or hex bytes
};

// One TSC delay loop (a stall): when it started and ended.
struct Spin {
  uint64_t start_ns;
  uint64_t end_ns;
};

struct AccessCounts {
  uint64_t reads = 0;
  uint64_t writes = 0;
};

class Trace {
 public:
  // Accesses beyond the limit are counted but not kept; a timeout test can poll for
  // minutes of virtual time without exhausting host memory.
  // Room for a whole default boot's accesses from the start: no regrowth while it runs.
  explicit Trace(size_t max_accesses = 4u << 20) : max_accesses_(max_accesses), room_(max_accesses) {
    accesses_.reserve(std::min<size_t>(max_accesses, 16384));
  }

  // Every access of the boot comes here: inline (the compiler would not on its own), and a
  // push that never has to grow (the room is reserved) is a plain store.
  [[gnu::always_inline]] void Record(const Access &access) {
    AccessCounts &counts = counts_[static_cast<int>(access.kind)];
    ++(access.write ? counts.writes : counts.reads);
    ++activity_;
    if (room_ != 0) {
      --room_;
      accesses_.push_back(access);
    } else if (keep_writes_ && access.write) {
      accesses_.push_back(access);
    } else {
      ++dropped_;
    }
  }
  // Keeps every write even past the limit (reads beyond it are still only counted): for a
  // caller that compares the writes of whole boots, such as the fault matrix.
  void set_keep_writes(bool keep) { keep_writes_ = keep; }
  void AddEvent(uint64_t time_ns, std::string source, std::string what, std::string detail);
  void CountTscRead() {
    ++tsc_reads_;
    ++activity_;
  }
  void CountPause() {
    ++pauses_;
    ++activity_;
  }
  // A TSC delay loop of `iterations` pauses skipped in one step: iterations + 1 reads.
  void CountSpin(uint64_t iterations) {
    tsc_reads_ += iterations + 1;
    pauses_ += iterations;
    activity_ += 2 * iterations + 1;
    skipped_iterations_ += iterations;
  }

  // Spins beyond the access limit are counted in spins_dropped() only.
  void AddSpin(uint64_t start_ns, uint64_t end_ns) {
    if (spins_.size() < max_accesses_) {
      spins_.push_back({start_ns, end_ns});
    } else {
      ++spins_dropped_;
    }
  }
  const std::vector<Spin> &spins() const { return spins_; }
  uint64_t spins_dropped() const { return spins_dropped_; }
  const std::vector<Access> &accesses() const { return accesses_; }
  const std::vector<Event> &events() const { return events_; }
  uint64_t dropped() const { return dropped_; }
  uint64_t tsc_reads() const { return tsc_reads_; }
  uint64_t pauses() const { return pauses_; }
  // Pause iterations of TSC delay loops the machine did not run one by one.
  uint64_t skipped_iterations() const { return skipped_iterations_; }
  // Accesses, TSC reads and pauses of poll rounds the machine skipped.
  void CountCompressed(uint64_t accesses) { compressed_ += accesses; }
  uint64_t compressed() const { return compressed_; }
  // Everything the module has done so far: accesses (kept or dropped), TSC reads, pauses.
  // Counted as it happens: a poll asks on every read.
  uint64_t Activity() const { return activity_; }
  AccessCounts Counts(AccessKind kind) const { return counts_[static_cast<int>(kind)]; }

  // Accesses of one kind, in order: a convenience for tests and reports.
  std::vector<Access> Filter(AccessKind kind, bool writes_only = false) const;

 private:
  size_t max_accesses_;
  // Accesses still kept before the limit: a count, where the vector's size is a division.
  size_t room_;
  bool keep_writes_ = false;
  std::vector<Access> accesses_;
  std::vector<Event> events_;
  std::vector<Spin> spins_;
  uint64_t spins_dropped_ = 0;
  uint64_t dropped_ = 0;
  uint64_t tsc_reads_ = 0;
  uint64_t pauses_ = 0;
  uint64_t activity_ = 0;  // accesses_.size() + dropped_ + tsc_reads_ + pauses_
  uint64_t skipped_iterations_ = 0;
  uint64_t compressed_ = 0;
  AccessCounts counts_[static_cast<int>(AccessKind::kGetsec) + 1];
};

}  // namespace sim
