// Runs independent boots in child processes: the module's state and the simulator's
// "current" machine are process-wide, so boots cannot share a process at once; a child
// also keeps a crash of one boot from taking the others with it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace peisim {

struct JobResult {
  std::optional<std::string> output;  // what the job returned; empty when the child died
  std::string failure;                // why there is no output ("killed by signal 11")
};

struct JobOptions {
  // A child still running after this long is killed and its job failed ("timed out"):
  // a hang in one boot cannot hold up the others. 0: no limit.
  unsigned timeout_seconds = 0;
  // The order jobs start in (a permutation of 0 .. count - 1; empty: in job order), for the
  // longest to start first.
  std::vector<size_t> start_order;
  // Each child's heap in memory the kernel may back with 2 MiB pages (and its large blocks
  // there too, never given back): for jobs that allocate megabytes and exit.
  bool huge_page_heap = false;
  // Each child's operator new from memory never reused (UseChildHeap): for jobs that build
  // and drop many small objects and exit.
  bool child_heap = false;
};

// Runs job(0) .. job(count - 1), each in a child process, at most workers at a time, and
// returns their results in job order whatever the order they finished in. progress(done,
// count) is called in this process after each job ends.
std::vector<JobResult> RunJobs(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
                               const std::function<void(size_t, size_t)> &progress, const JobOptions &options = {});

// The same, each result handed to deliver(job, result) in job order as soon as the jobs
// before it are delivered, and not kept: jobs start at most a few rounds of workers ahead of
// the first undelivered one, so memory stays bounded however many jobs there are.
void RunJobsInOrder(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
                    const std::function<void(size_t, JobResult &&)> &deliver,
                    const std::function<void(size_t, size_t)> &progress, const JobOptions &options = {});

// The cores this process may run on (its affinity mask), for a default -j.
unsigned DefaultWorkers();

// A progress bar on standard error when it is a terminal; nothing otherwise.
class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();
  void Update(size_t done, size_t total);

 private:
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
};

// Whether the runner's standard error is a terminal and err is it.
bool IsTerminal(const std::ostream &err);

}  // namespace peisim
