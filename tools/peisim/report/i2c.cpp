// Report section: the Serial-IO I2C controllers the board has, the targets on their buses,
// and every transaction on each bus, with the time each took and the bus time in all.
#include "sim/devices/gpio_expander.h"
#include "sim/devices/serial_io_i2c_controller.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {
namespace {

// The limit counts per controller and applies only to the text; the JSON section keeps every
// transaction.
constexpr size_t kTextTransactions = 24;  // the text report lists this many unless verbose

// A dynamic_cast of a null pointer gives null, so an address for which Find returns nothing is
// reported as "device" too.
std::string TargetKind(const sim::I2cBus &bus, uint8_t address) {
  return dynamic_cast<const sim::GpioExpander *>(bus.Find(address)) != nullptr ? "expander" : "device";
}

}  // namespace

// Written as it is produced: a hundred transactions and more on the board device's bus.
template <typename W>
void WriteI2cSectionTo(const sim::Board &board, const Json &, W &out) {
  out.Key("i2c").BeginObject();
  out.Key("controllers").BeginArray();
  for (sim::SerialIoI2cController *c : board.FindAll<sim::SerialIoI2cController>()) {
    // Settling comes first, so that the clock, the transactions and the enabled flag below are all
    // read after it.
    c->Settle();  // phases that ended after the module's last access
    const sim::SerialIoI2cConfig &config = c->config();
    const sim::I2cBus &bus = c->bus();
    const uint64_t now = board.machine().clock().Now();
    // An unfinished transaction carries kI2cForever as its end, which would swamp every sum, so it
    // is measured up to the present clock instead. Taking the later of now and the start keeps the
    // unsigned subtractions below from wrapping; at worst the duration is 0.
    auto end_of = [&](const sim::I2cTransaction &t) {
      return t.end_ns == sim::kI2cForever ? std::max(now, t.start_ns) : t.end_ns;
    };
    uint64_t bus_time = 0;
    // Uses the same ends as the duration_ns of each record, so the total equals the sum of the
    // listed durations, open transactions included.
    for (const sim::I2cTransaction &t : bus.transactions()) bus_time += end_of(t) - t.start_ns;

    char pci[16];
    std::snprintf(pci, sizeof pci, "%u:%u.%u", config.location.bus, config.location.device, config.location.function);
    out.BeginObject();
    out.Field("name", config.name)
        .Field("pci", pci)
        .Field("bar0", AsHex32(config.bar0))
        .Field("base", AsHex32(c->base()))
        .Field("input_clock_hz", config.input_clock_hz)
        .Field("scl_period_ns", c->ScaledPeriodsNs(1))
        .Field("enabled", c->enabled())
        .Field("bus_time_ns", bus_time);
    out.Key("targets").BeginArray();
    for (uint8_t address : bus.addresses()) {
      out.BeginObject();
      out.Field("address", AsHex(address))
          .Field("name", bus.name(address))
          .Field("kind", TargetKind(bus, address))
          .Field("fault", sim::I2cFaultKindName(bus.fault(address).kind));
      out.EndObject();
    }
    out.EndArray();
    // These names pair by position with the values given to Record below, so a change to one list
    // needs the same change in the other.
    JsonRecordLayout<11> layout({"address", "target", "write", "read", "restarts", "acknowledged", "refused", "fault",
                                 "start_ns", "end_ns", "duration_ns"});
    out.Key("transactions").BeginArray();
    for (const sim::I2cTransaction &t : bus.transactions()) {
      // An open transaction gets a null end_ns but still a numeric duration_ns; the text renderer
      // tells it apart by that null.
      out.Record(layout, AsHex(t.address), t.target, JsonBytes{t.written.data(), t.written.size()},
                 JsonBytes{t.read.data(), t.read.size()}, t.restarts, t.acknowledged, t.refused, t.fault, t.start_ns,
                 t.end_ns == sim::kI2cForever ? std::nullopt : std::optional<uint64_t>(t.end_ns), end_of(t) - t.start_ns);
    }
    out.EndArray();
    out.EndObject();
  }
  out.EndArray();
  out.EndObject();
}

// The template is instantiated for the writer's concrete type, which WithConcreteWriter hands to
// the lambda.
void WriteI2cSection(const sim::Board &board, const Json &report, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteI2cSectionTo(board, report, writer); });
}

// Works from the JSON alone, never from the board, so the keys and value types read here must
// match what WriteI2cSectionTo wrote.
void RenderI2cSection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &controllers = report["i2c"]["controllers"];
  if (controllers.empty()) AppendLine(out, "  no Serial-IO I2C controller");
  for (const Json &c : controllers) {
    // The full number, not the number shown: it feeds the heading and the remainder line below.
    const size_t count = c["transactions"].size();
    AppendLine(out, "  " + c["name"].get<std::string>() + " at " + c["pci"].get<std::string>() + ", registers at " +
                        c["base"].get<std::string>() + ", SCL period " + FormatTime(c["scl_period_ns"].get<uint64_t>()) +
                        ": " + std::to_string(count) + " transaction" + (count == 1 ? "" : "s") + ", bus time " +
                        FormatTime(c["bus_time_ns"].get<uint64_t>()) +
                        (c["enabled"].get<bool>() ? ", left enabled" : ""));
    std::string targets;
    for (const Json &t : c["targets"]) {
      targets += (targets.empty() ? "" : ", ") + t["address"].get<std::string>() + " " + t["name"].get<std::string>() +
                 " (" + t["kind"].get<std::string>() +
                 (t["fault"] == "none" ? "" : ", fault " + t["fault"].get<std::string>()) + ")";
    }
    AppendLine(out, "    targets: " + (targets.empty() ? std::string("none") : targets));
    size_t shown = 0;
    for (const Json &t : c["transactions"]) {
      // Tested before the count goes up: with 30 transactions, 24 are printed and the line says 6
      // more; with exactly 24 the loop ends first and no such line appears.
      if (!options.verbose && shown == kTextTransactions) {
        AppendLine(out, "    ... " + std::to_string(count - shown) + " more (--verbose lists them)");
        break;
      }
      ++shown;
      std::string line = "    at " + FormatTime(t["start_ns"].get<uint64_t>()) + "  " + t["address"].get<std::string>();
      if (!t["target"].get<std::string>().empty()) line += " " + t["target"].get<std::string>();
      // Bytes are printed as hex pairs, so an empty string means no bytes went that way and the
      // part is left out.
      if (!t["write"].get<std::string>().empty()) line += "  write " + t["write"].get<std::string>();
      if (!t["read"].get<std::string>().empty()) line += "  read " + t["read"].get<std::string>();
      line += t["acknowledged"].get<bool>() ? "  ACK" : "  NACK (" + t["refused"].get<std::string>() + ")";
      if (t["fault"].get<bool>()) line += ", injected fault";
      // A finished transfer of 71775 ns ends in "71.775 us"; for an open one the duration so far
      // is not printed.
      line += t["end_ns"].is_null() ? ", still open" : ", " + FormatTime(t["duration_ns"].get<uint64_t>());
      AppendLine(out, line);
    }
  }
}

}  // namespace peisim
