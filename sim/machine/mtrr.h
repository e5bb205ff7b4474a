// The processor's memory-type range registers: IA32_MTRRCAP, IA32_MTRR_DEF_TYPE, the
// eleven fixed-range registers and VCNT variable pairs. A register the processor does not
// have, a write to IA32_MTRRCAP, and a value with a reserved bit or an invalid memory type
// raise #GP, as on the real processor.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/machine/address_map.h"
#include "sim/machine/memory_type_decoder.h"

namespace sim {

struct MtrrFixedInit {
  uint32_t msr = 0x250;
  uint64_t value = 0;
};

// Capabilities and the values the registers hold when the module is dispatched (what
// earlier phases left). The defaults are the power-on state: everything zero, MTRRs off.
struct MtrrConfig {
  uint8_t variable_count = 10;  // VCNT
  bool fixed_ranges = true;     // FIX
  bool write_combining = true;  // WC: type 1 accepted
  uint64_t def_type = 0;
  std::vector<MtrrFixedInit> fixed;   // registers not listed hold 0
  std::vector<MtrrPair> variable;     // pairs 0, 1, ...; pairs not listed hold 0
};

// The variable pairs' MSR numbers end below the fixed-range registers' (0x250).
constexpr unsigned kMaxMtrrVariableCount = 40;

// A value the processor would refuse; key names it within the scenario's mtrr section
// ("def_type", "fixed[2].value", "variable[0].phys_mask").
struct MtrrValueError : std::invalid_argument {
  MtrrValueError(std::string key, const std::string &message) : std::invalid_argument(message), key(std::move(key)) {}
  std::string key;
};

class MtrrRegisters : public MsrDevice {
 public:
  static constexpr uint32_t kMtrrCap = 0xFE;
  static constexpr uint32_t kDefType = 0x2FF;
  static constexpr uint32_t kPhysBase0 = 0x200;

  // Throws std::invalid_argument when the capabilities are impossible, and MtrrValueError
  // naming the register when a value in config is one the processor would refuse.
  MtrrRegisters(const MtrrConfig &config, unsigned physical_address_bits);

  void Map(AddressMap &map);
  bool ReadMsr(uint32_t index, uint64_t *value) override;
  bool WriteMsr(uint32_t index, uint64_t value) override;

  uint64_t Cap() const;
  MtrrState State() const { return state_; }  // for the decoder, tests and reports

 private:
  bool Accepts(uint32_t index, uint64_t value) const;
  bool ValidType(uint8_t type) const;
  int FixedIndex(uint32_t index) const;  // -1 when not a fixed-range register

  MtrrConfig config_;
  MtrrState state_;
};

}  // namespace sim
