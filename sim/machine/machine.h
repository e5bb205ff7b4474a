// The simulated machine: clock, trace, address map and processor, and the entry points
// through which the simulator's hw backend reaches them. One machine is current at a time;
// the module's hw calls go to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/machine/address_map.h"
#include "sim/machine/clock.h"
#include "sim/machine/cpu.h"
#include "sim/machine/current.h"
#include "sim/machine/trace.h"

namespace sim {

// A register made to fail, whatever device claims it: memory-mapped and I/O reads of any
// byte of it give all ones and writes are dropped (the device is gone); an MSR access
// raises #GP (the processor lacks it).
struct FaultyRegister {
  AccessKind kind = AccessKind::kMmio;  // kMmio, kIo or kMsr
  uint32_t address = 0;
  uint8_t width = 4;                    // bytes; MSRs: ignored
};

struct MachineConfig {
  uint64_t start_ns = 800'000'000;  // time since reset when the module is dispatched
  AccessCosts costs;
  CpuConfig cpu;
  size_t max_trace_accesses = 4u << 20;
  std::vector<FaultyRegister> faulty_registers;
};

// Something real hardware would not survive: #GP on an absent MSR, #UD from GETSEC, a
// service or PCD the platform does not have. Recorded, never thrown; tests and the runner
// treat any fault as a failure of the run.
struct Fault {
  uint64_t time_ns;
  std::string what;
};

class Machine {
 public:
  explicit Machine(const MachineConfig &config = {});
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  Clock &clock() { return clock_; }
  const Clock &clock() const { return clock_; }
  Trace &trace() { return trace_; }
  const Trace &trace() const { return trace_; }
  AddressMap &map() { return map_; }
  const AddressMap &map() const { return map_; }
  Cpu &cpu() { return cpu_; }
  const Cpu &cpu() const { return cpu_; }
  AccessCosts &costs() { return costs_; }

  void RaiseFault(std::string what);
  const std::vector<Fault> &faults() const { return faults_; }

  // The module's accesses: each costs virtual time and is traced.
  uint64_t MmioRead(uint32_t address, unsigned size);
  void MmioWrite(uint32_t address, unsigned size, uint64_t value);
  void MmioReadBuffer(uint32_t address, void *destination, uint32_t length);
  uint32_t IoRead(uint16_t port, unsigned size);
  void IoWrite(uint16_t port, unsigned size, uint32_t value);
  uint64_t ReadMsr(uint32_t index);
  void WriteMsr(uint32_t index, uint64_t value);
  CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf);
  uint64_t ReadTsc();
  void Pause();
  // RDTSC/PAUSE until the counter passes end: by default the iterations are counted and
  // the clock moves over them in one step; iterate_spins(true) runs them one by one, for
  // tests that hold the two against each other.
  void SpinUntilTsc(uint64_t end);
  void set_iterate_spins(bool iterate) { iterate_spins_ = iterate; }
  // Busy polls of a device that foresees its next change skip the rounds that would see
  // nothing new (see ComparePoll); exact_polls(true) runs every round.
  void set_exact_polls(bool exact) { exact_polls_ = exact; }
  bool exact_polls() const { return exact_polls_; }
  uint32_t ReadCr(unsigned number);
  void WriteCr(unsigned number, uint32_t value);
  void Wbinvd();
  bool InterruptsEnabled();
  void SetInterrupts(bool enabled);
  std::pair<uint16_t, uint32_t> Sidt();
  uint32_t GetsecCapabilities();

  // The machine the hw backend talks to. Scope makes a machine current for its lifetime.
  static Machine *Current() { return sim::Current<Machine>::Get(); }
  using Scope = sim::Current<Machine>::Scope;

 private:
  // Every traced access: inline, as the trace's own record.
  [[gnu::always_inline]] void Record(AccessKind kind, uint32_t address, unsigned width_bits, uint64_t value,
                                     bool write, bool claimed, uint64_t time_ns) {
    // Anything but a read of the polled device ends the poll (MmioRead then starts it again).
    poll_device_ = nullptr;
    trace_.Record(Access{time_ns, value, address, kind, static_cast<uint8_t>(width_bits), write, claimed});
  }
  void ComparePoll(RegisterDevice *device, uint64_t version, uint32_t address, uint64_t value, uint64_t time_ns);
  // The same read by read while the poll's device and version stay.
  void ContinuePoll(RegisterDevice *device, uint64_t version, uint32_t address, uint64_t value, uint64_t time_ns);

