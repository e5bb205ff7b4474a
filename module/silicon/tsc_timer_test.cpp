// TSC frequency measurement against the simulated PM timer, the frequency HOB, the stall
// and the nanosecond conversion.
#include "silicon/tsc_timer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pei/pei_services.h"
#include "sim/board/board.h"

namespace {

using sim::Access;
using sim::AccessKind;

constexpr uint64_t kPmTimerHz = 3'579'545;

std::vector<uint32_t> TimerReads(const sim::Board &board) {
  std::vector<uint32_t> reads;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kIo)) {
    if (a.address == 0x1808 && !a.write) reads.push_back(static_cast<uint32_t>(a.value));
  }
  return reads;
}

sim::Scenario WithTscHob(uint64_t frequency) {
  sim::Scenario s = sim::DefaultScenario();
  s.tsc_hob = {true, frequency};
  return s;
}

// The measurement sees the window through one poll of the timer at each end, and the
// window is 3579 timer ticks give or take one.
uint64_t Resolution(const sim::Scenario &s) {
  const uint64_t poll_ns = s.timing.io_ns + s.timing.pause_ns + s.timing.tsc_ns;
  return s.cpu.tsc_hz * (2 * poll_ns + 2 * 1'000'000'000 / kPmTimerHz) / 1'000'000;
}

// The TSC frequency HOBs the module created.
std::vector<const TSC_FREQUENCY_HOB *> TscHobs(const sim::Board &board) {
  std::vector<const TSC_FREQUENCY_HOB *> found;
  const auto *list = reinterpret_cast<const uint8_t *>(board.core().hob_list());
  for (const auto &h : board.core().created_hobs()) {
    const auto *hob = reinterpret_cast<const TSC_FREQUENCY_HOB *>(list + h.offset);
    if (h.creator == sim::PeiCore::Caller::kModule && h.type == EFI_HOB_TYPE_GUID_EXTENSION &&
        sim::GuidEquals(hob->Header.Name, gTscFrequencyHobGuid)) {
      EXPECT_EQ(h.requested_length, 0x20);
      found.push_back(hob);
    }
  }
  return found;
}

TEST(TscMeasurement, MatchesTheProcessorsFrequencyWithinItsResolution) {
  for (uint64_t hz : {1'000'000'000ull, 2'400'000'000ull, 3'600'000'000ull, 5'000'000'000ull}) {
    sim::Scenario s = sim::DefaultScenario();
    s.cpu.tsc_hz = hz;
    sim::Board board(s);
    auto active = board.Activate();
    const UINT64 measured = MeasureTscFrequency();
    EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(hz), static_cast<double>(Resolution(s))) << hz;
    EXPECT_EQ(measured % 1000, 0u);  // a count of ticks times 1000
  }
}

struct WrapCase {
  uint32_t start;
  uint32_t first_past;  // the first count past the target
};

TEST(TscMeasurement, EndsJustPastTheTargetAcrossThe24BitWrap) {
  for (const WrapCase c : {WrapCase{0xFFFF00, 0xCFC}, WrapCase{0x100, 0xEFC}, WrapCase{0xFFF205, 0x000001}}) {
    sim::Scenario s = sim::DefaultScenario();
    // The first read samples the timer once its I/O cost has passed.
    s.boot.time_since_reset_ns = (uint64_t{c.start} * 1'000'000'000 + kPmTimerHz - 1) / kPmTimerHz - s.timing.io_ns;
    sim::Board board(s);
    auto active = board.Activate();
    const UINT64 measured = MeasureTscFrequency();
    const std::vector<uint32_t> reads = TimerReads(board);
    ASSERT_GE(reads.size(), 3u);
    ASSERT_EQ(reads.front(), c.start);
    const uint32_t past = c.first_past & 0xFFFFFF;
    auto distance = [&](uint32_t count) { return (count - c.start) & 0xFFFFFF; };
    EXPECT_GE(distance(reads.back()), distance(past)) << std::hex << reads.back();
    EXPECT_LT(distance(reads[reads.size() - 2]), distance(past)) << std::hex << reads[reads.size() - 2];
    for (uint32_t r : reads) EXPECT_EQ(r & 0xFF000000, 0u);
    EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(s.cpu.tsc_hz), static_cast<double>(Resolution(s)));
  }
}

TEST(TscFrequency, IsMeasuredOnceAndPublishedInTheHob) {
  sim::Board board(sim::DefaultScenario());
  auto active = board.Activate();
  EXPECT_EQ(MicroSecondStall(10), 10u);
  const size_t timer_reads = TimerReads(board).size();
  EXPECT_GT(timer_reads, 1000u);  // about 1 ms of polling
  const auto hobs = TscHobs(board);
  ASSERT_EQ(hobs.size(), 1u);
  EXPECT_NEAR(static_cast<double>(hobs[0]->TscFrequency), 3.6e9, static_cast<double>(Resolution(board.scenario())));

  EXPECT_EQ(GetTscFrequency(), hobs[0]->TscFrequency);
  EXPECT_EQ(MicroSecondStall(10), 10u);
  EXPECT_EQ(TimerReads(board).size(), timer_reads);
  EXPECT_EQ(TscHobs(board).size(), 1u);
}

