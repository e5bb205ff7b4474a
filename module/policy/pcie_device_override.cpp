// The PCIe device override table: wireless and network devices of one vendor whose ASPM
// and L1 substates the silicon code overrides.
#include "policy/pcie_device_override.h"

namespace {
// Any class, ASPM override only.
constexpr PCIE_DEVICE_OVERRIDE AnyClass(UINT16 DeviceId) { return {0x8086, DeviceId, 0xFF, 0xFF, 0xFF, 2, 1, 0, 0, {}}; }
// Network controller, other subclass, ASPM override only.
constexpr PCIE_DEVICE_OVERRIDE Network(UINT16 DeviceId) { return {0x8086, DeviceId, 0xFF, 0x02, 0x80, 2, 1, 0, 0, {}}; }
// Network controller whose L1 substates capability at 0x158 is overridden too.
constexpr PCIE_DEVICE_OVERRIDE NetworkL1ss(UINT16 DeviceId) {
  return {0x8086, DeviceId, 0xFF, 0x02, 0x80, 2, 3, 0x0158, 0x0F, {}};
}
}  // namespace

MODULE_FIXED_DATA const PCIE_DEVICE_OVERRIDE mPcieDeviceOverrideTable[mPcieDeviceOverrideCount + 1] = {
    AnyClass(0x422B), AnyClass(0x422C), AnyClass(0x4238), AnyClass(0x4239), AnyClass(0x0082),
    AnyClass(0x0085), AnyClass(0x0083), AnyClass(0x0084), AnyClass(0x0086), AnyClass(0x0087),
    AnyClass(0x0088), AnyClass(0x0089), AnyClass(0x008F), AnyClass(0x0090),
    Network(0x08AE), Network(0x08AF), Network(0x0896), Network(0x0897), Network(0x0885), Network(0x0886),
    Network(0x0894), Network(0x0895), Network(0x0892), Network(0x0893), Network(0x0890), Network(0x0891),
    Network(0x0887), Network(0x0888), Network(0x088E), Network(0x088F), Network(0x08B5), Network(0x08B6),
    NetworkL1ss(0x08B3), NetworkL1ss(0x08B4), NetworkL1ss(0x08B1), NetworkL1ss(0x08B2),
    Network(0x08B0),
    {},  // end of table: VendorId 0
};
