// The fault catalogue: the PPIs, HOBs and PEI core resources of other modules.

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

// Memory requests of the module and the steps that use what each one holds.
uint32_t StepsOfProduct(const std::string &product) {
  struct Row {
    const EFI_GUID *guid;
    const char *kind;
    uint32_t steps;
  };
  // The board information feeds the expander output and the Thunderbolt HOB; the policy's
  // container and the microcode copy are the policy's; a missing Thunderbolt HOB ends that
  // preparation early.
  const Row rows[] = {{&gBoardInfoPpiGuid, "ppi", kExpander | kThunderbolt},
                      {&gSiliconPolicyPpiGuid, "ppi", kPolicy},
                      {&gTbtInfoHobGuid, "hob", kThunderbolt}};
  if (product == "pages") return kPolicy;
  for (const Row &r : rows) {
    if (product == std::string(r.kind) + " " + sim::GuidToString(*r.guid)) return r.steps;
  }
  if (product.rfind("hob ", 0) == 0) return 0;  // the module's other HOBs feed nothing it writes
  return kAllSteps;                             // unknown: anything may follow
}

// Stalls measure the TSC again while its HOB cannot be created: about 1 ms each.
uint64_t MemoryBudget(const BootObservation &o, size_t from, size_t to) {
  for (size_t i = from; i < to && i < o.memory_requests.size(); ++i) {
    if (o.memory_requests[i].product == "hob " + sim::GuidToString(gTscFrequencyHobGuid)) {
      return o.stalls * 2 * kMs + kSlackNs;
    }
  }
  return kSlackNs;
}