TEST(TscFrequency, AnEarlierModulesHobIsUsedWithoutTouchingTheTimer) {
  sim::Board board(WithTscHob(2'400'000'000));
  auto active = board.Activate();
  const uint64_t before = board.machine().cpu().Tsc();
  EXPECT_EQ(MicroSecondStall(1000), 1000u);
  const uint64_t waited = board.machine().cpu().Tsc() - before;
  EXPECT_GT(waited, 2'400'000u);
  EXPECT_LT(waited, 2'401'000u);  // a few loop turns past the end, no more
  EXPECT_TRUE(TimerReads(board).empty());
  EXPECT_TRUE(TscHobs(board).empty());
  for (const Access &a : board.machine().trace().Filter(AccessKind::kIo)) ADD_FAILURE() << std::hex << a.address;
}

// A HOB of the frequency's GUID from another module with no data (its length, rounded to 8
// as the core does, is 24): its "frequency" would be the next HOB's header. It is passed
// over, and the frequency measured.
TEST(TscFrequency, AnEarlierModulesHobTooShortForTheFrequencyIsNotRead) {
  sim::Scenario s = sim::DefaultScenario();
  s.hobs = {{"short-tsc", gTscFrequencyHobGuid, {}}, {"next", {1, 2, 3, {4}}, std::vector<uint8_t>(16, 0x77)}};
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(FindTscFrequencyHob(), nullptr);
  EXPECT_NEAR(static_cast<double>(GetTscFrequency()), 3.6e9, static_cast<double>(Resolution(board.scenario())));
  ASSERT_EQ(TscHobs(board).size(), 1u);
  EXPECT_EQ(FindTscFrequencyHob(), TscHobs(board)[0]);  // the module's own from now on
  EXPECT_TRUE(board.machine().faults().empty());
}

TEST(TscStall, OfZeroReturnsAtOnce) {
  sim::Board board(WithTscHob(2'400'000'000));
  auto active = board.Activate();
  const uint64_t before = board.machine().cpu().Tsc();
  EXPECT_EQ(MicroSecondStall(0), 0u);
  EXPECT_LT(board.machine().cpu().Tsc() - before, 1000u);
  EXPECT_EQ(board.machine().trace().pauses(), 0u);
}

TEST(TscStall, OfOneMicrosecondWaitsItsTicks) {
  sim::Board board(WithTscHob(3'600'000'000));
  auto active = board.Activate();
  const uint64_t before = board.machine().cpu().Tsc();
  (void)MicroSecondStall(1);
  const uint64_t waited = board.machine().cpu().Tsc() - before;
  EXPECT_GT(waited, 3600u);
  EXPECT_LT(waited, 4600u);
}

TEST(Nanoseconds, ConvertExactlyAtTheEdges) {
  struct Case {
    uint64_t frequency, ticks, ns;
  };
  const Case cases[] = {
      {2'400'000'000, 3'600'000'000, 1'500'000'000},
      {2'400'000'000, 0, 0},
      {2'400'000'000, 2'400'000'000, 1'000'000'000},
      {2'400'000'000, 2'399'999'999, 999'999'999},
      {2'400'000'000, 1, 0},
      {3'600'000'000, 36'000'000'000'000, 10'000'000'000'000},  // ten thousand seconds since reset
      {1'000'000'000, 0xFFFFFFFFFFFull, 0xFFFFFFFFFFFull},
  };
  for (const Case &c : cases) {
    sim::Board board(WithTscHob(c.frequency));
    auto active = board.Activate();
    EXPECT_EQ(GetTimeInNanoseconds(c.ticks), c.ns) << c.frequency << " " << c.ticks;
  }
}

TEST(Nanoseconds, StayWithinOneOfTheExactValueWhenTheRemainderIsScaledDown) {
  // Frequencies above 2^34 make the remainder too wide for R x 10^9: both are shifted.
  for (const uint64_t f : {(1ull << 40) + 7, (1ull << 36) - 1, 17'999'999'999ull}) {
    sim::Board board(WithTscHob(f));
    auto active = board.Activate();
    for (const uint64_t ticks : {3 * f - 1, f / 3, 12345 * f + f / 2}) {
      // The 64-bit mantissa of long double leaves well under a nanosecond of error here.
      const long double exact = std::floor(static_cast<long double>(ticks) * 1e9L / static_cast<long double>(f));
      const long double got = static_cast<long double>(GetTimeInNanoseconds(ticks));
      EXPECT_LE(std::fabs(got - exact), 1.0L) << f << " " << ticks;
    }
  }
}

TEST(TscTimerWithoutTimer, EndsAtOnceAndPublishesNoZeroFrequency) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.pmc.abase = 0x1C01;  // the ACPI block, and with it the timer, elsewhere: 0x1808 reads all ones
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(GetTscFrequency(), 0u);
  EXPECT_EQ(TimerReads(board), (std::vector<uint32_t>{0xFFFFFFFF}));
  EXPECT_TRUE(TscHobs(board).empty());
  EXPECT_EQ(MicroSecondStall(50), 50u);
  EXPECT_EQ(GetTimeInNanoseconds(12345), 0u);
  EXPECT_TRUE(board.machine().faults().empty());
}

// A timer port that answers for a few reads and then stops decoding (all ones).
class VanishingTimer : public sim::RegisterDevice {
 public:
  explicit VanishingTimer(unsigned answers) : answers_(answers) {}
  uint64_t Read(uint32_t, unsigned) override { return reads_++ < answers_ ? 0x100 + reads_ : 0xFFFFFFFF; }
  void Write(uint32_t, unsigned, uint64_t) override {}

 private:
  unsigned answers_, reads_ = 0;
};

TEST(TscTimerWithoutTimer, ATimerLostInTheWindowGivesNoFrequencyAndNoHob) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.pmc.abase = 0x1C01;  // leaves port 0x1808 to the timer below
  sim::Board board(s);
  VanishingTimer timer(3);
  board.machine().map().MapIo(0x1808, 4, &timer, "vanishing-pm-timer");
  auto active = board.Activate();
  EXPECT_EQ(GetTscFrequency(), 0u);  // a part of the window is no measurement
  EXPECT_EQ(TimerReads(board).back(), 0xFFFFFFFFu);
  EXPECT_TRUE(TscHobs(board).empty());
  EXPECT_TRUE(board.machine().faults().empty());
}

TEST(TscTimerWithoutTimer, AZeroFrequencyHobDoesNotDivideByZero) {
  sim::Board board(WithTscHob(0));
  auto active = board.Activate();
  EXPECT_EQ(GetTimeInNanoseconds(1'000'000), 0u);
  EXPECT_EQ(MicroSecondStall(5), 5u);
}

}  // namespace

namespace {

struct SpinOutcome {
  uint64_t now_ns, tsc, tsc_reads, pauses;
  bool operator==(const SpinOutcome &) const = default;
};

// Stalls in a row, as a poll makes them: the later ones take the first one's count of
// iterations once it is shown to hold. tsc: the counter's value at the start.
SpinOutcome StallOn(const sim::Scenario &s, bool iterate, uint32_t microseconds, int stalls, uint64_t tsc) {
  sim::Board board(s);
  board.machine().set_iterate_spins(iterate);
  auto active = board.Activate();
  board.machine().cpu().WriteMsr(sim::Cpu::kMsrTsc, tsc);
  for (int i = 0; i < stalls; ++i) (void)MicroSecondStall(microseconds);
  EXPECT_TRUE(board.machine().faults().empty());
  const auto &trace = board.machine().trace();
  return {board.machine().clock().Now(), board.machine().cpu().Tsc(), trace.tsc_reads(), trace.pauses()};
}

// The skipped delay loop must be indistinguishable from running it: the same end time, the
// same counter and the same reads and pauses, whatever the costs and the frequency, and where
// the counter wraps past 2^64 during the stalls.
TEST(TscSpinSkipping, EndsWhereTheIteratedLoopEnds) {
  for (const uint64_t hz : {1'000'000ull, 1'000'000'007ull, 3'600'000'000ull, 17'999'999'999ull}) {
    for (const uint32_t pause_ns : {1u, 40u, 333u}) {
      for (const uint32_t us : {0u, 1u, 30u, 1000u, 20'000u}) {
        for (const uint64_t tsc : {0ull, ~0ull - 150'000}) {
          // The longest stall iterated is 20 M reads at 1 ns: once.
          const int stalls = us < 20'000 ? 3 : 1;
          if (stalls == 1 && tsc != 0) continue;
          sim::Scenario s = WithTscHob(hz);
          s.cpu.tsc_hz = hz;
          s.timing.pause_ns = pause_ns;
          s.timing.tsc_ns = pause_ns == 1 ? 0 : 7;
          EXPECT_EQ(StallOn(s, false, us, stalls, tsc), StallOn(s, true, us, stalls, tsc))
              << hz << " Hz, pause " << pause_ns << " ns, " << us << " us, from " << tsc;
        }
      }
    }
  }
}

TEST(TscSpinSkipping, CostsNoIterationsForTenSeconds) {
  sim::Board board(WithTscHob(3'600'000'000));
  auto active = board.Activate();
  const uint64_t before = board.machine().clock().Now();
  (void)MicroSecondStall(10'000'000);
  EXPECT_NEAR(static_cast<double>(board.machine().clock().Now() - before), 10e9, 100.0);
  EXPECT_GT(board.machine().trace().skipped_iterations(), 190'000'000u);
}

}  // namespace
