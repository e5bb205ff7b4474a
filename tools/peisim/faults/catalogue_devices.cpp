// The fault catalogue: the devices, the EC, the TPM, the I2C controllers and the Thunderbolt
// controller.

#include "tools/peisim/faults/model.h"

#include "board/board_info.h"
#include "board/io_expander.h"
#include "core/end_of_pei.h"
#include "core/platform_init.h"
#include "ec/ec_client.h"
#include "i2c/serial_io_i2c.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "silicon/tsc_timer.h"
#include "thunderbolt/thunderbolt.h"
#include "thunderbolt/thunderbolt_regs.h"
#include "tools/peisim/report/names.h"

namespace peisim::fault_model {


// Devices without a section of their own: each absent or hidden.
void AddDeviceFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  for (size_t i = 0; i < s.me.functions.size(); ++i) {
    const unsigned f = s.me.functions[i].function;
    cases.push_back(Case(s, "me.functions[" + std::to_string(i) + "] absent", "device",
                         "the function is skipped: no subsystem identifier written to it",
                         [i](sim::Scenario &x) { x.me.functions.erase(x.me.functions.begin() + static_cast<long>(i)); },
                         kMeIds | StepsReading(s, AccessKind::kMmio, Ecam(0, 22, f))));
  }
  if (!s.me.functions.empty()) {
    cases.push_back(Case(s, "me.functions = []", "device",
                         "no ME function present: no identifier written; the ME status reads all ones (no "
                         "manufacturing mode)",
                         [](sim::Scenario &x) { x.me.functions.clear(); }, kMeIds | kFlashProtection | kPolicy));
  }
  if ((s.me.host_firmware_status & 0x10) == 0) {
    cases.push_back(Case(s, "me.host_firmware_status |= 0x10 (manufacturing mode)", "device",
                         "without an override request the flash protection stays on; nothing changes",
                         [](sim::Scenario &x) { x.me.host_firmware_status |= 0x10; }, kPolicy));
  }
  if (s.pch.lan.present) {
    cases.push_back(Case(s, "pch.lan.present = false", "device", "no LAN wake status to clear",
                         [](sim::Scenario &x) { x.pch.lan.present = false; }, kStatusClearing));
  }
  if (!s.pch.pmc.hidden) {
    cases.push_back(Case(s, "pch.pmc.hidden = true", "device",
                         "PMC configuration reads all ones: the status clearing and the Thunderbolt PM window bit "
                         "are skipped",
                         [](sim::Scenario &x) { x.pch.pmc.hidden = true; }, kStatusClearing | kThunderbolt));
  }
  for (size_t i = 0; i < s.pci_functions.size(); ++i) {
    const auto &l = s.pci_functions[i].location;
    FaultCase c = Case(s, "pci_functions[" + std::to_string(i) + "] absent", "device", "the function's writes go",
                       [i](sim::Scenario &x) { x.pci_functions.erase(x.pci_functions.begin() + static_cast<long>(i)); },
                       StepsReading(s, AccessKind::kMmio, Ecam(l.bus, l.device, l.function)));
    c.may_change.push_back(PciRegion(l.bus, l.device, l.function, s.pci_functions[i].name));
    cases.push_back(std::move(c));
  }
}

