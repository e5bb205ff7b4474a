// The machine's poll check against a plain model of it: every read searched for the shortest
// round that repeats three times, as the machine's shortcuts must still find. Polls whose
// rounds hold shorter runs of equal reads (A A A B) are where a shortcut could take the
// wrong round; the skip would still be sound, so only the counts would show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/machine/machine.h"

namespace {

constexpr uint32_t kBase = 0xFE000000;

// Registers that change at fixed times only; each change moves the version and the values.
struct Changes {
  std::vector<uint64_t> at;  // ascending; after the last nothing changes on its own
  uint64_t Version(uint64_t now) const {
    return 1 + static_cast<uint64_t>(std::upper_bound(at.begin(), at.end(), now) - at.begin());
  }
  uint64_t Next(uint64_t now) const {
    auto it = std::upper_bound(at.begin(), at.end(), now);
    return it == at.end() ? sim::RegisterDevice::kNoChange : *it;
  }
  uint64_t Value(uint32_t offset, uint64_t now) const { return offset * 0x100 + Version(now); }
};

class TimedDevice : public sim::RegisterDevice {
 public:
  TimedDevice(sim::Machine &machine, const Changes &changes) : machine_(machine), changes_(changes) {}
  uint64_t Read(uint32_t offset, unsigned) override { return changes_.Value(offset, machine_.clock().Now()); }
  void Write(uint32_t, unsigned, uint64_t) override {}
  uint64_t PollVersion() const override { return changes_.Version(machine_.clock().Now()); }
  uint64_t NextChangeNs() const override { return changes_.Next(machine_.clock().Now()); }

 private:
  sim::Machine &machine_;
  const Changes &changes_;
};

// The poll check as a search over every read, on a clock of its own.
class ModelPoll {
 public:
  ModelPoll(const sim::AccessCosts &costs, uint64_t start, const Changes &changes)
      : costs_(costs), now_(start), changes_(changes) {}
  uint64_t Now() const { return now_; }
  uint64_t compressed() const { return compressed_; }
  void Tsc() {
    now_ += costs_.tsc_ns;
    ++activity_;
  }
  void Read(uint32_t offset) {
    now_ += costs_.mmio_ns;
    ++activity_;
    const uint64_t version = changes_.Version(now_);
    if (version != version_) reads_.clear();
    version_ = version;
    if (version == still_) return;
    reads_.push_back({offset, changes_.Value(offset, now_), now_ - last_time_, activity_ - last_activity_});
    last_time_ = now_;
    last_activity_ = activity_;
    const size_t n = std::min<size_t>(reads_.size(), 24);
    for (size_t round = 1; round <= 8 && 3 * round <= n; ++round) {
      if (!Repeats(round)) continue;
      uint64_t period = 0, per_round = 0;
      for (size_t i = 0; i < round; ++i) {
        period += At(i).time_step;
        per_round += At(i).activity_step;
      }
      if (period == 0) continue;
      const uint64_t change = changes_.Next(now_);
      if (change == sim::RegisterDevice::kNoChange) {
        still_ = version;
        return;
      }
      if (change <= now_) return;
      const uint64_t stretch = std::min<uint64_t>(change - now_ - 1, 10'000);
      if (period > stretch) return;
      const uint64_t rounds = stretch / period;
      now_ += rounds * period;
      compressed_ += rounds * per_round;
      last_time_ += rounds * period;
      return;
    }
  }

 private:
  struct Entry {
    uint32_t offset;
    uint64_t value, time_step, activity_step;
  };
  const Entry &At(size_t back) const { return reads_[reads_.size() - 1 - back]; }
  // Three rounds the same: registers and values, and the steps between the reads.
  bool Repeats(size_t round) const {
    for (size_t i = 0; i < 2 * round; ++i) {
      const Entry &a = At(i), &b = At(i + round);
      if (a.offset != b.offset || a.value != b.value) return false;
      if (i + 1 < 2 * round && (a.time_step != b.time_step || a.activity_step != b.activity_step)) return false;
    }
    return true;
  }

  sim::AccessCosts costs_;
  uint64_t now_, activity_ = 0, last_time_ = 0, last_activity_ = 0;
  uint64_t version_ = 0, still_ = 0, compressed_ = 0;
  const Changes &changes_;
  std::vector<Entry> reads_;
};

struct Step {
  uint32_t offset;
  unsigned tsc_reads;  // after the read
};

struct PollCase {
  const char *name;
  std::vector<Step> round;
};

class PollCheckTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollCheckTest, FindsTheRoundsASearchOfEveryReadFinds) {
  const std::vector<Step> &round = GetParam().round;
  sim::MachineConfig config;
  config.start_ns = 1'000'000;
  // Changes 200 us apart (many skips of 10 us each), one 4 us after another, then none: skips
  // of every length, a change inside a round, and a device left still.
  const Changes changes{{1'200'000, 1'400'000, 1'404'000, 1'600'000}};
  const uint64_t end = 1'700'000;

