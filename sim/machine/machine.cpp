// Machine: accounting of every access in time and trace, and dispatch to the map and CPU.
#include "sim/machine/machine.h"

#include <algorithm>
#include <cstring>

#include "sim/machine/hex.h"

namespace sim {
namespace {

// A table: a 64-bit shift by a variable count is a branch and several instructions on IA-32.
constexpr uint64_t kAllOnes[9] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFull, 0xFFFFFFFFFFFFull,
                                  0xFFFFFFFFFFFFFFull, ~0ull};
uint64_t AllOnes(unsigned size) { return size >= 8 ? ~0ull : kAllOnes[size]; }

}  // namespace

Machine::Machine(const MachineConfig &config)
    : clock_(config.start_ns), costs_(config.costs), trace_(config.max_trace_accesses),
      cpu_(*this, config.cpu), faulty_registers_(config.faulty_registers) {
  map_.MapMsr(Cpu::kMsrTsc, 1, &cpu_, "cpu");
  map_.MapMsr(Cpu::kMsrPlatformId, 1, &cpu_, "cpu");
  map_.MapMsr(Cpu::kMsrBiosSignId, 1, &cpu_, "cpu");
  map_.MapMsr(Cpu::kMsrPlatformInfo, 1, &cpu_, "cpu");
  map_.MapMsr(Cpu::kMsrTurboRatioLimit, 1, &cpu_, "cpu");
  map_.MapMsr(Cpu::kMsrPackagePowerSkuUnit, 1, &cpu_, "cpu");
  map_.MapMsr(Cpu::kMsrPackagePowerSku, 1, &cpu_, "cpu");
}

Machine::~Machine() = default;

bool Machine::AnyFaulty(AccessKind kind, uint32_t address, unsigned size) const {
  for (const FaultyRegister &r : faulty_registers_) {
    if (r.kind != kind) continue;
    if (kind == AccessKind::kMsr ? r.address == address
                                 : uint64_t{address} < uint64_t{r.address} + r.width &&
                                       uint64_t{r.address} < uint64_t{address} + size) {
      return true;
    }
  }
  return false;
}

// Stamped with the clock after the access was charged, so a fault's time is later than that of its
// trace entry by the access cost.
void Machine::RaiseFault(std::string what) { faults_.push_back(Fault{clock_.Now(), std::move(what)}); }

// A busy poll, found as the last reads of one device repeating a round of up to
// kMaxPollRound reads: the same registers, the same values, the same spacing in time, with
// nothing else touched and the device unchanged in between (its version), only TSC reads
// and pauses. Left alone the module would go on with identical rounds until the device
// changes; the machine moves the clock over the whole rounds that end before that change,
// so the next read happens when it would have anyway, and the run differs from running
// every round only in the accesses it did not make (counted as compressed). A deadline the
// module checks on the TSC inside a skipped stretch is seen at the stretch's end: a stretch
// is at most kMaxPollSkipNs long, so such a deadline is seen that much late at most.
//
// The last two rounds, each against the round before it: 3 x round reads must be there.
// One pair of rounds alone would take two reads that merely follow each other inside a
// round for a round of their own. Reads i and i + round (from the newest back) then match
// in register and value for i below 2 x round, and the spacing between them is the same
// for all of them: the period, in time and in activity. Each read keeps its time and
// activity rather than its step from the read before, so that the spacing of two reads is
// one subtraction. The newest read's register and value against the read a round before it
// are the caller's to compare first.
bool Machine::RoundRepeats(const PollRead *newest, size_t round, uint64_t period, uint64_t per_round) const {
  const PollRead *last = newest - 2 * round;
  for (const PollRead *a = newest - 1; a != last; --a) {
    const PollRead *b = a - round;
    if (a->address != b->address || a->value != b->value || a->time - b->time != period ||
        a->activity - b->activity != per_round) {
      return false;
    }
  }
  return true;
}

