// The simulator's side of the real-processor cases without QEMU: a run recorded on QEMU is
// replayed on the simulator built from its inputs, and must come out record for record.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/qemu/sim_side.h"

namespace qemu_test {
namespace {

std::string ReadRecording(const std::string &name) {
  std::ifstream in(std::string(PEI_SOURCE_DIR) + "/tests/qemu/recorded/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(QemuReplay, SimulatorReproducesARecordedMtrrRunRecordForRecord) {
  const Transcript qemu = ParseTranscript(ReadRecording("kvm32_mtrr.txt"));
  ASSERT_TRUE(qemu.errors.empty());
  ASSERT_FALSE(qemu.Of("readback").empty());
  const SimReplay replay = ReplayOnSimulator(ScenarioFromQemuInputs(qemu), "mtrr");
  for (const sim::Fault &f : replay.faults) ADD_FAILURE() << f.what;
  const Comparison c = CompareTranscripts(qemu, ParseTranscript(replay.output), QemuKnownDifferences());
  for (const std::string &d : c.differences) ADD_FAILURE() << d;
  EXPECT_EQ(c.applied.size(), 1u);
}

TEST(QemuReplay, ScenarioRefusesARunWithoutTheProcessorInputs) {
  EXPECT_THROW(ScenarioFromQemuInputs(ParseTranscript("@qemu begin case=identify\n")), std::runtime_error);
  const Transcript bad_reference = ParseTranscript(
      "@qemu input what=cpuid leaf=0x1 subleaf=0x0 eax=0xF61 ebx=0x800 ecx=0x80000001 edx=0x78BFBFD\n"
      "@qemu input what=cr cr0=0x11 cr3=0x0 cr4=0x0 if=1\n"
      "@qemu measure what=reference pm_ticks=0 tsc_ticks=1000\n");
  EXPECT_THROW(ScenarioFromQemuInputs(bad_reference), std::runtime_error);
}

}  // namespace
}  // namespace qemu_test