// The EC behind another module's EC access PPI: absent, slow, each command stuck or late,
// its writes failing, each member missing.
void AddEcFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.ec.present) return;
  const uint64_t budget = EcBudget(s);
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply,
                 std::vector<EFI_STATUS> statuses) {
    FaultCase c = Case(s, std::move(name), "ec", std::move(expected), std::move(apply), 0, budget);
    c.callbacks.push_back({kEcNotify, std::move(statuses), false});
    cases.push_back(std::move(c));
  };
  {
    FaultCase c = Case(s, "ec.present = false", "ec", "no EC access PPI: the EC notification never runs",
                       [](sim::Scenario &x) { x.ec.present = false; }, 0);
    c.callbacks.push_back({kEcNotify, {}, true});
    cases.push_back(std::move(c));
  }
  add("ec.command_busy_ns = 0.9 s", "every command completes within its 65,535 polls; SUCCESS",
      [](sim::Scenario &x) { x.ec.command_busy_ns = 900 * kMs; }, {EFI_SUCCESS});
  add("ec.command_busy_ns = 2 s", "command 1 outlasts its polls three times: TIMEOUT, nothing more sent",
      [](sim::Scenario &x) { x.ec.command_busy_ns = 2 * kSecond; }, {EFI_TIMEOUT});
  add("ec.access_mode_on = true", "no command 1; command 2 at the end; SUCCESS",
      [](sim::Scenario &x) { x.ec.access_mode_on = true; }, {EFI_SUCCESS});
  struct Command {
    uint8_t code;
    EFI_STATUS stuck;  // what the callback returns when the command never completes
    const char *what;
  };
  // Command 2 comes after the write, whose status the callback returns.
  const Command commands[] = {{1, EFI_TIMEOUT, "access mode on"},
                              {2, EFI_SUCCESS, "access mode off"},
                              {3, EFI_TIMEOUT, "read"},
                              {4, EFI_TIMEOUT, "write"}};
  for (const Command &k : commands) {
    const std::string key = "ec.commands += {command " + std::to_string(k.code) + " (" + k.what + "), ";
    auto with = [code = k.code](sim::EcCommandBehaviour b) {
      b.command = code;
      return [b](sim::Scenario &x) { x.ec.commands.push_back(b); };
    };
    add(key + "never_completes}", "the wait ends after its polls: " + StatusText(k.stuck),
        with({0, 0, sim::EcFault::kNeverCompletes, 0, 0}), {k.stuck});
    add(key + "completes_after_polls 1000}", "completes within the polls: SUCCESS",
        with({0, 0, sim::EcFault::kCompletesAfterPolls, 1000, 0}), {EFI_SUCCESS});
    add(key + "completes_after_polls 65536}", "done on the last of its 65,536 reads: SUCCESS",
        with({0, 0, sim::EcFault::kCompletesAfterPolls, 65536, 0}), {EFI_SUCCESS});
    add(key + "completes_after_polls 65537}", "one read past the polls: " + StatusText(k.stuck),
        with({0, 0, sim::EcFault::kCompletesAfterPolls, 65537, 0}), {k.stuck});
    const bool mode = k.code <= 2;
    add(key + "failed_writes " + (mode ? "3" : "1") + "}",
        mode ? "every attempt's write fails: the write's error (the off command's is ignored)"
             : "the command's write fails: its error",
        with({0, 0, sim::EcFault::kNone, 0, mode ? 3u : 1u}),
        k.code == 2 ? std::vector<EFI_STATUS>{EFI_SUCCESS} : std::vector<EFI_STATUS>{EFI_DEVICE_ERROR});
    if (mode) {
      add(key + "failed_writes 2}", "the third attempt succeeds: SUCCESS", with({0, 0, sim::EcFault::kNone, 0, 2}),
          {EFI_SUCCESS});
    }
  }
  struct Member {
    const char *name;
    bool sim::EcMembers::*field;
    EFI_STATUS status;
    const char *expected;
  };
  const Member members[] = {
      {"read_register", &sim::EcMembers::read_register, EFI_UNSUPPORTED, "no completion can be seen: UNSUPPORTED"},
      {"write_register", &sim::EcMembers::write_register, EFI_UNSUPPORTED, "no command can be sent: UNSUPPORTED"},
      {"is_access_mode_on", &sim::EcMembers::is_access_mode_on, EFI_SUCCESS, "both mode commands are sent: SUCCESS"},
      {"access_mode_entered", &sim::EcMembers::access_mode_entered, EFI_SUCCESS, "not called: SUCCESS"},
      {"access_mode_left", &sim::EcMembers::access_mode_left, EFI_SUCCESS, "not called: SUCCESS"}};
  for (const Member &m : members) {
    add(std::string("ec.members.") + m.name + " = false", m.expected,
        [field = m.field](sim::Scenario &x) { x.ec.members.*field = false; }, {m.status});
  }
}

