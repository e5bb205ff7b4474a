// The discrete Thunderbolt controller behind a PCH root port: its configuration-space
// mailbox, the bus numbers lent to it, and the CMOS flag the previous sleep leaves.
#pragma once

#include "pi/uefi_base.h"

constexpr UINT32 mTbtRootPortNumber = 5;            // PCH root port 5 (1-based)
constexpr UINT32 mTbtTemporaryBus = 0x78;
constexpr UINT32 mTbtTemporaryBusNumbers = 0x00787800;  // primary 0, secondary 0x78, subordinate 0x78
// Root port (type-1 header).
constexpr UINT32 mPciBusNumbers = 0x18;             // 31:24 latency, 23:16 subordinate, 15:8 secondary, 7:0 primary
constexpr UINT32 mPciBridgeControl = 0x3E;          // 16 bits
constexpr UINT16 mPciBridgeControlVgaEnable = 1u << 3;
constexpr UINT16 mPciBridgeControlVga16Decode = 1u << 4;
// Controller, bus 0x78 device 0 function 0.
constexpr UINT32 mPciVendorDevice = 0x00;
constexpr UINT32 mPciRevisionClass = 0x08;
constexpr UINT32 mTbtStatusMailbox = 0x548;         // written by the controller
constexpr UINT32 mTbtStatusDone = 1u << 0;          //   0  command done
constexpr UINT32 mTbtCommandMailbox = 0x54C;        // written by the host
constexpr UINT32 mTbtCommandValid = 1u << 0;        //   0  command valid
constexpr UINT32 mTbtCommandBootOn = 0x30;
constexpr UINT32 mTbtCommandUsbOn = 0x32;
constexpr UINT32 mTbtCommandSxExit = 0x08;
constexpr UINT32 mTbtPollIntervalUs = 100000;
constexpr UINT32 mTbtCommandPolls = 10;
constexpr UINT32 mTbtClearPolls = 50;
constexpr UINT32 mTbtLinkPolls = 150;
// RTC CMOS.
constexpr UINT16 mCmosIndexPort = 0x70;
constexpr UINT16 mCmosDataPort = 0x71;
constexpr UINT8 mTbtSxExitFlag = 0x71;              // CMOS byte
constexpr UINT16 mPostCodePort = 0x80;
constexpr UINT8 mPostCodeTbtAbsent = 0x9F;
constexpr UINT8 mPostCodeTbtReady = 0x91;
// PM register window (PWRMBASE).
constexpr UINT32 mPwrmTbtControl = 0x18;
constexpr UINT32 mPwrmTbtControlBits = 0x3;
