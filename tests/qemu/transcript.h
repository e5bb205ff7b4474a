// The host side of the record format (fw/qemu/record.h): a transcript's records, parsed from
// either side's output, and the comparison of a QEMU run with the simulator's replay.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qemu_test {

struct Record {
  size_t line = 0;  // 1-based line of the output
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;  // in order

  bool Has(const std::string &key) const;
  // The field's text; throws std::out_of_range naming the record when it is missing.
  const std::string &Get(const std::string &key) const;
  // A decimal or 0x-prefixed hex field; throws std::invalid_argument when it is neither.
  uint64_t Number(const std::string &key) const;
  std::string What() const { return Has("what") ? Get("what") : ""; }
  std::string Text() const;  // as printed, without the "@qemu " mark
};

struct Transcript {
  std::vector<Record> records;
  std::vector<std::string> errors;  // malformed record lines, with their line numbers

  std::vector<const Record *> Of(const std::string &kind, const std::string &what = "") const;
  // The only record of the kind (and what); throws std::out_of_range when there is none or more.
  const Record &One(const std::string &kind, const std::string &what = "") const;
};

// Lines that start with "@qemu " are records; anything else (firmware or QEMU noise) is
// skipped. A record token that is not key=value, an empty key, or a line the image had to
// truncate is an error.
Transcript ParseTranscript(const std::string &text);

// A difference between the two processor models that is understood and written down in
// docs/real-processor.md: in records of this kind and what whose field `match` has the
// value `value`, the fields in `ignore` are not compared.
struct KnownDifference {
  std::string kind;
  std::string what;
  std::string match;
  std::string value;
  std::vector<std::string> ignore;
  std::string reason;
};

struct Comparison {
  std::vector<std::string> differences;  // each names the position and both records
  std::vector<std::string> applied;      // the reasons of the known differences that were needed
  bool Agree() const { return differences.empty(); }
};

// The records both sides must agree on (input, op, result, image, readback), compared in
// order; measurements, counts and framing are left out.
Comparison CompareTranscripts(const Transcript &qemu, const Transcript &sim, const std::vector<KnownDifference> &known);

}  // namespace qemu_test
