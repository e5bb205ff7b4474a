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
      {"Thunderbolt",
       {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}},
       32,
       {
           {"Enabled", 0x00, 1},           // 0: no Thunderbolt preparation
           {"Command30Request", 0x01, 1},  // 1: command 0x30 unless Command30Mode is 3
           {"Command30Mode", 0x02, 1},     // 0: command 0x30; 3: blocks Command30Request
           {"CommandLimit", 0x03, 1},      // above 3: neither command 0x30 nor 0x32
           {"S4Behaviour", 0x17, 1},
       }},
      {"UsbPortsFactoryConfigFlags",
       {0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}},
       2,
       {
           {"Flag0", 0x00, 1},  // 1 on either: no Thunderbolt preparation
           {"Flag1", 0x01, 1},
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
