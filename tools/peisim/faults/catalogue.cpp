// The fault catalogue's families, in the order the matrix lists them.
#include "tools/peisim/faults/model.h"

namespace peisim {

using namespace fault_model;

// Builds the list of fault cases by running each family's function in table order, passing it the
// base scenario and the fault-free observation. A family missing from this table contributes no
// cases, and moving one renumbers those after it.
const FaultFamily kFaultFamilies[] = {
    {"device", AddDeviceFaults},
    {"ec", AddEcFaults},
    {"tpm", AddTpmFaults},
    {"i2c", AddI2cFaults},
    {"thunderbolt", AddThunderboltFaults},
    {"pei", AddPeiFaults},
    {"database", AddDatabaseFaults},
    {"flash", AddFlashFaults},
    {"register", AddRegisterFaults},
};
const size_t kFaultFamilyCount = std::size(kFaultFamilies);

std::vector<FaultCase> EnumerateFaults(const sim::Scenario &base, const BootObservation &observed) {
  std::vector<FaultCase> cases;
  for (const FaultFamily &family : kFaultFamilies) family.add(base, observed, cases);
  return cases;
}

}  // namespace peisim
