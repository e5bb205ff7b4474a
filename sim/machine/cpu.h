// The boot processor as the module sees it: CPUID, its own MSRs, the time-stamp counter,
// CR0/CR3/CR4, the interrupt flag, the IDT register, WBINVD and GETSEC.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/machine/address_map.h"

namespace sim {

struct CpuidResult {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  bool operator==(const CpuidResult &) const = default;
};

struct CpuidOverride {
  uint32_t leaf = 0;
  uint32_t subleaf = 0;
  CpuidResult result;
};

// Identity and reset state of the processor. The defaults describe a quad-core
// desktop part of family 6, model 0x9E, stepping 9.
struct CpuConfig {
  uint32_t signature = 0x000906E9;      // CPUID.1:EAX
  uint32_t leaf1_ebx = 0x00100800;      // CLFLUSH line size 64, 16 logical processors
  uint32_t leaf1_ecx = 0x7FFAFBBF;      // feature flags without SMX (bit 6)
  uint32_t leaf1_edx = 0xBFEBEBFF;      // feature flags without MTRR (bit 12)
  bool smx = true;                      // CPUID.1:ECX[6] and GETSEC
  bool mtrr = true;                     // CPUID.1:EDX[12]
  uint32_t max_basic_leaf = 0x16;
  uint32_t max_extended_leaf = 0x80000008;
  uint8_t physical_address_bits = 39;   // CPUID.80000008:EAX[7:0]
  uint8_t linear_address_bits = 48;
  uint8_t platform_id = 1;              // IA32_PLATFORM_ID bits 52:50
  uint32_t microcode_revision = 0xF0;   // loaded update; appears in IA32_BIOS_SIGN_ID[63:32]
  uint32_t getsec_capabilities = 0x0000007D;
  // Power and turbo MSRs the silicon policy reads.
  uint64_t platform_info = 0x0000080838F32400;        // 0xCE: bit 57 clear
  uint64_t turbo_ratio_limit = 0x2A2A2A2B2B2C2C2D;    // 0x1AD: one ratio a byte, 1 to 8 cores active
  uint64_t package_power_sku_unit = 0x000A0E03;       // 0x606: power unit 1/8 W
  uint64_t package_power_sku = 0x00000208;            // 0x614: TDP 65 W in 1/8 W
  uint64_t tsc_hz = 3'600'000'000;
  uint32_t cr0 = 0x00000033;            // protected mode, caches on, no paging
  uint32_t cr3 = 0;
  uint32_t cr4 = 0x00000600;
  bool interrupts_enabled = false;
  std::vector<CpuidOverride> cpuid_overrides;  // replace whole leaves
};

class Machine;

class Cpu : public MsrDevice {
 public:
  static constexpr uint32_t kMsrTsc = 0x10;
  static constexpr uint32_t kMsrPlatformId = 0x17;
  static constexpr uint32_t kMsrBiosSignId = 0x8B;
  static constexpr uint32_t kMsrPlatformInfo = 0xCE;
  static constexpr uint32_t kMsrTurboRatioLimit = 0x1AD;
  static constexpr uint32_t kMsrPackagePowerSkuUnit = 0x606;
  static constexpr uint32_t kMsrPackagePowerSku = 0x614;
  static constexpr uint32_t kCr4Smxe = 1u << 14;

  Cpu(Machine &machine, const CpuConfig &config);

  CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf);
  uint64_t Tsc() const;
  uint64_t TscAt(uint64_t time_ns) const;  // the counter's value at a virtual time
  // The same, with how far the counter has run into its next tick, in billionths of one.
  uint64_t TscAt(uint64_t time_ns, uint32_t *part) const;

  uint32_t cr0() const { return cr0_; }
  uint32_t cr3() const { return cr3_; }
  uint32_t cr4() const { return cr4_; }
  void set_cr0(uint32_t v) { cr0_ = v; }
  void set_cr3(uint32_t v) { cr3_ = v; }
  void set_cr4(uint32_t v) { cr4_ = v; }
  bool interrupts_enabled() const { return interrupts_enabled_; }
  void set_interrupts_enabled(bool on) { interrupts_enabled_ = on; }
  std::pair<uint16_t, uint32_t> idtr() const { return {idt_limit_, idt_base_}; }
  void set_idtr(uint16_t limit, uint32_t base) { idt_limit_ = limit, idt_base_ = base; }
  uint64_t wbinvd_count() const { return wbinvd_count_; }
  void CountWbinvd() { ++wbinvd_count_; }

  // GETSEC[CAPABILITIES]: false when the instruction raises #UD (no SMX, or CR4.SMXE clear).
  bool Getsec(uint32_t *capabilities) const;

  const CpuConfig &config() const { return config_; }

  bool ReadMsr(uint32_t index, uint64_t *value) override;
  bool WriteMsr(uint32_t index, uint64_t value) override;

 private:
  Machine &machine_;
  CpuConfig config_;
  uint32_t cr0_, cr3_, cr4_;
  bool interrupts_enabled_;
  uint16_t idt_limit_ = 0;
  uint32_t idt_base_ = 0;
  uint64_t wbinvd_count_ = 0;
  uint64_t bios_sign_id_ = 0;
  uint64_t tsc_offset_ = 0;  // what a WRMSR to the TSC moved it by, modulo 2^64
  // The last time the counter was worked out for, its ticks (without the offset) and part
  // tick: reads come in order, a few nanoseconds to microseconds apart.
  mutable uint64_t last_ns_ = 0, last_ticks_ = 0;
  mutable uint32_t last_part_ = 0;
  // Two distances between reads, in ns, with the ticks they span (whole) and the billionths
  // of a tick left over (frac).
  struct TscStep {
    uint32_t ns = 0, whole = 0, frac = 0;
  };
  mutable TscStep tsc_steps_[2];
  mutable unsigned next_tsc_step_ = 0;
};

}  // namespace sim
