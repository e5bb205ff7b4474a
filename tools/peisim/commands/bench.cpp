// peisim bench: host cost of the simulated boot, measured with the steady clock.
#include "tools/peisim/commands/bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "silicon/tsc_timer.h"
#include "sim/board/board.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/support/module_option.h"

namespace peisim {
namespace {

using Clock = std::chrono::steady_clock;

// The count is taken in whole nanoseconds and then widened to double, so the ratios and averages
// built from it divide as floating point and don't truncate.
double Ns(Clock::duration d) { return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

// Hardware accesses the module made: every traced or dropped access, and every TSC read and
// pause it executed; the iterations of delay loops the machine skipped are not counted.
uint64_t Accesses(const sim::Trace &trace) {
  // Dropped accesses are added to the stored ones, so a trace that kept only part of a boot still
  // gives the full count. Each skipped iteration is taken off twice, once as a TSC read and once
  // as a pause. With 10 stored accesses, 0 dropped, 105 reads, 103 pauses and 100 skipped
  // iterations the result is 10 + 0 + 105 + 103 - 200 = 18.
  return trace.accesses().size() + trace.dropped() + trace.tsc_reads() + trace.pauses() -
         2 * trace.skipped_iterations();
}

// Host time of one stall of `microseconds` on a fresh default machine, the median of runs.
double StallHostNs(const sim::Scenario &scenario, uint32_t microseconds, unsigned runs) {
  std::vector<double> samples;
  for (unsigned i = 0; i < runs; ++i) {
    // Each sample gets its own board, so no run starts from the clock or trace an earlier stall
    // left behind. Construction and activation stay ahead of the start time and are not measured.
    sim::Board board(scenario);
    // The returned object is held in a named variable so that it lives until the end of the
    // iteration, past the stall; an unnamed temporary would be gone before it.
    auto active = board.Activate();
    (void)GetTscFrequency();  // the measurement once, outside the stall
    const auto start = Clock::now();
    (void)MicroSecondStall(microseconds);
    samples.push_back(Ns(Clock::now() - start));
  }
  std::sort(samples.begin(), samples.end());
  // With the 21 runs the callers ask for this is index 10, with ten samples on either side, so a
  // few slow outliers don't move it. An even count would take the upper of the two middle samples,
  // and runs must be at least 1 for the element to exist.
  return samples[samples.size() / 2];
}

// Host time of a wait of `microseconds` in the shipped image's own delay loop, on the
// emulated processor of a fresh default machine: the median of runs.
double ShippedStallHostNs(const sim::Scenario &scenario, const sim::loader::ShippedModule &module, uint32_t microseconds,
                          unsigned runs) {
  std::vector<double> samples;
  for (unsigned i = 0; i < runs; ++i) {
    sim::Board board(scenario);
    // The module is put on the board before activation, and board.shipped() below relies on it
    // being there.
    UseModule(board, module);
    auto active = board.Activate();
    // shipped() hands out a pointer to const, while running code on the processor changes its
    // state, hence the cast.
    auto &processor = const_cast<sim::loader::LoadedModule *>(board.shipped())->processor();
    const std::vector<uint32_t> loops = processor.DelayLoopFunctions();
    // The search for the loop and this refusal come before the clock starts, so neither is part of
    // a sample. The first function found is the one timed.
    if (loops.empty()) throw std::runtime_error(module.path + ": the image has no delay loop of the firmware backend");
    const sim::Machine &machine = board.machine();
    // The loop is given an absolute TSC value to wait for, not a length. The division comes first
    // and gives ticks per microsecond: at 2,400,000,000 Hz that is 2400, so a 1 us wait ends 2400
    // ticks after the current TSC.
    const uint64_t end = machine.cpu().Tsc() + machine.cpu().config().tsc_hz / 1'000'000 * microseconds;
    const auto start = Clock::now();
    // The 64-bit end goes in as two 32-bit arguments, low word first. An end of 24,000,000,000 is
    // passed as 2,525,163,520 and 5.
    processor.Call(loops.front(), {static_cast<uint32_t>(end), static_cast<uint32_t>(end >> 32)});
    samples.push_back(Ns(Clock::now() - start));
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

sim::Json ReadFirmwareReport(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the firmware report " + path + " (make fw writes it)");
  std::stringstream text;
  text << in.rdbuf();
  try {
    // Only the syntax is checked here; an empty file fails too, as it holds no JSON value. The
    // fields themselves are first looked up in RenderBench.
    return sim::Json::parse(text.str());
  } catch (const sim::Json::parse_error &e) {
    throw std::runtime_error(path + " is not valid JSON: " + e.what());
  }
}

std::string Fixed(double value, int digits) {
  char text[64];
  // Rounds to the given number of decimals: 12.34 with 1 digit gives "12.3", and 0 digits leaves
  // no decimal point.
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

sim::Json RunBench(const sim::Scenario &scenario, const std::string &scenario_text, const BenchOptions &options) {
  // A missing or broken firmware report is refused before the boots, not after minutes of them.
  const sim::Json firmware = options.firmware_report.empty() ? sim::Json() : ReadFirmwareReport(options.firmware_report);
  // The braces matter: a duration declared without them would start with an indeterminate value,
  // and the loop only adds to these.
  Clock::duration parse{}, construct{}, boot{}, report{};
  uint64_t accesses = 0, simulated = 0;
  // This outer time also covers what lies between the phases, such as counting accesses and
  // destroying the board, so the "whole" rate is lower than the four phases alone would give.
  const auto all = Clock::now();
  for (unsigned i = 0; i < options.boots; ++i) {
    auto t0 = Clock::now();
    const sim::Scenario parsed = sim::LoadScenarioText(scenario_text, scenario.name);
    auto t1 = Clock::now();
    sim::Board board(parsed);
    auto t2 = Clock::now();
    const sim::BootResult result = board.Boot();
    auto t3 = Clock::now();
    const std::string json = ReportJson(board, result, {}, 2);  // as a run prints it
    auto t4 = Clock::now();
    // Neighbouring phases share a time stamp, so no host time between t0 and t4 is lost or counted
    // twice.
    parse += t1 - t0;
    construct += t2 - t1;
    boot += t3 - t2;
    report += t4 - t3;
    accesses += Accesses(board.machine().trace());
    // The scenario's own time since reset is taken off, leaving what the boot added: a clock at
    // 1,500,000 ns with a start of 1,000,000 ns adds 500,000.
    simulated += board.machine().clock().Now() - parsed.boot.time_since_reset_ns;
    if (json.empty()) throw std::logic_error("empty report");
  }
  const double total_ns = Ns(Clock::now() - all);
  // A double, so the averages below keep their fractions. The number of boots must be at least 1,
  // because it is also used as an integer divisor below.
  const double n = options.boots;

  // What waiting costs: a 10 s stall against a 1 us one.
  const double short_wait = StallHostNs(scenario, 1, 21);
  const double long_wait = StallHostNs(scenario, 10'000'000, 21);

  sim::Json b;
  b["scenario"] = scenario.name;
  b["boots"] = options.boots;
  // Boots times 1e9 over nanoseconds gives boots per second: 200 boots in 500,000,000 ns are 400.
  b["boots_per_second"] = {{"whole", n * 1e9 / total_ns},
                           {"construction_and_boot", n * 1e9 / Ns(construct + boot)},
                           {"boot", n * 1e9 / Ns(boot)}};
  // The first two are integer divisions and round down, while the cost per access divides the
  // totals and loses nothing to that rounding. With no accesses the divisor becomes 1, so the
  // result is the total time and not an infinity.
  b["per_boot"] = {{"simulated_ns", simulated / options.boots},
                   {"accesses", accesses / options.boots},
                   {"host_ns_per_access", Ns(boot) / static_cast<double>(accesses == 0 ? 1 : accesses)},
                   {"host_ns_per_access_with_construction",
                    Ns(construct + boot) / static_cast<double>(accesses == 0 ? 1 : accesses)}};
  b["phases_host_ns"] = {{"parse", Ns(parse) / n},
                         {"construction", Ns(construct) / n},
                         {"boot", Ns(boot) / n},
                         {"report", Ns(report) / n}};
  // Subtracting the short wait removes the fixed cost of a stall. With 200 ns for 1 us and 500 ns
  // for 10 s the ratio is 2.5 and a simulated second costs 30 ns.
  b["wait"] = {{"host_ns_1us", short_wait},
               {"host_ns_10s", long_wait},
               {"ratio_10s_to_1us", long_wait / short_wait},
               {"host_ns_per_simulated_second", (long_wait - short_wait) / 10.0}};
  if (!options.firmware_report.empty()) b["firmware"] = firmware;
  if (options.module != nullptr) {
    Clock::duration shipped_construct{}, shipped_boot{};
    for (unsigned i = 0; i < options.boots; ++i) {
      // Parsing is outside the timed part here, so construction compares with the host build's,
      // plus the image load.
      const sim::Scenario parsed = sim::LoadScenarioText(scenario_text, scenario.name);
      auto t1 = Clock::now();
      sim::Board board(parsed);
      UseModule(board, *options.module);  // the image loaded fresh, as every boot does
      auto t2 = Clock::now();
      const sim::BootResult result = board.Boot();
      auto t3 = Clock::now();
      // A module that fails early would look fast, so one bad boot ends the whole bench without a
      // report.
      if (EFI_ERROR(result.entry_status) || !board.machine().faults().empty()) {
        throw std::runtime_error(options.module->path + ": the shipped module's boot failed");
      }
      shipped_construct += t2 - t1;
      shipped_boot += t3 - t2;
    }
    const double shipped_short = ShippedStallHostNs(scenario, *options.module, 1, 21);
    const double shipped_long = ShippedStallHostNs(scenario, *options.module, 10'000'000, 21);
    // Both boot totals cover the same number of boots, so their ratio needs no averaging: 600 ms
    // against 200 ms is 3.
    b["shipped_module"] = {{"file", options.module->path},
                           {"construction_host_ns", Ns(shipped_construct) / n},
                           {"boot_host_ns", Ns(shipped_boot) / n},
                           {"boot_ratio_to_host_build", Ns(shipped_boot) / Ns(boot)},
                           {"wait",
                            {{"host_ns_1us", shipped_short},
                             {"host_ns_10s", shipped_long},
                             {"ratio_10s_to_1us", shipped_long / shipped_short}}}};
  }
  return b;
}

std::string RenderBench(const sim::Json &b) {
  std::string out;
  // These are references into b and the keys are those RunBench writes; a key renamed there has to
  // be renamed here as well.
  const sim::Json &bps = b["boots_per_second"], &per = b["per_boot"], &ph = b["phases_host_ns"], &w = b["wait"];
  AppendLine(out, "Performance of " + b["scenario"].get<std::string>() + " (" + std::to_string(b["boots"].get<unsigned>()) +
                      " boots)");
  AppendLine(out, "  boots per second: " + Fixed(bps["whole"], 0) + " whole (parse, construction, boot, report), " +
                      Fixed(bps["construction_and_boot"], 0) + " construction and boot, " + Fixed(bps["boot"], 0) +
                      " boot alone");
  AppendLine(out, "  per boot: " + FormatTime(per["simulated_ns"].get<uint64_t>()) + " simulated, " +
                      std::to_string(per["accesses"].get<uint64_t>()) + " accesses, " +
                      Fixed(per["host_ns_per_access"], 1) + " host ns per access (" +
                      Fixed(per["host_ns_per_access_with_construction"], 1) + " with construction)");
  AppendLine(out, "  host time per boot: parse " + Fixed(ph["parse"].get<double>() / 1000, 1) + " us, construction " +
                      Fixed(ph["construction"].get<double>() / 1000, 1) + " us, boot " +
                      Fixed(ph["boot"].get<double>() / 1000, 1) + " us, report " +
                      Fixed(ph["report"].get<double>() / 1000, 1) + " us");
  AppendLine(out, "  waiting: a 1 us stall costs " + Fixed(w["host_ns_1us"], 0) + " host ns, a 10 s stall " +
                      Fixed(w["host_ns_10s"], 0) + " (x" + Fixed(w["ratio_10s_to_1us"], 2) + "): " +
                      Fixed(w["host_ns_per_simulated_second"], 1) + " host ns per simulated second");
  // This section and the firmware one are printed by the presence of their key, which RunBench
  // sets only when the option was given.
  if (b.contains("shipped_module")) {
    const sim::Json &m = b["shipped_module"], &mw = m["wait"];
    AppendLine(out, "  shipped module " + m["file"].get<std::string>() + " on the emulated processor: boot " +
                        Fixed(m["boot_host_ns"].get<double>() / 1000, 1) + " us (x" + Fixed(m["boot_ratio_to_host_build"], 2) +
                        " the host build's), construction with the image load " +
                        Fixed(m["construction_host_ns"].get<double>() / 1000, 1) + " us");
    AppendLine(out, "  shipped module's delay loop: a 1 us wait costs " + Fixed(mw["host_ns_1us"], 0) + " host ns, a 10 s wait " +
                        Fixed(mw["host_ns_10s"], 0) + " (x" + Fixed(mw["ratio_10s_to_1us"], 2) + ")");
  }
  if (b.contains("firmware")) {
    const sim::Json &f = b["firmware"];
    std::string frame = "none";
    if (!f["stack_frames"].empty()) {
      // The first entry is printed as the largest frame, so the report has to list the frames in
      // descending order of size.
      frame = std::to_string(f["stack_frames"][0]["bytes"].get<unsigned>()) + " bytes (" +
              f["stack_frames"][0]["function"].get<std::string>() + ")";
    }
    AppendLine(out, "  firmware object: text " + std::to_string(f["text"].get<unsigned>()) + ", rodata " +
                        std::to_string(f["rodata"].get<unsigned>()) + ", data " + std::to_string(f["data"].get<unsigned>()) +
                        ", bss " + std::to_string(f["bss"].get<unsigned>()) + " bytes; largest stack frame " + frame);
    // A report from before the shipped files has no sizes of them.
    if (f.contains("ffs_bytes")) {
      AppendLine(out, "  firmware files: FFS file " + std::to_string(f["ffs_bytes"].get<unsigned>()) + " bytes (PE32 image " +
                          std::to_string(f["pe32_bytes"].get<unsigned>()) + ", firmware volume " +
                          std::to_string(f["fv_bytes"].get<unsigned>()) + ")");
    }
  }
  return out;
}

}  // namespace peisim
