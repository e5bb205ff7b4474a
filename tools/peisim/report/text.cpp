// Text rendering of the report: the same document, for a person. Hardware writes are
// summarised per target unless verbose.
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

void AppendLine(std::string &out, const std::string &line) {
  out += line;
  out += '\n';
}

void AppendHeading(std::string &out, const std::string &title) {
  out += '\n';
  AppendLine(out, title);
}

std::string FormatTime(uint64_t ns) {
  char buffer[32];
  if (ns < 10'000) {
    std::snprintf(buffer, sizeof buffer, "%llu ns", static_cast<unsigned long long>(ns));
    return buffer;
  }
  // Three decimals of ns in us, ms or s, as printf's %.3f of the quotient prints them, found
  // in integers: a report prints some 140 times and the matrix twice a fault, and printf's
  // double takes a hundred times as long. The quotient of an integer below 2^53 is exact to
  // far less than a unit of the last decimal kept, so rounding it to nearest in integers
  // agrees with printf's rounding of the double, except at a tie, where the double's own
  // error decides: printf then, as beyond 2^53.
  const char *unit = ns < 10'000'000 ? "us" : ns < 10'000'000'000ull ? "ms" : "s";
  const uint64_t step = ns < 10'000'000 ? 1 : ns < 10'000'000'000ull ? 1'000 : 1'000'000;
  if (ns < (uint64_t{1} << 53) && (step == 1 || ns % step != step / 2)) {
    const uint64_t thousandths = (ns + step / 2) / step;
    std::snprintf(buffer, sizeof buffer, "%llu.%03u %s", static_cast<unsigned long long>(thousandths / 1000),
                  static_cast<unsigned>(thousandths % 1000), unit);
    return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.3f %s", static_cast<double>(ns) / (step == 1 ? 1e3 : step == 1'000 ? 1e6 : 1e9), unit);
  return buffer;
}

std::string HexDump(const std::string &hex, const std::string &indent) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 32) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%04zX:", i / 2);
    std::string line = indent + offset;
    for (size_t j = i; j < i + 32 && j < hex.size(); j += 2) line += " " + hex.substr(j, 2);
    AppendLine(out, line);
  }
  return out;
}

namespace {

std::string Named(const Json &entry) {
  const std::string name = entry["name"].get<std::string>();
  return entry["guid"].get<std::string>() + (name.empty() ? "" : " " + name);
}

// A string of the report without a copy; what get<std::string>() throws for anything else.
const std::string &TextOf(const Json &value) {
  if (!value.is_string()) (void)value.get<std::string>();
  return value.get_ref<const std::string &>();
}

// A member of one of many objects laid out alike (the report's writes), found where it was in
// the one before when its key is there; what operator[] finds otherwise.
class MemberOf {
 public:
  explicit MemberOf(std::string key) : key_(std::move(key)) {}
  const Json &operator()(const Json &object) {
    if (object.is_object()) {
      const Json::object_t &members = object.get_ref<const Json::object_t &>();
      const auto first = members.begin();
      if (at_ < members.size() && first[at_].first == key_) return first[at_].second;
      for (size_t i = 0; i < members.size(); ++i) {
        if (first[i].first == key_) {
          at_ = i;
          return first[i].second;
        }
      }
    }
    return object[key_];
  }

 private:
  std::string key_;
  size_t at_ = 0;
};

std::string StatusText(const Json &status) {
  if (status.is_null()) return "-";
  const std::string hex = status.get<std::string>();
  const std::string name = StatusName(static_cast<EFI_STATUS>(std::stoul(hex, nullptr, 16)));
  return name.empty() ? hex : name + " (" + hex + ")";
}

void RenderDecoded(const Json &decoded, std::string &out) {
  for (auto it = decoded.begin(); it != decoded.end(); ++it) {
    AppendLine(out, "      " + it.key() + " = " + it.value().dump());
  }
}

}  // namespace

