// Report sections of the End-of-PEI callback: its tasks on the virtual clock with their
// stalls and the board's I2C requests (end_of_pei), and the flash write protection with the
// inputs of its decision (flash_protection).
#include <algorithm>
#include <cstring>

#include "core/end_of_pei.h"
#include "sim/pi/i2c_master_ppi.h"
#include "sim/machine/hex.h"
#include "tools/peisim/report/end_of_pei_timeline.h"
#include "tools/peisim/report/security_inputs.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {

// Produces two report sections, each as JSON from the board and then as text from that JSON. The
// first takes the callback's tasks and stalls from BuildEndOfPeiTimeline and adds the calls
// recorded by the I2C masters. The second rests on FlashProtectionOf, which works the decision out
// again from the scenario, the PCD and the boot mode, and sets the registers' and the HOB's values
// before and after beside it. The renderers read only what the writers put out, so the conditions
// under which a key is written must match the tests made before it is read.
template <typename W>
void WriteEndOfPeiSectionTo(const sim::Board &board, const Json &, W &out) {
  const EndOfPeiTimeline t = BuildEndOfPeiTimeline(board);
  out.Key("end_of_pei").BeginObject();
  out.Field("ran", t.ran);
  // Status and times are written only for a callback that ran, while the tasks, stalls and
  // i2c_requests keys are there in both cases.
  if (t.ran) {
    out.Field("status", AsHex32(t.status))
        .Field("status_name", StatusName(t.status))
        .Field("start_ns", t.callback.start_ns)
        .Field("duration_ns", t.callback.end_ns - t.callback.start_ns);
  }
  out.Key("tasks").BeginArray();
  for (const TimeSpan &s : t.tasks) {
    out.BeginObject();
    out.Field("name", s.name).Field("start_ns", s.start_ns).Field("end_ns", s.end_ns).Field("duration_ns", s.end_ns - s.start_ns);
    out.EndObject();
  }
  out.EndArray();
  // Both sums start at 0, so a run without stalls reports zeros. Stalls of 2 ms and 5 ms give a
  // total of 7 ms and a longest of 5 ms.
  uint64_t stalled = 0, longest = 0;
  for (const TimeSpan &s : t.stalls) {
    stalled += s.end_ns - s.start_ns;
    longest = std::max(longest, s.end_ns - s.start_ns);
  }
  out.Key("stalls").BeginObject();
  out.Field("count", t.stalls.size()).Field("total_ns", stalled).Field("longest_ns", longest);
  out.EndObject();

  out.Key("i2c_requests").BeginArray();
  const sim::EndOfPeiParts &parts = board.end_of_pei();
  // A board without I2C masters gets an empty array rather than a missing key, so the renderer can
  // loop over it without a test.
  if (parts.i2c_masters != nullptr) {
    for (const sim::I2cMasterCall &c : parts.i2c_masters->calls()) {
      out.BeginObject();
      out.Field("time_ns", c.start_ns)
          .Field("duration_ns", c.end_ns - c.start_ns)
          .Field("instance", c.instance)
          .Field("controller", parts.i2c_masters->config(c.instance).name)
          .Field("member", c.member)
          .Field("bus_clock_hz", c.bus_clock_hz)
          .Field("slave_address", AsHex(c.slave_address));
      out.Key("operations").BeginArray();
      for (const auto &op : c.operations) {
        out.BeginObject();
        out.Field("read", (op.flags & sim::pi::I2C_FLAG_READ) != 0).Field("bytes", JsonBytes{op.bytes.data(), op.bytes.size()});
        out.EndObject();
      }
      out.EndArray();
      out.Field("status", AsHex32(c.status));
      out.EndObject();
    }
  }
  out.EndArray();
  out.EndObject();
}

void WriteEndOfPeiSection(const sim::Board &board, const Json &report, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteEndOfPeiSectionTo(board, report, writer); });
}

