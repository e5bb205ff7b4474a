// Report section of the EC client: the EC commands sent with their times, and the EC byte
// and access mode before and after.
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

void BuildEcSection(const sim::Board &board, Json &report) {
  const sim::EmbeddedController *ec = board.ec();
  Json s{{"present", ec != nullptr}};
  if (ec != nullptr) {
    s["byte_before"] = HexValue(ec->initial_byte());
    s["byte_after"] = HexValue(ec->byte());
    s["access_mode_before"] = ec->config().access_mode_on;
    s["access_mode_after"] = ec->access_mode_on();
    Json commands = Json::array();
    for (const sim::EcCommandRecord &c : ec->commands()) {
      commands.push_back(Json{{"command", c.command},
                              {"written_ns", c.written_ns},
                              {"done_ns", c.done_ns == 0 ? Json(nullptr) : Json(c.done_ns)},
                              {"data_before", HexValue(c.data_before)},
                              {"data_after", HexValue(c.data_after)}});
    }
    s["commands"] = std::move(commands);
    const sim::EcAccessPpi *ppi = board.ec_access_ppi();
    s["refused_writes"] = ppi->refused_writes();
    s["access_mode_entered_calls"] = ppi->entered_calls();
    s["access_mode_left_calls"] = ppi->left_calls();
  }
  report["ec"] = std::move(s);
}

void RenderEcSection(const Json &report, const TextOptions &, std::string &out) {
  const Json &s = report["ec"];
  if (!s["present"].get<bool>()) {
    AppendLine(out, "  no EC access PPI");
    return;
  }
  static const char *kNames[] = {"", "access mode on", "access mode off", "read", "write"};
  AppendLine(out, "  EC byte " + s["byte_before"].get<std::string>() + " -> " + s["byte_after"].get<std::string>() +
                      ", access mode " + (s["access_mode_before"].get<bool>() ? "on" : "off") + " -> " +
                      (s["access_mode_after"].get<bool>() ? "on" : "off"));
  for (const Json &c : s["commands"]) {
    const unsigned command = c["command"].get<unsigned>();
    AppendLine(out, "  " + FormatTime(c["written_ns"].get<uint64_t>()) + "  command " + std::to_string(command) +
                        (command < 5 ? std::string(" (") + kNames[command] + ")" : "") + ": " +
                        (c["done_ns"].is_null() ? "never completed" : "done at " + FormatTime(c["done_ns"].get<uint64_t>())) +
                        ", data " + c["data_before"].get<std::string>() + " -> " + c["data_after"].get<std::string>());
  }
  if (s["refused_writes"].get<unsigned>() != 0) {
    AppendLine(out, "  " + std::to_string(s["refused_writes"].get<unsigned>()) + " command writes refused by the EC module");
  }
}

}  // namespace peisim
