// The QEMU launcher (qemu_runner.h).
#include "tests/qemu/qemu_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace qemu_test {
namespace {

constexpr const char *kQemu = "qemu-system-i386";

bool OnPath(const char *program) {
  const char *path = std::getenv("PATH");
  // With PATH unset, the two usual system directories are searched instead.
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry is skipped, so "/usr/bin::/bin" checks two directories and not the
    // current one.
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Stops the whole process group and reaps the child; idempotent.
void StopAndReap(pid_t pid, int *status) {
  ::kill(-pid, SIGKILL);
  // A signal can interrupt the wait before the child is collected; only that error is retried.
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string TestImagePath() { return PEI_QEMU_IMAGE; }

std::string QemuUnavailable() {
  if (!OnPath(kQemu)) return "qemu-system-i386 is not installed (scripts/setup.sh test installs qemu-system-x86)";
  if (::access(TestImagePath().c_str(), R_OK) != 0) {
    return "the QEMU test image " + TestImagePath() + " is not built here (the sanitize build makes no firmware)";
  }
  return "";
}

QemuRun RunQemu(const QemuOptions &options) {
  QemuRun run;
  run.command = {kQemu,        "-M",        "q35",    "-accel",   "tcg",         "-cpu",    options.cpu,
                 "-m",         "64",        "-smp",   "1",        "-nodefaults", "-display", "none",
                 "-no-reboot", "-monitor",  "none",   "-serial",  "stdio",       "-device",
                 "isa-debug-exit,iobase=0xf4,iosize=0x04",        "-kernel",     options.image,
                 "-append",    "case=" + options.case_name};
  // These pointers borrow the strings in run.command, so the command must not change between here
  // and the exec. The closing null ends the list for execvp.
  std::vector<char *> argv;
  for (std::string &a : run.command) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec drops the original pipe ends in QEMU, while the dup2 copies on 1 and 2 stay
  // open. A stray write end would keep the reads below from reaching end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execvp(kQemu, argv.data());
    // Reached only when the exec fails, which the caller then sees as exit code 127. _exit leaves
    // the parent's copied stdio buffers unflushed, so no output appears twice.
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    run.errors = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  ::setpgid(pid, pid);  // also here: the child may not have run yet
  run.pid = pid;

  // Both pipes until QEMU closes them (it exits) or the deadline passes.
  const auto deadline = start + options.timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *sinks[2] = {&run.serial, &run.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    // The cast drops fractions: 0.4 ms left counts as 0 and ends the run. Stopping at 0 also keeps
    // a negative timeout, which means wait forever, away from poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read too, since buffered output may remain; only a read of 0 marks the end.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores a negative descriptor, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // Descriptors are still open here only after a timeout or a failed poll.
  for (pollfd &f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }

  int status = 0;
  bool reaped = false;
  // The pipes closed: QEMU is exiting; give it the rest of the deadline to do so.
  while (!run.timed_out && !reaped) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      run.timed_out = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Killed by its group while not yet reaped, so that the group's id is still QEMU's own.
  if (!reaped) StopAndReap(pid, &status);
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Death by a signal leaves exit_code at -1, even when the loop above did the reaping.
  if (reaped && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace qemu_test
