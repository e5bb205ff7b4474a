// Scenario sections of the machine itself: time, access costs and the processor.
#pragma once

#include "sim/board/scenario_io.h"
#include "sim/machine/machine.h"

namespace sim {

// Lays out the scenario keys, number bases and accepted ranges for access costs and the processor,
// one Visit overload per struct. Fields go to the visitor by reference, so the same list serves
// whichever direction the visitor works in. CpuConfig's overload passes its override list to
// v.List, and the CpuidOverride overload describes one element of it.
template <typename V>
void Visit(V &v, AccessCosts &c) {
  constexpr uint64_t kMax = 1'000'000'000;  // one second per access is surely a typo
  v.Int("mmio_ns", c.mmio_ns, Radix::kDec, 0, kMax);
  v.Int("mmio_byte_ns", c.mmio_byte_ns, Radix::kDec, 0, kMax);
  v.Int("io_ns", c.io_ns, Radix::kDec, 0, kMax);
  v.Int("msr_ns", c.msr_ns, Radix::kDec, 0, kMax);
  v.Int("cpuid_ns", c.cpuid_ns, Radix::kDec, 0, kMax);
  v.Int("tsc_ns", c.tsc_ns, Radix::kDec, 1, kMax);      // a free TSC read would let a poll spin forever
  // Like a TSC read, PAUSE must cost time: a wait loop made only of pauses would otherwise never
  // move the simulated clock.
  v.Int("pause_ns", c.pause_ns, Radix::kDec, 1, kMax);
  v.Int("cr_ns", c.cr_ns, Radix::kDec, 0, kMax);
  v.Int("wbinvd_ns", c.wbinvd_ns, Radix::kDec, 0, kMax);
  v.Int("other_ns", c.other_ns, Radix::kDec, 0, kMax);
  v.Int("getsec_ns", c.getsec_ns, Radix::kDec, 0, kMax);
}

template <typename V>
void Visit(V &v, CpuidOverride &o) {
  v.Int("leaf", o.leaf, Radix::kHex);
  v.Int("subleaf", o.subleaf, Radix::kHex);
  v.Int("eax", o.result.eax, Radix::kHex);
  v.Int("ebx", o.result.ebx, Radix::kHex);
  v.Int("ecx", o.result.ecx, Radix::kHex);
  v.Int("edx", o.result.edx, Radix::kHex);
}

template <typename V>
void Visit(V &v, CpuConfig &c) {
  v.Int("signature", c.signature, Radix::kHex);
  v.Int("leaf1_ebx", c.leaf1_ebx, Radix::kHex);
  v.Int("leaf1_ecx", c.leaf1_ecx, Radix::kHex);
  v.Int("leaf1_edx", c.leaf1_edx, Radix::kHex);
  v.Bool("smx", c.smx);
  v.Bool("mtrr", c.mtrr);
  v.Int("max_basic_leaf", c.max_basic_leaf, Radix::kHex);
  v.Int("max_extended_leaf", c.max_extended_leaf, Radix::kHex, 0x80000000, 0x800000FF);
  v.Int("physical_address_bits", c.physical_address_bits, Radix::kDec, 32, 52);
  v.Int("linear_address_bits", c.linear_address_bits, Radix::kDec, 32, 57);
  v.Int("platform_id", c.platform_id, Radix::kDec, 0, 7);
  v.Int("microcode_revision", c.microcode_revision, Radix::kHex);
  v.Int("getsec_capabilities", c.getsec_capabilities, Radix::kHex);
  v.Int("platform_info", c.platform_info, Radix::kHex);
  v.Int("turbo_ratio_limit", c.turbo_ratio_limit, Radix::kHex);
  v.Int("package_power_sku_unit", c.package_power_sku_unit, Radix::kHex);
  v.Int("package_power_sku", c.package_power_sku, Radix::kHex);
  v.Int("tsc_frequency_hz", c.tsc_hz, Radix::kDec, 1'000'000, 18'000'000'000ull);
  v.Int("cr0", c.cr0, Radix::kHex);
  v.Int("cr3", c.cr3, Radix::kHex);
  v.Int("cr4", c.cr4, Radix::kHex);
  v.Bool("interrupts_enabled", c.interrupts_enabled);
  v.List("cpuid_overrides", c.cpuid_overrides, 256);
  if (!v.reading()) return;
  // The processor answers a leaf by its first override: a second one would never be seen.
  for (size_t i = 0; i < c.cpuid_overrides.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      const CpuidOverride &a = c.cpuid_overrides[k], &b = c.cpuid_overrides[i];
      if (a.leaf == b.leaf && a.subleaf == b.subleaf) {
        v.Fail(("cpuid_overrides[" + std::to_string(i) + "]").c_str(),
               "leaf " + Hex(b.leaf) + " subleaf " + Hex(b.subleaf) + " is already cpuid_overrides[" + std::to_string(k) + "]");
      }
    }
  }
}

}  // namespace sim