// PPIs, HOBs and PEI core resources of other modules: missing, short, oversized, exhausted.
void AddPeiFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases) {
  cases.push_back(Case(s, "pre_mem_policy.installed = false", "pei",
                       "no pre-memory policy: no SPD table; the cache layout without its reserved size",
                       [](sim::Scenario &x) { x.pre_mem_policy.installed = false; }, kPolicy | kCache));
  const auto &blocks = s.pre_mem_policy.blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string key = "pre_mem_policy.blocks[" + std::to_string(i) + "]";
    const bool misc = sim::GuidEquals(blocks[i].guid, gPreMemMiscConfigGuid);
    const uint32_t steps = misc ? kPolicy | kCache : kPolicy;
    cases.push_back(Case(s, key + " missing", "pei",
                         misc ? "no misc block: no SPD table, no reserved size above SMRAM" : "its readers' fallbacks",
                         [i](sim::Scenario &x) {
                           auto &b = x.pre_mem_policy.blocks;
                           b.erase(b.begin() + static_cast<long>(i));
                         },
                         steps));
    cases.push_back(Case(s, key + ".size = 0x1C", "pei", "a block of its header alone: nothing read or written in it",
                         [i](sim::Scenario &x) {
                           x.pre_mem_policy.blocks[i].size = 0x1C;
                           x.pre_mem_policy.blocks[i].data.clear();
                           x.pre_mem_policy.blocks[i].fields.clear();
                         },
                         steps));
    cases.push_back(Case(s, key + ".size = 0x8000", "pei", "an oversized block: its known fields are used as they are",
                         [i](sim::Scenario &x) { x.pre_mem_policy.blocks[i].size = 0x8000; }, 0));
  }
  cases.push_back(Case(s, "pre_mem_policy.free_bytes = 0x8000", "pei", "a container with free room: nothing changes",
                       [](sim::Scenario &x) { x.pre_mem_policy.free_bytes = 0x8000; }, 0));

  {
    FaultCase c = Case(s, "pei.max_notifications = 0", "pei",
                       "no notification can be registered: the entry point returns OUT_OF_RESOURCES, no callback runs",
                       [](sim::Scenario &x) { x.pei.max_notifications = 0; }, kEndOfPeiSteps);
    c.entry_statuses = {EFI_OUT_OF_RESOURCES};
    c.callbacks = {{kEcNotify, {}, true}, {kEndOfPei, {}, true}};
    cases.push_back(std::move(c));
  }
  {
    FaultCase c = Case(s, "pei.max_notifications = 1", "pei",
                       "the EC notification takes the only entry: the End-of-PEI registration fails (OUT_OF_RESOURCES)",
                       [](sim::Scenario &x) { x.pei.max_notifications = 1; }, kEndOfPeiSteps);
    c.entry_statuses = {EFI_OUT_OF_RESOURCES};
    c.callbacks = {{kEndOfPei, {}, true}};
    cases.push_back(std::move(c));
  }
  uint32_t pool_steps = 0;
  for (const auto &r : observed.memory_requests) pool_steps |= r.kind == "pool" ? StepsOfProduct(r.product) : 0;
  const uint32_t pool = observed.pool_at_dispatch;
  cases.push_back(Case(s, "pei.pool_limit_bytes = " + HexValue(pool) + " (none left for the module)", "pei",
                       "every pool allocation of the module fails: each step's fallback applies",
                       [pool](sim::Scenario &x) { x.pei.pool_limit_bytes = pool; }, pool_steps));
  std::vector<size_t> allocations;  // requests that are pool or pages, in order
  for (size_t i = 0; i < observed.memory_requests.size(); ++i) {
    if (observed.memory_requests[i].kind != "hob") allocations.push_back(i);
  }
  for (uint32_t n = 1; n <= observed.module_allocations; ++n) {
    const std::string product = n <= allocations.size() ? observed.memory_requests[allocations[n - 1]].product : "";
    cases.push_back(Case(s, "pei.fail_allocation = " + std::to_string(n) + (product.empty() ? "" : " (" + product + ")"),
                         "pei", "the allocation's step takes its fallback; what uses it changes, nothing else",
                         [n](sim::Scenario &x) { x.pei.fail_allocation = n; }, StepsOfProduct(product)));
  }
  for (size_t n = 1; n <= observed.memory_requests.size(); ++n) {
    uint32_t steps = 0;
    for (size_t k = n - 1; k < observed.memory_requests.size(); ++k) steps |= StepsOfProduct(observed.memory_requests[k].product);
    const auto &first = observed.memory_requests[n - 1];
    cases.push_back(Case(s, "pei.memory_exhausted_from = " + std::to_string(n) + " (" + first.kind + ", " + first.product + ")",
                         "pei", "that request and every later one fail: each step's fallback applies",
                         [n](sim::Scenario &x) { x.pei.memory_exhausted_from = static_cast<uint32_t>(n); }, steps,
                         MemoryBudget(observed, n - 1, observed.memory_requests.size())));
  }
  if (s.variable_service.installed) {
    FaultCase c = Case(s, "variable_service.installed = false", "pei",
                       "no variable can be read: every reader's fallback; \"Setup\" unreadable ends the End-of-PEI "
                       "board tasks with NOT_FOUND",
                       [](sim::Scenario &x) { x.variable_service.installed = false; },
                       kExpander | kPolicy | kThunderbolt | kI2cScript);
    cases.push_back(std::move(EndOfPeiReturns(c, {EFI_NOT_FOUND})));
  }

  // The board firmware of earlier modules: its HOB, its routines behind PCDs, its PPI.
  const uint32_t board_steps = kExpander | kThunderbolt;
  if (s.board.hob.present) {
    FaultCase c = Case(s, "board.hob.present = false", "hob",
                       "no board HOB: the board tasks do not run, the End-of-PEI callback returns NOT_FOUND",
                       [](sim::Scenario &x) { x.board.hob.present = false; }, board_steps | kI2cScript);
    cases.push_back(std::move(EndOfPeiReturns(c, {EFI_NOT_FOUND})));
    cases.push_back(Case(s, "board.hob.data = \"\"", "hob", "a board HOB without data: handed over as it is",
                         [](sim::Scenario &x) { x.board.hob.data.clear(); }, board_steps));
    cases.push_back(Case(s, "board.hob.data of 0xFF00 bytes", "hob", "an oversized board HOB: handed over as it is",
                         [](sim::Scenario &x) { x.board.hob.data.resize(0xFF00, 0xA5); }, board_steps));
  }
  if (s.board.info_routine.present) {
    cases.push_back(Case(s, "board.info_routine.present = false", "pei", "no board routine behind PCD 0x0B: not called",
                         [](sim::Scenario &x) { x.board.info_routine.present = false; }, board_steps));
    cases.push_back(Case(s, "board.info_routine.status = DEVICE_ERROR", "pei",
                         "the routine failed: the board block's body stays zero, as without the routine",
                         [](sim::Scenario &x) { x.board.info_routine.status = EFI_DEVICE_ERROR; }, board_steps));
  }
  if (s.board.gpio_routine.present) {
    cases.push_back(Case(s, "board.gpio_routine.present = false", "pei", "no board routine behind PCD 0xED: not called",
                         [](sim::Scenario &x) { x.board.gpio_routine.present = false; }, 0));
  }
  // Another module's board configuration: searched before the module's own blocks.
  const uint32_t config_steps = board_steps | kPolicy;
  if (!s.board.config_ppi.installed) {
    cases.push_back(Case(s, "board.config_ppi.installed = true (its blocks as listed)", "pei",
                         "another module's board configuration: its blocks are used before the module's own",
                         [](sim::Scenario &x) { x.board.config_ppi.installed = true; }, config_steps));
    cases.push_back(Case(s, "board.config_ppi.installed = true (no blocks)", "pei",
                         "another module's board configuration without blocks: the module's own blocks are used",
                         [](sim::Scenario &x) {
                           x.board.config_ppi.installed = true;
                           x.board.config_ppi.blocks.clear();
                         },
                         config_steps));
  }
  for (size_t i = 0; i < s.board.config_ppi.blocks.size(); ++i) {
    const std::string key = "board.config_ppi.blocks[" + std::to_string(i) + "]";
    auto installed = [](sim::Scenario &x) { x.board.config_ppi.installed = true; };
    cases.push_back(Case(s, key + ".size = 0x1C (installed)", "pei", "a block of its header alone: no field read from it",
                         [i, installed](sim::Scenario &x) {
                           installed(x);
                           x.board.config_ppi.blocks[i].size = 0x1C;
                           x.board.config_ppi.blocks[i].data.clear();
                           x.board.config_ppi.blocks[i].fields.clear();
                         },
                         config_steps));
    cases.push_back(Case(s, key + ".size = 0x8000 (installed)", "pei", "oversized: its known fields are used",
                         [i, installed](sim::Scenario &x) {
                           installed(x);
                           x.board.config_ppi.blocks[i].size = 0x8000;
                         },
                         config_steps));
  }

  // The I2C master PPIs of another module and the flash-lock override PPI.
  for (size_t i = 0; i < s.i2c_masters.size(); ++i) {
    const std::string key = "i2c_masters[" + std::to_string(i) + "]";
    if (!sim::GuidEquals(s.i2c_masters[i].identifier, gBoardI2cControllerGuid)) {
      cases.push_back(Case(s, key + " missing (another controller's)", "pei", "not the board's controller: nothing changes",
                           [i](sim::Scenario &x) { x.i2c_masters.erase(x.i2c_masters.begin() + static_cast<long>(i)); },
                           0));
      continue;
    }
    auto add = [&](std::string name, std::string expected, std::function<void(sim::Scenario &)> apply, EFI_STATUS status) {
      FaultCase c = Case(s, key + std::move(name), "pei", std::move(expected), std::move(apply), kI2cScript);
      cases.push_back(std::move(EndOfPeiReturns(c, {status})));
    };
    add(" missing", "no instance with the board's identifier: NOT_FOUND; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters.erase(x.i2c_masters.begin() + static_cast<long>(i)); }, EFI_NOT_FOUND);
    add(".identifier = another", "as if missing: NOT_FOUND",
        [i](sim::Scenario &x) { x.i2c_masters[i].identifier.Data1 ^= 1; }, EFI_NOT_FOUND);
    add(".set_bus_frequency_status = DEVICE_ERROR", "its status is the callback's; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters[i].set_bus_frequency_status = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR);
    add(".start_request_status = DEVICE_ERROR", "its status is the callback's; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters[i].start_request_status = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR);
    add(".start_request_status = TIMEOUT", "its status is the callback's; the script does not run",
        [i](sim::Scenario &x) { x.i2c_masters[i].start_request_status = EFI_TIMEOUT; }, EFI_TIMEOUT);
  }
  for (const sim::OverridePpi p : {sim::OverridePpi::kRequested, sim::OverridePpi::kNotRequested}) {
    if (s.flash_protection.override_ppi == p) continue;
    const bool requested = p == sim::OverridePpi::kRequested;
    const bool mfg = (s.me.host_firmware_status & 0x10) != 0 && !s.me.functions.empty();
    cases.push_back(Case(s, std::string("flash_protection.override_ppi = ") + (requested ? "requested" : "not_requested"),
                         "pei",
                         requested && mfg ? "the override in manufacturing mode: the protection off"
                                          : "the protection as before (no override outside manufacturing mode)",
                         [p](sim::Scenario &x) { x.flash_protection.override_ppi = p; },
                         requested && mfg ? uint32_t{kFlashProtection} : 0u));
  }

  // HOBs of earlier modules: the TSC frequency, the SMRAM regions, the silicon settings, others.
  const std::vector<uint8_t> frequency = {0x00, 0x5E, 0xD0, 0xB2, 0x00, 0x00, 0x00, 0x00};  // 3 GHz
  cases.push_back(Case(s, "tsc_hob.present = true", "hob", "the frequency is taken from the HOB: no measurement",
                       [](sim::Scenario &x) { x.tsc_hob.present = true; }, 0, I2cBudget(s)));
  cases.push_back(Case(s, "hobs += TSC frequency HOB without data", "hob",
                       "too short for the frequency: passed over, the frequency measured",
                       [](sim::Scenario &x) { x.hobs.push_back({"short-tsc-frequency", gTscFrequencyHobGuid, {}}); }, 0));
  cases.push_back(Case(s, "hobs += TSC frequency HOB of 0xFF00 bytes", "hob",
                       "oversized: the frequency is its first eight bytes",
                       [frequency](sim::Scenario &x) {
                         std::vector<uint8_t> data = frequency;
                         data.resize(0xFF00, 0xA5);
                         x.hobs.push_back({"oversized-tsc-frequency", gTscFrequencyHobGuid, data});
                       },
                       0, I2cBudget(s)));
  for (size_t i = 0; i < s.hobs.size(); ++i) {
    const std::string key = "hobs[" + std::to_string(i) + "]";
    cases.push_back(Case(s, key + " missing", "hob", "its reader's fallback applies",
                         [i](sim::Scenario &x) { x.hobs.erase(x.hobs.begin() + static_cast<long>(i)); }, 0, I2cBudget(s)));
    cases.push_back(Case(s, key + ".data = \"\"", "hob", "too short for its fields: passed over",
                         [i](sim::Scenario &x) { x.hobs[i].data.clear(); }, 0, I2cBudget(s)));
    cases.push_back(Case(s, key + ".data of 0xFF00 bytes", "hob", "oversized: its known fields are used",
                         [i](sim::Scenario &x) { x.hobs[i].data.resize(0xFF00, 0xA5); }, 0, I2cBudget(s)));
  }
  if (!s.smram_hobs.empty()) {
    cases.push_back(Case(s, "smram_hobs = []", "hob", "no SMRAM regions: the uncached range starts at the reserved size",
                         [](sim::Scenario &x) { x.smram_hobs.clear(); }, kCache));
    cases.push_back(Case(s, "smram_hobs[0].regions = []", "hob", "a HOB without regions: as if none",
                         [](sim::Scenario &x) { x.smram_hobs[0].regions.clear(); }, kCache));
    cases.push_back(Case(s, "smram_hobs[0].declared_region_count = 64", "hob",
                         "a count past the HOB's end: only the descriptors inside the HOB are read",
                         [](sim::Scenario &x) { x.smram_hobs[0].declared_region_count = 64; }, kCache));
    cases.push_back(Case(s, "smram_hobs[0].regions += 62 of 1 MiB below 1 MiB", "hob",
                         "oversized: regions in the first megabyte do not count; nothing changes",
                         [](sim::Scenario &x) {
                           for (int k = 0; k < 62; ++k) x.smram_hobs[0].regions.push_back({0x1000, 0x1000, 0x100000, 0x1A});
                         },
                         0));
  }
  if (s.silicon_settings_hob.present) {
    cases.push_back(Case(s, "silicon_settings_hob.present = false", "hob",
                         "no HOB: the protection registers are still set, no flag recorded",
                         [](sim::Scenario &x) { x.silicon_settings_hob.present = false; }, 0));
    cases.push_back(Case(s, "silicon_settings_hob.data_size = 0x563", "hob",
                         "one byte too short for the flags: left alone, the registers still set",
                         [](sim::Scenario &x) { x.silicon_settings_hob.data_size = 0x563; }, 0));
    cases.push_back(Case(s, "silicon_settings_hob.data_size = 0xFF00", "hob", "oversized: the flags at their offset",
                         [](sim::Scenario &x) { x.silicon_settings_hob.data_size = 0xFF00; }, 0));
  }
}

}  // namespace peisim::fault_model
