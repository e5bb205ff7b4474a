// PEI dependency expressions: a stack machine over "is this PPI installed".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/loader/ffs.h"

namespace sim::loader {

namespace depex_op {
constexpr uint8_t kBefore = 0x00;
constexpr uint8_t kAfter = 0x01;
constexpr uint8_t kPush = 0x02;
constexpr uint8_t kAnd = 0x03;
constexpr uint8_t kOr = 0x04;
constexpr uint8_t kNot = 0x05;
constexpr uint8_t kTrue = 0x06;
constexpr uint8_t kFalse = 0x07;
constexpr uint8_t kEnd = 0x08;
constexpr uint8_t kSor = 0x09;
}  // namespace depex_op

struct DepexTerm {
  std::string op;   // "PUSH", "BEFORE", "AFTER"
  Guid guid;
  bool met = false; // PUSH: the PPI is installed; BEFORE/AFTER: ordering only, always met
};

struct DepexResult {
  bool satisfied = false;
  bool schedule_on_request = false;
  std::string text;               // the expression in postfix words: "PUSH <guid> PUSH <guid> AND END"
  std::vector<DepexTerm> terms;   // every GUID it names, in order
};

// Evaluates expression against installed(guid); throws LoadError for a malformed one (an
// unknown opcode, a GUID cut short, a stack that underflows, no END, END with other than one
// value), naming the byte offset.
DepexResult EvaluateDepex(const std::vector<uint8_t> &expression, const std::function<bool(const Guid &)> &installed);

}  // namespace sim::loader
