// Scenario sections of the PEI environment: PEI memory, PCDs, variables, HOBs left by
// earlier modules and the pre-memory silicon policy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/board/variable_layouts.h"
#include "sim/pei/pcd_database.h"
#include "sim/pei/pei_core.h"
#include "sim/pei/variable_store.h"

namespace sim {

// Holds the scenario's picture of the PEI phase before the module runs, and the Visit overloads
// that map it to keys. Plain structs carry the defaults; each overload first visits its fields and
// then, when reading, checks rules that span several of them. The policy nests three deep,
// container, blocks and fields, and each level checks what it can see: a field its own width, a
// block its bounds, the container the total size.
struct BootScenario {
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  uint64_t time_since_reset_ns = 800'000'000;  // when the PEI core dispatches the module
};

struct HobScenario {
  std::string name;  // a label for reports
  EFI_GUID guid{};
  std::vector<uint8_t> data;  // after the 24-byte GUID HOB header
};

// An integer of size bytes placed inside a block, for setting single values without spelling out
// the body in data.
struct PolicyField {
  uint16_t offset = 0;  // from the block's header
  uint8_t size = 4;
  uint64_t value = 0;
};

struct PolicyBlockScenario {
  std::string name;
  EFI_GUID guid{};
  uint8_t revision = 1;
  uint16_t size = 0;           // whole block, header included
  std::vector<uint8_t> data;   // body bytes from block offset 0x1C; the rest is zero
  std::vector<PolicyField> fields;
};

struct VariableServiceScenario {
  bool installed = true;  // EFI_PEI_READ_ONLY_VARIABLE2_PPI
};

struct PreMemPolicyScenario {
  bool installed = true;
  uint16_t free_bytes = 0;  // room left at the end of the container
  std::vector<PolicyBlockScenario> blocks;
};

template <typename V>
void Visit(V &v, BootScenario &b) {
  v.NamedInt("mode", b.mode,
             {{"normal", BOOT_WITH_FULL_CONFIGURATION}, {"s3", BOOT_ON_S3_RESUME}, {"s4", BOOT_ON_S4_RESUME},
              {"s2", BOOT_ON_S2_RESUME}, {"defaults", BOOT_WITH_DEFAULT_SETTINGS}});
  // The upper bound is one hour in nanoseconds.
  v.Int("time_since_reset_ns", b.time_since_reset_ns, Radix::kDec, 0, 3'600'000'000'000ull);
}

template <typename V>
void Visit(V &v, WithheldPpi &w) {
  v.String("name", w.name);
  v.Guid("guid", w.guid);
}

template <typename V>
void Visit(V &v, PeiCoreConfig &c) {
  v.Int("memory_bytes", c.memory_bytes, Radix::kHex, 0x10000, 0x10000000);
  v.Int("pool_limit_bytes", c.pool_limit_bytes, Radix::kHex);
  v.Int("uninitialised_fill", c.uninitialised_fill, Radix::kHex);
  v.Int("max_notifications", c.max_notifications, Radix::kDec, 0, 4096);
  v.Int("fail_allocation", c.fail_allocation, Radix::kDec);
  v.Int("memory_exhausted_from", c.memory_exhausted_from, Radix::kDec);
  v.List("withheld_ppis", c.withheld_ppis, 64);
}

inline constexpr EnumName<PcdType> kPcdTypeNames[] = {
    {"uint8", PcdType::kUint8}, {"uint16", PcdType::kUint16}, {"uint32", PcdType::kUint32},
    {"uint64", PcdType::kUint64}, {"bool", PcdType::kBool}, {"pointer", PcdType::kPointer}};

template <typename V>
void Visit(V &v, PcdEntry &p) {
  v.Int("token", p.token, Radix::kHex);
  v.OptionalGuid("token_space", p.token_space);
  v.String("name", p.name, 128);
  v.Enum("type", p.type, kPcdTypeNames);
  v.Int("value", p.value, Radix::kHex);
  v.Bytes("bytes", p.bytes, 0x10000);
  if (v.reading()) {
    const unsigned bits = PcdTypeBits(p.type);
    if (p.type == PcdType::kBool && p.value > 1) v.Fail("value", "a bool PCD holds 0 or 1");
    if (bits != 0 && bits < 64 && p.value >> bits != 0) {
      v.Fail("value", "does not fit in a " + std::string(PcdTypeName(p.type)) + " PCD");
    }
    if (p.type != PcdType::kPointer && !p.bytes.empty()) v.Fail("bytes", "only a pointer PCD has bytes");
    if (p.type == PcdType::kPointer && p.value != 0) v.Fail("value", "a pointer PCD holds bytes; give them as bytes");
  }
}

template <typename V>
void Visit(V &v, VariableField &f) {
  v.String("name", f.name, 128);
  // A named field's place comes from the variable's layout: written back by name alone.
  if (v.reading() || f.name.empty()) {
    v.Int("offset", f.offset, Radix::kHex, 0, 0xFFFF);
    v.Int("size", f.size, Radix::kDec, 1, 8);
  }
  v.Int("value", f.value, Radix::kHex);
}

template <typename V>
void Visit(V &v, Variable &var) {
  std::string name = ToUtf8(var.name);
  v.String("name", name, 256);
  if (v.reading()) {
    if (name.empty()) v.Fail("name", "a variable needs a name");
    // GetVariable compares names up to their terminator: the rest would never be found.
    if (name.find('\0') != std::string::npos) v.Fail("name", "holds a NUL character");
    var.name = ToUtf16(name);
    // UEFI names are UCS-2: a character beyond it would be stored as another one.
    if (ToUtf8(var.name) != name) v.Fail("name", "holds a character outside UCS-2 (or is not UTF-8)");
  }
  v.Guid("guid", var.guid);
  v.Int("attributes", var.attributes, Radix::kHex);
  v.Int("size", var.size, Radix::kHex, 0, 0x10000);
  v.Bytes("data", var.data, 0x10000);
  v.List("fields", var.fields, 1024);
  if (v.reading()) {
    for (size_t i = 0; i < var.fields.size(); ++i) {
      VariableField &f = var.fields[i];
      const std::string key = "fields[" + std::to_string(i) + "]";
      if (!f.name.empty() && (f.offset != VariableField::kUnset || f.size != 0)) {
        v.Fail(key.c_str(), "a named field (\"" + Cut(f.name) + "\") takes its offset and size from the layout");
      }
      if (f.name.empty() && f.offset == VariableField::kUnset) v.Fail(key.c_str(), "give a name or an offset");
      const std::string error = ResolveVariableField(name, var.guid, f);
      if (!error.empty()) v.Fail(key.c_str(), error);
      if (f.size < 8 && f.value >> (8 * f.size) != 0) {
        v.Fail(key.c_str(), "value does not fit in " + std::to_string(f.size) + " bytes");
      }
      if (var.size != 0 && f.offset + f.size > var.size) v.Fail(key.c_str(), "runs past the variable's size");
      // The store would grow the variable to hold the field: no further than its largest size.
      if (f.offset + f.size > 0x10000) v.Fail(key.c_str(), "runs past 64 KiB, the largest variable");
    }
    if (var.size != 0 && var.data.size() > var.size) v.Fail("data", "is longer than the variable's size");
  }
}

template <typename V>
void Visit(V &v, VariableServiceScenario &s) {
  v.Bool("installed", s.installed);
}

template <typename V>
void Visit(V &v, HobScenario &h) {
  v.String("name", h.name, 128);
  v.Guid("guid", h.guid);
  // A HOB's length field has 16 bits: 0xFF00 data bytes plus the 24-byte header make 65,304, which
  // fits and is a multiple of 8.
  v.Bytes("data", h.data, 0xFF00);
}

template <typename V>
void Visit(V &v, PolicyField &f) {
  v.Int("offset", f.offset, Radix::kHex);
  v.Int("size", f.size, Radix::kDec, 1, 8);
  v.Int("value", f.value, Radix::kHex);
  // Size 8 is skipped, as it would shift by 64 bits. With size 2, 0x12345 >> 16 is 1 and fails.
  if (v.reading() && f.size < 8 && f.value >> (8 * f.size) != 0) {
    v.Fail("value", "does not fit in " + std::to_string(f.size) + " bytes");
  }
}

template <typename V>
void Visit(V &v, PolicyBlockScenario &b) {
  v.String("name", b.name, 128);
  v.Guid("guid", b.guid);
  v.Int("revision", b.revision, Radix::kDec);
  // At least the 28-byte (0x1C) header; 0xFFFC is the largest multiple of 4 that 16 bits hold.
  v.Int("size", b.size, Radix::kHex, 28, 0xFFFC);
  v.Bytes("data", b.data, 0xFFFC);
  v.List("fields", b.fields, 1024);
  if (v.reading()) {
    if (b.size % 4 != 0) v.Fail("size", "a config block's size is a multiple of 4");
    if (28 + b.data.size() > b.size) v.Fail("data", "runs past the end of the block");
    for (size_t i = 0; i < b.fields.size(); ++i) {
      // The sum is computed as int, so it cannot wrap at 16 bits. In a 32-byte block, a 4-byte
      // field at offset 28 ends exactly at 32 and passes; at offset 30 it would end at 34 and
      // fails.
      if (b.fields[i].offset < 28 || b.fields[i].offset + b.fields[i].size > b.size) {
        v.Fail("fields", "field " + std::to_string(i) + " lies outside the block's body (0x1C to size - 1)");
      }
    }
  }
}

template <typename V>
void Visit(V &v, PreMemPolicyScenario &p) {
  v.Bool("installed", p.installed);
  v.Int("free_bytes", p.free_bytes, Radix::kHex);
  v.List("blocks", p.blocks, 256);
  if (v.reading()) {
    // Counts 36 bytes besides the blocks and the free room, in 64 bits so the sum cannot wrap.
    // With no free room, a single block of 65,496 bytes gives 65,532 and passes; one of 65,500
    // gives 65,536 and fails.
    uint64_t total = 36 + uint64_t{p.free_bytes};
    for (const auto &b : p.blocks) total += b.size;
    if (total > 0xFFFF) v.Fail("blocks", "the container would exceed 65,535 bytes");
  }
}

}  // namespace sim