void Machine::ComparePoll(RegisterDevice *device, uint64_t version, uint32_t address, uint64_t value,
                          uint64_t time_ns) {
  if (version == 0) {
    poll_device_ = nullptr;
    return;
  }
  if (device != poll_device_ || version != poll_version_) {
    poll_count_ = 0;
    repeated_round_ = 0;
    steady_round_ = 0;
    poll_change_known_ = false;
  }
  poll_device_ = device;
  poll_version_ = version;
  ContinuePoll(device, version, address, value, time_ns);
}

void Machine::ContinuePoll(RegisterDevice *device, uint64_t version, uint32_t address, uint64_t value,
                           uint64_t time_ns) {
  // A device that will not change on its own is never skipped, and stays so until its
  // version moves: no round to look for (a target holding the bus is read for seconds).
  if (device == still_device_ && version == still_version_) return;
  if (poll_top_ + 1 == kPollBuffer) {
    std::copy(poll_reads_ + kPollBuffer - kPollKept, poll_reads_ + kPollBuffer, poll_reads_);
    poll_top_ = kPollKept - 1;
  }
  PollRead *newest = &poll_reads_[++poll_top_];
  // The time without the skips: the rounds after a skip are spaced as those before it.
  *newest = PollRead{value, time_ns - skipped_ns_, trace_.Activity(), address, 0};
  if (poll_count_ < kPollKept) ++poll_count_;

  // The round the search stopped at for the read before, when this read is equal to the one
  // a round before it and a period after it: that round repeats again. A shorter one does
  // not when the newest reads reach back periodically over its three rounds: its
  // comparisons are then those made a round ago, when it was not found (the shortest round
  // found then says so).
  const size_t round = steady_round_;
  if (round != 0) {
    const PollRead &before = *(newest - round);
    if (address == before.address && value == before.value && newest->time - before.time == steady_period_ &&
        newest->activity - before.activity == steady_per_round_ && steady_run_ + 3 >= 3 * round &&
        (before.shortest == 0 || before.shortest >= round)) {
      newest->shortest = static_cast<uint32_t>(round);
      if (steady_run_ < 3 * kMaxPollRound) ++steady_run_;
      SkipRounds(device, version, time_ns, steady_period_, steady_per_round_);
      return;
    }
  }
  SearchPoll(device, version, newest, time_ns);
}

void Machine::SearchPoll(RegisterDevice *device, uint64_t version, PollRead *newest, uint64_t time_ns) {
  const size_t n = poll_count_;
  // The round that repeated up to the read before: the reads it compared then are compared
  // again in full, but for the newest read's spacing (see RoundRepeats).
  const size_t repeated = repeated_round_, steady = steady_round_;
  repeated_round_ = 0;
  steady_round_ = 0;
  for (size_t round = 1; round <= kMaxPollRound && 3 * round <= n; ++round) {
    // The newest read against the one a round before it first: most round lengths fail there.
    const PollRead &before = *(newest - round);
    if (newest->address != before.address || newest->value != before.value) continue;
    const uint64_t period = newest->time - before.time, per_round = newest->activity - before.activity;
    if (round == repeated ? (newest - 1)->time - (newest - 1 - round)->time != period ||
                                (newest - 1)->activity - (newest - 1 - round)->activity != per_round
                          : !RoundRepeats(newest, round, period, per_round)) {
      continue;
    }
    if (newest->shortest == 0) newest->shortest = static_cast<uint32_t>(round);
    repeated_round_ = round;
    if (period == 0) continue;
    if (newest->shortest == round) {
      // Equal to the read a round before: the reads RoundRepeats compared, or one more
      // than the run of the read before.
      steady_run_ = round == steady && round == repeated ? std::min(steady_run_ + 1, 3 * kMaxPollRound) : 2 * round - 1;
      steady_round_ = round;
      steady_period_ = period;
      steady_per_round_ = per_round;
    }
    SkipRounds(device, version, time_ns, period, per_round);
    return;
  }
}

