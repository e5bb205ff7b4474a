// MTRR registers of the processor model.
#include "sim/machine/mtrr.h"

#include "sim/machine/hex.h"

namespace sim {

// Holds the processor's MTRR state and answers MSR reads and writes to it. The constructor sizes
// the state, then feeds each configured value through the same check and store as a run-time
// write, so a starting value obeys the rules of a later one. Map registers this object for the MSR
// numbers the configuration provides. Accepts is the single gate for values, and WriteMsr stores
// nothing until it has passed.
MtrrRegisters::MtrrRegisters(const MtrrConfig &config, unsigned physical_address_bits) : config_(config) {
  if (config.variable_count > kMaxMtrrVariableCount) {
    throw std::invalid_argument("VCNT " + std::to_string(config.variable_count) + " is above " +
                                std::to_string(kMaxMtrrVariableCount));
  }
  if (config.variable.size() > config.variable_count) {
    throw std::invalid_argument(std::to_string(config.variable.size()) + " variable pairs given, but VCNT is " +
                                std::to_string(config.variable_count));
  }
  state_.physical_address_bits = physical_address_bits;
  state_.fixed_supported = config.fixed_ranges;
  state_.variable.resize(config.variable_count);

  // Needs the address width, the fixed-range flag and the resized pair vector already in place,
  // because Accepts and WriteMsr read them. Checking here first turns a refusal into an exception
  // that names the configuration key.
  auto set = [&](const std::string &key, uint32_t index, uint64_t value) {
    if (!Accepts(index, value)) {
      throw MtrrValueError(key, "MSR " + Hex(index) + " cannot hold " + Hex(value) +
                                    " (reserved bits, a bit above the physical address width, or an invalid type)");
    }
    WriteMsr(index, value);
  };
  set("def_type", kDefType, config.def_type);
  for (size_t n = 0; n < config.fixed.size(); ++n) {
    const MtrrFixedInit &f = config.fixed[n];
    const std::string item = "fixed[" + std::to_string(n) + "]";
    // Must come before set: Accepts would also take a valid value for another register, such as
    // 0x2FF, and store it there.
    if (FixedIndex(f.msr) < 0) throw MtrrValueError(item + ".msr", "MSR " + Hex(f.msr) + " is not a fixed-range register");
    if (!config.fixed_ranges) throw MtrrValueError(item, "fixed-range values given, but the processor has none (FIX clear)");
    set(item + ".value", f.msr, f.value);
  }
  for (size_t n = 0; n < config.variable.size(); ++n) {
    // Each pair takes two consecutive MSRs, base then mask: pair 3 is 0x206 and 0x207.
    const std::string item = "variable[" + std::to_string(n) + "]";
    set(item + ".phys_base", kPhysBase0 + 2 * static_cast<uint32_t>(n), config.variable[n].base);
    set(item + ".phys_mask", kPhysBase0 + 2 * static_cast<uint32_t>(n) + 1, config.variable[n].mask);
  }
}

void MtrrRegisters::Map(AddressMap &map) {
  map.MapMsr(kMtrrCap, 1, this, "cpu mtrr");
  if (config_.variable_count > 0) map.MapMsr(kPhysBase0, 2u * config_.variable_count, this, "cpu mtrr");
  if (config_.fixed_ranges) {
    map.MapMsr(0x250, 1, this, "cpu mtrr");
    map.MapMsr(0x258, 2, this, "cpu mtrr");
    map.MapMsr(0x268, 8, this, "cpu mtrr");
  }
  map.MapMsr(kDefType, 1, this, "cpu mtrr");
}

uint64_t MtrrRegisters::Cap() const {
  // The count sits in the low byte; with the default configuration this is 0x0A | 0x100 | 0x400 =
  // 0x50A.
  return config_.variable_count | (config_.fixed_ranges ? 1u << 8 : 0) | (config_.write_combining ? 1u << 10 : 0);
}

int MtrrRegisters::FixedIndex(uint32_t index) const {
  for (size_t i = 0; i < kFixedRangeRegisters.size(); ++i) {
    if (kFixedRangeRegisters[i].msr == index) return static_cast<int>(i);
  }
  return -1;
}

bool MtrrRegisters::ValidType(uint8_t type) const {
  return type == kMemoryTypeUc || (type == kMemoryTypeWc && config_.write_combining) || type == kMemoryTypeWt ||
         type == kMemoryTypeWp || type == kMemoryTypeWb;
}

bool MtrrRegisters::Accepts(uint32_t index, uint64_t value) const {
  // With 36 address bits this is 0xFFFFFFF000000000. The width must be below 64 for the shift to
  // be defined.
  const uint64_t above_width = ~((uint64_t{1} << state_.physical_address_bits) - 1);
  // Only the type byte and bits 10 and 11 may be set: 0xC06 passes, 0x106 does not.
  if (index == kDefType) return (value & ~0xCFFull) == 0 && ValidType(static_cast<uint8_t>(value));
  if (int f = FixedIndex(index); f >= 0) {
    if (!config_.fixed_ranges) return false;
    for (unsigned byte = 0; byte < 8; ++byte) {
      if (!ValidType(static_cast<uint8_t>(value >> (8 * byte)))) return false;
    }
    return true;
  }
  if (index >= kPhysBase0 && index < kPhysBase0 + 2u * config_.variable_count) {
    // An even index is a base, with bits 8 to 11 clear and a valid type; an odd one is a mask,
    // where bit 11, the valid flag, may be set.
    if ((index & 1) == 0) return (value & (above_width | 0xF00)) == 0 && ValidType(static_cast<uint8_t>(value));
    return (value & (above_width | 0x7FF)) == 0;
  }
  // Writes to kMtrrCap end here too, which makes it read-only.
  return false;
}

bool MtrrRegisters::ReadMsr(uint32_t index, uint64_t *value) {
  if (index == kMtrrCap) {
    *value = Cap();
    return true;
  }
  if (index == kDefType) {
    *value = state_.def_type;
    return true;
  }
  if (int f = FixedIndex(index); f >= 0 && config_.fixed_ranges) {
    *value = state_.fixed[static_cast<size_t>(f)];
    return true;
  }
  if (index >= kPhysBase0 && index < kPhysBase0 + 2u * config_.variable_count) {
    const MtrrPair &p = state_.variable[(index - kPhysBase0) / 2];
    *value = (index & 1) == 0 ? p.base : p.mask;
    return true;
  }
  return false;
}

bool MtrrRegisters::WriteMsr(uint32_t index, uint64_t value) {
  if (!Accepts(index, value)) return false;
  if (index == kDefType) {
    state_.def_type = value;
  } else if (int f = FixedIndex(index); f >= 0) {
    state_.fixed[static_cast<size_t>(f)] = value;
  } else {
    // Accepts has refused every other index, so this one lies within the vector.
    MtrrPair &p = state_.variable[(index - kPhysBase0) / 2];
    ((index & 1) == 0 ? p.base : p.mask) = value;
  }
  return true;
}

}  // namespace sim
