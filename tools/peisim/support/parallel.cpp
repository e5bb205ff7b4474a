// Child processes for independent boots, and the progress bar.
#include "tools/peisim/support/parallel.h"

#include "tools/peisim/support/child_heap.h"

#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iostream>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace peisim {
namespace {

struct Running {
  size_t job;
  pid_t pid;
  int fd;
  std::string output;
  std::chrono::steady_clock::time_point start;
};

void WriteAll(int fd, const std::string &text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "ended abnormally";
}

// A child's heap grown once by a span the kernel may back with 2 MiB pages, and blocks up to
// the most a 32-bit malloc allows taken from it rather than mapped alone: a boot and its
// report touch some 3 MiB of fresh memory, and a page fault for each 4 KiB of it (then
// freeing each at exit) cost about a millisecond a child. Nothing is handed back to the
// system: the child exits when its job is done. Where the kernel gives no such pages, or the
// heap does not grow, the child is as it was.
void HugePageHeap() {
  constexpr uintptr_t kHuge = 2u << 20, kSpan = 32u << 20, kBlock = 256u << 10;
  ::mallopt(M_MMAP_THRESHOLD, 512 << 10);
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  ::mallopt(M_TOP_PAD, static_cast<int>(kSpan));
  void *block = std::malloc(kBlock);  // grows the heap by the span, unless its top has the room
  ::mallopt(M_TOP_PAD, 128 << 10);
  if (block == nullptr) return;
  std::free(block);
  const uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));
  const uintptr_t top = end - ::mallinfo2().keepcost;  // where the heap's free top begins
  const uintptr_t first = (top + 64 + kHuge - 1) & ~(kHuge - 1), last = end & ~(kHuge - 1);
  if (last < first + kHuge) return;
  // The span below the first boundary taken by a block never used: the blocks after it then
  // start in 2 MiB ranges where no page is mapped yet, as a 2 MiB page needs.
  ::mallopt(M_MMAP_MAX, 0);
  void *const filler = std::malloc(first - 2 * sizeof(size_t) - top - sizeof(size_t));
  ::mallopt(M_MMAP_MAX, 65536);
  if (filler != nullptr) (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

unsigned DefaultWorkers() {
  // The cores this process may run on: a run pinned to two cores of a larger machine that
  // started a worker per core would have them take turns.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

// Both forms: results go to deliver as they end (in any order), window bounds how far
// past the first unfinished job in start order a job may start.
void RunChildren(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
         const std::function<void(size_t, JobResult &&)> &finished, const std::function<void(size_t, size_t)> &progress,
         const JobOptions &options, const std::function<bool(size_t)> &may_start) {
  std::vector<Running> running;
  size_t next = 0, done = 0;
  if (workers == 0) workers = 1;
  std::cout.flush();
  std::cerr.flush();
  auto job_at = [&](size_t k) { return options.start_order.empty() ? k : options.start_order[k]; };
  using Clock = std::chrono::steady_clock;

  while (done < count) {
    while (running.size() < workers && next < count && (running.empty() || may_start(job_at(next)))) {
      const size_t index = job_at(next++);
      int fds[2];
      if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
      const pid_t pid = ::fork();
      if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
      if (pid == 0) {
        if (options.huge_page_heap) HugePageHeap();
        if (options.child_heap) UseChildHeap();
        ::close(fds[0]);
        for (const Running &r : running) ::close(r.fd);  // the siblings' pipes are not the child's
        std::string output;
        int code = 0;
        try {
          output = job(index);
        } catch (const std::exception &e) {
          output = std::string("error: ") + e.what();
          code = 3;
        }
        WriteAll(fds[1], output);
        ::close(fds[1]);
        ::_exit(code);
      }
      ::close(fds[1]);
      running.push_back(Running{index, pid, fds[0], {}, Clock::now()});
    }

    std::vector<pollfd> fds;
    for (const Running &r : running) fds.push_back(pollfd{r.fd, POLLIN, 0});
    int wait_ms = -1;
    if (options.timeout_seconds != 0) {
      const auto now = Clock::now();
      const auto limit = std::chrono::seconds(options.timeout_seconds);
      long long soonest = -1;
      for (const Running &r : running) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(r.start + limit - now).count();
        soonest = soonest < 0 || left < soonest ? std::max(left, 0LL) : soonest;
      }
      wait_ms = static_cast<int>(std::min<long long>(soonest + 1, 60'000));
    }
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (size_t i = fds.size(); i-- > 0;) {
      Running &r = running[i];
      bool timed_out = false;
      if (fds[i].revents == 0) {
        if (options.timeout_seconds == 0 || Clock::now() - r.start < std::chrono::seconds(options.timeout_seconds)) continue;
        ::kill(r.pid, SIGKILL);
        timed_out = true;
      } else {
        char buffer[65536];
        const ssize_t n = ::read(r.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          r.output.append(buffer, static_cast<size_t>(n));
          continue;
        }
      }
      ::close(r.fd);
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      JobResult result;
      if (timed_out) {
        result.failure = "timed out after " + std::to_string(options.timeout_seconds) + " s (killed)";
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.output = std::move(r.output);
      } else {
        result.failure = Describe(status);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) result.failure = r.output;
      }
      const size_t index = r.job;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      ++done;
      finished(index, std::move(result));
      if (progress) progress(done, count);
    }
  }
}

}  // namespace

std::vector<JobResult> RunJobs(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
                               const std::function<void(size_t, size_t)> &progress, const JobOptions &options) {
  std::vector<JobResult> results(count);
  RunChildren(
      count, workers, job, [&](size_t n, JobResult &&r) { results[n] = std::move(r); }, progress, options,
      [](size_t) { return true; });
  return results;
}

void RunJobsInOrder(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
                    const std::function<void(size_t, JobResult &&)> &deliver,
                    const std::function<void(size_t, size_t)> &progress, const JobOptions &options) {
  std::map<size_t, JobResult> waiting;  // ended before an earlier job
  size_t delivered = 0;
  const size_t window = 4 * static_cast<size_t>(workers == 0 ? 1 : workers);
  RunChildren(
      count, workers, job,
      [&](size_t n, JobResult &&r) {
        waiting.emplace(n, std::move(r));
        while (!waiting.empty() && waiting.begin()->first == delivered) {
          deliver(delivered, std::move(waiting.begin()->second));
          waiting.erase(waiting.begin());
          ++delivered;
        }
      },
      progress, options, [&](size_t n) { return n < delivered + window; });
}

bool IsTerminal(const std::ostream &err) { return &err == &std::cerr && ::isatty(2) == 1; }

ProgressBar::ProgressBar(std::string label, bool enabled) : label_(std::move(label)), enabled_(enabled) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::cerr << "\r\033[K" << std::flush;  // leave the terminal as it was
}

void ProgressBar::Update(size_t done, size_t total) {
  if (!enabled_ || total == 0) return;
  constexpr size_t kWidth = 40;
  const size_t filled = done * kWidth / total;
  std::cerr << "\r" << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << done
            << "/" << total << std::flush;
  drawn_ = true;
}

}  // namespace peisim
