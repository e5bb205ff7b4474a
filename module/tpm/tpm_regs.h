// Register map of the discrete TPM's locality-0 window, as the TCG PC Client Platform TPM
// Profile lays it out: the FIFO (TIS-compatible) registers and the CRB registers share
// the window, and TPM_INTERFACE_ID_x tells which interface the device offers.
#pragma once

#include "pi/uefi_base.h"

constexpr UINT32 mTpmBaseAddress = 0xFED40000;  // locality 0

// Both interfaces.
constexpr UINT32 mTpmAccess = 0x00;              // TPM_ACCESS_x / TPM_LOC_STATE_x: 0xFF = no device
constexpr UINT8 mTpmNoDevice = 0xFF;
constexpr UINT32 mTpmInterfaceId = 0x30;         // TPM_INTERFACE_ID_x
constexpr UINT32 mTpmIdInterfaceType = 0xFu;     //   3:0   InterfaceType (0 FIFO, 1 CRB)
constexpr UINT32 mTpmIdInterfaceVersion = 0xF0u; //   7:4   InterfaceVersion
constexpr UINT32 mTpmIdCapFifo = 1u << 13;       //   13    CapFIFO
constexpr UINT32 mTpmIdCapCrb = 1u << 14;        //   14    CapCRB

// FIFO interface.
constexpr UINT32 mTpmIntfCapability = 0x14;                 // TPM_INTF_CAPABILITY_x
constexpr UINT32 mTpmIntfCapabilityVersionShift = 28;       //   30:28 InterfaceVersion
constexpr UINT32 mTpmIntfCapabilityVersionMask = 0x7u;
constexpr UINT32 mTpmIntfCapabilityVersionPtpFifo = 3;
constexpr UINT32 mTpmSts = 0x18;                            // TPM_STS_x, low byte
constexpr UINT8 mTpmStsValid = 0x80;                        //   7     stsValid
constexpr UINT8 mTpmStsCommandReady = 0x40;                 //   6     commandReady
constexpr UINT8 mTpmStsGo = 0x20;                           //   5     tpmGo
constexpr UINT8 mTpmStsDataAvail = 0x10;                    //   4     dataAvail
constexpr UINT8 mTpmStsExpect = 0x08;                       //   3     Expect
constexpr UINT32 mTpmBurstCountLow = 0x19;                  // TPM_STS_x bits 15:8
constexpr UINT32 mTpmBurstCountHigh = 0x1A;                 // TPM_STS_x bits 23:16
constexpr UINT32 mTpmDataFifo = 0x24;                       // TPM_DATA_FIFO_x

// CRB interface.
constexpr UINT32 mTpmCrbCtrlReq = 0x40;         // TPM_CRB_CTRL_REQ_x
constexpr UINT32 mTpmCrbCtrlReqCmdReady = 1u << 0;
constexpr UINT32 mTpmCrbCtrlReqGoIdle = 1u << 1;
constexpr UINT32 mTpmCrbCtrlSts = 0x44;         // TPM_CRB_CTRL_STS_x
constexpr UINT32 mTpmCrbCtrlStsTpmIdle = 1u << 1;
constexpr UINT32 mTpmCrbCtrlStart = 0x4C;       // TPM_CRB_CTRL_START_x
constexpr UINT32 mTpmCrbCtrlStartStart = 1u << 0;
constexpr UINT32 mTpmCrbCtrlCmdSize = 0x58;     // TPM_CRB_CTRL_CMD_SIZE_x
constexpr UINT32 mTpmCrbCtrlCmdLaddr = 0x5C;    // TPM_CRB_CTRL_CMD_LADDR_x
constexpr UINT32 mTpmCrbCtrlCmdHaddr = 0x60;    // TPM_CRB_CTRL_CMD_HADDR_x
constexpr UINT32 mTpmCrbCtrlRspSize = 0x64;     // TPM_CRB_CTRL_RSP_SIZE_x
constexpr UINT32 mTpmCrbCtrlRspAddr = 0x68;     // TPM_CRB_CTRL_RSP_ADDR_x, 64 bits
constexpr UINT32 mTpmCrbDataBuffer = 0x80;      // TPM_CRB_DATA_BUFFER_x
constexpr UINT32 mTpmCrbDataBufferSize = 0xF80;

// Every wait polls with this stall and counts time in its steps.
constexpr UINT32 mTpmPollStallUs = 30;

// Budgets, in microseconds.
constexpr UINT32 mTpmFifoCommandReadyTimeoutUs = 2000000;
constexpr UINT32 mTpmFifoBurstCountTimeoutUs = 750000;
constexpr UINT32 mTpmFifoExpectTimeoutUs = 750000;
constexpr UINT32 mTpm12FifoResponseTimeoutUs = 2000000;
constexpr UINT32 mTpm20FifoResponseTimeoutUs = 90000000;
constexpr UINT32 mTpmCrbCmdReadyTimeoutUs = 200000;
constexpr UINT32 mTpmCrbIdleTimeoutUs = 200000;
constexpr UINT32 mTpmCrbStartTimeoutUs = 90000000;

// Every response begins with tag (2), size of the whole response (4), response code (4),
// big-endian.
constexpr UINT32 mTpmResponseHeaderSize = 10;
constexpr UINT16 mTpm12TagRspCommand = 0x00C4;  // TPM_TAG_RSP_COMMAND

// TPM command and response fields are big-endian whatever the host's order.
inline UINT16 TpmReadBe16(const UINT8 *Bytes) { return static_cast<UINT16>((Bytes[0] << 8) | Bytes[1]); }

inline UINT32 TpmReadBe32(const UINT8 *Bytes) {
  return (static_cast<UINT32>(Bytes[0]) << 24) | (static_cast<UINT32>(Bytes[1]) << 16) |
         (static_cast<UINT32>(Bytes[2]) << 8) | Bytes[3];
}
