// Record parsing and the QEMU-against-simulator comparison (transcript.h).
#include "tests/qemu/transcript.h"

#include <algorithm>
#include <sstream>

namespace qemu_test {
namespace {

// The trailing space belongs to the mark, so a line that starts with "@qemux" is not a record.
constexpr const char *kMark = "@qemu ";
const std::vector<std::string> kComparedKinds = {"input", "op", "result", "image", "readback"};

// A record of another kind takes no position in the comparison, so one side may have more of them
// than the other.
bool Compared(const Record &r) {
  return std::find(kComparedKinds.begin(), kComparedKinds.end(), r.kind) != kComparedKinds.end();
}

// The fields that take part in the comparison: a known difference drops its fields.
std::vector<std::pair<std::string, std::string>> ComparedFields(const Record &r,
                                                                const std::vector<KnownDifference> &known) {
  std::vector<std::pair<std::string, std::string>> fields = r.fields;
  for (const KnownDifference &k : known) {
    // The value is compared as text, so 0x1 and 0x01 do not match. Has comes before Get because
    // Get throws on a missing field.
    if (k.kind != r.kind || k.what != r.What() || !r.Has(k.match) || r.Get(k.match) != k.value) continue;
    std::erase_if(fields, [&](const auto &f) {
      return std::find(k.ignore.begin(), k.ignore.end(), f.first) != k.ignore.end();
    });
  }
  return fields;
}

}  // namespace

bool Record::Has(const std::string &key) const {
  return std::any_of(fields.begin(), fields.end(), [&](const auto &f) { return f.first == key; });
}

const std::string &Record::Get(const std::string &key) const {
  for (const auto &f : fields) {
    if (f.first == key) return f.second;
  }
  throw std::out_of_range("record on line " + std::to_string(line) + " (" + Text() + ") has no field " + key);
}

uint64_t Record::Number(const std::string &key) const {
  const std::string &text = Get(key);
  // A bare "0x" is too short to count as hex and then fails as decimal because of its x; an
  // uppercase "0X" prefix fails the same way.
  const bool hex = text.size() > 2 && text[0] == '0' && text[1] == 'x';
  const std::string digits = hex ? text.substr(2) : text;
  const char *allowed = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  // The characters are checked first because stoull alone would accept leading spaces or a sign
  // and stop quietly at the first bad character. Sixteen hex digits fit 64 bits, but twenty
  // decimal digits may not: 99999999999999999999 gets past this test and is caught below.
  if (digits.empty() || digits.size() > (hex ? 16u : 20u) || digits.find_first_not_of(allowed) != std::string::npos) {
    throw std::invalid_argument("record on line " + std::to_string(line) + ": field " + key + " = \"" + text +
                                "\" is not a number");
  }
  try {
    return std::stoull(digits, nullptr, hex ? 16 : 10);
  } catch (const std::out_of_range &) {
    throw std::invalid_argument("record on line " + std::to_string(line) + ": field " + key + " = " + text +
                                " does not fit 64 bits");
  }
}

std::string Record::Text() const {
  std::string text = kind;
  for (const auto &[key, value] : fields) text += " " + key + "=" + value;
  return text;
}

// Returns the matches in transcript order; an empty what matches every record of the kind. The
// pointers lead into records, so they hold only while the transcript lives and its list is
// unchanged.
std::vector<const Record *> Transcript::Of(const std::string &kind, const std::string &what) const {
  std::vector<const Record *> found;
  for (const Record &r : records) {
    if (r.kind == kind && (what.empty() || r.What() == what)) found.push_back(&r);
  }
  return found;
}

const Record &Transcript::One(const std::string &kind, const std::string &what) const {
  const std::vector<const Record *> found = Of(kind, what);
  if (found.size() != 1) {
    throw std::out_of_range(std::to_string(found.size()) + " records of kind " + kind +
                            (what.empty() ? "" : " what=" + what) + ", expected one");
  }
  return *found.front();
}

Transcript ParseTranscript(const std::string &text) {
  Transcript t;
  std::stringstream lines(text);
  std::string line;
  size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // The token reader would skip a carriage return as white space, but the error messages quote
    // the whole line and would carry it along.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Searching backwards from position 0 can match only at the start, so a mark in the middle of
    // a line does not count.
    if (line.rfind(kMark, 0) != 0) continue;
    Record r;
    r.line = number;
    std::stringstream tokens(line.substr(std::char_traits<char>::length(kMark)));
    std::string token;
    bool bad = false;
    while (tokens >> token) {
      if (r.kind.empty()) {
        r.kind = token;
        continue;
      }
      // Splits at the first equals sign, so a value may be empty or contain another one: a=b=c is
      // field a with the value b=c.
      const size_t eq = token.find('=');
      if (eq == std::string::npos || eq == 0) {
        t.errors.push_back("line " + std::to_string(number) + ": \"" + token + "\" is not key=value in: " + line);
        bad = true;
        break;
      }
      r.fields.emplace_back(token.substr(0, eq), token.substr(eq + 1));
    }
    // One bad token drops the whole record, so no half-read record reaches the comparison.
    if (bad) continue;
    if (r.kind.empty()) {
      t.errors.push_back("line " + std::to_string(number) + ": a record without a kind");
      continue;
    }
    // The presence of the field decides, whatever its value.
    if (r.Has("truncated")) {
      t.errors.push_back("line " + std::to_string(number) + ": the image truncated this record: " + line);
      continue;
    }
    t.records.push_back(std::move(r));
  }
  return t;
}

// Records are paired by their position after filtering, with no realignment: one extra record
// shifts everything behind it. The list stops at 20 differences, which keeps such a case readable.
Comparison CompareTranscripts(const Transcript &qemu, const Transcript &sim, const std::vector<KnownDifference> &known) {
  std::vector<const Record *> a, b;
  for (const Record &r : qemu.records) {
    if (Compared(r)) a.push_back(&r);
  }
  for (const Record &r : sim.records) {
    if (Compared(r)) b.push_back(&r);
  }
  Comparison c;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n && c.differences.size() < 20; ++i) {
    const Record *q = i < a.size() ? a[i] : nullptr;
    const Record *s = i < b.size() ? b[i] : nullptr;
    if (q != nullptr && s != nullptr && q->kind == s->kind) {
      if (q->fields == s->fields) continue;
      // Both sides lose the fields of the known differences that match them, and what is left must
      // be equal, order included.
      if (ComparedFields(*q, known) == ComparedFields(*s, known)) {
        for (const KnownDifference &k : known) {
          // Reached only when the full fields differ and the reduced ones agree, so a known
          // difference that no record needed is not reported. Each reason is listed once.
          const bool matches = k.kind == q->kind && k.what == q->What() && q->Has(k.match) && q->Get(k.match) == k.value;
          if (matches && std::find(c.applied.begin(), c.applied.end(), k.reason) == c.applied.end()) {
            c.applied.push_back(k.reason);
          }
        }
        continue;
      }
    }
    c.differences.push_back("compared record " + std::to_string(i) + ":\n    qemu: " +
                            (q ? q->Text() + " (line " + std::to_string(q->line) + ")" : "(none)") +
                            "\n    sim:  " + (s ? s->Text() + " (line " + std::to_string(s->line) + ")" : "(none)"));
  }
  return c;
}

}  // namespace qemu_test
