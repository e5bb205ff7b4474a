// The PCIe devices whose link power management the silicon code must override: a constant
// table whose address the root-port block carries. Consumers walk it to the entry whose
// VendorId is 0.
#pragma once

#include "pi/uefi_base.h"

#pragma pack(push, 1)
struct PCIE_DEVICE_OVERRIDE {
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT8 RevisionId;   // 0xFF: any
  UINT8 BaseClass;    // 0xFF: any
  UINT8 SubClass;     // 0xFF: any
  UINT8 EndpointAspm;
  UINT16 OverrideFlags;
  UINT16 L1SubstatesCapOffset;
  UINT8 L1SubstatesCapMask;
  UINT8 Reserved[11];
};
#pragma pack(pop)
static_assert(sizeof(PCIE_DEVICE_OVERRIDE) == 24);
static_assert(offsetof(PCIE_DEVICE_OVERRIDE, DeviceId) == 0x02);
static_assert(offsetof(PCIE_DEVICE_OVERRIDE, RevisionId) == 0x04);
static_assert(offsetof(PCIE_DEVICE_OVERRIDE, EndpointAspm) == 0x07);
static_assert(offsetof(PCIE_DEVICE_OVERRIDE, OverrideFlags) == 0x08);
static_assert(offsetof(PCIE_DEVICE_OVERRIDE, L1SubstatesCapOffset) == 0x0A);
static_assert(offsetof(PCIE_DEVICE_OVERRIDE, L1SubstatesCapMask) == 0x0C);

constexpr UINT32 mPcieDeviceOverrideCount = 37;  // and the terminator
extern const PCIE_DEVICE_OVERRIDE mPcieDeviceOverrideTable[mPcieDeviceOverrideCount + 1];