  // The reads of one device since anything else happened, for finding a poll's round: each
  // with its time (less the skips) and the trace's activity (accesses, TSC reads and pauses)
  // at it. Rounds that repeat at one spacing are then runs of reads a period apart. 32 bytes:
  // an entry is found by a shift.
  struct PollRead {
    uint64_t value;
    uint64_t time;
    uint64_t activity;
    uint32_t address;
    uint32_t shortest;  // the shortest round found repeating at this read; 0: none
  };
  static constexpr size_t kMaxPollRound = 8;          // reads in one round of a poll loop
  static constexpr uint64_t kMaxPollSkipNs = 10'000;  // one skip: bounds how late a deadline is seen
  // The reads of a poll, newest last: a round is found among the last 3 rounds of the
  // longest, which move to the front when the buffer is full.
  static constexpr size_t kPollKept = 3 * kMaxPollRound;
  static constexpr size_t kPollBuffer = 4 * kPollKept;
  bool RoundRepeats(const PollRead *newest, size_t round, uint64_t period, uint64_t per_round) const;
  // Out of line: the reads a poll's round does not explain, and the skips, are the fewer.
  void SearchPoll(RegisterDevice *device, uint64_t version, PollRead *newest, uint64_t time_ns);
  void SkipRounds(RegisterDevice *device, uint64_t version, uint64_t time_ns, uint64_t period,
                  uint64_t per_round);

  Clock clock_;
  AccessCosts costs_;
  Trace trace_;
  AddressMap map_;
  Cpu cpu_;
  std::vector<Fault> faults_;
  std::vector<FaultyRegister> faulty_registers_;
  // Boards without faulty registers pay one test per access.
  bool Faulty(AccessKind kind, uint32_t address, unsigned size) const {
    return !faulty_registers_.empty() && AnyFaulty(kind, address, size);
  }
  bool AnyFaulty(AccessKind kind, uint32_t address, unsigned size) const;
  bool iterate_spins_ = false;
  // The last spin that had to be searched or reckoned: its ticks to go, step and
  // iterations, and for checking them again (when reckoned: the products fit 64 bits)
  // (ticks + 1) x 10^9, (k - 1) x step x Hz, step x Hz and k x step.
  struct LastSpin {
    uint64_t ticks = 0, step = 0, k = 0;
    bool reckoned = false;
    uint64_t need = 0, before = 0, per = 0, span = 0;
    static LastSpin Of(uint64_t to_go, uint64_t step, uint64_t k, uint64_t hz);
  };
  LastSpin last_spin_;
  static bool SpinHolds(const LastSpin &s, uint64_t t0, uint64_t to_go, uint32_t part, uint64_t end);
  uint64_t ReckonSpin(uint64_t t0, uint64_t to_go, uint32_t part, uint64_t step, uint64_t end);
  // The iterations of a spin the last one's do not answer; false when it never ends (the
  // fault raised).
  [[gnu::noinline]] bool SearchSpin(uint64_t t0, uint64_t step, uint64_t to_go, uint32_t part, uint64_t end,
                                    uint64_t *iterations);
  bool exact_polls_ = false;
  const RegisterDevice *poll_device_ = nullptr;
  uint64_t poll_version_ = 0;
  // The device and version last found to have no change coming.
  const RegisterDevice *still_device_ = nullptr;
  uint64_t still_version_ = 0;
  // The reads of the polled device, the newest at poll_reads_[poll_top_]; poll_count_ of
  // them belong to the poll (counted up to kPollKept).
  PollRead poll_reads_[kPollBuffer] = {};
  size_t poll_count_ = 0, poll_top_ = 0;
  // The last round length found repeating at the newest read (0: none), while the poll goes on.
  size_t repeated_round_ = 0;
  uint64_t skipped_ns_ = 0;  // the time skips have added
  // The round the search stopped at for the newest read (0: none), with its period and
  // activity, and how many of the newest reads are each equal to the read a round before
  // (at least). Once the reads of three rounds but three are, a read equal to the one a
  // round before is known to find that round again (see ComparePoll).
  size_t steady_round_ = 0, steady_run_ = 0;
  uint64_t steady_period_ = 0, steady_per_round_ = 0;
  // The polled device's next change, asked once per version.
  uint64_t poll_change_ = 0;
  bool poll_change_known_ = false;
  uint64_t KnownChange(const RegisterDevice *device) {
    if (!poll_change_known_) {
      poll_change_ = device->NextChangeNs();
      poll_change_known_ = true;
    }
    return poll_change_;
  }
  // The registers read in the present run of reads of the polled device, nothing else in
  // between, at its present version, each read without moving it: before the next change
  // another read of one gives the same value with no side effect, so the device is not
  // asked again (a poll reads the same few registers round after round). Direct-mapped by
  // dword; valid at read_epoch_, which a new run or version moves on.
  struct ReadValue {
    uint64_t value;
    uint32_t address;
    uint16_t size;
    uint16_t epoch;
  };
  static constexpr size_t kReadValues = 8;
  static size_t ReadSlot(uint32_t address) { return (address >> 2) & (kReadValues - 1); }
  ReadValue read_values_[kReadValues] = {};
  uint16_t read_epoch_ = 1;  // 0 never: a wrap empties the table
  void NextReadEpoch() {
    if (++read_epoch_ == 0) {
      for (ReadValue &v : read_values_) v.epoch = 0;
      read_epoch_ = 1;
    }
  }
};

}  // namespace sim
