// The fault catalogue: PCDs, variables, the flash read in place, and every register the
// fault-free boot read.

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

// PCDs and variables of other modules: missing, narrower, wider; too short, too long.
// Which step each one feeds: the rest feed only the policy and the board information.
uint32_t StepsOfPcd(const sim::PcdEntry &p) {
  if (p.token_space) {
    if (sim::GuidEquals(*p.token_space, gBoardPcdTokenSpaceGuid) && p.token == mPcdSmmBiosWriteProtect) {
      return kFlashProtection;
    }
    return kPolicy;
  }
  switch (p.token) {
    case mPcdI2cScriptTaskEnable:
    case mPcdI2cScriptController: return kI2cScript;
    case 0x2D: return kExpander;  // the board flag that enables the setup-selected expander output
    default: return 0;
  }
}

uint32_t StepsOfVariable(const std::string &name) {
  if (name == "Setup") return kExpander | kPolicy | kI2cScript;
  if (name == "Thunderbolt" || name == "UsbPortsFactoryConfigFlags") return kThunderbolt;
  return kPolicy;
}

void AddDatabaseFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  for (size_t i = 0; i < s.pcds.size(); ++i) {
    const std::string key = "pcds[" + std::to_string(i) + "] (" + (s.pcds[i].name.empty() ? HexValue(s.pcds[i].token) : s.pcds[i].name) + ")";
    const uint32_t steps = StepsOfPcd(s.pcds[i]);
    const bool controller = !s.pcds[i].token_space && s.pcds[i].token == mPcdI2cScriptController;
    // The database asserts on a token it lacks, as the real one does: a platform built
    // without a PCD the module uses is a build fault, and the assertion is its answer.
    FaultCase missing = Case(s, key + " missing", "pcd", "the PCD database's assertion on the missing token; its "
                             "reader's fallback", [i](sim::Scenario &x) { x.pcds.erase(x.pcds.begin() + static_cast<long>(i)); },
                             steps, steps & kI2cScript ? I2cBudget(s) : kSlackNs);
    missing.expected_fault = "PCD token " + HexValue(s.pcds[i].token);
    // A pointer PCD is read by its size first, which is 0 for a missing token: no get follows.
    missing.fault_required = s.pcds[i].type != sim::PcdType::kPointer;
    if (controller) EndOfPeiReturns(missing, kScriptStatuses);
    cases.push_back(std::move(missing));
    const sim::PcdType narrower = s.pcds[i].type == sim::PcdType::kUint8 ? sim::PcdType::kBool : sim::PcdType::kUint8;
    const sim::PcdType wider = s.pcds[i].type == sim::PcdType::kUint64 ? sim::PcdType::kUint32 : sim::PcdType::kUint64;
    for (const sim::PcdType type : {narrower, wider}) {
      FaultCase c = Case(s, key + ".type = " + sim::PcdTypeName(type), "pcd",
                         "a set of the wrong width fails (INVALID_PARAMETER) and is ignored; a get is the database's "
                         "assertion, as for a missing token",
                         [i, type](sim::Scenario &x) {
                           x.pcds[i].type = type;
                           x.pcds[i].value = 0;
                         },
                         steps, steps & kI2cScript ? I2cBudget(s) : kSlackNs);
      c.expected_fault = "PCD token " + HexValue(s.pcds[i].token);
      c.fault_required = false;
      if (controller) EndOfPeiReturns(c, kScriptStatuses);
      cases.push_back(std::move(c));
    }
  }
  for (size_t i = 0; i < s.variables.size(); ++i) {
    const std::string name = sim::ToUtf8(s.variables[i].name);
    const std::string key = "variables[" + std::to_string(i) + "] (" + name + ")";
    const uint32_t steps = StepsOfVariable(name);
    const bool setup = name == "Setup";
    auto add = [&](std::string change, std::string expected, std::function<void(sim::Scenario &)> apply,
                   EFI_STATUS read_status) {
      FaultCase c = Case(s, key + std::move(change), "variable", std::move(expected), std::move(apply), steps);
      // "Setup" unreadable ends the board tasks with the read's status.
      if (setup) EndOfPeiReturns(c, {read_status});
      cases.push_back(std::move(c));
    };
    add(" missing", "NOT_FOUND: its readers' fallbacks apply",
        [i](sim::Scenario &x) { x.variables.erase(x.variables.begin() + static_cast<long>(i)); }, EFI_NOT_FOUND);
    add(".size = 1", "too short for its layout: fields past its end are absent, their fallbacks apply",
        [i](sim::Scenario &x) {
          x.variables[i].size = 1;
          x.variables[i].data.clear();
          x.variables[i].fields.clear();
        },
        EFI_SUCCESS);
    add(".size = 0x10000", "larger than every reader's buffer: BUFFER_TOO_SMALL, the fallbacks apply",
        [i](sim::Scenario &x) { x.variables[i].size = 0x10000; }, EFI_BUFFER_TOO_SMALL);
  }
}