  sim::Machine machine(config);
  TimedDevice device(machine, changes);
  machine.map().MapMmio(kBase, 0x1000, &device, "device");
  ModelPoll model(config.costs, config.start_ns, changes);
  while (machine.clock().Now() < end) {
    for (const Step &s : round) {
      (void)machine.MmioRead(kBase + s.offset, 4);
      model.Read(kBase + s.offset);
      for (unsigned i = 0; i < s.tsc_reads; ++i) {
        (void)machine.ReadTsc();
        model.Tsc();
      }
    }
    ASSERT_EQ(machine.clock().Now(), model.Now());
  }
  EXPECT_EQ(machine.trace().compressed(), model.compressed());
  EXPECT_GT(model.compressed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, PollCheckTest,
    ::testing::Values(PollCase{"OneRegister", {{0x70, 1}}},
                      PollCase{"TwoRegisters", {{0x70, 0}, {0x2C, 1}}},
                      PollCase{"ShorterRunInsideTheRound", {{0x70, 0}, {0x70, 0}, {0x70, 0}, {0x2C, 1}}},
                      PollCase{"RepeatedPairInsideTheRound", {{0x70, 0}, {0x2C, 0}, {0x70, 0}, {0x2C, 0}, {0x70, 0}, {0x10, 2}}},
                      PollCase{"SameRegisterOtherSpacing", {{0x70, 1}, {0x70, 2}}},
                      PollCase{"SameSpacingOtherRegister", {{0x70, 1}, {0x70, 1}, {0x2C, 1}}},
                      PollCase{"LongestRound", {{0x00, 0}, {0x04, 0}, {0x08, 0}, {0x0C, 0}, {0x10, 0}, {0x14, 0},
                                                {0x18, 0}, {0x1C, 1}}},
                      PollCase{"PairOfRunsOfThree", {{0x70, 0}, {0x70, 0}, {0x70, 0}, {0x2C, 0}, {0x2C, 0}, {0x2C, 0},
                                                     {0x9C, 1}}}),
    [](const ::testing::TestParamInfo<PollCase> &info) { return info.param.name; });

}  // namespace

namespace {

// A device whose registers a run of reads may not answer from what it read before: one
// read with a side effect (the version moves), one whose value another device's write
// changes behind its version's back (as a configuration-space write turns decoding off),
// and a change at a foreseen time.
class SideEffects : public sim::RegisterDevice {
 public:
  static constexpr uint32_t kCounting = 0x10, kPlain = 0x70;
  explicit SideEffects(sim::Machine &machine) : machine_(machine) {}
  uint64_t Read(uint32_t offset, unsigned) override {
    ++reads;
    // As a model brings itself up to the present when read: the version moves then.
    if (!changed_ && machine_.clock().Now() >= change_at) {
      changed_ = true;
      ++version_;
    }
    if (offset == kCounting) return ++version_;
    return (decoding ? 0x5 : 0xFFFFFFFF) | (changed_ ? 0x100 : 0);
  }
  void Write(uint32_t, unsigned, uint64_t) override {}
  uint64_t PollVersion() const override { return version_; }
  uint64_t NextChangeNs() const override { return changed_ ? sim::RegisterDevice::kNoChange : change_at; }
  bool decoding = true;
  uint64_t change_at = 1'100'000;
  unsigned reads = 0;

 private:
  sim::Machine &machine_;
  uint64_t version_ = 1;
  bool changed_ = false;
};

class Switch : public sim::RegisterDevice {
 public:
  explicit Switch(SideEffects &target) : target_(target) {}
  uint64_t Read(uint32_t, unsigned) override { return 0; }
  void Write(uint32_t, unsigned, uint64_t value) override { target_.decoding = value != 0; }

 private:
  SideEffects &target_;
};

TEST(PollReadValues, ReadsReachTheDeviceWheneverItsAnswerCouldDiffer) {
  sim::MachineConfig config;
  config.start_ns = 1'000'000;
  sim::Machine machine(config);
  SideEffects device(machine);
  Switch control(device);
  machine.map().MapMmio(kBase, 0x1000, &device, "device");
  machine.map().MapMmio(kBase + 0x1000, 0x1000, &control, "switch");
  const auto read = [&](uint32_t offset) { return machine.MmioRead(kBase + offset, 4); };

  // A read that moves the version reaches the device every time.
  for (uint64_t i = 1; i <= 6; ++i) EXPECT_EQ(read(SideEffects::kCounting), i + 1);
  EXPECT_EQ(device.reads, 6u);

  // Another device's write between reads: the next read is the device's own.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read(SideEffects::kPlain), 0x5u);
  machine.MmioWrite(kBase + 0x1000, 4, 0);
  EXPECT_EQ(read(SideEffects::kPlain), 0xFFFFFFFFu);
  machine.MmioWrite(kBase + 0x1000, 4, 1);
  EXPECT_EQ(read(SideEffects::kPlain), 0x5u);

  // The foreseen change: reads up to it may be answered, the first at or after it is the device's.
  device.reads = 0;
  unsigned reads = 0;
  while (machine.clock().Now() + config.costs.mmio_ns < device.change_at) {
    EXPECT_EQ(read(SideEffects::kPlain), 0x5u);
    ++reads;
  }
  EXPECT_LT(device.reads, reads);  // the run was answered, or this proves nothing
  EXPECT_EQ(read(SideEffects::kPlain), 0x105u);
}

}  // namespace