void RenderEndOfPeiSection(const Json &report, const TextOptions &, std::string &out) {
  const Json &s = report["end_of_pei"];
  // Without a run there is no start_ns, duration_ns or status to read, so the renderer must return
  // here.
  if (!s["ran"].get<bool>()) {
    AppendLine(out, "  the End-of-PEI callback did not run");
    return;
  }
  // The status name can be empty, in which case only the hex value is printed, with no trailing
  // space.
  AppendLine(out, "  callback at " + FormatTime(s["start_ns"].get<uint64_t>()) + ", " +
                      FormatTime(s["duration_ns"].get<uint64_t>()) + ", status " + s["status"].get<std::string>() +
                      (s["status_name"].get<std::string>().empty() ? "" : " " + s["status_name"].get<std::string>()));
  for (const Json &task : s["tasks"]) {
    AppendLine(out, "    " + task["name"].get<std::string>() + ": " + FormatTime(task["duration_ns"].get<uint64_t>()));
  }
  AppendLine(out, "  " + std::to_string(s["stalls"]["count"].get<uint64_t>()) + " stalls, " +
                      FormatTime(s["stalls"]["total_ns"].get<uint64_t>()) + " in all, the longest " +
                      FormatTime(s["stalls"]["longest_ns"].get<uint64_t>()));
  for (const Json &r : s["i2c_requests"]) {
    std::string line = "  " + FormatTime(r["time_ns"].get<uint64_t>()) + "  I2C " + r["controller"].get<std::string>() +
                       " " + r["member"].get<std::string>();
    // bus_clock_hz is stored for every call but shown only for the member that sets it. In the
    // same way, the address and the operations are shown only for StartRequest, with the
    // operations in the order they were issued.
    if (r["member"] == "SetBusFrequency") line += " " + std::to_string(r["bus_clock_hz"].get<uint64_t>()) + " Hz";
    if (r["member"] == "StartRequest") {
      line += " to " + r["slave_address"].get<std::string>();
      for (const Json &op : r["operations"]) line += (op["read"].get<bool>() ? ", read " : ", write ") + op["bytes"].get<std::string>();
    }
    AppendLine(out, line + ": " + r["status"].get<std::string>());
  }
}

