// Child processes for independent boots, and the progress bar.
#include "tools/peisim/support/parallel.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace peisim {
namespace {

struct Running {
  size_t job;
  pid_t pid;
  int fd;
  std::string output;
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

}  // namespace

unsigned DefaultWorkers() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

std::vector<JobResult> RunJobs(size_t count, unsigned workers, const std::function<std::string(size_t)> &job,
                               const std::function<void(size_t, size_t)> &progress) {
  std::vector<JobResult> results(count);
  std::vector<Running> running;
  size_t next = 0, done = 0;
  if (workers == 0) workers = 1;
  std::cout.flush();
  std::cerr.flush();

  while (done < count) {
    while (running.size() < workers && next < count) {
      int fds[2];
      if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
      const pid_t pid = ::fork();
      if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
      if (pid == 0) {
        ::close(fds[0]);
        std::string output;
        int code = 0;
        try {
          output = job(next);
        } catch (const std::exception &e) {
          output = std::string("error: ") + e.what();
          code = 3;
        }
        WriteAll(fds[1], output);
        ::close(fds[1]);
        ::_exit(code);
      }
      ::close(fds[1]);
      running.push_back(Running{next++, pid, fds[0], {}});
    }

    std::vector<pollfd> fds;
    for (const Running &r : running) fds.push_back(pollfd{r.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      Running &r = running[i];
      char buffer[65536];
      const ssize_t n = ::read(r.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        r.output.append(buffer, static_cast<size_t>(n));
        continue;
      }
      ::close(r.fd);
      int status = 0;
      while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
      }
      JobResult &result = results[r.job];
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.output = std::move(r.output);
      } else {
        result.failure = Describe(status);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) result.failure = r.output;
      }
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      ++done;
      if (progress) progress(done, count);
    }
  }
  return results;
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
