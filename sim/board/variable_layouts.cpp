// Variable layouts: one entry per variable the module reads, fields in offset order.
#include "sim/board/variable_layouts.h"

#include "sim/board/scenario_io.h"
#include "sim/pei/pei_core.h"

namespace sim {
namespace {
// Holds a fixed table of variable layouts and uses it to turn a field given by name into a byte
// offset and size inside its variable. ResolveVariableField asks FindVariableLayout for the entry,
// which searches the table that VariableLayouts returns, and then scans that entry's fields. The
// table is built on first use and constant after that, so pointers into it stay valid between
// calls. The only state changed is the caller's VariableField.
constexpr EFI_GUID kPlatformSetupGuid = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
}  // namespace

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
      // The silicon policy's variables. Four share the platform-setup vendor GUID.
      {"SinitSvn", {0xACDC5EEE, 0x9014, 0x4DA4, {0x82, 0x0F, 0xD4, 0x3B, 0x78, 0x01, 0x0E, 0xC3}}, 1,
       {{"SinitSvn", 0, 1}}},
      {"SgxEpochValue", kPlatformSetupGuid, 16, {{"EpochLow", 0, 8}, {"EpochHigh", 8, 8}}},
      {"PciePwrMgmt", kPlatformSetupGuid, 1, {{"PciePowerManagement", 0, 1}}},
      {"Hs400TuningData",
       {0xB0AE3E81, 0xC6B0, 0x4D35, {0xAD, 0x51, 0x91, 0x17, 0xE0, 0x65, 0x1E, 0xA3}},
       4,
       {{"Valid", 0, 1}, {"RxDelay", 1, 1}, {"TxDelay", 2, 1}, {"TunedWith", 3, 1}}},
      {"IntelTechnologiesOptions", kPlatformSetupGuid, 12, {{"DmaRemapping", 1, 1}, {"TrustedExecution", 2, 1}}},
      {"MeOptions",
       kPlatformSetupGuid,
       42,
       {{"MeEnable", 0, 1},
        {"FlagBit4", 2, 1},
        {"FlagBit0", 6, 1},
        {"MeFirmwareEnable", 9, 1},
        {"FlagBit2", 10, 1},
        {"TimeoutA", 12, 1},
        {"TimeoutB", 13, 1},
        {"FlagBit1", 15, 1}}},
      {"MeBiosExtensionSetup",
       {0xAF013532, 0xC828, 0x4FBD, {0x20, 0xAE, 0xFE, 0xE6, 0xAF, 0xBE, 0xDD, 0x4E}},
       26,
       {{"FlagBit3", 8, 1}, {"FlagBit5", 10, 1}}},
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

// Name and GUID must both match, since several entries carry the same GUID: PciePwrMgmt and
// MeOptions differ only by name. The name comparison is exact, case included. An unknown pair
// gives null, which the caller has to handle.
const VariableLayout *FindVariableLayout(const std::string &name, const EFI_GUID &guid) {
  for (const VariableLayout &layout : VariableLayouts()) {
    if (name == layout.name && GuidEquals(guid, layout.guid)) return &layout;
  }
  return nullptr;
}

// An unnamed field returns before the lookup, so its own offset stands and the variable need not
// be in the table. For a named field the table wins over any offset or size already set: "TxDelay"
// of Hs400TuningData becomes offset 2, size 1. On an error the field is left as it was.
std::string ResolveVariableField(const std::string &variable_name, const EFI_GUID &guid, VariableField &field) {
  if (field.name.empty()) {
    if (field.size == 0) field.size = 1;
    return "";
  }
  const VariableLayout *layout = FindVariableLayout(variable_name, guid);
  std::string known;
  // Without a layout the loop runs over an empty list, so known stays empty and the message says
  // that no named fields exist.
  for (const VariableFieldLayout &l : layout ? layout->fields : std::vector<VariableFieldLayout>{}) {
    if (field.name == l.name) {
      field.offset = l.offset;
      field.size = l.size;
      return "";
    }
    known += std::string(known.empty() ? "" : ", ") + l.name;
  }
  return "\"" + Cut(field.name) + "\" is not a field of variable \"" + variable_name + "\"" +
         (known.empty() ? " (the simulator knows no named fields of it)" : "; its fields: " + known);
}

}  // namespace sim