// Collects the inputs of the write-protection decision, derives the decision and its reason, and
// reads the outcome from the registers and the silicon settings HOB. The decision is computed here
// and not taken from the registers, so a change to the rule in the module has to be repeated here
// or the report will contradict the register values.
FlashProtectionState FlashProtectionOf(const sim::Board &board) {
  const sim::Scenario &scenario = board.scenario();
  const sim::EndOfPeiParts &parts = board.end_of_pei();
  const sim::PcdEntry *pcd = board.pcds().Find(mPcdSmmBiosWriteProtect, gBoardPcdTokenSpaceGuid);
  FlashProtectionState f;
  f.s3 = board.core().boot_mode() == BOOT_ON_S3_RESUME;
  // The ME counts as present only if the first function listed is function 0; the empty test
  // guards front().
  f.me_present = !scenario.me.functions.empty() && scenario.me.functions.front().function == 0;
  // All ones is what a configuration read of an absent PCI function returns. That value has the
  // manufacturing bit set as well, which is why the next line also demands me_present.
  f.host_firmware_status = f.me_present ? scenario.me.host_firmware_status : 0xFFFFFFFF;
  f.manufacturing_mode = f.me_present && (f.host_firmware_status & mMeHostFirmwareStatusMfgMode) != 0;
  const char *override_names[] = {"absent", "requested", "not_requested"};
  // Indexed by the enumerator's value, so the names must stay in the order of sim::OverridePpi.
  f.override_ppi = override_names[static_cast<int>(scenario.flash_protection.override_ppi)];
  f.override_calls = parts.flash_override ? parts.flash_override->calls() : 0u;
  const bool requested = scenario.flash_protection.override_ppi == sim::OverridePpi::kRequested;
  f.pcd_present = pcd != nullptr;
  f.pcd_on = pcd != nullptr && pcd->value != 0;
  // The override wins only when it is requested and the ME is in manufacturing mode; either one
  // alone leaves the lock on. With the PCD off or missing there is no lock whatever the other
  // inputs say.
  const bool lock = f.pcd_on && !(requested && f.manufacturing_mode);
  // Pairs each PCI function with the field that receives its state. A function the board lacks is
  // skipped and its state keeps its defaults.
  for (auto [function, state] : {std::pair{parts.spi, &f.spi}, std::pair{parts.lpc, &f.lpc}}) {
    if (function == nullptr) continue;
    *state = BiosControlState{true, function->initial_bios_control(), function->bios_control()};
  }
  // The order of the tests is the order of precedence. S3 resume comes first because the registers
  // are then left alone whatever the PCD says, and the PCD comes before the override because an
  // override has nothing to undo when the PCD is off.
  if (f.s3) {
    f.decision = "untouched";
    f.reason = "S3 resume: the registers keep what the boot before the sleep set";
  } else if (!f.pcd_on) {
    f.decision = "off";
    f.reason = pcd == nullptr ? "PcdSmmBiosWriteProtect is not in the PCD database" : "PcdSmmBiosWriteProtect is false";
  } else if (!lock) {
    f.decision = "off";
    f.reason = "PcdSmmBiosWriteProtect is true, but the override PPI asks for the override and the ME is in manufacturing mode";
  } else {
    f.decision = "on";
    // Reached only with the PCD on and the lock kept, which leaves three cases: no override PPI, a
    // PPI that does not ask, or a request made outside manufacturing mode.
    f.reason = std::string("PcdSmmBiosWriteProtect is true") +
               (scenario.flash_protection.override_ppi == sim::OverridePpi::kAbsent ? " and no override PPI is installed"
                : !requested ? " and the override PPI does not ask for the override"
                             : "; the override is asked for, but the ME is not in manufacturing mode");
  }
  f.hob_present = parts.silicon_settings_hob != nullptr;
  if (f.hob_present) {
    const auto *h = parts.silicon_settings_hob;
    // The offset counts from the start of the HOB, header included, as HobLength does. The four
    // bytes must fit whole: a HOB ending right after them qualifies, one a byte shorter does not.
    f.hob_field_present = h->Header.HobLength >= mSiliconSettingsWriteProtectFlags + 4;
    if (f.hob_field_present) {
      // Copying the bytes avoids any demand on the field's alignment. The HOB now holds the final
      // flags, so the earlier value has to come from the copy taken at dispatch.
      std::memcpy(&f.write_protect_flags_after, reinterpret_cast<const uint8_t *>(h) + mSiliconSettingsWriteProtectFlags, 4);
      f.write_protect_flags_before = parts.write_protect_flags_at_dispatch;
    }
  }
  return f;
}

