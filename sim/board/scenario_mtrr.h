// Scenario section of the processor's MTRRs: their capabilities and the values earlier
// phases left in them.
#pragma once

#include "sim/board/scenario_io.h"
#include "sim/machine/mtrr.h"

namespace sim {

// Describes the MTRR state at dispatch and checks it against the processor's declared
// capabilities. MtrrConfig's lists use the two smaller overloads for their elements, and the
// cross-checks run only when reading, after the fields they compare have been visited.
template <typename V>
void Visit(V &v, MtrrFixedInit &f) {
  v.Int("msr", f.msr, Radix::kHex);
  v.Int("value", f.value, Radix::kHex);
  if (v.reading()) {
    bool known = false;
    for (const FixedRangeRegister &r : kFixedRangeRegisters) known = known || r.msr == f.msr;
    if (!known) v.Fail("msr", "is not a fixed-range MTRR (0x250, 0x258, 0x259, 0x268 to 0x26F)");
  }
}

template <typename V>
void Visit(V &v, MtrrPair &p) {
  v.Int("phys_base", p.base, Radix::kHex);
  v.Int("phys_mask", p.mask, Radix::kHex);
}

template <typename V>
void Visit(V &v, MtrrConfig &m) {
  v.Int("variable_count", m.variable_count, Radix::kDec, 0, kMaxMtrrVariableCount);
  v.Bool("fixed_ranges", m.fixed_ranges);
  v.Bool("write_combining", m.write_combining);
  v.Int("def_type", m.def_type, Radix::kHex);
  v.List("fixed", m.fixed, 11);
  v.List("variable", m.variable, kMaxMtrrVariableCount);
  if (v.reading()) {
    if (m.variable.size() > m.variable_count) {
      v.Fail("variable", "holds " + std::to_string(m.variable.size()) + " pairs; the processor has " +
                             std::to_string(m.variable_count) + " (variable_count)");
    }
    if (!m.fixed_ranges && !m.fixed.empty()) v.Fail("fixed", "values given, but fixed_ranges is false");
    for (size_t i = 0; i < m.fixed.size(); ++i) {
      for (size_t k = 0; k < i; ++k) {
        if (m.fixed[k].msr == m.fixed[i].msr) {
          v.Fail(("fixed[" + std::to_string(i) + "].msr").c_str(),
                 "MSR " + Hex(m.fixed[i].msr) + " is already fixed[" + std::to_string(k) + "]");
        }
      }
    }
  }
}

// Whether the section holds register values, as opposed to capabilities only.
inline bool HoldsMtrrValues(const MtrrConfig &m) { return m.def_type != 0 || !m.fixed.empty() || !m.variable.empty(); }

// Refuses, with the path of the register's key, a value the processor would refuse: the
// section alone cannot tell, the physical address width is the cpu section's.
template <typename V>
void CheckMtrrValues(V &v, const MtrrConfig &m, unsigned physical_address_bits) {
  try {
    MtrrRegisters registers(m, physical_address_bits);
  } catch (const MtrrValueError &e) {
    v.Fail(("mtrr." + e.key).c_str(), e.what());
  }
}

}  // namespace sim
