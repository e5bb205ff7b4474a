// peisim command line.
#include "tools/peisim/cli.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#include "sim/board/board.h"
#include "tools/peisim/commands/bench.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/export/memory_map_svg.h"
#include "tools/peisim/support/module_option.h"
#include "tools/peisim/support/scenario_file.h"
#include "tools/peisim/commands/subcommand.h"
#include "tools/peisim/export/trace_export.h"

namespace peisim {
namespace {

// Names match exactly and in lower case, so "S3" is refused. Other text must be 0x or 0X and one
// to eight hex digits: "0x11" gives 0x11, while "11" and "0x" are refused. A hex value need not be
// one of the named modes.
EFI_BOOT_MODE ParseBootMode(const std::string &text) {
  const std::pair<const char *, EFI_BOOT_MODE> names[] = {{"normal", BOOT_WITH_FULL_CONFIGURATION},
                                                           {"s3", BOOT_ON_S3_RESUME},
                                                           {"s4", BOOT_ON_S4_RESUME},
                                                           {"s2", BOOT_ON_S2_RESUME},
                                                           {"defaults", BOOT_WITH_DEFAULT_SETTINGS}};
  for (const auto &[name, mode] : names) {
    if (text == name) return mode;
  }
  // Ten characters are 0x and eight digits, at most 32 bits, so std::stoul cannot throw
  // out_of_range. The digit check is needed because stoul stops at the first character it cannot
  // read and would take "0x1G" as 1.
  if (text.size() > 2 && text.size() <= 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
    return static_cast<EFI_BOOT_MODE>(std::stoul(text, nullptr, 16));
  }
  throw BadInput("--boot-mode: expected normal, s3, s4, s2, defaults or a hex value such as 0x11, got \"" + text + "\"");
}

}  // namespace

// An empty path stands for out, which is how an option left out reaches here. An existing file is
// replaced.
void WriteOutput(const std::string &path, const std::string &text, std::ostream &out) {
  if (path.empty()) {
    out << text;
    return;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // The flush belongs to the test: text still buffered could fail to reach the disk in the
  // destructor, where no error is reported.
  if (!file || !(file << text) || !file.flush()) throw BadInput("cannot write " + path);
}

// Options are bound to locals, parsing fills them, and the chosen subcommand runs under one set of
// handlers that turn exceptions into exit codes. A subcommand with no branch of its own below
// would be run as "run".
int RunCli(int argc, const char *const *argv, std::ostream &out, std::ostream &err) {
  // A report is some 700 KB built in pieces and freed at once, boot after boot in the
  // bench, the sweep and the fault matrix: memory the heap keeps is used again at no cost,
  // where memory handed back to the system is faulted in again page by page.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  CLI::App app{"peisim: runs the platform-initialisation PEI module on a simulated board and reports what it did"};
  // Exactly one subcommand must be given. None is a parse error, so the code after the other
  // branches can take "run" as chosen.
  app.require_subcommand(1);

  // The parser keeps references to these and writes them in app.parse, so they must outlive it.
  // The initial values are the defaults; an empty trace or memory map path means that file is not
  // written.
  std::string scenario_path, boot_mode, format = "text", output, trace_path, memory_map_path, module_path;
  bool verbose = false, exact_polls = false;
  bool show_secrets = false;
  CLI::App *run = app.add_subcommand("run", "Boot the board once and print the report");
  run->add_option("scenario", scenario_path, "Scenario JSON file, - for standard input (default: the built-in board)");
  run->add_option("--boot-mode", boot_mode, "normal, s3, s4, s2, defaults or a hex value such as 0x11");
  // Anything else is refused while parsing, so later code compares with "json" alone and takes the
  // rest as text.
  run->add_option("--format", format, "text or json")->check(CLI::IsMember({"text", "json"}));
  run->add_option("--output", output, "Write the report to FILE instead of standard output");
  run->add_flag("--verbose", verbose, "Text report: every hardware write and every byte");
  run->add_flag("--show-secrets", show_secrets,
                "Show secrets (the SGX epoch) in the decoded policy and the raw policy bytes");
  run->add_option("--trace", trace_path, "Write the boot's timeline (Chrome trace-event JSON) to FILE");
  run->add_flag("--exact-polls", exact_polls, "Run every round of busy polls instead of skipping the idle ones");
  run->add_option("--memory-map", memory_map_path, "Write the memory map below 4 GiB by type (SVG) to FILE");
  run->add_option("--module", module_path,
                  "Boot the shipped module FILE (its FFS file, firmware volume or PE32 image) on the emulated processor");

  std::string default_output;
  CLI::App *defaults = app.add_subcommand("default-scenario", "Print the built-in board as a scenario JSON document");
  defaults->add_option("--output", default_output, "Write to FILE instead of standard output");

  std::string bench_path, bench_format = "text";
  BenchOptions bench_options;
  CLI::App *bench = app.add_subcommand("bench", "Boot the board repeatedly and report what it costs on the host");
  bench->add_option("scenario", bench_path, "Scenario JSON file (default: the built-in board)");
  bench->add_option("--boots", bench_options.boots, "Number of boots")->check(CLI::Range(1u, 1000000u));
  bench->add_option("--format", bench_format, "text or json")->check(CLI::IsMember({"text", "json"}));
  bench->add_option("--firmware-report", bench_options.firmware_report,
                    "The firmware object's size report (written by make fw) to include");
  std::string bench_module;
  bench->add_option("--module", bench_module, "Also boot the shipped module FILE on the emulated processor and set it against the host build");

  // Subcommands in files of their own.
  const Subcommand subcommands[] = {AddSchemaCommand(app), AddFaultsCommand(app), AddSweepCommand(app),
                                     AddCaptureCommand(app)};

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    out << app.help();
    return kExitRan;
  } catch (const CLI::ParseError &e) {
    std::ostringstream message;
    // Both streams are the same buffer, so the whole message goes to err, and the parser's own
    // exit code gives way to kExitBadInput.
    app.exit(e, message, message);
    err << message.str();
    return kExitBadInput;
  }

  try {
    for (const Subcommand &c : subcommands) {
      // A CLI::App converts to true when parsing met that subcommand.
      if (*c.command) return c.run(out, err);
    }
    if (*defaults) {
      WriteOutput(default_output, sim::ScenarioToJson(sim::DefaultScenario()).dump(2) + "\n", out);
      return kExitRan;
    }
    if (*bench) {
      const sim::Scenario scenario = LoadScenarioFile(bench_path);
      MakeBoard(scenario, bench_path);  // refusals of the board itself name the file
      const std::optional<sim::loader::ShippedModule> module = LoadModuleOption(bench_module);
      // The options hold a pointer into the local optional, which lives until the end of this
      // block and so outlasts RunBench.
      if (module) bench_options.module = &*module;
      // Each boot parses the scenario again, as a run does: the default board as its document.
      const std::string text = sim::ScenarioToJson(scenario).dump();
      Json result;
      try {
        result = RunBench(scenario, text, bench_options);
      } catch (const std::runtime_error &e) {
        // Any runtime_error from the bench, such as one for an unreadable firmware report, thus
        // exits with 2 and not as an internal error.
        throw BadInput(e.what());
      }
      out << (bench_format == "json" ? result.dump(2) + "\n" : RenderBench(result));
      return kExitRan;
    }

    sim::Scenario scenario = LoadScenarioFile(scenario_path);
    // Applied after loading, so the option wins over the document's boot.mode.
    if (!boot_mode.empty()) scenario.boot.mode = ParseBootMode(boot_mode);
    const std::optional<sim::loader::ShippedModule> module = LoadModuleOption(module_path);
    auto board = MakeBoard(scenario, scenario_path);
    board->machine().set_exact_polls(exact_polls);
    if (module) UseModule(*board, *module);
    const sim::BootResult result = board->Boot();
    // The JSON report is written as it is produced; the text and the memory map read a tree.
    const ReportOptions report_options{show_secrets};
    Json report;
    // JSON without a memory map needs no tree and leaves report null. The condition must cover
    // each later use of report: RenderText and the "cache" lookup for the map.
    if (format != "json" || !memory_map_path.empty()) report = BuildReport(*board, result, report_options);
    // Written before the boot is judged, so a failed boot still leaves its report, trace and
    // memory map.
    WriteOutput(output, format == "json" ? ReportJson(*board, result, report_options, 2) + "\n"
                                         : RenderText(report, TextOptions{verbose}), out);
    if (!trace_path.empty()) WriteOutput(trace_path, ChromeTrace(*board).dump() + "\n", out);
    if (!memory_map_path.empty()) WriteOutput(memory_map_path, MemoryMapSvg(report["cache"]), out);
    // Either sign is enough: a fault recorded by the machine fails the run even when the entry
    // point returned success. When both are present, the message names the first fault and not the
    // status.
    const bool failed = EFI_ERROR(result.entry_status) || !board->machine().faults().empty();
    if (failed) {
      err << "peisim: the boot failed: " << (board->machine().faults().empty()
                                                 ? "the entry point returned " + Hex32(result.entry_status)
                                                 : board->machine().faults().front().what)
          << "\n";
    }
    return failed ? kExitFailed : kExitRan;
  } catch (const BadInput &e) {
    err << "peisim: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const RunnerFailure &e) {
    err << "peisim: " << e.what() << "\n";
    return kExitFailed;
  } catch (const std::exception &e) {
    // Other standard exceptions end here as exit code 1, so that a caller in the same process,
    // such as a test, gets a result and not an exception.
    err << "peisim: internal error: " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace peisim
