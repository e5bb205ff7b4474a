// Scenario files and boards for the subcommands.
#include "tools/peisim/support/scenario_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/devices/tpm/swtpm_engine.h"

namespace peisim {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string WithSource(const std::string &source, const std::string &message) {
  return source.empty() ? message : source + ": " + message;
}

// The whole file, checked before a byte is read: a FIFO would block, a device never end.
std::string ReadRegularFile(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw BadInput("cannot read scenario file " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw BadInput(path + ": is " + KindOf(info.st_mode) + ", not a scenario file");
  auto too_large = [&](uint64_t size) {
    return BadInput(path + ": holds " + std::to_string(size) + " bytes; a scenario file holds at most " +
                    std::to_string(kMaxScenarioFileBytes) + " (16 MiB)");
  };
  if (static_cast<uint64_t>(info.st_size) > kMaxScenarioFileBytes) throw too_large(info.st_size);
  // O_NONBLOCK: should the path have been swapped for a FIFO since, opening must not hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw BadInput("cannot read scenario file " + path + ": " + std::strerror(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    throw BadInput(path + ": is not a regular file, not a scenario file");
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw BadInput("cannot read scenario file " + path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxScenarioFileBytes) {  // it grew while being read
      ::close(fd);
      throw too_large(text.size());
    }
  }
  ::close(fd);
  return text;
}

// "-": the scenario comes down a pipe (peisim capture | peisim run -), bounded as a file is.
std::string ReadStandardInput() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BadInput(std::string("cannot read the scenario from standard input: ") + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxScenarioFileBytes) {
      throw BadInput("standard input: holds more than " + std::to_string(kMaxScenarioFileBytes) +
                     " bytes; a scenario holds at most 16 MiB");
    }
  }
  return text;
}

}  // namespace

sim::Scenario LoadScenarioFile(const std::string &path) {
  if (path.empty()) return sim::DefaultScenario();
  const bool piped = path == "-";
  const std::string text = piped ? ReadStandardInput() : ReadRegularFile(path);
  try {
    // Relative files a piped scenario names are found from the working directory.
    return sim::LoadScenarioText(text, piped ? "standard input" : path);
  } catch (const sim::ScenarioError &e) {
    throw BadInput((piped ? std::string("standard input") : path) + ": " + e.what());
  }
}

std::unique_ptr<sim::Board> MakeBoard(const sim::Scenario &scenario, const std::string &source) {
  try {
    return std::make_unique<sim::Board>(scenario);
  } catch (const sim::ScenarioError &e) {
    throw BadInput(WithSource(source, e.what()));
  } catch (const sim::PeerUnreachable &e) {
    throw RunnerFailure(WithSource(source, e.what()));
  }
}

}  // namespace peisim
