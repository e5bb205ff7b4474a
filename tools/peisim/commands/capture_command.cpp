// peisim capture: the scenario of the machine the runner runs on (docs/capture.md).
#include <chrono>
#include <memory>

#include "tools/peisim/capture/build_scenario.h"
#include "tools/peisim/capture/saved_folder.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/commands/subcommand.h"
#include "tools/peisim/support/output_file.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {
namespace {

// Secrets read from a saved folder that holds them stay out unless asked for.
void CaptureWithholdSecrets(RawCapture &raw) {
  // The iterator moves on in the body, not in the loop header: erase returns the next element, and
  // the other branch steps by hand.
  for (auto it = raw.files.begin(); it != raw.files.end();) {
    const std::string &path = it->first;
    const size_t slash = path.rfind('/');
    // A path without a slash gives npos, and npos + 1 wraps to 0, so the whole path is taken as
    // the file name.
    const std::string file = path.substr(slash + 1);
    const size_t dash = file.find('-');
    // The variable's name is what stands before the first dash: "BootOrder-8be4df61-..." is looked
    // up as "BootOrder". Files outside the efivars directory, or without a dash, stay in the
    // capture.
    if (path.rfind(capture_paths::kEfivars, 0) == 0 && dash != std::string::npos && IsSecretVariable(file.substr(0, dash))) {
      // Path, name and size are noted so that the scenario can tell what was left out; the content
      // is not. This has to come before the erase below, because path refers to the key of the
      // element being removed.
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
  // Shared ownership, because the parser writes into these fields and the callback reads them
  // after this function has returned.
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
            // The filter runs on both sources, so a folder saved with its secrets is still
            // replayed without them. It must come before the scenario is built and before the
            // capture is saved, as both take their data from raw.
            if (!o->include_secrets) CaptureWithholdSecrets(raw);
            const sim::Scenario scenario = BuildCapturedScenario(raw);
            const std::string text = sim::ScenarioToJson(scenario).dump(2) + "\n";
            // What is written must be what the reader takes and a board can be built from.
            try {
              // The board is built only to see whether it can be, and is dropped at once. This
              // happens before anything is written, so a refused scenario leaves neither a saved
              // folder nor an output file.
              MakeBoard(sim::LoadScenarioText(text, "the captured scenario"), "the captured scenario");
            } catch (const sim::ScenarioError &e) {
              throw RunnerFailure(std::string("the captured scenario is refused: ") + e.what());
            }
            if (!o->save.empty()) SaveCapture(raw, o->save);
            OutputFile file(o->output, out);
            file.Write(text);
            file.Commit();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The summary goes to the error stream, which keeps standard output pure JSON when no
            // output file is named. The files counted are those left after the secrets were taken
            // out.
            err << "peisim capture: " << scenario.captured_functions.size() << " PCI functions, " << raw.files.size()
                << " files read, " << scenario.capture.defaults_kept.size() << " defaults kept, "
                << scenario.capture.secrets_withheld.size() << " secrets withheld; " << text.size() << " bytes in "
                << static_cast<long>(ms + 0.5) << " ms\n";
            return kExitRan;
          }};
}

}  // namespace peisim
