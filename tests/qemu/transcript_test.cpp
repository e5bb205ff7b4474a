// The record parser and the comparison, on small transcripts: what a QEMU run or the
// simulator prints, noise and damage included.
#include <gtest/gtest.h>

#include "tests/qemu/transcript.h"

namespace qemu_test {
namespace {

// Of the six lines, the banner, the blank line and the one with the mark in its middle are
// skipped; the begin line also ends in CR LF.
TEST(Transcript, ParsesRecordsAndSkipsWhatIsNotOne) {
  const Transcript t = ParseTranscript(
      "BIOS banner\n"
      "@qemu begin case=mtrr\r\n"
      "booting @qemu op what=wrmsr index=0x1\n"
      "@qemu op what=wrmsr index=0x2FF value=0xC06\n"
      "\n"
      "@qemu measure what=stall pm_ticks=35795\n");
  ASSERT_TRUE(t.errors.empty());
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(t.records[0].Text(), "begin case=mtrr");
  const Record &op = t.One("op", "wrmsr");
  EXPECT_EQ(op.line, 4u);
  EXPECT_EQ(op.Number("index"), 0x2FFu);
  EXPECT_EQ(op.Number("value"), 0xC06u);
  EXPECT_EQ(t.One("measure").Number("pm_ticks"), 35795u);
  EXPECT_THROW(op.Get("missing"), std::out_of_range);
  EXPECT_THROW(t.One("result"), std::out_of_range);
}

TEST(Transcript, RefusesDamagedRecordsWithTheirLine) {
  // The four lines are a token without an equals sign, an empty key, a record without a kind and a
  // truncated record. The good record before them must survive, so each transcript gives one
  // record and one error.
  for (const char *line : {"@qemu op what=wrmsr index", "@qemu op =0x1", "@qemu ", "@qemu op what=rdmsr truncated=1"}) {
    const Transcript t = ParseTranscript(std::string("@qemu begin case=x\n") + line + "\n");
    ASSERT_EQ(t.errors.size(), 1u) << line;
    EXPECT_NE(t.errors[0].find("line 2"), std::string::npos) << t.errors[0];
    EXPECT_EQ(t.records.size(), 1u) << line;
  }
}

TEST(Transcript, NumbersAreStrictlyDecimalOrHex) {
  // Field c has no digits, d ends in a letter, e has a sign and f has 17 hex digits, one more than
  // 64 bits can need.
  const Transcript t = ParseTranscript("@qemu result a=12 b=0xFF c=0x d=12x e=-1 f=0x10000000000000000\n");
  const Record &r = t.One("result");
  EXPECT_EQ(r.Number("a"), 12u);
  EXPECT_EQ(r.Number("b"), 255u);
  for (const char *key : {"c", "d", "e", "f"}) EXPECT_THROW(r.Number(key), std::invalid_argument) << key;
}

TEST(Transcript, ComparisonNamesTheDifferingRecordsAndLeavesMeasurementsOut) {
  // The measurement differs from the one in the next transcript and the count is missing there,
  // yet the two must agree because neither kind is compared.
  const Transcript qemu = ParseTranscript(
      "@qemu op what=cli\n"
      "@qemu op what=wrmsr index=0x200 value=0xC0000000\n"
      "@qemu measure what=stall pm_ticks=35790\n"
      "@qemu count module_instructions=700\n");
  const Transcript same = ParseTranscript(
      "@qemu op what=cli\n"
      "@qemu op what=wrmsr index=0x200 value=0xC0000000\n"
      "@qemu measure what=stall pm_ticks=35795\n");
  EXPECT_TRUE(CompareTranscripts(qemu, same, {}).Agree());

  const Transcript changed = ParseTranscript(
      "@qemu op what=cli\n"
      "@qemu op what=wrmsr index=0x200 value=0xC0000006\n");
  const std::vector<std::string> d = CompareTranscripts(qemu, changed, {}).differences;
  // Only the second compared pair differs. The message gives the record's text followed by its
  // line, which the next check relies on.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NE(d[0].find("value=0xC0000000 (line 2)"), std::string::npos) << d[0];
  EXPECT_NE(d[0].find("value=0xC0000006"), std::string::npos) << d[0];

  const Transcript shorter = ParseTranscript("@qemu op what=cli\n");
  // The cli records pair up and the wrmsr is left without a partner, which is printed as "(none)".
  const Comparison missing = CompareTranscripts(qemu, shorter, {});
  ASSERT_EQ(missing.differences.size(), 1u);
  EXPECT_NE(missing.differences[0].find("(none)"), std::string::npos);
}

TEST(Transcript, KnownDifferenceIgnoresOnlyItsFieldsOfMatchingRecords) {
  // Both leaves differ in ebx alone, but the known difference below names only leaf 0x80000000, so
  // the difference in leaf 0x1 has to remain.
  const Transcript qemu = ParseTranscript(
      "@qemu op what=cpuid leaf=0x80000000 eax=0x80000008 ebx=0x756E6547\n"
      "@qemu op what=cpuid leaf=0x1 eax=0x663 ebx=0x800\n");
  const Transcript sim = ParseTranscript(
      "@qemu op what=cpuid leaf=0x80000000 eax=0x80000008 ebx=0x0\n"
      "@qemu op what=cpuid leaf=0x1 eax=0x663 ebx=0x0\n");
  const KnownDifference vendor = {"op", "cpuid", "leaf", "0x80000000", {"ebx"}, "reason"};
  const Comparison c = CompareTranscripts(qemu, sim, {vendor});
  ASSERT_EQ(c.differences.size(), 1u);
  EXPECT_NE(c.differences[0].find("leaf=0x1"), std::string::npos) << c.differences[0];
  EXPECT_EQ(c.applied, std::vector<std::string>{"reason"});
}

}  // namespace
}  // namespace qemu_test
