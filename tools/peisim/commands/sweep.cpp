// peisim sweep: the cross product of scenario settings, booted in parallel, and what each
// setting changes in the report.

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <cstdio>
#include <string_view>

#include "sim/board/scenario.h"
#include "tools/peisim/cli.h"
#include "tools/peisim/support/parallel.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/report.h"
#include "tools/peisim/support/module_option.h"
#include "tools/peisim/support/output_file.h"
#include "tools/peisim/support/scenario_file.h"
#include "tools/peisim/commands/subcommand.h"

namespace peisim {
namespace {

// Turns each --vary option into a key and its values, numbers the combinations of their cross
// product, and boots one board per combination. A job flattens its report into path and value
// pairs and packs them into one string; the runner unpacks the strings in combination order and
// compares each with the first combination. JSON output is streamed as results arrive, while the
// text table is built after the last one. All combinations are checked before the first boot. In
// Vary, values and texts run in parallel: the same index is the same value, parsed and as typed.
struct Vary {
  std::string key;
  std::vector<Json> values;
  std::vector<std::string> texts;  // as given, for labels
};

// KEY=V1,V2,...: values are JSON where they parse as JSON, strings otherwise (0x9D48, s3).
Vary ParseVary(const std::string &option) {
  const size_t eq = option.find('=');
  // Refuses a missing '=' (boot.mode), an empty key (=s3) and an empty list (boot.mode=).
  if (eq == std::string::npos || eq == 0 || eq + 1 == option.size()) {
    throw BadInput("--vary " + option + ": expected KEY=V1,V2,... such as pch.lpc_device_id=0xA2C5,0x9D48");
  }
  Vary v;
  v.key = option.substr(0, eq);
  std::string rest = option.substr(eq + 1);
  size_t start = 0;
  // Every comma separates, so a value cannot contain one. The empty check also catches a doubled
  // or trailing comma, and at least one value is always stored, which the divisions by
  // values.size() later rely on.
  for (;;) {
    const size_t comma = rest.find(',', start);
    const std::string text = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (text.empty()) throw BadInput("--vary " + option + ": an empty value");
    // With exceptions off, text that is not JSON comes back as discarded instead of throwing. 1
    // becomes a number and true a boolean, while 0x9D48 and s3 stay strings.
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
  // Walks down one step per turn, with i at the start of the next step. For
  // me.functions[0].device_id, i goes 0, 3 (functions), 12 (the bracket), 16 (device_id), then the
  // end.
  Json *at = &document;
  size_t i = 0;
  while (i < key.size()) {
    if (key[i] == '[') {
      const size_t close = key.find(']', i);
      if (close == std::string::npos || !at->is_array()) throw BadInput("--vary " + key + ": no such key");
      const std::string digits = key.substr(i + 1, close - i - 1);
      // The index has to be checked first, because operator[] on a non-const array grows it for an
      // index past the end.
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
    // Without the contains test, operator[] would insert a misspelt name as a new null member
    // instead of refusing it.
    if (!at->is_object() || !at->contains(name)) throw BadInput("--vary " + key + ": no such key in a scenario");
    at = &(*at)[name];
    // A '.' is stepped over, but a '[' is left in place so that the next turn takes the index
    // branch.
    i = end == std::string::npos ? key.size() : end + (key[end] == '.' ? 1 : 0);
  }
  return *at;
}

using Flat = std::map<std::string, std::string>;

// A field a combination lacks, among the fields that differ from the first's.
const std::string kAbsent("\0absent", 7);

// Leaf values of a report by path; a list is one value (its length and a digest), so that
// one more item does not shift every path after it.
void Flatten(const Json &j, const std::string &path, Flat &out) {
  if (j.is_object()) {
    // Members are joined with dots, so {"a": {"b": 1}} gives the path a.b. An empty object adds no
    // entry.
    for (const auto &[key, value] : j.items()) Flatten(value, path.empty() ? key : path + "." + key, out);
    return;
  }
  if (j.is_array()) {
    const std::string text = j.dump();
    // A short list such as [1,2,3] is kept as its own text; above 40 characters, only the item
    // count and eight hex digits of a hash remain. Such a value tells that a list changed, not
    // where.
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

// Fields from a child to the runner: their count, then each path and value by its length.
void AppendFields(std::string &message, const Flat &flat) {
  // The single field boot_mode with value 17 is written as 1, a newline, then 9:boot_mode2:17.
  // Because lengths come first, paths and values may hold colons or newlines without escaping.
  message += std::to_string(flat.size()) + "\n";
  for (const auto &[path, value] : flat) {
    message += std::to_string(path.size()) + ":" + path + std::to_string(value.size()) + ":" + value;
  }
}

// The fields, and what follows them.
std::string_view ReadFields(std::string_view message, Flat &flat) {
  // Reads a decimal number up to its end mark and drops both from the view. The number may not
  // exceed the bytes left; this holds for the field count as well as for lengths, since every
  // field takes at least four bytes (0:0:).
  auto number = [&](char end) {
    const size_t at = message.find(end);
    if (at == std::string_view::npos) throw std::runtime_error("sweep: a garbled message from a child");
    const size_t n = std::stoul(std::string(message.substr(0, at)));
    message.remove_prefix(at + 1);
    if (n > message.size()) throw std::runtime_error("sweep: a garbled message from a child");
    return n;
  };
  auto text = [&] {
    const size_t n = number(':');
    std::string t(message.substr(0, n));
    message.remove_prefix(n);
    return t;
  };
  for (size_t count = number('\n'); count > 0; --count) {
    // The path is read in a statement of its own because the order in which call arguments are
    // evaluated is unspecified; two text() calls in one argument list could swap path and value.
    std::string path = text();
    flat.emplace(std::move(path), text());
  }
  return message;
}

// Adds to differing every field in which flat differs from first (a value, or present in
// only one), and to differ those fields' values in flat (kAbsent where flat lacks them).
void Compare(const Flat &first, const Flat &flat, std::set<std::string> &differing, Flat *differ) {
  auto a = first.begin(), b = flat.begin();
  auto note = [&](const std::string &path, const std::string &value) {
    differing.insert(path);
    if (differ != nullptr) differ->emplace(path, value);
  };
  // Both maps are sorted by path, so one pass in step finds every difference: the smaller path is
  // the one the other side lacks. With first {a=1, b=2} and flat {b=3, c=4}, it notes a as
  // kAbsent, b as 3 and c as 4.
  while (a != first.end() || b != flat.end()) {
    if (b == flat.end() || (a != first.end() && a->first < b->first)) {
      note(a->first, kAbsent);
      ++a;
    } else if (a == first.end() || b->first < a->first) {
      note(b->first, b->second);
      ++b;
    } else {
      if (a->second != b->second) note(b->first, b->second);
      ++a;
      ++b;
    }
  }
}


std::string Cell(const std::string &text, size_t max = 28) {
  // The limit includes the dots: 28 characters stay as they are, 29 become the first 25 plus
  // "...".
  return text.size() <= max ? text : text.substr(0, max - 3) + "...";
}

}  // namespace

// Registers the options and returns the code that runs the sweep. CLI11 keeps references to the
// option variables and fills them during parsing, after this function has returned, so they live
// in a shared Options that the returned run also holds. That run must therefore be kept alive
// until parsing is over.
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
  command->add_option("-j,--jobs", o->jobs, "Boots at once (default: the cores this process may run on)")->check(CLI::Range(1u, 256u));
  command->add_option("--module", o->module, "Boot the shipped module FILE (FFS file, firmware volume or PE32 image)");

  return {command, [o](std::ostream &out, std::ostream &err) {
            // Writing the loaded scenario back to JSON gives a document with every key, including
            // those the user's file left out, and At depends on that.
            const Json base = sim::ScenarioToJson(LoadScenarioFile(o->scenario));
            const std::optional<sim::loader::ShippedModule> module = LoadModuleOption(o->module);
            std::vector<Vary> varies;
            for (const std::string &v : o->vary) varies.push_back(ParseVary(v));
            size_t count = 1;
            for (const Vary &v : varies) {
              // Dividing before multiplying keeps the product from overflowing. With 400
              // combinations so far, an option of 250 values still passes (100000 / 250 = 400),
              // and one of 251 is refused.
              if (count > 100000 / v.values.size()) throw BadInput("--vary: more than 100,000 combinations");
              count *= v.values.size();
            }

            // Every combination is read (and refused) before anything runs; each child reads
            // its own again, so that no combination's scenario is kept.
            auto document_of = [&](const std::vector<size_t> &pick) {
              Json document = base;
              // Starts from a fresh copy of base, so no setting leaks from one combination into
              // another. If a key is given twice, the later --vary overwrites the earlier.
              for (size_t k = 0; k < varies.size(); ++k) At(document, varies[k].key) = varies[k].values[pick[k]];
              return document;
            };
            // Treats n as a number with one digit per --vary, the last being the lowest. With two
            // options of two values, n = 2 gives {1, 0}: 2 % 2 = 0 for the last, then 1 % 2 = 1
            // for the first.
            auto pick_of = [&](size_t n) {
              std::vector<size_t> pick(varies.size());
              for (size_t k = varies.size(); k-- > 0;) {  // the last --vary changes fastest
                pick[k] = n % varies[k].values.size();
                n /= varies[k].values.size();
              }
              return pick;
            };
            auto label_of = [&](const std::vector<size_t> &pick, const char *separator) {
              std::string label;
              for (size_t k = 0; k < varies.size(); ++k) {
                label += (k == 0 ? "" : separator) + varies[k].key + "=" + varies[k].texts[pick[k]];
              }
              return label;
            };
            for (size_t n = 0; n < count; ++n) {
              const std::vector<size_t> pick = pick_of(n);
              try {
                // The board is built only to see whether the settings are accepted, then dropped.
                // A bad key raised by At inside document_of is caught here too, so its message
                // also gets the combination's label in front.
                MakeBoard(sim::LoadScenario(document_of(pick)), o->scenario);
              } catch (const sim::ScenarioError &e) {
                throw BadInput("--vary " + label_of(pick, ", ") + ": " + e.what());
              } catch (const BadInput &e) {
                throw BadInput("--vary " + label_of(pick, ", ") + ": " + e.what());
              }
            }

            // The JSON document is written as the reports come back, in order; each child
            // sends its report already printed where it goes and its fields flattened.
            const bool json = o->format == "json";
            std::unique_ptr<OutputFile> file;
            if (json) file = std::make_unique<OutputFile>(o->output, out);
            std::string buffer;
            JsonStreamWriter w(buffer, 2);
            if (json) {
              Json vary = Json::array();
              for (const Vary &v : varies) vary.push_back({{"key", v.key}, {"values", v.values}});
              w.BeginObject();
              w.Key("vary").Value(vary);
              w.Key("combinations").BeginArray();
            }

            // What differs is against the first combination: its fields are kept, and of
            // every other only the fields that differ from them (for the text table).
            Flat first;
            std::set<std::string> differing;
            std::vector<Flat> differences;  // text only
            std::vector<bool> failed(count);
            bool any_failed = false;
            ProgressBar bar("sweep", IsTerminal(err));
            const auto start = std::chrono::steady_clock::now();
            RunJobsInOrder(
                count, o->jobs,
                [&](size_t n) {
                  // The returned string is the job's only result; first, differing and the writer
                  // are touched by the result callback alone.
                  auto board = MakeBoard(sim::LoadScenario(document_of(pick_of(n))), o->scenario);
                  if (module) UseModule(*board, *module);
                  const sim::BootResult result = board->Boot();
                  // A boot counts as failed if the entry point returned an error status or if the
                  // machine recorded any fault, even with a good status.
                  const bool boot_failed = EFI_ERROR(result.entry_status) || !board->machine().faults().empty();
                  const Json report = BuildReport(*board, result);
                  Flat flat;
                  Flatten(report, "", flat);
                  // Message layout: one character for failed or not, the flattened fields, then
                  // the printed report if the output is JSON. The callback below takes it apart in
                  // the same order, so the two must change together.
                  std::string message = boot_failed ? "1" : "0";
                  AppendFields(message, flat);
                  if (json) {
                    std::string printed;
                    JsonStreamWriter(printed, 2, 3).Value(report);  // a combination's report, three levels in
                    message += printed;
                  }
                  return message;
                },
                [&](size_t n, JobResult &&result) {
                  Flat flat;
                  std::string_view printed;
                  // A job without output has crashed. Its only field is "(boot)", so the
                  // comparison marks all fields of a normal first combination as absent here. If
                  // the first one crashed, all fields of a later normal report differ.
                  if (!result.output) {
                    failed[n] = true;
                    flat["(boot)"] = "crashed: " + result.failure;
                  } else {
                    std::string_view message = *result.output;
                    failed[n] = message.substr(0, 1) == "1";
                    message.remove_prefix(1);
                    // What follows the fields is the printed report, empty for text output. It is
                    // a view into result.output, so it is valid only during this callback.
                    printed = ReadFields(message, flat);
                  }
                  any_failed = any_failed || failed[n];
                  // Relies on results arriving in order: combination 0 must set first before any
                  // comparison, and combination n's differences must land at index n - 1, where
                  // the table looks for them.
                  if (n == 0) {
                    first = flat;
                  } else {
                    Flat differ;
                    Compare(first, flat, differing, json ? nullptr : &differ);
                    if (!json) differences.push_back(std::move(differ));
                  }
                  if (!json) return;
                  const std::vector<size_t> pick = pick_of(n);
                  Json settings = Json::object();
                  for (size_t k = 0; k < varies.size(); ++k) settings[varies[k].key] = varies[k].values[pick[k]];
                  w.BeginObject();
                  w.Key("settings").Value(settings);
                  // vector<bool> yields a proxy object rather than a bool, hence the cast.
                  w.Field("failed", static_cast<bool>(failed[n]));
                  if (!result.output) w.Field("crash", result.failure);
                  if (result.output) {
                    w.Key("report");
                    w.Raw(printed);
                  }
                  w.EndObject();
                  // The buffer is emptied after each combination, so memory does not grow with the
                  // whole document.
                  file->Write(buffer);
                  buffer.clear();
                },
                [&](size_t done, size_t total) { bar.Update(done, total); });
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

            std::string text;
            if (json) {
              w.EndArray();
              // Known only after the last comparison, so it closes the document. The set makes the
              // list sorted and free of duplicates.
              w.Key("differing").Value(Json(std::vector<std::string>(differing.begin(), differing.end())));
              w.EndObject();
              buffer += "\n";
              file->Write(buffer);
              // Commit comes after the closing brace has been written; if anything throws earlier,
              // it is not reached.
              file->Commit();
              return any_failed ? kExitFailed : kExitRan;
            }
            for (size_t n = 0; n < count; ++n) {
              text += "#" + std::to_string(n + 1) + "  " + label_of(pick_of(n), ", ") + (failed[n] ? "  (failed)" : "") + "\n";
            }
            text += "\n";
            std::vector<std::vector<std::string>> rows;
            std::vector<std::string> header = {"report field"};
            for (size_t n = 0; n < count; ++n) header.push_back("#" + std::to_string(n + 1));
            rows.push_back(header);
            for (const std::string &path : differing) {
              std::vector<std::string> row = {path};
              for (size_t n = 0; n < count; ++n) {
                std::optional<std::string> value;
                const Flat *own = n == 0 ? nullptr : &differences[n - 1];
                // A field's own difference wins, and kAbsent there leaves the cell "-". With no
                // difference recorded, the value equals the first combination's, which is shown
                // instead. If the first lacks the field too, because only some other combination
                // has it, the cell is also "-".
                if (auto d = own != nullptr ? own->find(path) : first.end(); own != nullptr && d != own->end()) {
                  if (d->second != kAbsent) value = d->second;
                } else if (auto f = first.find(path); f != first.end()) {
                  value = f->second;  // as the first combination's
                }
                row.push_back(value ? Cell(*value) : "-");
              }
              rows.push_back(std::move(row));
            }
            std::vector<size_t> widths(header.size(), 0);
            for (const auto &row : rows) {
              // Measured after Cell has shortened the values; the field paths in the first column
              // are never shortened, so they set its full width.
              for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
            }
            for (const auto &row : rows) {
              std::string line;
              for (size_t k = 0; k < row.size(); ++k) {
                // Two spaces separate the columns, and the last one is not padded, which avoids
                // trailing blanks.
                line += row[k] + (k + 1 < row.size() ? std::string(widths[k] - row[k].size() + 2, ' ') : "");
              }
              text += line + "\n";
            }
            char line[128];
            std::snprintf(line, sizeof line, "%zu combinations, %zu report fields differ; run in %.2f s with %u jobs\n",
                          count, differing.size(), seconds, o->jobs);
            text += line;
            WriteOutput(o->output, text, out);
            return any_failed ? kExitFailed : kExitRan;
          }};
}

}  // namespace peisim
