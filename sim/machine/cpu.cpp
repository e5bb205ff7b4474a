// Processor model.
#include "sim/machine/cpu.h"

#include "sim/machine/machine.h"

namespace sim {

// Models the processor state that software can observe: CPUID leaves, a few MSRs, control
// registers and the time-stamp counter. It works on its own copy of the configuration, so later
// changes to the caller's struct have no effect. The counter is not stored but computed from the
// machine's virtual clock plus an offset that MSR writes adjust. Instructions and MSRs that would
// fault report this by returning false.
Cpu::Cpu(Machine &machine, const CpuConfig &config)
    : machine_(machine),
      config_(config),
      cr0_(config.cr0),
      cr3_(config.cr3),
      cr4_(config.cr4),
      interrupts_enabled_(config.interrupts_enabled) {}

CpuidResult Cpu::Cpuid(uint32_t leaf, uint32_t subleaf) {
  // The first entry matching both leaf and subleaf wins and replaces all four registers. It
  // returns before the switch, so an overridden leaf 1 does not latch the microcode revision
  // either.
  for (const CpuidOverride &o : config_.cpuid_overrides) {
    if (o.leaf == leaf && o.subleaf == subleaf) return o.result;
  }
  CpuidResult r;
  switch (leaf) {
    case 0:
      r.eax = config_.max_basic_leaf;
      r.ebx = 0x756E6547;  // "Genu"
      r.edx = 0x49656E69;  // "ineI"
      r.ecx = 0x6C65746E;  // "ntel"
      break;
    case 1:
      r.eax = config_.signature;
      r.ebx = config_.leaf1_ebx;
      // The bit is cleared and then set from the flag, so smx decides it whatever leaf1_ecx
      // contains; mtrr does the same for EDX bit 12.
      r.ecx = (config_.leaf1_ecx & ~(1u << 6)) | (config_.smx ? 1u << 6 : 0);
      r.edx = (config_.leaf1_edx & ~(1u << 12)) | (config_.mtrr ? 1u << 12 : 0);
      // The processor latches the loaded update's revision into IA32_BIOS_SIGN_ID[63:32]
      // when CPUID leaf 1 executes; software clears the MSR first to see it change.
      bios_sign_id_ = (uint64_t{config_.microcode_revision} << 32) | (bios_sign_id_ & 0xFFFFFFFFu);
      break;
    case 0x80000000:
      r.eax = config_.max_extended_leaf;
      break;
    case 0x80000008:
      // When the configured maximum is below this leaf, it reads as zeros like an undescribed one.
      if (config_.max_extended_leaf >= 0x80000008) {
        r.eax = (uint32_t{config_.linear_address_bits} << 8) | config_.physical_address_bits;
      }
      break;
    default:
      break;  // leaves this model does not describe read as zeros
  }
  return r;
}

uint64_t Cpu::Tsc() const { return TscAt(machine_.clock().Now()); }
uint64_t Cpu::TscAt(uint64_t time_ns) const {
  uint32_t part;
  return TscAt(time_ns, &part);
}

uint64_t Cpu::TscAt(uint64_t time_ns, uint32_t *part) const {
  // Counted on from the last time worked out: the ticks over d more nanoseconds are
  // (part + d x Hz) / 10^9, exactly. With d below 2^30 and the rate below 2^32, d x Hz is
  // whole x 10^9 + frac with whole below 2^32, and the ticks are whole plus one if part +
  // frac reaches 10^9. A poll reads the counter at the same distances again and again (a
  // register read apart, or a stall's read and spin): the last two distances keep their
  // whole and frac, so that most reads neither multiply nor divide.
  constexpr uint32_t kBillion = 1'000'000'000u;
  const uint64_t hz = config_.tsc_hz, d = time_ns - last_ns_;
  if (time_ns >= last_ns_ && d < (1u << 30) && hz <= 0xFFFFFFFFu) {
    const auto d32 = static_cast<uint32_t>(d);
    const TscStep *step = tsc_steps_[0].ns == d32 ? &tsc_steps_[0] : tsc_steps_[1].ns == d32 ? &tsc_steps_[1] : nullptr;
    if (step == nullptr) {
      TscStep &fresh = tsc_steps_[next_tsc_step_];
      next_tsc_step_ ^= 1;
      fresh.ns = d32;
      fresh.whole = static_cast<uint32_t>(DivBillion(uint64_t{d32} * static_cast<uint32_t>(hz), &fresh.frac));
      step = &fresh;
    }
    const uint32_t sum = last_part_ + step->frac;  // below 2 x 10^9
    const uint32_t carry = sum >= kBillion ? 1 : 0;
    last_part_ = sum - carry * kBillion;
    last_ticks_ += uint64_t{step->whole} + carry;
  } else {
    last_ticks_ = TicksAt(time_ns, hz, &last_part_);
  }
  last_ns_ = time_ns;
  *part = last_part_;
  return last_ticks_ + tsc_offset_;
}

bool Cpu::Getsec(uint32_t *capabilities) const {
  // Both conditions are needed: the feature present and CR4.SMXE set. On failure *capabilities is
  // left untouched.
  if (!config_.smx || (cr4_ & kCr4Smxe) == 0) return false;
  *capabilities = config_.getsec_capabilities;
  return true;
}

bool Cpu::ReadMsr(uint32_t index, uint64_t *value) {
  switch (index) {
    case kMsrTsc:
      *value = Tsc();
      return true;
    case kMsrPlatformId:
      *value = uint64_t{config_.platform_id & 7u} << 50;
      return true;
    case kMsrBiosSignId:
      *value = bios_sign_id_;
      return true;
    case kMsrPlatformInfo:
      *value = config_.platform_info;
      return true;
    case kMsrTurboRatioLimit:
      *value = config_.turbo_ratio_limit;
      return true;
    case kMsrPackagePowerSkuUnit:
      *value = config_.package_power_sku_unit;
      return true;
    case kMsrPackagePowerSku:
      *value = config_.package_power_sku;
      return true;
    default:
      return false;
  }
}

bool Cpu::WriteMsr(uint32_t index, uint64_t value) {
  switch (index) {
    case kMsrBiosSignId:
      bios_sign_id_ = value;
      return true;
    case kMsrTsc:
      // Makes the next read continue from the written value. Writing 0 when the clock stands at
      // 1000 ticks stores -1000 modulo 2^64, and the sum in Tsc() wraps back to 0.
      tsc_offset_ = value - TicksAt(machine_.clock().Now(), config_.tsc_hz);
      return true;
    // The platform ID has no case above, so it can be read but a write to it is refused.
    default:
      return false;
  }
}

}  // namespace sim
