// A PCI function captured from a running machine that no device model stands behind: it
// reads as captured. Writes reach only the bits a generic function lets software write
// (command, status write-1-to-clear, cache line size, interrupt line, write-once subsystem
// IDs); every other byte keeps its captured value, as nothing here would act on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/pci_function.h"

namespace sim {

class CapturedFunction : public PciFunction {
 public:
  CapturedFunction(std::string name, PciLocation location, const std::vector<uint8_t> &config);

  // The generic function's header fields from the captured bytes.
  static PciFunctionConfig HeaderOf(std::string name, PciLocation location, const std::vector<uint8_t> &config);
};

}  // namespace sim
