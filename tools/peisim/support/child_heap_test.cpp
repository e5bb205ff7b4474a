// The child heap in a forked job: live blocks apart and aligned, freed small blocks reused,
// blocks from before the fork freed as ever, and malloc taking over once the span is used up.
#include "tools/peisim/support/child_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/peisim/support/parallel.h"

namespace {

struct alignas(64) Line {
  char bytes[64];
};

// What went wrong in the child, or "ok".
std::string ChildJob(std::string *from_parent) {
  if (peisim::ChildHeapUsed() != 0) return "the heap was used before the job";
  delete from_parent;  // malloc's block, freed by malloc
  std::map<int, std::string> map;
  for (int i = 0; i < 2000; ++i) map.emplace(i, std::string(static_cast<size_t>(i % 90), static_cast<char>('a' + i % 26)));
  for (int i = 0; i < 2000; i += 2) map.erase(i);
  for (int i = 0; i < 2000; ++i) map.emplace(i + 5000, std::string(40, 'z'));  // after frees: blocks reused
  for (const auto &[key, text] : map) {
    if (key < 5000 && text != std::string(static_cast<size_t>(key % 90), static_cast<char>('a' + key % 26))) {
      return "block " + std::to_string(key) + " overwritten";
    }
  }
  // Blocks built and dropped again and again stay in the memory they first took.
  const size_t before = peisim::ChildHeapUsed();
  for (int i = 0; i < 100'000; ++i) {
    std::vector<std::string> churn(3, std::string(static_cast<size_t>(20 + i % 700), 'c'));
    if (churn[2][19] != 'c') return "a reused block overwritten";
  }
  if (peisim::ChildHeapUsed() - before > (64u << 10)) return "freed blocks not reused";
  auto line = std::make_unique<Line>();
  if (reinterpret_cast<uintptr_t>(line.get()) % 64 != 0) return "an aligned block not aligned";
  if (peisim::ChildHeapUsed() == 0) return "the heap was not used";
  // Most of the span, then more than is left: the second from malloc, both usable.
  std::unique_ptr<char[]> most(new char[400u << 20]), more(new char[200u << 20]);
  for (char *p : {most.get(), most.get() + (400u << 20) - 1, more.get(), more.get() + (200u << 20) - 1}) *p = 1;
  if (peisim::ChildHeapUsed() > (512u << 20) || peisim::ChildHeapUsed() < (400u << 20)) return "the span not used";
  return "ok";
}

TEST(ChildHeap, BlocksStayApartAlignedAndMallocTakesOverWhenUsedUp) {
  for (const bool huge : {false, true}) {
    peisim::JobOptions options;
    options.child_heap = true;
    options.huge_page_heap = huge;
    auto *from_parent = new std::string(100, 'p');
    const auto results = peisim::RunJobs(2, 2, [&](size_t) { return ChildJob(from_parent); }, {}, options);
    delete from_parent;
    for (const auto &r : results) EXPECT_EQ(r.output.value_or(r.failure), "ok") << huge;
  }
  EXPECT_EQ(peisim::ChildHeapUsed(), 0u);  // never in this process
}

}  // namespace