void Machine::SkipRounds(RegisterDevice *device, uint64_t version, uint64_t time_ns, uint64_t period,
                         uint64_t per_round) {
  const uint64_t change = KnownChange(device);
  if (change == RegisterDevice::kNoChange) {
    still_device_ = device;
    still_version_ = version;
    return;
  }
  if (change <= time_ns) return;
  // Rounds whose every read comes before the change: its last read at time_ns + k x period.
  // The stretch is at most kMaxPollSkipNs, so one 32-bit division does (flooring is
  // monotonic: the bound on the stretch bounds the rounds alike).
  const uint64_t stretch = std::min<uint64_t>(change - time_ns - 1, kMaxPollSkipNs);
  if (period > stretch) return;
  const uint64_t rounds = static_cast<uint32_t>(stretch) / static_cast<uint32_t>(period);
  clock_.Advance(rounds * period);
  trace_.CountCompressed(rounds * per_round);
  skipped_ns_ += rounds * period;
}

// The module's busiest path, a poll's every read: everything it calls but the device inline.
[[gnu::flatten]] uint64_t Machine::MmioRead(uint32_t address, unsigned size) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.mmio_ns);
  AddressMap::Route route = map_.RouteMmio(address);
  if (Faulty(AccessKind::kMmio, address, size)) route.device = nullptr;
  RegisterDevice *const device = route.device;
  if (device == nullptr) {
    Record(AccessKind::kMmio, address, size * 8, AllOnes(size), false, false, t);
    return AllOnes(size);
  }
  const RegisterDevice *polled = poll_device_;
  // The poll's run goes on at the same version and before the device's next change: a
  // register read in it without a side effect reads the same again.
  const ReadValue &kept = read_values_[ReadSlot(address)];
  uint64_t value, version;
  if (device == polled && kept.address == address && kept.epoch == read_epoch_ && kept.size == size &&
      (version = device->PollVersion()) == poll_version_ && KnownChange(device) > clock_.Now()) {
    // The run goes on: the poll's device and version stay as they are.
    trace_.Record(Access{t, kept.value, address, AccessKind::kMmio, static_cast<uint8_t>(size * 8), false, true});
    ContinuePoll(device, version, address, kept.value, clock_.Now());
    return kept.value;
  } else {
    value = device->Read(route.offset, size) & AllOnes(size);
    version = exact_polls_ ? 0 : device->PollVersion();
    if (device != polled || version != poll_version_) {
      NextReadEpoch();
    } else {
      // Read at the version it found: no side effect a later read would miss.
      read_values_[ReadSlot(address)] = ReadValue{value, address, static_cast<uint16_t>(size), read_epoch_};
    }
  }
  Record(AccessKind::kMmio, address, size * 8, value, false, true, t);
  poll_device_ = polled;
  ComparePoll(device, version, address, value, clock_.Now());  // the device answered at the end of the access
  return value;
}

void Machine::MmioWrite(uint32_t address, unsigned size, uint64_t value) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.mmio_ns);
  value &= AllOnes(size);
  AddressMap::Route route = map_.RouteMmio(address);
  if (Faulty(AccessKind::kMmio, address, size)) route.device = nullptr;
  Record(AccessKind::kMmio, address, size * 8, value, true, route.device != nullptr, t);
  if (route.device) route.device->Write(route.offset, size, value);
}

void Machine::MmioReadBuffer(uint32_t address, void *destination, uint32_t length) {
  const uint64_t t = clock_.Now();
  auto *out = static_cast<uint8_t *>(destination);
  bool claimed = true;
  for (uint32_t i = 0; i < length;) {
    AddressMap::Route route = map_.RouteMmio(address + i);
    claimed = claimed && route.device != nullptr;
    // A device that copies a whole stretch (flash) does it in one call.
    const uint32_t stretch = std::min<uint64_t>(length - i, route.length);
    if (route.device != nullptr && stretch > 1 && route.device->ReadBlock(route.offset, out + i, stretch)) {
      i += stretch;
      continue;
    }
    out[i] = route.device ? static_cast<uint8_t>(route.device->Read(route.offset, 1)) : 0xFF;
    ++i;
  }
  clock_.Advance(costs_.mmio_ns + uint64_t{costs_.mmio_byte_ns} * length);
  Record(AccessKind::kMmioBuffer, address, 8, length, false, claimed, t);
}

