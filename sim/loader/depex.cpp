// Dependency expression evaluation.
#include "sim/loader/depex.h"

#include "sim/machine/hex.h"

namespace sim::loader {

DepexResult EvaluateDepex(const std::vector<uint8_t> &e, const std::function<bool(const Guid &)> &installed) {
  DepexResult result;
  std::vector<bool> stack;
  auto fail = [](uint32_t at, const std::string &what) {
    throw LoadError("dependency expression: " + what + " at byte " + std::to_string(at));
  };
  auto pop = [&](uint32_t at, const char *op) {
    if (stack.empty()) fail(at, std::string(op) + " with too few values on the stack");
    const bool v = stack.back();
    stack.pop_back();
    return v;
  };
  auto word = [&](const std::string &w) { result.text += (result.text.empty() ? "" : " ") + w; };
  for (uint32_t at = 0; at < e.size();) {
    const uint8_t op = e[at];
    switch (op) {
      case depex_op::kBefore:
      case depex_op::kAfter:
      case depex_op::kPush: {
        if (at + 17 > e.size()) fail(at, "a GUID cut short");
        DepexTerm term;
        term.op = op == depex_op::kPush ? "PUSH" : op == depex_op::kBefore ? "BEFORE" : "AFTER";
        term.guid = ReadGuid(e.data() + at + 1);
        // This core dispatches one file: an order against another file holds by itself.
        term.met = op == depex_op::kPush ? installed(term.guid) : true;
        if (op == depex_op::kPush) {
          stack.push_back(term.met);
        } else if (at != 0 || e.size() < 18 || e[17] != depex_op::kEnd) {
          fail(at, term.op + " other than alone before END");
        } else {
          stack.push_back(true);
        }
        word(term.op + " " + ToString(term.guid));
        result.terms.push_back(term);
        at += 17;
        continue;
      }
      case depex_op::kAnd: {
        const bool a = pop(at, "AND"), b = pop(at, "AND");
        stack.push_back(a && b);
        word("AND");
        break;
      }
      case depex_op::kOr: {
        const bool a = pop(at, "OR"), b = pop(at, "OR");
        stack.push_back(a || b);
        word("OR");
        break;
      }
      case depex_op::kNot:
        stack.push_back(!pop(at, "NOT"));
        word("NOT");
        break;
      case depex_op::kTrue:
        stack.push_back(true);
        word("TRUE");
        break;
      case depex_op::kFalse:
        stack.push_back(false);
        word("FALSE");
        break;
      case depex_op::kSor:
        if (at != 0) fail(at, "SOR other than first");
        // The one file this core is asked to dispatch counts as scheduled.
        result.schedule_on_request = true;
        word("SOR");
        break;
      case depex_op::kEnd:
        word("END");
        if (stack.size() != 1) fail(at, "END with " + std::to_string(stack.size()) + " values on the stack (one expected)");
        if (at + 1 != e.size()) fail(at + 1, "bytes after END");
        result.satisfied = stack.back();
        return result;
      default:
        fail(at, "unknown opcode " + Hex(op));
    }
    ++at;
  }
  fail(static_cast<uint32_t>(e.size()), "no END");
  return result;
}

}  // namespace sim::loader
