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

// Runs job(0) .. job(count - 1), each in a child process, at most workers at a time, and
// returns their results in job order whatever the order they finished in. progress(done,
// count) is called in this process after each job ends.
std::vector<JobResult> RunJobs(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
                               const std::function<void(size_t, size_t)> &progress);

// The machine's cores, for a default -j.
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