uint32_t Machine::IoRead(uint16_t port, unsigned size) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.io_ns);
  AddressMap::Route route = map_.RouteIo(port);
  if (Faulty(AccessKind::kIo, port, size)) route.device = nullptr;
  const uint32_t value = static_cast<uint32_t>(
      route.device ? route.device->Read(route.offset, size) & AllOnes(size) : AllOnes(size));
  Record(AccessKind::kIo, port, size * 8, value, false, route.device != nullptr, t);
  return value;
}

void Machine::IoWrite(uint16_t port, unsigned size, uint32_t value) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.io_ns);
  value &= static_cast<uint32_t>(AllOnes(size));
  AddressMap::Route route = map_.RouteIo(port);
  if (Faulty(AccessKind::kIo, port, size)) route.device = nullptr;
  Record(AccessKind::kIo, port, size * 8, value, true, route.device != nullptr, t);
  if (route.device) route.device->Write(route.offset, size, value);
}

uint64_t Machine::ReadMsr(uint32_t index) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.msr_ns);
  uint64_t value = 0;
  MsrDevice *device = Faulty(AccessKind::kMsr, index, 8) ? nullptr : map_.RouteMsr(index);
  const bool ok = device && device->ReadMsr(index, &value);
  Record(AccessKind::kMsr, index, 64, value, false, ok, t);
  if (!ok) RaiseFault("#GP: RDMSR of MSR " + Hex(index) + ", which the processor does not implement");
  return value;
}

void Machine::WriteMsr(uint32_t index, uint64_t value) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.msr_ns);
  MsrDevice *device = Faulty(AccessKind::kMsr, index, 8) ? nullptr : map_.RouteMsr(index);
  const bool ok = device && device->WriteMsr(index, value);
  Record(AccessKind::kMsr, index, 64, value, true, ok, t);
  if (!ok) RaiseFault("#GP: WRMSR of " + Hex(value) + " to MSR " + Hex(index) + ", which refuses it");
}

CpuidResult Machine::Cpuid(uint32_t leaf, uint32_t subleaf) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.cpuid_ns);
  // The value field carries the subleaf; the result registers are not traced.
  Record(AccessKind::kCpuid, leaf, 32, subleaf, false, true, t);
  return cpu_.Cpuid(leaf, subleaf);
}

uint64_t Machine::ReadTsc() {
  // Sampled before the charge, so the caller gets the counter as it was when the read began. Reads
  // are only counted, which keeps polling loops from filling the trace.
  const uint64_t value = cpu_.Tsc();
  clock_.Advance(costs_.tsc_ns);
  trace_.CountTscRead();
  return value;
}

void Machine::Pause() {
  poll_device_ = nullptr;  // a poll with pauses or stalls between reads is not skipped
  clock_.Advance(costs_.pause_ns);
  trace_.CountPause();
}

Machine::LastSpin Machine::LastSpin::Of(uint64_t to_go, uint64_t step, uint64_t k, uint64_t hz) {
  constexpr uint64_t kBillion = 1'000'000'000u;
  LastSpin s;
  s.ticks = to_go;
  s.step = step;
  s.k = k;
  uint64_t most;
  s.reckoned = k > 0 && !__builtin_mul_overflow(step, hz, &s.per) &&
               !__builtin_mul_overflow(to_go + 1, kBillion, &s.need) && to_go != ~0ull &&
               !__builtin_mul_overflow(k - 1, s.per, &s.before) && !__builtin_mul_overflow(k, step, &s.span) &&
               !__builtin_add_overflow(s.before, s.per, &most) && !__builtin_add_overflow(most, kBillion, &most);
  return s;
}