// TPM faults: absent (every register reads 0xFF), each fault setting, and answers beyond
// the module's budgets. The exchange's failure leaves the policy's fallbacks: only TPM
// registers are written differently.
void AddTpmFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.tpm.present) return;
  const bool crb = s.tpm.interface == sim::TpmInterface::kCrb;
  const bool tpm12 = s.tpm.family == sim::TpmFamily::k12;
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply,
                 uint64_t budget) {
    cases.push_back(Case(s, std::move(name), "tpm", std::move(expected), std::move(apply), kPolicy, budget));
  };
  add("tpm.present = false", "reads of the TPM find no device (NOT_FOUND); its fallbacks apply",
      [](sim::Scenario &x) { x.tpm.present = false; }, kSlackNs);
  const uint64_t ready = crb ? TpmWait(s, 400'000) : TpmWait(s, 2'000'000);
  const uint64_t response = TpmWait(s, crb || !tpm12 ? 90'000'000 : 2'000'000);
  struct Row {
    sim::TpmFault fault;
    bool fifo_only;
    uint64_t budget;
  };
  const Row rows[] = {{sim::TpmFault::kNeverReady, false, ready},
                      {sim::TpmFault::kBurstCountZero, true, TpmWait(s, 750'000)},
                      {sim::TpmFault::kExpectStuck, true, TpmWait(s, 750'000)},
                      {sim::TpmFault::kNoResponse, false, response}};
  for (const Row &r : rows) {
    if (crb && r.fifo_only) continue;
    add(std::string("tpm.fault = ") + sim::TpmFaultName(r.fault),
        "the exchange ends with an error at the end of that wait's budget",
        [f = r.fault](sim::Scenario &x) { x.tpm.fault = f; }, r.budget);
  }
  add("tpm.response_ns = 100 s", "an answer past the response budget: DEVICE_ERROR at the budget",
      [](sim::Scenario &x) { x.tpm.response_ns = 100 * kSecond; }, response);
  add("tpm.ready_ns = 3 s", "not ready within its budget: DEVICE_ERROR, the device left alone",
      [](sim::Scenario &x) { x.tpm.ready_ns = 3 * kSecond; }, ready);
}

// The Serial-IO I2C controllers and their targets: each controller absent or hidden, each
// target absent, refusing (NACK) and holding the bus.
void AddI2cFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  const uint64_t budget = I2cBudget(s);
  auto steps_of = [](uint8_t index) -> uint32_t {
    if (index == mSerialIoI2c4) return kExpander | kI2cScript;
    return index == mSerialIoI2c0 ? uint32_t{kI2cScript} : 0u;
  };
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply, uint8_t index) {
    FaultCase c = Case(s, std::move(name), "i2c", std::move(expected), std::move(apply), steps_of(index), budget);
    EndOfPeiReturns(c, kScriptStatuses);
    cases.push_back(std::move(c));
  };
  for (size_t i = 0; i < s.i2c.controllers.size(); ++i) {
    const auto &c = s.i2c.controllers[i];
    const std::string key = "i2c.controllers[" + std::to_string(i) + "]";
    add(key + " absent (I2C" + std::to_string(c.index) + ")",
        "nothing answers: its transfers end with DEVICE_ERROR; the expander is left alone, the script stops",
        [i](sim::Scenario &x) { x.i2c.controllers.erase(x.i2c.controllers.begin() + static_cast<long>(i)); },
        c.index);
    if (!c.hidden) {
      add(key + ".hidden = true", "its configuration reads all ones: the fixed register block is used",
          [i](sim::Scenario &x) { x.i2c.controllers[i].hidden = true; }, c.index);
    }
    for (size_t t = 0; t < c.targets.size(); ++t) {
      const std::string target = key + ".targets[" + std::to_string(t) + "] (" + c.targets[t].name + ")";
      auto fault = [i, t](sim::I2cFault f) {
        return [i, t, f](sim::Scenario &x) { x.i2c.controllers[i].targets[t].fault = f; };
      };
      add(target + " absent", "nothing acknowledges the address: DEVICE_ERROR for each transfer to it",
          [i, t](sim::Scenario &x) {
            auto &targets = x.i2c.controllers[i].targets;
            targets.erase(targets.begin() + static_cast<long>(t));
          },
          c.index);
      add(target + ".fault = nack, every transaction", "each transfer to it: DEVICE_ERROR",
          fault({sim::I2cFaultKind::kNack, 1, 0, 0}), c.index);
      add(target + ".fault = nack, the first transaction", "that transfer: DEVICE_ERROR; the rest as before",
          fault({sim::I2cFaultKind::kNack, 1, 1, 0}), c.index);
      add(target + ".fault = hold, never released", "the bus stays held: each later transfer on it times out",
          fault({sim::I2cFaultKind::kHold, 1, 1, 0}), c.index);
      add(target + ".fault = hold 2 ms", "the transfer waits out the hold and completes",
          fault({sim::I2cFaultKind::kHold, 1, 1, 2 * kMs}), c.index);
    }
  }
}

// The Thunderbolt controller behind its root port: absent, answering all ones, each mailbox
// command stuck or late, the clear wait outlasted.
void AddThunderboltFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  if (!s.thunderbolt.controller.present) return;
  const uint64_t budget = ThunderboltBudget(s);
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply) {
    cases.push_back(Case(s, std::move(name), "thunderbolt", std::move(expected), std::move(apply), kThunderbolt, budget));
  };
  add("thunderbolt.present = false", "the controller reads all ones: no mailbox traffic; Bridge Control still cleared",
      [](sim::Scenario &x) { x.thunderbolt.controller.present = false; });
  add("thunderbolt.status_all_ones = true", "every mailbox poll ends at once; the commands report failure",
      [](sim::Scenario &x) { x.thunderbolt.controller.status_all_ones = true; });
  add("thunderbolt.command_latency_ns = 2 s", "each command outlasts its 10 polls: its result is not acted upon",
      [](sim::Scenario &x) { x.thunderbolt.controller.command_latency_ns = 2 * kSecond; });
  add("thunderbolt.clear_latency_ns = 10 s", "the clear wait spends its 50 polls; command 0x32 follows",
      [](sim::Scenario &x) { x.thunderbolt.controller.clear_latency_ns = 10 * kSecond; });
  for (const uint8_t code : {0x30, 0x32, 0x08}) {
    const std::string key = "thunderbolt.commands += {code " + HexValue(code) + ", ";
    auto with = [code](sim::TbtFault fault, uint32_t polls) {
      return [code, fault, polls](sim::Scenario &x) { x.thunderbolt.controller.commands.push_back({code, 0, fault, polls}); };
    };
    add(key + "never_done}", "the command's 10 polls run out; not acted upon", with(sim::TbtFault::kNeverDone, 0));
    add(key + "done_after_polls 5}", "done on the fifth poll", with(sim::TbtFault::kDoneAfterPolls, 5));
    add(key + "done_after_polls 11}", "one poll past the 10: not acted upon", with(sim::TbtFault::kDoneAfterPolls, 11));
  }
}

}  // namespace peisim::fault_model
