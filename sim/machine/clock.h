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

// Ticks of a counter running at frequency_hz after ns nanoseconds, without overflow for
// any ns below 2^64 and frequencies up to 18 GHz.
// x / 10^9 and its remainder. Every TSC and timer read divides twice: a 32-bit host would
// call its 64-bit division routine for each; two 32-bit divisions do, the second with a
// quotient that fits 32 bits (the high part's remainder is below the divisor).
inline uint64_t DivBillion(uint64_t x, uint32_t *remainder) {
  constexpr uint32_t kBillion = 1'000'000'000u;
#if defined(__i386__) && defined(__GNUC__)
  const auto high = static_cast<uint32_t>(x >> 32);
  uint32_t quotient_low, rest;
  __asm__("divl %4" : "=a"(quotient_low), "=d"(rest) : "a"(static_cast<uint32_t>(x)), "d"(high % kBillion), "rm"(kBillion));
  *remainder = rest;
  return (uint64_t{high / kBillion} << 32) | quotient_low;
#else
  *remainder = static_cast<uint32_t>(x % kBillion);
  return x / kBillion;
#endif
}

inline uint64_t TicksAt(uint64_t ns, uint64_t frequency_hz) {
  uint32_t rest_ns = 0, unused = 0;
  const uint64_t whole_seconds = DivBillion(ns, &rest_ns);
  return whole_seconds * frequency_hz + DivBillion(uint64_t{rest_ns} * frequency_hz, &unused);
}

}  // namespace sim
