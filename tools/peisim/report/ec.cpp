// Report section of the EC client: the EC commands sent with their times, and the EC byte
// and access mode before and after.
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

// Reports what the embedded controller went through during the boot: its byte and access mode
// before and after, each command with its times and data, and the counters of the access PPI.
// WriteEcSection reads the board and RenderEcSection turns the resulting JSON into text. Without a
// controller the object holds only present as false, so the renderer has to test that before it
// reads another key.
void WriteEcSection(const sim::Board &board, const Json &, JsonOut &out) {
  const sim::EmbeddedController *ec = board.ec();
  out.Key("ec").BeginObject();
  out.Field("present", ec != nullptr);
  if (ec != nullptr) {
    out.Field("byte_before", AsHex(ec->initial_byte()))
        .Field("byte_after", AsHex(ec->byte()))
        .Field("access_mode_before", ec->config().access_mode_on)
        .Field("access_mode_after", ec->access_mode_on());
    out.Key("commands").BeginArray();
    for (const sim::EcCommandRecord &c : ec->commands()) {
      out.BeginObject();
      out.Field("command", c.command).Field("written_ns", c.written_ns);
      out.Key("done_ns");
      // A completion time of 0 marks a command that never finished. It is written as null so that
      // readers cannot take it for a time, and the text then says "never completed".
      if (c.done_ns == 0) {
        out.Null();
      } else {
        out.Put(c.done_ns);
      }
      out.Field("data_before", AsHex(c.data_before)).Field("data_after", AsHex(c.data_after));
      out.EndObject();
    }
    out.EndArray();
    // The PPI is used without a null test, so a board with a controller must also have its access
    // PPI.
    const sim::EcAccessPpi *ppi = board.ec_access_ppi();
    out.Field("refused_writes", ppi->refused_writes())
        .Field("access_mode_entered_calls", ppi->entered_calls())
        .Field("access_mode_left_calls", ppi->left_calls());
  }
  out.EndObject();
}

void RenderEcSection(const Json &report, const TextOptions &, std::string &out) {
  const Json &s = report["ec"];
  if (!s["present"].get<bool>()) {
    AppendLine(out, "  no EC access PPI");
    return;
  }
  // Indexed by command number; the empty entry at 0 makes command 1 land on "access mode on".
  static const char *kNames[] = {"", "access mode on", "access mode off", "read", "write"};
  AppendLine(out, "  EC byte " + s["byte_before"].get<std::string>() + " -> " + s["byte_after"].get<std::string>() +
                      ", access mode " + (s["access_mode_before"].get<bool>() ? "on" : "off") + " -> " +
                      (s["access_mode_after"].get<bool>() ? "on" : "off"));
  for (const Json &c : s["commands"]) {
    const unsigned command = c["command"].get<unsigned>();
    // Numbers from 5 up have no name in the table and print bare: 3 gives "command 3 (read)", 7
    // gives "command 7".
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