// Whether read s.k of a spin from t0, where the counter is to_go ticks short of end, is its
// first to read past end, without working the counter out again: the ticks over x ns from
// t0 are (part + x x Hz) / 10^9, so read k passes once part + k x step x Hz reaches
// (to_go + 1) x 10^9, and read k - 1 does not. False where the products did not fit 64
// bits, or the counter or the time would wrap on the way (the caller then evaluates reads).
bool Machine::SpinHolds(const LastSpin &s, uint64_t t0, uint64_t to_go, uint32_t part, uint64_t end) {
  if (!s.reckoned || to_go > end || t0 > ~0ull - s.span) return false;
  const uint64_t before = s.before + part, at = before + s.per;
  if (before >= s.need || at < s.need) return false;
  // Read k is at most per / 10^9 + 1 ticks past end: only a counter that close to 2^64 is
  // worked out.
  uint32_t unused;
  return end <= ~0ull - s.per || DivBillion(at, &unused) <= ~0ull - (end - to_go);
}

// The iterations of a spin from t0 by the same reckoning, remembered: 0 where it does not
// apply.
uint64_t Machine::ReckonSpin(uint64_t t0, uint64_t to_go, uint32_t part, uint64_t step, uint64_t end) {
  uint64_t per, need;
  if (__builtin_mul_overflow(step, cpu_.config().tsc_hz, &per) || per == 0 ||
      __builtin_mul_overflow(to_go + 1, uint64_t{1'000'000'000u}, &need)) {
    return 0;
  }
  const LastSpin s = LastSpin::Of(to_go, step, (need - part - 1) / per + 1, cpu_.config().tsc_hz);
  if (!SpinHolds(s, t0, to_go, part, end)) return 0;
  last_spin_ = s;
  return s.k;
}

void Machine::SpinUntilTsc(uint64_t end) {
  poll_device_ = nullptr;
  const uint64_t start = clock_.Now();
  if (iterate_spins_) {
    while (ReadTsc() <= end) Pause();
    trace_.AddSpin(start, clock_.Now());
    return;
  }
  // Iteration k reads the counter at start + k x step; find the first k whose read passes
  // end. A poll stalls for the same number of ticks again and again: the last spin's count
  // of iterations is the answer again when it passes and one fewer does not (two products
  // to check, kept with it); anything else is searched for, out of the way of this path.
  const uint64_t step = uint64_t{costs_.tsc_ns} + costs_.pause_ns;
  uint32_t part = 0;
  const uint64_t to_go = end - cpu_.TscAt(start, &part);
  uint64_t k = last_spin_.k;
  if (to_go != last_spin_.ticks || step != last_spin_.step || k == 0 ||
      !SpinHolds(last_spin_, start, to_go, part, end)) {
    if (!SearchSpin(start, step, to_go, part, end, &k)) return;
  }
  clock_.Advance(k * step + costs_.tsc_ns);
  trace_.CountSpin(k);
  trace_.AddSpin(start, clock_.Now());
}

bool Machine::SearchSpin(uint64_t t0, uint64_t step, uint64_t to_go, uint32_t part, uint64_t end, uint64_t *iterations) {
  const auto passes = [&](uint64_t k) { return cpu_.TscAt(t0 + k * step) > end; };
  uint64_t k = 0;
  // Reckoned from the counter's part tick at t0 (ReckonSpin). Where the numbers do not fit:
  // the counter only moves forward with time, so k is exact once passes(k) holds and
  // passes(k - 1) does not: estimate it from the frequency, then step to it.
  const bool again = to_go == last_spin_.ticks && step == last_spin_.step && last_spin_.k > 0;
  if ((k = ReckonSpin(t0, to_go, part, step, end)) != 0) {
    // reckoned, and remembered for the next
  } else if (again && to_go <= end && passes(last_spin_.k) && !passes(last_spin_.k - 1)) {
    // (A counter already past end, by wrapping past 2^64 in the stall's end, passes at once.)
    k = last_spin_.k;
  } else if (!passes(0)) {
    // Where virtual time would overflow the spin never ends.
    const uint64_t limit = step == 0 ? 0 : (~0ull - t0) / step;
    if (limit == 0 || !passes(limit)) {
      RaiseFault("TSC delay loop until " + Hex(end) + " never ends: the counter does not reach it");
      return false;
    }
    const double ticks = static_cast<double>(end - cpu_.TscAt(t0)) + 1.0;
    const double estimate = ticks * 1e9 / static_cast<double>(cpu_.config().tsc_hz) / static_cast<double>(step);
    uint64_t low = 0, high = limit;  // passes(low) false, passes(high) true
    k = estimate >= static_cast<double>(limit) ? limit : static_cast<uint64_t>(estimate);
    // A few steps either way settle a rounded estimate; a search bounds the rest.
    for (int i = 0; i < 8 && high - low > 1; ++i) {
      if (k <= low || k >= high) k = low + (high - low) / 2;
      if (passes(k)) {
        high = k;
        k = k - 1;
      } else {
        low = k;
        k = k + 1;
      }
    }
    while (high - low > 1) {
      const uint64_t mid = low + (high - low) / 2;
      (passes(mid) ? high : low) = mid;
    }
    k = high;
    last_spin_ = LastSpin::Of(to_go, step, k, cpu_.config().tsc_hz);
  }
  *iterations = k;
  return true;
}

uint32_t Machine::ReadCr(unsigned number) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.cr_ns);
  // Any number other than 0 and 3 reads CR4, whereas WriteCr changes nothing for a number it does
  // not know.
  const uint32_t value = number == 0 ? cpu_.cr0() : number == 3 ? cpu_.cr3() : cpu_.cr4();
  Record(AccessKind::kCr, number, 32, value, false, true, t);
  return value;
}