// The flash the policy reads in place: the microcode region and the firmware volume behind
// the FFS2 PPI with its two system-agent files. The policy records what it found; no write
// of the module depends on it but the policy's own.
void AddFlashFaults(const sim::Scenario &s, const BootObservation &, std::vector<FaultCase> &cases) {
  auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply) {
    cases.push_back(Case(s, std::move(name), "flash", std::move(expected), std::move(apply), kPolicy));
  };
  const auto &updates = s.flash.microcode.updates;
  if (!updates.empty()) {
    add("flash.microcode.updates = []", "an empty region: no update for the processor",
        [](sim::Scenario &x) { x.flash.microcode.updates.clear(); });
  }
  for (size_t i = 0; i < updates.size(); ++i) {
    if (!updates[i].file.empty()) continue;
    const std::string key = "flash.microcode.updates[" + std::to_string(i) + "]";
    add(key + " missing", "that update is not found",
        [i](sim::Scenario &x) {
          auto &u = x.flash.microcode.updates;
          u.erase(u.begin() + static_cast<long>(i));
        });
    add(key + ".total_size = 0x40000", "an update claiming more than the region: the walk stops inside the region",
        [i](sim::Scenario &x) { x.flash.microcode.updates[i].total_size = 0x40000; });
    add(key + ".total_size = 0x30", "an update shorter than its header: the walk stops",
        [i](sim::Scenario &x) { x.flash.microcode.updates[i].total_size = 0x30; });
    add(key + ".data_size = 0x1000, total_size = 0x800", "data larger than the update's total size: not applicable",
        [i](sim::Scenario &x) {
          x.flash.microcode.updates[i].data_size = 0x1000;
          x.flash.microcode.updates[i].total_size = 0x800;
        });
    add(key + ".extended_signatures = 255 entries", "an extended table past the update's end: not read past it",
        [i](sim::Scenario &x) {
          x.flash.microcode.updates[i].extended_signatures.assign(255, {0x12345, 1});
        });
  }
  add("flash.microcode.volume_header_length = 0x1000", "the updates further in: found as before or not at all",
      [](sim::Scenario &x) { x.flash.microcode.volume_header_length = 0x1000; });
  if (s.flash.volume.installed) {
    add("flash.volume.installed = false", "no firmware-volume PPI: no file addresses in the policy",
        [](sim::Scenario &x) { x.flash.volume.installed = false; });
  }
  for (size_t i = 0; i < s.flash.volume.files.size(); ++i) {
    const std::string key = "flash.volume.files[" + std::to_string(i) + "] (" + s.flash.volume.files[i].name + ")";
    add(key + " missing", "that file is not found",
        [i](sim::Scenario &x) {
          auto &f = x.flash.volume.files;
          f.erase(f.begin() + static_cast<long>(i));
        });
    add(key + ".data = \"\"", "an empty section: found with no data",
        [i](sim::Scenario &x) { x.flash.volume.files[i].data.clear(); });
    add(key + ".data of 0x100000 bytes", "a section larger than 16 MiB can hold in its short size form",
        [i](sim::Scenario &x) { x.flash.volume.files[i].data.resize(0x100000, 0x5A); });
    add(key + ".raw_section = " + (s.flash.volume.files[i].raw_section ? "false" : "true"),
        "a section of another type: not the raw data looked for",
        [i](sim::Scenario &x) { x.flash.volume.files[i].raw_section = !x.flash.volume.files[i].raw_section; });
    add(key + ".extended_size = " + (s.flash.volume.files[i].extended_size ? "false" : "true"),
        "the other size form of the section header: the same data found",
        [i](sim::Scenario &x) { x.flash.volume.files[i].extended_size = !x.flash.volume.files[i].extended_size; });
  }
}

// Each register the fault-free boot read, made to fail: the writes it leads to are those of
// the steps that read it.
void AddRegisterFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases) {
  for (const BootObservation::Register &r : observed.reads) {
    FaultCase c;
    c.family = "register";
    c.apply = [r](sim::Scenario &x) { x.inject.registers.push_back({r.kind, r.address, r.width}); };
    const uint32_t steps = StepsReading(s, r.kind, r.address);
    c.may_change = Writes(s, steps);
    if (r.kind == AccessKind::kMsr) {
      c.name = "inject msr " + Hex32(r.address);
      c.expected = "#GP on the read, the hardware's answer; the step that reads it works on without it";
      c.expected_fault = "MSR " + sim::Hex(r.address);
    } else {
      c.name = r.kind == AccessKind::kIo ? "inject io " + HexValue(r.address) + "/" + std::to_string(r.width * 8)
                                         : "inject mmio " + Hex32(r.address) + "/" + std::to_string(r.width * 8);
      c.expected = "reads all ones (absent): the steps that read it take their absent-device path";
      if (steps == 0) {  // no step claims it: its own window
        const uint32_t mask = r.kind == AccessKind::kIo ? 0xFFu : 0xFFFu;
        c.may_change.push_back({r.kind, r.address & ~mask, r.address | mask, "its window"});
      }
    }
    // The steps' own polls may run their course on a register that is gone.
    c.budget_ns = kSlackNs;
    if (steps & (kExpander | kI2cScript)) c.budget_ns = std::max(c.budget_ns, I2cBudget(s));
    if (steps & kThunderbolt) c.budget_ns = std::max(c.budget_ns, ThunderboltBudget(s));
    if (Within(r.kind, r.address, {{AccessKind::kMmio, 0xFED40000, 0xFED44FFF, "tpm"}})) {
      c.budget_ns = std::max(c.budget_ns, TpmExchangeBudget(s));
    }
    if (steps & kI2cScript) EndOfPeiReturns(c, kScriptStatuses);
    cases.push_back(std::move(c));
  }
}

}  // namespace peisim::fault_model
