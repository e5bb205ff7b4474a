// Child processes: results in job order whatever the start order, a crash or a hang taking
// only its own job, and in-order delivery.
#include "tools/peisim/support/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>

namespace {

std::string Job(size_t n) {
  if (n == 2) {
    std::signal(SIGSEGV, SIG_DFL);  // die by the signal itself, not by a sanitizer's handler
    std::raise(SIGSEGV);
  }
  if (n == 4) {
    for (;;) ::pause();  // hangs
  }
  ::usleep(static_cast<useconds_t>((6 - n) * 2000));  // the later, the sooner done
  return "job " + std::to_string(n);
}

TEST(Parallel, CrashesAndHangsTakeOnlyTheirOwnJob) {
  peisim::JobOptions options;
  options.timeout_seconds = 1;
  options.start_order = {5, 4, 3, 2, 1, 0};
  const std::vector<peisim::JobResult> results = peisim::RunJobs(6, 3, Job, {}, options);
  ASSERT_EQ(results.size(), 6u);
  for (size_t n = 0; n < 6; ++n) {
    if (n == 2) {
      EXPECT_FALSE(results[n].output);
      EXPECT_NE(results[n].failure.find("signal 11"), std::string::npos) << results[n].failure;
    } else if (n == 4) {
      EXPECT_FALSE(results[n].output);
      EXPECT_NE(results[n].failure.find("timed out"), std::string::npos) << results[n].failure;
    } else {
      EXPECT_EQ(results[n].output.value_or(""), "job " + std::to_string(n));
    }
  }

  // Children whose heap is set up for large pages allocate, free and return as any other.
  peisim::JobOptions huge;
  huge.huge_page_heap = true;
  const std::vector<peisim::JobResult> big = peisim::RunJobs(
      3, 3,
      [](size_t n) {
        std::vector<std::string> blocks;
        for (size_t size : {size_t{40}, size_t{300} << 10, size_t{3} << 20, size_t{40} << 20}) {
          blocks.emplace_back(size, static_cast<char>('a' + n));
        }
        blocks.erase(blocks.begin() + 1);
        size_t sum = 0;
        for (const std::string &b : blocks) sum += b.size() + static_cast<size_t>(b.back());
        return std::to_string(sum);
      },
      {}, huge);
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(big[n].output.value_or(big[n].failure), std::to_string(40 + (3u << 20) + (40u << 20) + 3 * ('a' + n))) << n;
  }

  std::vector<size_t> delivered;
  peisim::RunJobsInOrder(
      40, 3, [](size_t n) { return std::to_string(n); },
      [&](size_t n, peisim::JobResult &&r) {
        EXPECT_EQ(r.output.value_or(""), std::to_string(n));
        delivered.push_back(n);
      },
      {});
  ASSERT_EQ(delivered.size(), 40u);
  for (size_t n = 0; n < delivered.size(); ++n) EXPECT_EQ(delivered[n], n);
}

// A default -j counts the cores the process may run on, not the machine's: pinned to one,
// one worker.
TEST(Parallel, DefaultWorkersFollowTheAffinityMask) {
  const auto results = peisim::RunJobs(1, 1, [](size_t) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::string("no mask");
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return std::string("cannot pin");
    return std::to_string(peisim::DefaultWorkers());
  }, {});
  EXPECT_EQ(results[0].output.value_or(results[0].failure), "1");
}

}  // namespace