namespace {

template <typename W>
void WriteBiosControl(W &out, std::string_view key, const BiosControlState &r) {
  // An absent function is written as null, so the key is always there and the renderer can skip it
  // by testing for null.
  if (!r.present) {
    out.Field(key, nullptr);
    return;
  }
  out.Key(key).BeginObject();
  out.Field("before", AsHex(r.before))
      .Field("after", AsHex(r.after))
      .Field("eiss_before", (r.before & sim::BiosControlFunction::kEiss) != 0)
      .Field("eiss_after", (r.after & sim::BiosControlFunction::kEiss) != 0)
      .Field("lock_enable", (r.after & sim::BiosControlFunction::kLe) != 0);
  out.EndObject();
}

template <typename W>
void WriteFlashProtectionTo(const sim::Board &board, W &out) {
  const FlashProtectionState f = FlashProtectionOf(board);
  out.Key("flash_protection").BeginObject();
  out.Field("boot_mode_s3", f.s3);
  // Null means the PCD is not in the database and false means it is there but off; the two lead to
  // different reasons.
  if (f.pcd_present) {
    out.Field("pcd_smm_bios_write_protect", f.pcd_on);
  } else {
    out.Field("pcd_smm_bios_write_protect", nullptr);
  }
  out.Field("override_ppi", f.override_ppi).Field("override_calls", f.override_calls);
  if (f.me_present) {
    out.Field("me_host_firmware_status", AsHex(f.host_firmware_status));
  } else {
    out.Field("me_host_firmware_status", nullptr);
  }
  out.Field("manufacturing_mode", f.manufacturing_mode);
  WriteBiosControl(out, "spi_bios_control", f.spi);
  WriteBiosControl(out, "lpc_bios_control", f.lpc);
  out.Field("decision", f.decision).Field("reason", f.reason);
  out.Key("hob").BeginObject();
  out.Field("present", f.hob_present);
  // Each level of keys depends on the one before: field_present exists only with a HOB, and the
  // flags only when the HOB is long enough. smm_bios_write_protect is taken from the flags after
  // the callback.
  if (f.hob_present) {
    out.Field("field_present", f.hob_field_present);
    if (f.hob_field_present) {
      out.Field("write_protect_flags_before", AsHex32(f.write_protect_flags_before))
          .Field("write_protect_flags_after", AsHex32(f.write_protect_flags_after))
          .Field("smm_bios_write_protect", (f.write_protect_flags_after & mWriteProtectSmmBiosWrite) != 0);
    }
  }
  out.EndObject();
  out.EndObject();
}

}  // namespace

void WriteFlashProtectionSection(const sim::Board &board, const Json &, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteFlashProtectionTo(board, writer); });
}

void RenderFlashProtectionSection(const Json &report, const TextOptions &, std::string &out) {
  const Json &s = report["flash_protection"];
  AppendLine(out, "  decision: " + s["decision"].get<std::string>() + " (" + s["reason"].get<std::string>() + ")");
  for (const char *key : {"spi_bios_control", "lpc_bios_control"}) {
    const Json &r = s[key];
    if (r.is_null()) continue;
    // The first letter of the key picks the label, so a further key starting with "s" would be
    // printed as SPI. EISS and lock show the state after the callback only.
    AppendLine(out, std::string("  ") + (key[0] == 's' ? "SPI 0:31.5" : "LPC 0:31.0") + " BIOS_CTL " +
                        r["before"].get<std::string>() + " -> " + r["after"].get<std::string>() + " (EISS " +
                        (r["eiss_after"].get<bool>() ? "set" : "clear") + ", lock " +
                        (r["lock_enable"].get<bool>() ? "set" : "clear") + ")");
  }
  const Json &hob = s["hob"];
  // Tested from the outside in, because the HOB object has no field_present key when the HOB is
  // absent.
  if (!hob["present"].get<bool>()) {
    AppendLine(out, "  silicon settings HOB: absent (no flag recorded)");
  } else if (!hob["field_present"].get<bool>()) {
    AppendLine(out, "  silicon settings HOB: too short for WriteProtectFlags (left alone)");
  } else {
    AppendLine(out, "  silicon settings HOB WriteProtectFlags " + hob["write_protect_flags_before"].get<std::string>() +
                        " -> " + hob["write_protect_flags_after"].get<std::string>());
  }
  // The inputs are printed for every decision, S3 resume included. A null firmware status means
  // the ME function 0 was not there to be read.
  AppendLine(out, "  inputs: override PPI " + s["override_ppi"].get<std::string>() + ", manufacturing mode " +
                      (s["manufacturing_mode"].get<bool>() ? "yes" : "no") +
                      (s["me_host_firmware_status"].is_null() ? " (no ME function 0)"
                                                              : " (HFSTS1 " + s["me_host_firmware_status"].get<std::string>() + ")"));
}

}  // namespace peisim
