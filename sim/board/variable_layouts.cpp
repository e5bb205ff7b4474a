// Variable layouts: one entry per variable the module reads, fields in offset order.
#include "sim/board/variable_layouts.h"

#include "sim/pei/pei_core.h"

namespace sim {

const std::vector<VariableLayout> &VariableLayouts() {
  static const std::vector<VariableLayout> layouts = {
      {"Setup",
       {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}},
       0x51A,
       {
           {"IoExpanderPin10Level", 0x46, 1},
           {"EndOfPeiI2cCommandDelay", 0x4B7, 1},
           {"EndOfPeiI2cCommandEnable", 0x4B8, 1},
       }},
  };
  return layouts;
}

const VariableLayout *FindVariableLayout(const std::string &name, const EFI_GUID &guid) {
  for (const VariableLayout &layout : VariableLayouts()) {
    if (name == layout.name && GuidEquals(guid, layout.guid)) return &layout;
  }
  return nullptr;
}

std::string ResolveVariableField(const std::string &variable_name, const EFI_GUID &guid, VariableField &field) {
  if (field.name.empty()) {
    if (field.size == 0) field.size = 1;
    return "";
  }
  const VariableLayout *layout = FindVariableLayout(variable_name, guid);
  std::string known;
  for (const VariableFieldLayout &l : layout ? layout->fields : std::vector<VariableFieldLayout>{}) {
    if (field.name == l.name) {
      field.offset = l.offset;
      field.size = l.size;
      return "";
    }
    known += std::string(known.empty() ? "" : ", ") + l.name;
  }
  return "\"" + field.name + "\" is not a field of variable \"" + variable_name + "\"" +
         (known.empty() ? " (the simulator knows no named fields of it)" : "; its fields: " + known);
}

}  // namespace sim