void Machine::WriteCr(unsigned number, uint32_t value) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.cr_ns);
  Record(AccessKind::kCr, number, 32, value, true, true, t);
  if (number == 0) cpu_.set_cr0(value);
  if (number == 3) cpu_.set_cr3(value);
  if (number == 4) cpu_.set_cr4(value);
}

void Machine::Wbinvd() {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.wbinvd_ns);
  cpu_.CountWbinvd();
  Record(AccessKind::kWbinvd, 0, 0, 0, true, true, t);
}

bool Machine::InterruptsEnabled() {
  // Asking costs time but leaves no trace entry; only changes through SetInterrupts do.
  clock_.Advance(costs_.other_ns);
  return cpu_.interrupts_enabled();
}

void Machine::SetInterrupts(bool enabled) {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.other_ns);
  cpu_.set_interrupts_enabled(enabled);
  Record(enabled ? AccessKind::kSti : AccessKind::kCli, 0, 0, 0, true, true, t);
}

std::pair<uint16_t, uint32_t> Machine::Sidt() {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.other_ns);
  auto idtr = cpu_.idtr();
  // Packed as SIDT stores it, limit in the low 16 bits and base above: base 0x1000 with limit
  // 0x7FF is traced as 0x100007FF. The cast keeps the base's upper half from being shifted out.
  Record(AccessKind::kSidt, 0, 48, (uint64_t{idtr.second} << 16) | idtr.first, false, true, t);
  return idtr;
}

uint32_t Machine::GetsecCapabilities() {
  const uint64_t t = clock_.Now();
  clock_.Advance(costs_.getsec_ns);
  uint32_t caps = 0;
  const bool ok = cpu_.Getsec(&caps);
  Record(AccessKind::kGetsec, 0, 32, caps, false, ok, t);
  if (!ok) {
    // The processor only reports failure; the configuration tells which of the two causes applies.
    RaiseFault(cpu_.config().smx ? "#UD: GETSEC executed with CR4.SMXE clear"
                                 : "#UD: GETSEC on a processor without SMX");
  }
  return caps;
}

}  // namespace sim
