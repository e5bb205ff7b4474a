// peisim sweep: the cross product of scenario settings, booted in parallel, and what each
// setting changes in the report.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "sim/board/scenario.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/support/parallel.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/support/module_option.h"
#include "tools/peisim/support/scenario_file.h"
#include "tools/peisim/commands/subcommand.h"

namespace peisim {
namespace {

struct Vary {
  std::string key;
  std::vector<Json> values;
  std::vector<std::string> texts;  // as given, for labels
};

// KEY=V1,V2,...: values are JSON where they parse as JSON, strings otherwise (0x9D48, s3).
Vary ParseVary(const std::string &option) {
  const size_t eq = option.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == option.size()) {
    throw BadInput("--vary " + option + ": expected KEY=V1,V2,... such as pch.lpc_device_id=0xA2C5,0x9D48");
  }
  Vary v;
  v.key = option.substr(0, eq);
  std::string rest = option.substr(eq + 1);
  size_t start = 0;
  for (;;) {
    const size_t comma = rest.find(',', start);
    const std::string text = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (text.empty()) throw BadInput("--vary " + option + ": an empty value");
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) value = text;
    v.values.push_back(std::move(value));
    v.texts.push_back(text);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return v;
}

// The value at a key path ("pch.lpc_device_id", "me.functions[0].device_id") of a whole
// scenario document, which has every key.
Json &At(Json &document, const std::string &key) {
  Json *at = &document;
  size_t i = 0;
  while (i < key.size()) {
    if (key[i] == '[') {
      const size_t close = key.find(']', i);
      if (close == std::string::npos || !at->is_array()) throw BadInput("--vary " + key + ": no such key");
      const std::string digits = key.substr(i + 1, close - i - 1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(digits) >= at->size()) {
        throw BadInput("--vary " + key + ": no item " + digits + " in " + key.substr(0, i));
      }
      at = &(*at)[std::stoul(digits)];
      i = close + 1;
      if (i < key.size() && key[i] == '.') ++i;
      continue;
    }
    const size_t end = key.find_first_of(".[", i);
    const std::string name = key.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!at->is_object() || !at->contains(name)) throw BadInput("--vary " + key + ": no such key in a scenario");
    at = &(*at)[name];
    i = end == std::string::npos ? key.size() : end + (key[end] == '.' ? 1 : 0);
  }
  return *at;
}

// Leaf values of a report by path; a list is one value (its length and a digest), so that
// one more item does not shift every path after it.
void Flatten(const Json &j, const std::string &path, std::map<std::string, std::string> &out) {
  if (j.is_object()) {
    for (const auto &[key, value] : j.items()) Flatten(value, path.empty() ? key : path + "." + key, out);
    return;
  }
  if (j.is_array()) {
    const std::string text = j.dump();
    if (text.size() <= 40) {
      out[path] = text;
    } else {
      char digest[16];
      std::snprintf(digest, sizeof digest, "%08zX", std::hash<std::string>{}(text) & 0xFFFFFFFFu);
      out[path] = std::to_string(j.size()) + " items #" + digest;
    }
    return;
  }
  out[path] = j.is_string() ? j.get<std::string>() : j.dump();
}

std::string Cell(const std::string &text, size_t max = 28) {
  return text.size() <= max ? text : text.substr(0, max - 3) + "...";
}

}  // namespace

