// Register map of a Serial-IO I2C controller's BAR0 block, in the PCH data sheet's I2C
// interface mnemonics: offsets from BAR0 and the bits this module uses. All 32-bit accesses.
#pragma once

#include "pi/uefi_base.h"

constexpr UINT32 mIcCon = 0x00;                      // IC_CON
constexpr UINT32 mIcConMasterMode = 1u << 0;         //   0     MASTER_MODE
constexpr UINT32 mIcConSpeedFast = 2u << 1;          //   2:1   SPEED = 2, fast mode
constexpr UINT32 mIcConRestartEnable = 1u << 5;      //   5     IC_RESTART_EN
constexpr UINT32 mIcConSlaveDisable = 1u << 6;       //   6     IC_SLAVE_DISABLE
constexpr UINT32 mIcConAbsent = 0xFFFFFFFF;          // no function decodes the block
constexpr UINT32 mIcRegisterAbsent = 0xFFFFFFFF;     // any polled register: the block stopped decoding
constexpr UINT32 mIcTar = 0x04;                      // IC_TAR: 7-bit target address in 6:0
constexpr UINT32 mIcDataCmd = 0x10;                  // IC_DATA_CMD
constexpr UINT32 mIcDataCmdRead = 1u << 8;           //   8     CMD: 1 read, 0 write DAT
constexpr UINT32 mIcDataCmdStop = 1u << 9;           //   9     STOP after this byte
constexpr UINT32 mIcDataCmdDat = 0xFFu;              //   7:0   DAT
constexpr UINT32 mIcFsSclHcnt = 0x1C;                // IC_FS_SCL_HCNT
constexpr UINT32 mIcFsSclLcnt = 0x20;                // IC_FS_SCL_LCNT
constexpr UINT32 mIcIntrStat = 0x2C;                 // IC_INTR_STAT
constexpr UINT32 mIcIntrTxAbrt = 1u << 6;            //   6     R_TX_ABRT
constexpr UINT32 mIcClrIntr = 0x40;                  // IC_CLR_INTR: read clears the combined interrupt
constexpr UINT32 mIcClrTxAbrt = 0x54;                // IC_CLR_TX_ABRT: read clears TX_ABRT
constexpr UINT32 mIcEnable = 0x6C;                   // IC_ENABLE
constexpr UINT32 mIcEnableEnable = 1u << 0;          //   0     ENABLE
constexpr UINT32 mIcStatus = 0x70;                   // IC_STATUS
constexpr UINT32 mIcStatusActivity = 1u << 0;        //   0     ACTIVITY
constexpr UINT32 mIcStatusTfnf = 1u << 1;            //   1     TFNF: transmit FIFO not full
constexpr UINT32 mIcStatusRfne = 1u << 3;            //   3     RFNE: receive FIFO not empty
constexpr UINT32 mIcSdaHold = 0x7C;                  // IC_SDA_HOLD
constexpr UINT32 mIcEnableStatus = 0x9C;             // IC_ENABLE_STATUS
constexpr UINT32 mIcEnableStatusIcEn = 1u << 0;      //   0     IC_EN

// What every transfer programs.
constexpr UINT32 mIcConValue = mIcConMasterMode | mIcConSpeedFast | mIcConRestartEnable | mIcConSlaveDisable;
static_assert(mIcConValue == 0x65);
constexpr UINT32 mIcSdaHoldValue = 0x001C001C;  // 28 controller clocks, transmit 15:0 and receive 23:16
constexpr UINT32 mIcFsSclHcntValue = 0x80;
constexpr UINT32 mIcFsSclLcntValue = 0xA0;
