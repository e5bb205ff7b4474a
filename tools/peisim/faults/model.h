// The fault matrix's model of a boot: the steps of the flow that write hardware, the writes
// each makes and the registers it reads, and the simulated time each path may take beyond the
// fault-free boot. The catalogue builds every case's promises from these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/peisim/faults/faults.h"

namespace peisim::fault_model {

using sim::AccessKind;

constexpr uint64_t kUs = 1'000;
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kSlackNs = 10 * kMs;  // what any fault may shift the boot by without a poll budget
// What a stall costs beyond its interval (its own TSC reads, the frequency HOB lookup): a
// generous allowance, so that a bound fails only on a poll the module does not allow.
constexpr uint64_t kStallOverheadNs = 1'000;

constexpr const char *kEcNotify = "EcAccessPpiNotify";
constexpr const char *kEndOfPei = "EndOfPeiCallback";

enum Step : uint32_t {
  kExpander = 1u << 0,         // board GPIO step: the setup-selected expander output, over I2C4
  kPolicy = 1u << 1,           // silicon policy: TPM NV read, progress codes, microcode revision, SMX
  kStatusClearing = 1u << 2,   // power-management status clearing
  kMeIds = 1u << 3,            // ME subsystem identifiers
  kCache = 1u << 4,            // End of PEI: the MTRRs
  kFlashProtection = 1u << 5,  // End of PEI: BIOS Control of SPI and LPC
  kThunderbolt = 1u << 6,      // End of PEI: PM window bit, root port, mailbox, CMOS flag
  kI2cScript = 1u << 7,        // End of PEI: the chosen controller enabled, the device script
};
constexpr uint32_t kEndOfPeiSteps = kCache | kFlashProtection | kThunderbolt | kI2cScript;
constexpr uint32_t kAllSteps = kExpander | kPolicy | kStatusClearing | kMeIds | kEndOfPeiSteps;

uint32_t Ecam(uint32_t bus, uint32_t device, uint32_t function);
WriteRegion PciRegion(uint32_t bus, uint32_t device, uint32_t function, const std::string &name);

// The writes of the steps in a mask.
std::vector<WriteRegion> Writes(const sim::Scenario &s, uint32_t steps);
bool Within(AccessKind kind, uint32_t address, const std::vector<WriteRegion> &regions);
// The steps whose decisions a register feeds.
uint32_t StepsReading(const sim::Scenario &s, AccessKind kind, uint32_t address);

// Poll budgets.
uint64_t I2cBudget(const sim::Scenario &s);
uint64_t ThunderboltBudget(const sim::Scenario &s);
uint64_t EcBudget(const sim::Scenario &s);
uint64_t TpmWait(const sim::Scenario &s, uint64_t budget_us);
uint64_t TpmExchangeBudget(const sim::Scenario &s);

// A fault's steps and budgets in one place.
FaultCase Case(const sim::Scenario &s, std::string name, std::string family, std::string expected,
               std::function<void(sim::Scenario &)> apply, uint32_t steps, uint64_t budget_ns = kSlackNs);
FaultCase &EndOfPeiReturns(FaultCase &c, std::vector<EFI_STATUS> statuses);
extern const std::vector<EFI_STATUS> kScriptStatuses;

std::string StatusText(EFI_STATUS s);

// The families of the catalogue, one row each of kFaultFamilies.
void AddDeviceFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddEcFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddTpmFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddI2cFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddThunderboltFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddPeiFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddDatabaseFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddFlashFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);
void AddRegisterFaults(const sim::Scenario &s, const BootObservation &observed, std::vector<FaultCase> &cases);

}  // namespace peisim::fault_model