Subcommand AddSweepCommand(CLI::App &app) {
  struct Options {
    std::string scenario, format = "text", output, module;
    std::vector<std::string> vary;
    unsigned jobs = DefaultWorkers();
  };
  auto o = std::make_shared<Options>();
  CLI::App *command =
      app.add_subcommand("sweep", "Boot every combination of the settings given, in parallel, and show what differs");
  command->add_option("scenario", o->scenario, "Scenario JSON file (default: the built-in board)");
  command->add_option("--vary", o->vary, "KEY=V1,V2,...: a scenario key and its values; repeat for a cross product")
      ->required();
  command->add_option("--format", o->format, "text or json")->check(CLI::IsMember({"text", "json"}));
  command->add_option("--output", o->output, "Write the result to FILE instead of standard output");
  command->add_option("-j,--jobs", o->jobs, "Boots at once (default: the machine's cores)")->check(CLI::Range(1u, 256u));
  command->add_option("--module", o->module, "Boot the shipped module FILE (FFS file, firmware volume or PE32 image)");

  return {command, [o](std::ostream &out, std::ostream &err) {
            const Json base = sim::ScenarioToJson(LoadScenarioFile(o->scenario));
            const std::optional<sim::loader::ShippedModule> module = LoadModuleOption(o->module);
            std::vector<Vary> varies;
            for (const std::string &v : o->vary) varies.push_back(ParseVary(v));
            size_t count = 1;
            for (const Vary &v : varies) {
              if (count > 100000 / v.values.size()) throw BadInput("--vary: more than 100,000 combinations");
              count *= v.values.size();
            }

            // Every combination is read (and refused) before anything runs.
            std::vector<sim::Scenario> scenarios;
            std::vector<std::vector<size_t>> picks;
            for (size_t n = 0; n < count; ++n) {
              std::vector<size_t> pick(varies.size());
              size_t rest = n;
              for (size_t k = varies.size(); k-- > 0;) {  // the last --vary changes fastest
                pick[k] = rest % varies[k].values.size();
                rest /= varies[k].values.size();
              }
              Json document = base;
              std::string label;
              for (size_t k = 0; k < varies.size(); ++k) {
                At(document, varies[k].key) = varies[k].values[pick[k]];
                label += (label.empty() ? "" : ", ") + varies[k].key + "=" + varies[k].texts[pick[k]];
              }
              try {
                scenarios.push_back(sim::LoadScenario(document));
                MakeBoard(scenarios.back(), o->scenario);
              } catch (const sim::ScenarioError &e) {
                throw BadInput("--vary " + label + ": " + e.what());
              } catch (const BadInput &e) {
                throw BadInput("--vary " + label + ": " + e.what());
              }
              picks.push_back(std::move(pick));
            }

            ProgressBar bar("sweep", IsTerminal(err));
            const auto start = std::chrono::steady_clock::now();
            const std::vector<JobResult> results = RunJobs(
                count, o->jobs,
                [&](size_t n) {
                  auto board = MakeBoard(scenarios[n], o->scenario);
                  if (module) UseModule(*board, *module);
                  const sim::BootResult result = board->Boot();
                  const bool failed = EFI_ERROR(result.entry_status) || !board->machine().faults().empty();
                  return Json{{"failed", failed}, {"report", BuildReport(*board, result)}}.dump();
                },
                [&](size_t done, size_t total) { bar.Update(done, total); });
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

            std::vector<Json> reports(count);
            std::vector<std::map<std::string, std::string>> flat(count);
            std::set<std::string> paths;
            bool any_failed = false;
            for (size_t n = 0; n < count; ++n) {
              if (!results[n].output) {
                reports[n] = {{"failed", true}, {"crash", results[n].failure}};
                flat[n]["(boot)"] = "crashed: " + results[n].failure;
              } else {
                reports[n] = Json::parse(*results[n].output);
                Flatten(reports[n]["report"], "", flat[n]);
              }
              any_failed = any_failed || reports[n]["failed"].get<bool>();
              for (const auto &[path, value] : flat[n]) paths.insert(path);
            }
            std::vector<std::string> differing;
            for (const std::string &path : paths) {
              for (size_t n = 1; n < count; ++n) {
                auto a = flat[0].find(path), b = flat[n].find(path);
                const bool same = (a == flat[0].end()) == (b == flat[n].end()) && (a == flat[0].end() || a->second == b->second);
                if (!same) {
                  differing.push_back(path);
                  break;
                }
              }
            }

            std::string text;
            if (o->format == "json") {
              Json vary = Json::array(), combinations = Json::array();
              for (const Vary &v : varies) vary.push_back({{"key", v.key}, {"values", v.values}});
              for (size_t n = 0; n < count; ++n) {
                Json settings = Json::object();
                for (size_t k = 0; k < varies.size(); ++k) settings[varies[k].key] = varies[k].values[picks[n][k]];
                Json c = {{"settings", settings}, {"failed", reports[n]["failed"]}};
                if (reports[n].contains("crash")) c["crash"] = reports[n]["crash"];
                if (reports[n].contains("report")) c["report"] = reports[n]["report"];
                combinations.push_back(std::move(c));
              }
              text = Json{{"vary", vary}, {"combinations", combinations}, {"differing", differing}}.dump(2) + "\n";
            } else {
              for (size_t n = 0; n < count; ++n) {
                std::string label;
                for (size_t k = 0; k < varies.size(); ++k) {
                  label += (k == 0 ? "" : ", ") + varies[k].key + "=" + varies[k].texts[picks[n][k]];
                }
                text += "#" + std::to_string(n + 1) + "  " + label + (reports[n]["failed"].get<bool>() ? "  (failed)" : "") + "\n";
              }
              text += "\n";
              std::vector<std::vector<std::string>> rows;
              std::vector<std::string> header = {"report field"};
              for (size_t n = 0; n < count; ++n) header.push_back("#" + std::to_string(n + 1));
              rows.push_back(header);
              for (const std::string &path : differing) {
                std::vector<std::string> row = {path};
                for (size_t n = 0; n < count; ++n) {
                  auto it = flat[n].find(path);
                  row.push_back(it == flat[n].end() ? "-" : Cell(it->second));
                }
                rows.push_back(std::move(row));
              }
              std::vector<size_t> widths(header.size(), 0);
              for (const auto &row : rows) {
                for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
              }
              for (const auto &row : rows) {
                std::string line;
                for (size_t k = 0; k < row.size(); ++k) {
                  line += row[k] + (k + 1 < row.size() ? std::string(widths[k] - row[k].size() + 2, ' ') : "");
                }
                text += line + "\n";
              }
              char line[128];
              std::snprintf(line, sizeof line, "%zu combinations, %zu report fields differ; run in %.2f s with %u jobs\n",
                            count, differing.size(), seconds, o->jobs);
              text += line;
            }
            WriteOutput(o->output, text, out);
            return any_failed ? kExitFailed : kExitRan;
          }};
}

}  // namespace peisim
