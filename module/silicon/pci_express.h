// PCI Express configuration space, memory-mapped (ECAM) at 0xF0000000.
#pragma once

#include <cstdint>

#include "hw/hw.h"

constexpr uint32_t mPciExpressBase = 0xF0000000;

// Each function has 4 KB, each device 32 KB and each bus 1 MB. 0:31.6 register 0xCC gives
// 0xF0000000 + 0xF8000 + 0x6000 + 0xCC = 0xF00FE0CC. The arguments are not range-checked: function
// 8 would carry into function 0 of the next device.
constexpr uint32_t PciExpressAddress(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register) {
  return mPciExpressBase + (Bus << 20) + (Device << 15) + (Function << 12) + Register;
}

inline uint8_t PciRead8(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register) {
  return hw::MmioRead8(PciExpressAddress(Bus, Device, Function, Register));
}
inline uint16_t PciRead16(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register) {
  return hw::MmioRead16(PciExpressAddress(Bus, Device, Function, Register));
}
inline uint32_t PciRead32(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register) {
  return hw::MmioRead32(PciExpressAddress(Bus, Device, Function, Register));
}
// A write replaces the full width, so a caller that changes some bits has to read the register
// first and merge; write-1-to-clear bits read as one are cleared when written back.
inline void PciWrite8(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register, uint8_t Value) {
  hw::MmioWrite8(PciExpressAddress(Bus, Device, Function, Register), Value);
}
inline void PciWrite16(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register, uint16_t Value) {
  hw::MmioWrite16(PciExpressAddress(Bus, Device, Function, Register), Value);
}
inline void PciWrite32(uint32_t Bus, uint32_t Device, uint32_t Function, uint32_t Register, uint32_t Value) {
  hw::MmioWrite32(PciExpressAddress(Bus, Device, Function, Register), Value);
}
