// peisim capture: the scenario of the machine the runner runs on (docs/capture.md).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

#include "tools/peisim/capture/build_scenario.h"
#include "tools/peisim/capture/saved_folder.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/commands/subcommand.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {
namespace {

// The output file appears whole or not at all: written beside it, then renamed over it. A
// link is followed (the link stays, its file is replaced); a device or FIFO the path names
// (/dev/null, /dev/stdout, a named pipe) is written in place and never replaced.
void CaptureWriteFileWhole(const std::string &path, const std::string &text) {
  std::string target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) throw BadInput("cannot write " + path + ": is a directory");
    std::ostringstream unused;
    WriteOutput(path, text, unused);
    return;
  }
  std::string partial = target + ".partial-XXXXXX";
  const int fd = ::mkstemp(partial.data());  // a new file of this process's own: no link followed
  if (fd < 0) throw BadInput("cannot write " + path + ": " + std::strerror(errno));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int error = errno;
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(partial.c_str(), target.c_str()) != 0) {
    const int why = ok ? errno : error;
    ::unlink(partial.c_str());
    throw BadInput("cannot write " + path + ": " + std::strerror(why));
  }
}

// Secrets read from a saved folder that holds them stay out unless asked for.
void CaptureWithholdSecrets(RawCapture &raw) {
  for (auto it = raw.files.begin(); it != raw.files.end();) {
    const std::string &path = it->first;
    const size_t slash = path.rfind('/');
    const std::string file = path.substr(slash + 1);
    const size_t dash = file.find('-');
    if (path.rfind(capture_paths::kEfivars, 0) == 0 && dash != std::string::npos && IsSecretVariable(file.substr(0, dash))) {
      raw.withheld.push_back({path, file.substr(0, dash), static_cast<uint32_t>(it->second.size())});
      raw.sources.erase(path);
      it = raw.files.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

Subcommand AddCaptureCommand(CLI::App &app) {
  struct Options {
    std::string output, save, from, root;
    bool include_secrets = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App *command = app.add_subcommand(
      "capture", "Write the scenario of this machine: its PCI functions, processor, memory map, UEFI variables and TPM");
  command->add_option("--output", o->output, "Write the scenario to FILE instead of standard output");
  command->add_option("--save", o->save, "Also keep the files read in DIR (new or empty), with a manifest, for --from");
  command->add_option("--from", o->from, "Replay a capture saved with --save instead of reading this machine");
  command->add_option("--root", o->root, "Read a machine laid out under DIR instead of /")
      ->group("");  // for tests: another root than /
  command->add_flag("--include-secrets", o->include_secrets,
                    "Copy secret variables (the SGX epoch) into the scenario and the saved folder");
  return {command, [o](std::ostream &out, std::ostream &err) {
            const auto start = std::chrono::steady_clock::now();
            if (!o->from.empty() && !o->root.empty()) throw BadInput("--from and --root exclude each other");
            RawCapture raw = o->from.empty() ? ReadMachine({o->root.empty() ? "/" : o->root, o->include_secrets})
                                             : LoadSavedCapture(o->from);
            if (!o->include_secrets) CaptureWithholdSecrets(raw);
            const sim::Scenario scenario = BuildCapturedScenario(raw);
            const std::string text = sim::ScenarioToJson(scenario).dump(2) + "\n";
            // What is written must be what the reader takes and a board can be built from.
            try {
              MakeBoard(sim::LoadScenarioText(text, "the captured scenario"), "the captured scenario");
            } catch (const sim::ScenarioError &e) {
              throw RunnerFailure(std::string("the captured scenario is refused: ") + e.what());
            }
            if (!o->save.empty()) SaveCapture(raw, o->save);
            if (o->output.empty()) out << text;
            else CaptureWriteFileWhole(o->output, text);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            err << "peisim capture: " << scenario.captured_functions.size() << " PCI functions, " << raw.files.size()
                << " files read, " << scenario.capture.defaults_kept.size() << " defaults kept, "
                << scenario.capture.secrets_withheld.size() << " secrets withheld; " << text.size() << " bytes in "
                << static_cast<long>(ms + 0.5) << " ms\n";
            return kExitRan;
          }};
}

}  // namespace peisim
