// The processor model's identity side: CPUID leaf 1 and the extended leaves, the platform
// ID, the microcode revision latched on CPUID, GETSEC's #UD and the TSC's rate and reads.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {
namespace {

// Checks the processor's identity through a Machine, the way the module would read it. Each test
// sets a few CpuConfig fields before building the machine, because the processor copies them at
// construction. Refused accesses do not throw; they appear in machine.faults(), which the tests
// inspect where a fault matters.
TEST(CpuIdentity, Leaf1CarriesTheSignatureAndTheSmxAndMtrrBits) {
  for (bool smx : {false, true}) {
    for (bool mtrr : {false, true}) {
      MachineConfig config;
      config.cpu.signature = 0x000806EA;
      config.cpu.smx = smx;
      config.cpu.mtrr = mtrr;
      config.cpu.leaf1_ecx = 0xFFFFFFFF;  // the flags decide, not the rest of the word
      // ECX starts as all ones and EDX as zero, so the test proves that smx can clear its bit and
      // mtrr can set its own.
      config.cpu.leaf1_edx = 0;
      Machine machine(config);
      const CpuidResult r = machine.Cpuid(1, 0);
      EXPECT_EQ(r.eax, 0x000806EAu);
      EXPECT_EQ((r.ecx >> 6) & 1, smx ? 1u : 0u);
      EXPECT_EQ((r.edx >> 12) & 1, mtrr ? 1u : 0u);
    }
  }
}

TEST(CpuIdentity, ExtendedLeavesGiveTheAddressWidths) {
  Machine machine;
  EXPECT_EQ(machine.Cpuid(0x80000000, 0).eax, 0x80000008u);
  EXPECT_EQ(machine.Cpuid(0x80000008, 0).eax, 0x3027u);  // 48 linear, 39 physical bits
}

TEST(CpuIdentity, PlatformIdSitsInBits52To50) {
  MachineConfig config;
  // 5 is binary 101, so both ends of the three-bit field are exercised.
  config.cpu.platform_id = 5;
  Machine machine(config);
  EXPECT_EQ(machine.ReadMsr(0x17), uint64_t{5} << 50);
}

TEST(CpuIdentity, TheMicrocodeRevisionAppearsInMsr8bOnlyAfterCpuid1) {
  MachineConfig config;
  config.cpu.microcode_revision = 0xC6;
  Machine machine(config);
  // Follows the documented sequence: clear the MSR, execute CPUID leaf 1, read the upper half.
  machine.WriteMsr(0x8B, 0);
  EXPECT_EQ(machine.ReadMsr(0x8B), 0u);
  (void)machine.Cpuid(0, 0);
  // Leaf 0 must not latch the revision; only leaf 1 does.
  EXPECT_EQ(machine.ReadMsr(0x8B), 0u);
  (void)machine.Cpuid(1, 0);
  EXPECT_EQ(machine.ReadMsr(0x8B) >> 32, 0xC6u);
  EXPECT_TRUE(machine.faults().empty());
}

TEST(CpuIdentity, GetsecFaultsUnlessSmxIsThereAndEnabled) {
  struct Case {
    bool smx;
    uint32_t cr4;
    bool faults;
  };
  // 0x4600 is 0x600 plus bit 14, SMXE. The third case shows that the enable bit does not help when
  // the processor lacks SMX.
  for (const Case c : {Case{true, 0x600, true}, Case{true, 0x4600, false}, Case{false, 0x4600, true}}) {
    MachineConfig config;
    config.cpu.smx = c.smx;
    config.cpu.cr4 = c.cr4;
    config.cpu.getsec_capabilities = 0x7D;
    Machine machine(config);
    const uint32_t caps = machine.GetsecCapabilities();
    EXPECT_EQ(machine.faults().empty(), !c.faults) << c.smx << " " << c.cr4;
    // The value means something only when the instruction did not fault.
    if (!c.faults) {
      EXPECT_EQ(caps, 0x7Du);
    }
  }
}

TEST(CpuIdentity, TheTscRunsAtTheConfiguredRate) {
  MachineConfig config;
  config.cpu.tsc_hz = 2'400'000'000;
  Machine machine(config);
  // Reads the counter from the processor object, which costs no virtual time, so the difference
  // below is exact.
  const uint64_t start = machine.cpu().Tsc();
  machine.clock().Advance(250'000'000);
  // A quarter of a second at 2.4 GHz is 600,000,000 ticks.
  EXPECT_EQ(machine.cpu().Tsc() - start, 600'000'000u);
}

// The counter is counted on from the time it was last worked out for: whatever the order
// and the distance of the reads, each must be the whole time's division, part tick too.
TEST(CpuIdentity, TheTscCountedOnFromTheLastReadIsTheWholeDivision) {
  const uint64_t times[] = {0, 7, 1'000'000'000, 999'999'999, 0xFFFFFFFFull + 999'999'999, 0x1FFFFFFFEull,
                            90'785'228'480, 90'785'228'530, 90'785'258'540, 40, ~0ull / 3, ~0ull / 3 + 0xFFFFFFFF,
                            ~0ull - 1, ~0ull};
  for (const uint64_t hz : {1ull, 3'579'545ull, 3'600'000'000ull, 0xFFFFFFFFull, 1ull << 32, 17'999'999'999ull}) {
    MachineConfig config;
    config.cpu.tsc_hz = hz;
    Machine machine(config);
    machine.cpu().WriteMsr(Cpu::kMsrTsc, 0x123456789);
    const uint64_t offset = 0x123456789 - TicksAt(machine.clock().Now(), hz);
    std::vector<uint64_t> reads(std::begin(times), std::end(times));
    // A poll's reads: the same two distances again and again, the part ticks carrying over.
    for (uint64_t ns = 800'000'123, i = 0; i < 200; ++i) reads.push_back(ns += i % 2 == 0 ? 10 : 30'177);
    for (const uint64_t ns : reads) {
      uint32_t part = 0, expected_part = 0;
      const uint64_t ticks = TicksAt(ns, hz, &expected_part);
      EXPECT_EQ(machine.cpu().TscAt(ns, &part), ticks + offset) << ns << " ns at " << hz << " Hz";
      EXPECT_EQ(part, expected_part) << ns << " ns at " << hz << " Hz";
    }
  }
}

}  // namespace
}  // namespace sim
