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

// Replays the recording of the case on the simulator built from its inputs; every record the
// comparison covers must come out the same.
void ExpectReplayAgrees(const std::string &recording, const std::string &case_name) {
  const Transcript qemu = ParseTranscript(ReadRecording(recording));
  ASSERT_TRUE(qemu.errors.empty());
  ASSERT_FALSE(qemu.Of("readback").empty());
  const SimReplay replay = ReplayOnSimulator(ScenarioFromQemuInputs(qemu), case_name);
  for (const sim::Fault &f : replay.faults) ADD_FAILURE() << f.what;
  const Comparison c = CompareTranscripts(qemu, ParseTranscript(replay.output), QemuKnownDifferences());
  for (const std::string &d : c.differences) ADD_FAILURE() << d;
  EXPECT_EQ(c.applied.size(), 1u);
}

TEST(QemuReplay, SimulatorReproducesARecordedMtrrRunRecordForRecord) { ExpectReplayAgrees("kvm32_mtrr.txt", "mtrr"); }

// The SMRAM regions HOB and the pre-memory policy of the harness's PEI core rebuilt by the
// simulator's board from the run's inputs, the earlier phase's MTRRs in place.
TEST(QemuReplay, SimulatorReproducesARecordedEndOfPeiLayoutRecordForRecord) {
  ExpectReplayAgrees("kvm32_eop_cache.txt", "eop_cache");
}

TEST(QemuReplay, ScenarioRefusesARunWithoutTheProcessorInputs) {
  EXPECT_THROW(ScenarioFromQemuInputs(ParseTranscript("@qemu begin case=identify\n")), std::runtime_error);
  const Transcript bad_reference = ParseTranscript(
      "@qemu input what=cpuid leaf=0x1 subleaf=0x0 eax=0xF61 ebx=0x800 ecx=0x80000001 edx=0x78BFBFD\n"
      "@qemu input what=cr cr0=0x11 cr3=0x0 cr4=0x0 if=1\n"
      "@qemu measure what=reference pm_ticks=0 tsc_ticks=1000\n");
  EXPECT_THROW(ScenarioFromQemuInputs(bad_reference), std::runtime_error);
}

// PEI inputs the simulator's board cannot rebuild as recorded are refused, not replayed as
// something else.
TEST(QemuReplay, ScenarioRefusesPeiInputsTheBoardCannotRebuild) {
  const std::string processor =
      "@qemu input what=cpuid leaf=0x1 subleaf=0x0 eax=0xF61 ebx=0x800 ecx=0x80000001 edx=0x78BFBFD\n"
      "@qemu input what=cr cr0=0x11 cr3=0x0 cr4=0x0 if=1\n";
  const std::string region =
      "@qemu input what=smram_region index=0 physical_start=0x8B000000 cpu_start=0x8B000000 size=0x800000 state=0x1A\n";
  const char *const refused[] = {
      "@qemu input what=smram_hob present=1 length=0x60 region_count=1\n",  // not the descriptors' length
      "@qemu input what=pre_mem_policy installed=1 blocks=2 misc_size=0x60 reserved_above_smram=0x0\n",
      "@qemu input what=pre_mem_policy installed=1 blocks=1 misc_size=0x10 reserved_above_smram=0x0\n",  // no header
  };
  for (const char *input : refused) {
    EXPECT_THROW(ScenarioFromQemuInputs(ParseTranscript(processor + region + input)), std::runtime_error) << input;
  }
  const sim::Scenario s = ScenarioFromQemuInputs(ParseTranscript(
      processor + "@qemu input what=smram_hob present=1 length=0x40 region_count=2\n" + region +
      "@qemu input what=pre_mem_policy installed=0\n"));
  ASSERT_EQ(s.smram_hobs.size(), 1u);
  EXPECT_EQ(s.smram_hobs[0].regions.size(), 1u);
  EXPECT_EQ(s.smram_hobs[0].declared_region_count, 2u) << "a count beyond the descriptors kept";
  EXPECT_FALSE(s.pre_mem_policy.installed);
}

}  // namespace
}  // namespace qemu_test
