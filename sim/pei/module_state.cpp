// The module marks its mutable globals MODULE_STATE, which gathers them in one section;
// the linker provides the section's bounds. The bytes are captured during static
// initialisation, before any module code has run.
#include "sim/pei/module_state.h"

#include <cstdint>
#include <vector>

extern "C" {
extern uint8_t __start_pei_module_state[] __attribute__((weak));
extern uint8_t __stop_pei_module_state[] __attribute__((weak));
}

namespace sim {
namespace {

// Copied byte by byte without instrumentation: AddressSanitizer pads globals with
// poisoned red zones that lie inside the section.
__attribute__((no_sanitize_address)) std::vector<uint8_t> Capture() {
  std::vector<uint8_t> bytes;
  if (__start_pei_module_state == nullptr) return bytes;
  for (volatile uint8_t *p = __start_pei_module_state; p < __stop_pei_module_state; ++p) bytes.push_back(static_cast<uint8_t>(*p));
  return bytes;
}

const std::vector<uint8_t> &LoadTimeImage() {
  static const std::vector<uint8_t> image = Capture();
  return image;
}

[[maybe_unused]] const bool g_captured_at_load = (LoadTimeImage(), true);

}  // namespace

__attribute__((no_sanitize_address)) void RestoreModuleState() {
  const std::vector<uint8_t> &image = LoadTimeImage();
  volatile uint8_t *p = __start_pei_module_state;
  for (uint8_t byte : image) *p++ = byte;
}

}  // namespace sim
