// The layouts of the variables the module reads, as the simulator knows them: for each, its
// size and the fields a scenario may set by name. Kept apart from the module's own layouts
// so that a slip in either shows in a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/pi/uefi_base.h"
#include "sim/pei/variable_store.h"

namespace sim {

struct VariableFieldLayout {
  const char *name;
  uint32_t offset;
  uint8_t size;
};

struct VariableLayout {
  const char *name;  // the variable's name
  EFI_GUID guid;
  uint32_t size;     // what its producer stores
  std::vector<VariableFieldLayout> fields;
};

const std::vector<VariableLayout> &VariableLayouts();
const VariableLayout *FindVariableLayout(const std::string &name, const EFI_GUID &guid);

// Gives a named field the offset and size of its layout, and an unnamed one of unset size
// one byte. Returns what is wrong (an unknown name), or an empty string.
std::string ResolveVariableField(const std::string &variable_name, const EFI_GUID &guid, VariableField &field);

}  // namespace sim
