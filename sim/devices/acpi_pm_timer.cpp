// ACPI PM timer model.
#include "sim/devices/acpi_pm_timer.h"

namespace sim {

uint64_t AcpiPmTimer::Read(uint32_t offset, unsigned size) {
  const uint64_t value = Count();
  return (value >> (8 * offset)) & (size >= 8 ? ~0ull : (1ull << (8 * size)) - 1);
}

}  // namespace sim
