// Field catalogue of the silicon policy's blocks for the report.
#include "tools/peisim/report/policy_fields.h"

#include <map>

#include "policy/silicon_policy.h"
#include "sim/pei/pei_core.h"

namespace peisim {
namespace {

using BlockSpec = PolicyBlockSpec;

using Fields = std::vector<PolicyFieldSpec>;

// Offsets count bytes from the start of the block, its header included, which is why the
// catalogue's lowest offset is 0x1C. Only name, offset and width are set here; Blocks sets the
// allocated and secret marks on the fields that need them.
PolicyFieldSpec F(std::string name, uint32_t offset, unsigned width) { return {std::move(name), offset, width}; }

// Makes four-byte fields named after their offsets, with at least two hex digits: 0x1C becomes
// "Word1C" and 0x1C0 becomes "Word1C0".
Fields Words(std::initializer_list<uint32_t> offsets) {
  Fields f;
  char name[16];
  for (uint32_t o : offsets) {
    std::snprintf(name, sizeof name, "Word%02X", o);
    f.push_back(F(name, o, 4));
  }
  return f;
}

// The two arrays adjoin: 24 entries of 0x2C bytes from 0x1C end at 0x43C, where the port words
// begin, and those end at 0x49C, the first of the single words. Changing a count or a stride
// breaks this fit.
Fields RootPorts() {
  Fields f;
  for (uint32_t k = 0; k < 24; ++k) {
    // Start of port k's entry in the block: 0x1C for port 0, 0x48 for port 1. The offsets in the
    // list below are relative to it, so port 1's Index is at 0x48 + 0x06 = 0x4E.
    const uint32_t e = 0x1C + 0x2C * k;
    const std::string p = "RootPort[" + std::to_string(k) + "].";
    for (const PolicyFieldSpec &x : {F("Flags", 0x00, 4), F("Byte04", 0x04, 1), F("Byte05", 0x05, 1), F("Index", 0x06, 1),
                                     F("Value", 0x08, 4), F("PowerManagement", 0x10, 1), F("Byte11", 0x11, 1),
                                     F("Byte12", 0x12, 1), F("Byte13", 0x13, 1), F("Word14", 0x14, 4), F("Word18", 0x18, 2),
                                     F("Word1A", 0x1A, 2), F("Word1C", 0x1C, 2), F("Word1E", 0x1E, 2), F("Word20", 0x20, 4),
                                     F("Word24", 0x24, 2)}) {
      f.push_back(F(p + x.name, e + x.offset, x.width));
    }
  }
  // The words stand four bytes apart, but only the first two bytes of each are listed as the
  // field.
  for (uint32_t k = 0; k < 24; ++k) f.push_back(F("PortWord[" + std::to_string(k) + "]", 0x43C + 4 * k, 2));
  // Not made through Words, because these fields are two bytes wide and Words makes them four.
  for (uint32_t o : {0x49Cu, 0x4A0u, 0x4A4u, 0x4A8u, 0x4ACu}) {
    char name[16];
    std::snprintf(name, sizeof name, "Word%03X", o);
    f.push_back(F(name, o, 2));
  }
  f.push_back(F("Word4BC", 0x4BC, 4));
  f.push_back(F("DeviceOverrideTable", 0x4C4, 4));
  return f;
}

// The eight ports fill 0x28 to 0x47, right up to Word48. The three entries after it are 12 bytes
// apart, at 0x4C, 0x58 and 0x64, and only the first four bytes of each are listed.
Fields Sata() {
  Fields f = {F("Flags", 0x1C, 4), F("Word20", 0x20, 4)};
  for (uint32_t k = 0; k < 8; ++k) f.push_back(F("Port[" + std::to_string(k) + "]", 0x28 + 4 * k, 4));
  f.push_back(F("Word48", 0x48, 4));
  for (uint32_t i = 0; i < 3; ++i) f.push_back(F("Entry[" + std::to_string(i) + "]", 0x4C + 12 * i, 4));
  return f;
}

// All 53 entry slots are listed, whatever EntryCount holds in a given block. The last one is at
// 0xF0.
Fields Interrupts() {
  Fields f = {F("EntryCount", 0x1C, 1)};
  for (uint32_t i = 0; i < 53; ++i) f.push_back(F("Entry[" + std::to_string(i) + "]", 0x20 + 4 * i, 4));
  // One byte for each letter: PirqIrqA at 0x120 up to PirqIrqH at 0x127, so Byte128 follows
  // directly.
  for (uint32_t i = 0; i < 8; ++i) f.push_back(F(std::string("PirqIrq") + static_cast<char>('A' + i), 0x120 + i, 1));
  f.push_back(F("Byte128", 0x128, 1));
  f.push_back(F("Byte129", 0x129, 1));
  f.push_back(F("Byte12A", 0x12A, 1));
  return f;
}

// Both port arrays use 16-byte entries. The 16 Usb2 entries from 0x20 end at 0x120, where Usb3
// starts, and its 10 entries end at 0x1C0, where the closing words start.
Fields Usb() {
  Fields f = {F("Flags", 0x1C, 4)};
  for (uint32_t k = 0; k < 16; ++k) {
    const std::string p = "Usb2[" + std::to_string(k) + "].";
    f.push_back(F(p + "Enable", 0x20 + 16 * k, 4));
    f.push_back(F(p + "OverCurrentPin", 0x24 + 16 * k, 1));
    f.push_back(F(p + "Tuning", 0x28 + 16 * k, 4));
  }
  for (uint32_t k = 0; k < 10; ++k) {
    const std::string p = "Usb3[" + std::to_string(k) + "].";
    f.push_back(F(p + "Enable", 0x120 + 16 * k, 4));
    f.push_back(F(p + "OverCurrentPin", 0x124 + 16 * k, 1));
  }
  for (const PolicyFieldSpec &x : Words({0x1C0, 0x1C4, 0x1C8})) f.push_back(F("Word" + x.name.substr(4), x.offset, 4));
  return f;
}

// Each kind of value is an array over the three ports here, not one record per port. A name such
// as Byte21 carries port 0's offset, so Port[1].Byte21 is at 0x22. The last array has two-byte
// items, hence its step of 2 * p.
Fields GraphicsPorts() {
  Fields f = {F("PowerManagement", 0x20, 1)};
  for (uint32_t p = 0; p < 3; ++p) {
    const std::string n = "Port[" + std::to_string(p) + "].";
    f.push_back(F(n + "Byte21", 0x21 + p, 1));
    f.push_back(F(n + "Byte24", 0x24 + p, 1));
    f.push_back(F(n + "SlotPowerLimitValue", 0x27 + p, 1));
    f.push_back(F(n + "SlotPowerLimitScale", 0x2A + p, 1));
    f.push_back(F(n + "PhysicalSlotNumber", 0x2E + 2 * p, 2));
  }
  return f;
}

// Also laid out as one array per kind of value, with four domains in each. Two-byte values step by
// 2 * i and single bytes by i: for domain 2, V3 is at 0x28 and Byte54 at 0x56.
Fields PowerDomains() {
  Fields f = {F("Word1C", 0x1C, 4)};
  for (uint32_t i = 0; i < 4; ++i) {
    const std::string d = "Domain[" + std::to_string(i) + "].";
    for (const PolicyFieldSpec &x : {F("V3", 0x24 + 2 * i, 2), F("V1", 0x2C + 2 * i, 2), F("V2", 0x34 + 2 * i, 2),
                                     F("Word3C", 0x3C + 2 * i, 2), F("Word44", 0x44 + 2 * i, 2), F("Word4C", 0x4C + 2 * i, 2),
                                     F("Byte54", 0x54 + i, 1), F("Byte58", 0x58 + i, 1), F("V4", 0x68 + 2 * i, 2),
                                     F("Byte78", 0x78 + i, 1), F("V5", 0x7C + i, 1), F("Byte80", 0x80 + i, 1)}) {
      // Unlike in RootPorts, x.offset already counts from the start of the block, so no entry base
      // is added.
      f.push_back(F(d + x.name, x.offset, x.width));
    }
  }
  f.push_back(F("Word60", 0x60, 2));
  return f;
}

// Eight four-byte values from 0x20 to 0x3F.
Fields PlatformConstant() {
  Fields f;
  for (uint32_t i = 0; i < 8; ++i) f.push_back(F("PlatformConstant[" + std::to_string(i) + "]", 0x20 + 4 * i, 4));
  return f;
}

// The eight ratios are stored in two separate runs of four bytes: numbers 0 to 3 from 0x20, and 4
// to 7 from 0x3C. The second loop adds 4 to the index in the name only, not to the offset.
Fields Turbo() {
  Fields f = {F("Flags", 0x1C, 4)};
  for (uint32_t i = 0; i < 4; ++i) f.push_back(F("TurboRatio[" + std::to_string(i) + "]", 0x20 + i, 1));
  f.push_back(F("Byte25", 0x25, 1));
  f.push_back(F("Word38", 0x38, 4));
  for (uint32_t i = 0; i < 4; ++i) f.push_back(F("TurboRatio[" + std::to_string(i + 4) + "]", 0x3C + i, 1));
  return f;
}

// The six two-byte limits end at 0x2C, where Word2C starts, and the six four-byte words from 0x30
// end at 0x48, where Word48 starts. Names with an index in brackets count items, while the others
// carry their offset.
Fields Block8A0FCB5F() {
  Fields f = {F("Flags", 0x1C, 4)};
  for (uint32_t i = 0; i < 6; ++i) f.push_back(F("Limit[" + std::to_string(i) + "]", 0x20 + 2 * i, 2));
  f.push_back(F("Word2C", 0x2C, 4));
  for (uint32_t i = 0; i < 6; ++i) f.push_back(F("Word[" + std::to_string(i) + "]", 0x30 + 4 * i, 4));
  f.push_back(F("Word48", 0x48, 4));
  f.push_back(F("Word4C", 0x4C, 4));
  return f;
}

// The catalogue is built once, on the first call, and is not changed afterwards. The lookups below
// hand out pointers and references into it, so it must stay a static that nobody adds to or
// reorders at run time.
const std::vector<BlockSpec> &Blocks() {
  static const std::vector<BlockSpec> blocks = [] {
    // The marked fields are built ahead of the table because F has no parameter for the marks, and
    // an initializer list offers no place to set them.
    PolicyFieldSpec microcode = F("MicrocodeCopy", 0x20, 8);
    microcode.allocated = true;
    PolicyFieldSpec epoch = F("SgxEpoch", 0x20, 16);
    epoch.secret = true;
    // A block with an empty field list is still worth its row: the lookups then find the block and
    // its name, although it has no fields to show.
    return std::vector<BlockSpec>{
        {&gConfigBlock4ED6D282Guid, "General",
         {F("BusFirst", 0x1C, 1), F("BusLast", 0x1D, 1), F("MmioBase", 0x20, 4), F("MmioSize", 0x24, 4),
          F("IoBase", 0x28, 2), F("IoSize", 0x2A, 2), F("Flags", 0x2C, 4)}},
        {&gConfigBlock6ED94C8CGuid, "PchGeneral", {F("SubsystemIds", 0x1C, 4), F("Word20", 0x20, 4)}},
        {&gConfigBlock0A53B507Guid, "PcieRootPorts", RootPorts()},
        {&gConfigBlockF5F87B4FGuid, "Sata", Sata()},
        {&gConfigBlock2873D0F1Guid, "Pch2873D0F1", {F("Word1C", 0x1C, 4), F("Byte20", 0x20, 1)}},
        {&gConfigBlockFBC4C192Guid, "PchFBC4C192",
         {F("Word1C", 0x1C, 4), F("Word20", 0x20, 4), F("Word24", 0x24, 4), F("Word28", 0x28, 2), F("Word2A", 0x2A, 4),
          F("Word2E", 0x2E, 2)}},
        {&gConfigBlockB3A61210Guid, "PciePowerManagement", {F("Flags", 0x1C, 4)}},
        {&gConfigBlockD0F71512Guid, "PchD0F71512", {}},
        {&gConfigBlock7EB3CE7EGuid, "Pch7EB3CE7E", {F("Word1C", 0x1C, 4), F("Word20", 0x20, 4), F("Word2C", 0x2C, 2)}},
        {&gConfigBlock09A2B815Guid, "Interrupts", Interrupts()},
        {&gConfigBlock433AE2AAGuid, "Pch433AE2AA", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock4B2DE99EGuid, "Pch4B2DE99E", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock8A838E0AGuid, "Pch8A838E0A", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock2474DCB8Guid, "Pch2474DCB8", {}},
        {&gConfigBlock93826157Guid, "Pch93826157", Words({0x1C, 0x20, 0x24})},
        {&gConfigBlock59913475Guid, "Pch59913475", {F("Flags", 0x1C, 4)}},
        {&gConfigBlockF4DE6D52Guid, "Hs400Tuning", {F("Tuning", 0x1C, 4)}},
        {&gConfigBlock6CC06EBFGuid, "Pch6CC06EBF",
         {F("Word1C", 0x1C, 4), F("Word20", 0x20, 4), F("Word24", 0x24, 4), F("Word28", 0x28, 2), F("Word2A", 0x2A, 4),
          F("Word2E", 0x2E, 4), F("Byte32", 0x32, 1), F("Word34", 0x34, 4)}},
        {&gConfigBlock251701E7Guid, "Pch251701E7", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock150360EFGuid, "Pch150360EF", {}},
        {&gConfigBlock4416506DGuid, "Pch4416506D", Words({0x1C, 0x20, 0x28, 0x2C, 0x30, 0x34, 0x38})},
        {&gConfigBlockB2DA9CCDGuid, "UsbPorts", Usb()},
        {&gConfigBlock398D5D32Guid, "Pch398D5D32", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock7254546AGuid, "Me", {F("MeFlags", 0x1C, 4), F("MeTimeoutA", 0x20, 2), F("MeTimeoutB", 0x22, 2)}},
        {&gConfigBlock9BAD5628Guid, "MeAux", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock01DEF8E6Guid, "SaGeneral", {F("Flags", 0x1C, 4), F("SubsystemIds", 0x20, 4)}},
        {&gConfigBlockDAA929A9Guid, "PcieGraphicsPorts", GraphicsPorts()},
        {&gConfigBlock04249AC0Guid, "SaFirmwareFiles",
         {F("Flags", 0x1C, 4), F("SecondFileAddress", 0x20, 4), F("SecondFileSize", 0x24, 4),
          F("FirstFileAddress", 0x28, 4)}},
        {&gConfigBlock67EEEFD0Guid, "Sa67EEEFD0", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock53E0EF18Guid, "Sa53E0EF18", {F("Flags", 0x1C, 4)}},
        {&gConfigBlock03E5CF63Guid, "DmaRemapping",
         {F("Flags", 0x1C, 4), F("Engine0Base", 0x20, 4), F("Engine1Base", 0x24, 4)}},
        {&gConfigBlockAAB70E04Guid, "Microcode", {F("Flags", 0x1C, 4), microcode}},
        {&gConfigBlockAAE1A623Guid, "PlatformConstant", PlatformConstant()},
        {&gConfigBlockC4EA0516Guid, "SecurityVersions", {F("SinitSvn", 0x1C, 1), F("TpmNvSvn", 0x1D, 1), epoch}},
        {&gConfigBlockBD674F09Guid, "PowerManagement", Turbo()},
        {&gConfigBlock75F14A61Guid, "PowerDelivery", PowerDomains()},
        {&gConfigBlock33A6F481Guid, "Cpu33A6F481", {F("CpuidSignature", 0x20, 4), F("Word8C", 0x8C, 4)}},
        {&gConfigBlock0CEA87A5Guid, "Cpu0CEA87A5", {F("Word24", 0x24, 2)}},
        {&gConfigBlock6BCD6887Guid, "Cpu6BCD6887", {F("Flags", 0x1C, 4)}},
        {&gConfigBlockA15C988FGuid, "CpuA15C988F", {}},
        {&gConfigBlock8A0FCB5FGuid, "Cpu8A0FCB5F", Block8A0FCB5F()},
    };
  }();
  return blocks;
}

// Returns null for a block the catalogue does not have; PolicyFieldsOf and PolicyBlockName turn
// that into an empty result.
const BlockSpec *Find(const EFI_GUID &guid) {
  // The first word tells the blocks apart, and is compared before the whole GUID.
  for (const BlockSpec &b : Blocks()) {
    // The loop variable is a reference, so this is the address of the catalogue's own element and
    // stays valid after the return.
    if (b.guid->Data1 == guid.Data1 && sim::GuidEquals(*b.guid, guid)) return &b;
  }
  return nullptr;
}

}  // namespace

const PolicyBlockSpec *FindPolicyBlock(const EFI_GUID &block) { return Find(block); }

// The match is exact, including case, and null means no block has that name. Since the first match
// is returned, block names must stay unique in the catalogue.
const PolicyBlockSpec *FindPolicyBlockNamed(std::string_view name) {
  for (const BlockSpec &b : Blocks()) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// An empty list can mean an unknown block or a known one without listed fields; FindPolicyBlock
// tells the two apart.
const std::vector<PolicyFieldSpec> &PolicyFieldsOf(const EFI_GUID &block) {
  // Static because the function returns a reference, which must outlive the call for unknown
  // blocks too.
  static const std::vector<PolicyFieldSpec> none;
  const BlockSpec *b = Find(block);
  return b == nullptr ? none : b->fields;
}

// No block in the catalogue has an empty name, so "" here means the block is unknown.
std::string PolicyBlockName(const EFI_GUID &block) {
  const BlockSpec *b = Find(block);
  return b == nullptr ? "" : b->name;
}

}  // namespace peisim
