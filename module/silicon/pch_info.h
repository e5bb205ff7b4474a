// PCH identification from the LPC/eSPI bridge's device ID (series and generation, both
// cached), the SKU limits that size the policy's per-port tables, the root-port to
// device/function mapping, and read access to the PCH sideband window.
#pragma once

#include "pi/uefi_base.h"

using PchSeries = UINT32;
constexpr PchSeries PchH = 1;
constexpr PchSeries PchLp = 2;
constexpr PchSeries PchUnknownSeries = 3;

using PchGeneration = UINT32;
constexpr PchGeneration PchGen1 = 1;
constexpr PchGeneration PchGen2 = 2;
constexpr PchGeneration PchUnknownGeneration = 3;

// LPC/eSPI bridge: bus 0, device 31, function 0.
constexpr UINT32 mPchLpcDevice = 31;
constexpr UINT32 mPchLpcFunction = 0;
constexpr UINT32 mPciDeviceIdRegister = 0x02;

// Sideband (private configuration) window: register Offset of port PortId.
constexpr UINT32 mPchPcrBase = 0xFD000000;
constexpr UINT32 PchPcrAddress(UINT8 PortId, UINT16 Offset) {
  return mPchPcrBase | (static_cast<UINT32>(PortId) << 16) | Offset;
}

// One PCIe controller of the PCH: four root ports behind one sideband port.
struct PCH_PCIE_CONTROLLER {
  UINT8 Device;
  UINT8 PortId;
  UINT8 FirstPortIndex;
};
constexpr UINT32 mPchPcieControllerCount = 6;
extern const PCH_PCIE_CONTROLLER mPchPcieControllers[mPchPcieControllerCount];
constexpr UINT16 mPcieControllerPortNumbering = 0x0000;  // 4 bits per root port, function in 2:0
constexpr UINT32 mFirstProcessorRootPortIndex = 20;      // 0:1.x from here on
constexpr UINT32 mProcessorRootPortDevice = 1;

// The device ID read from the LPC/eSPI bridge.
UINT16 PchLpcDeviceId();
// Looks a device ID up in the classification lists; no hardware access.
PchSeries PchSeriesOfDeviceId(UINT16 DeviceId);
PchGeneration PchGenerationOfDeviceId(UINT16 DeviceId);

// Reads 1, 2 or 4 bytes of sideband register Offset of port PortId.
// Returns: EFI_SUCCESS            *Data holds the value.
//          EFI_INVALID_PARAMETER  Size is not 1, 2 or 4, or Offset is not a multiple of
//                                 Size; *Data untouched.
[[nodiscard]] EFI_STATUS PchPcrRead(UINT8 PortId, UINT16 Offset, UINT32 Size, UINT32 *Data);

// Cached once known; an unknown PCH is classified again on every call.
PchSeries GetPchSeries();
PchGeneration GetPchGeneration();

// The limits of a classification; no hardware access.
UINT8 PchMaxRootPortCountOf(PchSeries Series, PchGeneration Generation);
UINT8 PchMaxSataPortCountOf(PchSeries Series);
UINT8 PchMaxUsb2PortCountOf(PchSeries Series);
UINT8 PchMaxUsb3PortCountOf(PchSeries Series);

// 0 for an unknown series (or an unknown generation of a PCH-H): no port is touched.
UINT8 GetPchMaxRootPortCount();
UINT8 GetPchMaxSataPortCount();
UINT8 GetPchMaxUsb2PortCount();
UINT8 GetPchMaxUsb3PortCount();

// The device and function PCH root port RootPortIndex (0-based) currently answers at.
// Returns: EFI_SUCCESS            *Device and *Function written.
//          EFI_INVALID_PARAMETER  the index is not below GetPchMaxRootPortCount(); outputs
//                                 untouched.
[[nodiscard]] EFI_STATUS GetPchRootPortDevFun(UINT32 RootPortIndex, UINT32 *Device, UINT32 *Function);
// As GetPchRootPortDevFun, except that indexes from 20 are the processor's ports 0:1.x.
[[nodiscard]] EFI_STATUS GetRootPortDevFun(UINT32 RootPortIndex, UINT32 *Device, UINT32 *Function);