std::string RenderText(const Json &r, const TextOptions &options) {
  std::string out;
  AppendLine(out, "PEI boot of " + r["scenario"].get<std::string>() + ", boot mode " +
                      r["boot_mode_name"].get<std::string>() + " (" + HexValue(r["boot_mode"].get<uint32_t>()) + ")");
  AppendLine(out, "Entry point returned " + StatusText(r["entry_status"]));
  const Json &time = r["time_ns"];
  AppendLine(out, "Simulated time " + FormatTime(time["total"].get<uint64_t>()));
  for (const Json &c : time["calls"]) {
    AppendLine(out, "  " + (c["function"].get<std::string>().empty() ? c["what"].get<std::string>() : c["function"].get<std::string>()) +
                        ": " + FormatTime(c["duration_ns"].get<uint64_t>()) + ", " + StatusText(c["status"]));
  }

  AppendHeading(out, "Faults");
  if (r["faults"].empty()) AppendLine(out, "  none");
  for (const Json &f : r["faults"]) AppendLine(out, "  at " + FormatTime(f["time_ns"].get<uint64_t>()) + ": " + f["what"].get<std::string>());

  AppendHeading(out, "PPIs installed");
  for (const Json &p : r["ppis_installed"]) {
    const std::string &bytes = p["bytes"].get_ref<const std::string &>();
    AppendLine(out, "  " + std::string(p["installer"] == "module" ? "module   " : "platform ") + Named(p) +
                        (bytes.empty() ? "" : ", container of " + std::to_string(bytes.size() / 2) + " bytes"));
    if (options.verbose && !bytes.empty()) {
      // Secrets stay out of hex dumps even when the run shows them decoded.
      std::string dump = bytes;
      for (const Json &range : p["secret_ranges"]) {
        const size_t at = 2 * range["offset"].get<size_t>(), length = 2 * range["length"].get<size_t>();
        if (at + length <= dump.size()) dump.replace(at, length, std::string(length, '0'));
      }
      out += HexDump(dump, "      ");
    }
  }

  AppendHeading(out, "Notifications");
  if (r["notifications"].empty()) AppendLine(out, "  none");
  for (const Json &n : r["notifications"]) {
    const std::string callback = n["callback"].get<std::string>();
    AppendLine(out, "  " + Named(n) + (callback.empty() ? "" : " -> " + callback) + ": " +
                        (n["fired"].get<bool>() ? "fired " + std::to_string(n["fire_count"].get<unsigned>()) +
                                                      "x, last " + StatusText(n["status"])
                                                : "not fired"));
  }

  AppendHeading(out, "HOBs created");
  if (r["hobs_created"].empty()) AppendLine(out, "  none");
  for (const Json &h : r["hobs_created"]) {
    AppendLine(out, "  " + Named(h) + ", HobLength " + HexValue(h["length"].get<unsigned>()) + " (requested " +
                        HexValue(h["requested_length"].get<unsigned>()) + "), data " + h["data"].get<std::string>());
    RenderDecoded(h["decoded"], out);
  }

  AppendHeading(out, "PCDs set");
  if (r["pcd_sets"].empty()) AppendLine(out, "  none");
  for (const Json &p : r["pcd_sets"]) {
    AppendLine(out, "  token " + p["token"].get<std::string>() + " (" + std::to_string(p["width"].get<unsigned>()) +
                        " bits) = " + p["value"].get<std::string>() + ": " + StatusText(p["status"]));
  }
  if (options.verbose) {
    AppendHeading(out, "PCDs read");
    for (const Json &p : r["pcd_gets"]) {
      AppendLine(out, "  token " + p["token"].get<std::string>() + " = " + p["value"].get<std::string>());
    }
  }

  AppendHeading(out, "Variables read");
  if (r["variable_reads"].empty()) AppendLine(out, "  none");
  for (const Json &v : r["variable_reads"]) {
    AppendLine(out, "  \"" + v["name"].get<std::string>() + "\" " + v["guid"].get<std::string>() + ", buffer " +
                        std::to_string(v["size"].get<unsigned>()) + " bytes: " + StatusText(v["status"]));
  }

  AppendHeading(out, "Hardware writes");
  const Json &writes = r["hw_writes"];
  if (writes.empty()) AppendLine(out, "  none");
  if (options.verbose) {
    for (const Json &w : writes) {
      AppendLine(out, "  " + FormatTime(w["time_ns"].get<uint64_t>()) + "  " + w["kind"].get<std::string>() + " " +
                          w["address"].get<std::string>() + " w" + std::to_string(w["width"].get<unsigned>()) + " <- " +
                          w["value"].get<std::string>() + "  " + w["target"].get<std::string>());
    }
  } else {
    // Per target in first-write order, its count and last value. A boot writes some 1,400
    // times to a few dozen targets, mostly in runs to one: the run's target is not looked up.
    struct Target {
      std::string name;
      unsigned count = 0;
      const std::string *last = nullptr;  // in the report
    };
    std::vector<Target> order;
    std::unordered_map<std::string, size_t> index;
    size_t previous = order.max_size();
    MemberOf target_of("target"), value_of("value");
    for (const Json &w : writes) {
      const std::string &named = TextOf(target_of(w));
      std::string unclaimed;
      if (named.empty()) unclaimed = w["kind"].get<std::string>() + " " + w["address"].get<std::string>() + " (unclaimed)";
      const std::string &target = named.empty() ? unclaimed : named;
      if (previous >= order.size() || order[previous].name != target) {
        const auto [at, added] = index.try_emplace(target, order.size());
        if (added) order.push_back(Target{target});
        previous = at->second;
      }
      order[previous].count += 1;
      order[previous].last = &TextOf(value_of(w));
    }
    for (const Target &t : order) {
      AppendLine(out, "  " + t.name + ": " + std::to_string(t.count) + " write(s), last " + *t.last);
    }
  }
  const Json &counts = r["hw_access_counts"];
  std::string summary = "  accesses:";
  for (const char *kind : {"mmio", "mmio-buffer", "io", "msr", "cr", "cpuid"}) {
    summary += std::string(" ") + kind + " " + std::to_string(counts[kind]["reads"].get<uint64_t>()) + "r/" +
               std::to_string(counts[kind]["writes"].get<uint64_t>()) + "w";
  }
  std::string polls;
  if (counts["compressed_polls"].get<uint64_t>() != 0) {
    polls = "; " + std::to_string(counts["compressed_polls"].get<uint64_t>()) + " more in busy polls the machine skipped";
  }
  AppendLine(out, summary + ", tsc " + std::to_string(counts["tsc_reads"].get<uint64_t>()) + ", pause " +
                      std::to_string(counts["pauses"].get<uint64_t>()) + polls);

  AppendHeading(out, "Status codes");
  if (r["status_codes"].empty()) AppendLine(out, "  none");
  for (const Json &s : r["status_codes"]) {
    AppendLine(out, "  type " + s["type"].get<std::string>() + " value " + s["value"].get<std::string>() + " instance " +
                        std::to_string(s["instance"].get<unsigned>()));
  }
  AppendHeading(out, "POST codes");
  if (r["post_codes"].empty()) AppendLine(out, "  none");
  for (const Json &p : r["post_codes"]) {
    AppendLine(out, "  port " + p["port"].get<std::string>() + " <- " + p["value"].get<std::string>());
  }

  for (size_t i = 0; i < kReportSectionCount; ++i) {
    // A section without a title heads itself, when it has anything to say.
    if (kReportSections[i].title != nullptr) AppendHeading(out, kReportSections[i].title);
    kReportSections[i].render(r, options, out);
  }

  if (!r["device_events"].empty()) {
    AppendHeading(out, "Device events");
    for (const Json &e : r["device_events"]) {
      AppendLine(out, "  " + FormatTime(e["time_ns"].get<uint64_t>()) + "  " + e["source"].get<std::string>() + " " +
                          e["what"].get<std::string>() + ": " + e["detail"].get<std::string>());
    }
  }
  return out;
}

}  // namespace peisim
