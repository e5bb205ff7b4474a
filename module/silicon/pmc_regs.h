// Register map of the PMC function (0:31.2), the ACPI and TCO I/O blocks, and the one LAN
// register the status clearing touches.
#pragma once

#include "pi/uefi_base.h"

// PMC configuration space, bus 0, device 31, function 2.
constexpr UINT32 mPmcDevice = 31;
constexpr UINT32 mPmcFunction = 2;
constexpr UINT32 mPmcVendorId = 0x00;        // 15:0  0xFFFF when hidden or absent
constexpr UINT32 mPmcAbase = 0x40;           // 15:0  ABASE, base in 15:2
constexpr UINT16 mPmcAbaseMask = 0xFFFC;
constexpr UINT32 mPmcPwrmBase = 0x48;        // 31:0  PWRMBASE, base in 31:16
constexpr UINT32 mPmcPwrmBaseMask = 0xFFFF0000;

// ACPI I/O block, offsets from ABASE. Every status bit is write-1-to-clear.
constexpr UINT16 mAcpiPm1Sts = 0x00;           // 16 bits
constexpr UINT16 mAcpiSmiSts = 0x34;           // 32 bits
constexpr UINT16 mAcpiDevActSts = 0x44;        // 16 bits
constexpr UINT16 mAcpiGpe0Sts127To96 = 0x8C;   // 32 bits
constexpr UINT32 mAcpiGpe0LanWakeSts = 1u << 13;  // the integrated LAN's wake event

// TCO I/O base: the sideband register at 0x2778 of port 0xEF, base in bits 15:5.
constexpr UINT8 mPidDmi = 0xEF;
constexpr UINT16 mDmiTcoBase = 0x2778;
constexpr UINT16 mDmiTcoBaseMask = 0xFFE0;
constexpr UINT16 mTco1Sts = 0x04;  // 16 bits
constexpr UINT16 mTco2Sts = 0x06;  // 16 bits

// Integrated LAN, bus 0, device 31, function 6: PMCSR, PME status in bit 15 (RW1C).
constexpr UINT32 mLanDevice = 31;
constexpr UINT32 mLanFunction = 6;
constexpr UINT32 mLanPmcsr = 0xCC;
constexpr UINT16 mLanPmcsrPmeStatus = 1u << 15;

// Bits cleared in addition to those found set.
constexpr UINT16 mPm1StsClear = 0x8D21;        // 0, 5, 8, 10, 11, 15
constexpr UINT32 mGpe0StsClear = 0x12BC2;      // 1, 6, 7, 8, 9, 11, 13, 16
constexpr UINT32 mGpe0StsClearListed = 0x400;  // 10, on the PCHs of mGpe0Bit10DeviceIds
constexpr UINT32 mSmiStsClear = 0x16874;       // 2, 4, 5, 6, 11, 13, 14, 16
constexpr UINT16 mTco1StsClear = 0x178E;       // 1, 2, 3, 7, 8, 9, 10, 12
constexpr UINT16 mTco2StsValue = 0xFFFE;       // 15:1; bit 0 is left set
constexpr UINT16 mDevActStsClear = 0x13C0;     // 6, 7, 8, 9, 12
