// Virtual time: one clock in nanoseconds drives every time-dependent part of the machine.
// Each hardware access advances it by a configurable cost, so busy-waits end at the
// simulated time the hardware would give and a run is deterministic.
#pragma once

#include <cstdint>

namespace sim {

// Cost of one access of each kind, in nanoseconds of virtual time.
struct AccessCosts {
  uint32_t mmio_ns = 150;       // uncached register read or write over the fabric
  uint32_t mmio_byte_ns = 20;   // per byte of a bulk read of a memory-mapped region
  uint32_t io_ns = 600;         // port I/O to the PCH
  uint32_t msr_ns = 40;
  uint32_t cpuid_ns = 60;
  uint32_t tsc_ns = 10;         // RDTSC
  uint32_t pause_ns = 40;       // PAUSE, the spin-wait hint
  uint32_t cr_ns = 30;          // control-register read or write
  uint32_t wbinvd_ns = 20000;   // write back and invalidate every cache line
  uint32_t other_ns = 10;       // CLI, STI, SIDT, reading EFLAGS
  uint32_t getsec_ns = 500;
};

class Clock {
 public:
  explicit Clock(uint64_t start_ns = 0) : now_ns_(start_ns) {}
  uint64_t Now() const { return now_ns_; }
  // Time stops at the end of its range rather than wrapping back to the start of the boot.
  void Advance(uint64_t ns) { now_ns_ = After(now_ns_, ns); }
  // The time ns after t, or the last time there is: a deadline a scenario sets is never
  // earlier than the moment it was set.
  static uint64_t After(uint64_t t, uint64_t ns) {
    uint64_t at;
    return __builtin_add_overflow(t, ns, &at) ? ~0ull : at;
  }

 private:
  uint64_t now_ns_;
};

// x / 10^9 and its remainder. Every TSC and timer read divides: a 32-bit host would call
// its 64-bit division routine each time, where one 32-bit division does when the quotient
// fits 32 bits (the high half below the divisor: any time below 136 years), two otherwise.
inline uint64_t DivBillion(uint64_t x, uint32_t *remainder) {
  constexpr uint32_t kBillion = 1'000'000'000u;
#if defined(__i386__) && defined(__GNUC__)
  const auto high = static_cast<uint32_t>(x >> 32);
  const uint32_t quotient_high = high < kBillion ? 0 : high / kBillion;
  uint32_t quotient_low, rest;
  __asm__("divl %4" : "=a"(quotient_low), "=d"(rest)
          : "a"(static_cast<uint32_t>(x)), "d"(high - quotient_high * kBillion), "rm"(kBillion));
  *remainder = rest;
  return (uint64_t{quotient_high} << 32) | quotient_low;
#else
  *remainder = static_cast<uint32_t>(x % kBillion);
  return x / kBillion;
#endif
}

// Ticks of a counter running at frequency_hz after ns nanoseconds, without overflow for
// any ns below 2^64 and frequencies up to 18 GHz. Below 2^32 Hz the ticks of the part
// second split as rest x whole GHz + rest x rest Hz / 10^9, whose quotient fits 32 bits.
// *part: (ns x frequency_hz) mod 10^9, how far the counter has run into its next tick.
inline uint64_t TicksAt(uint64_t ns, uint64_t frequency_hz, uint32_t *part) {
  uint32_t rest_ns = 0;
  const uint64_t whole_seconds = DivBillion(ns, &rest_ns);
  if (frequency_hz <= 0xFFFFFFFFu) {
    const auto hz = static_cast<uint32_t>(frequency_hz);
    const uint32_t giga = hz / 1'000'000'000u, rest_hz = hz % 1'000'000'000u;
    return whole_seconds * frequency_hz + uint64_t{rest_ns} * giga + DivBillion(uint64_t{rest_ns} * rest_hz, part);
  }
  return whole_seconds * frequency_hz + DivBillion(uint64_t{rest_ns} * frequency_hz, part);
}

inline uint64_t TicksAt(uint64_t ns, uint64_t frequency_hz) {
  uint32_t unused = 0;
  return TicksAt(ns, frequency_hz, &unused);
}

}  // namespace sim
