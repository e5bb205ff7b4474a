// Serial-IO I2C controller access.
#include "i2c/serial_io_i2c.h"

#include "hw/hw.h"
#include "i2c/serial_io_i2c_regs.h"
#include "silicon/pci_express.h"

const SERIAL_IO_DEVICE_FUNCTION mSerialIoDeviceFunction[mSerialIoControllerCount] = {
    // Device Function    controller
    {21, 0},  // I2C0
    {21, 1},  // I2C1
    {21, 2},  // I2C2
    {21, 3},  // I2C3
    {25, 2},  // I2C4
    {25, 1},  // I2C5
    {30, 2},  // GSPI0
    {30, 3},  // GSPI1
    {30, 0},  // UART0
    {30, 1},  // UART1
    {25, 0},  // UART2
};

const SERIAL_IO_FIXED_BARS mSerialIoFixedBars[mSerialIoControllerCount] = {
    // Bar0       Bar1          controller
    {0xFE020000, 0xFE021000},  // I2C0
    {0xFE022000, 0xFE023000},  // I2C1
    {0xFE024000, 0xFE025000},  // I2C2
    {0xFE026000, 0xFE027000},  // I2C3
    {0xFE028000, 0xFE029000},  // I2C4
    {0xFE02A000, 0xFE02B000},  // I2C5
    {0xFE02C000, 0xFE02D000},  // GSPI0
    {0xFE02E000, 0xFE02F000},  // GSPI1
    {0xFE030000, 0xFE031000},  // UART0
    {0xFE032000, 0xFE033000},  // UART1
    {0xFE034000, 0xFE035000},  // UART2
};

namespace {

UINT32 ReadRegister(UINT32 Base, UINT32 Offset) { return hw::MmioRead32(Base + Offset); }
void WriteRegister(UINT32 Base, UINT32 Offset, UINT32 Value) { hw::MmioWrite32(Base + Offset, Value); }

bool Aborted(UINT32 Base) { return (ReadRegister(Base, mIcIntrStat) & mIcIntrTxAbrt) != 0; }

// Clears ENABLE and waits for IC_EN to follow. The wait shares the transfer's budget: a
// target holding SCL low keeps the controller from ever finishing its byte, and the
// caller has its answer already. At least one read is made; all ones is a block that is
// gone, whose IC_EN never drops.
void DisableController(UINT32 Base, UINT64 Deadline) {
  WriteRegister(Base, mIcEnable, ReadRegister(Base, mIcEnable) & ~mIcEnableEnable);
  for (;;) {
    const UINT32 EnableStatus = ReadRegister(Base, mIcEnableStatus);
    if (EnableStatus == 0xFFFFFFFF || (EnableStatus & mIcEnableStatusIcEn) == 0) return;
    if (hw::ReadTsc() > Deadline) return;
  }
}

EFI_STATUS AbortTransfer(UINT32 Base, UINT64 Deadline) {
  (void)ReadRegister(Base, mIcClrTxAbrt);  // the value read is of no interest: reading clears
  DisableController(Base, Deadline);
  return EFI_DEVICE_ERROR;
}

}  // namespace

UINT32 SerialIoGetBar(UINT8 Index) {
  const SERIAL_IO_DEVICE_FUNCTION &Location = mSerialIoDeviceFunction[Index];
  if (PciRead16(0, Location.Device, Location.Function, 0x00) != mSerialIoVendorId) {
    return mSerialIoFixedBars[Index].Bar0;  // hidden: the block decodes at its fixed address
  }
  return PciRead32(0, Location.Device, Location.Function, mSerialIoBar0Register) & mSerialIoBarAddressMask;
}

EFI_STATUS I2cWriteRead(UINT32 Base, UINT8 SlaveAddress, UINT8 WriteLength, const UINT8 *WriteBuffer,
                        UINT8 ReadLength, UINT8 *ReadBuffer) {
  if (WriteLength == 0 && ReadLength == 0) return EFI_INVALID_PARAMETER;
  if ((WriteLength > 0 && WriteBuffer == nullptr) || (ReadLength > 0 && ReadBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 Control = ReadRegister(Base, mIcCon);
  if (Control == mIcConAbsent || Control == 0) return EFI_DEVICE_ERROR;

  // From scratch: nothing of an earlier transfer, or of other firmware, carries over.
  WriteRegister(Base, mIcEnable, 0);
  (void)ReadRegister(Base, mIcClrIntr);  // reading clears; the value is of no interest
  (void)ReadRegister(Base, mIcClrTxAbrt);
  WriteRegister(Base, mIcSdaHold, mIcSdaHoldValue);
  WriteRegister(Base, mIcFsSclHcnt, mIcFsSclHcntValue);
  WriteRegister(Base, mIcFsSclLcnt, mIcFsSclLcntValue);
  WriteRegister(Base, mIcTar, SlaveAddress);
  WriteRegister(Base, mIcCon, mIcConValue);
  WriteRegister(Base, mIcEnable, mIcEnableEnable);

  const UINT64 Deadline = hw::ReadTsc() + mI2cTransferBudgetTicks;
  while ((ReadRegister(Base, mIcEnableStatus) & mIcEnableStatusIcEn) == 0) {
    if (hw::ReadTsc() > Deadline) return EFI_TIMEOUT;
  }
  if (Aborted(Base)) return AbortTransfer(Base, Deadline);

  // One command queued per round, so the receive FIFO is drained as the bytes arrive. No
  // restart bit: with IC_RESTART_EN the controller issues the repeated start itself when
  // the first read command follows the written bytes.
  UINT32 WritesLeft = WriteLength;
  UINT32 ReadCommandsLeft = ReadLength;
  UINT32 BytesToReceive = ReadLength;
  const UINT8 *Next = WriteBuffer;
  UINT8 *Into = ReadBuffer;
  for (;;) {
    if ((ReadRegister(Base, mIcStatus) & mIcStatusTfnf) != 0) {
      if (WritesLeft > 0) {
        UINT32 Command = *Next++;
        if (WritesLeft == 1 && ReadLength == 0) Command |= mIcDataCmdStop;
        WriteRegister(Base, mIcDataCmd, Command);
        --WritesLeft;
      } else if (ReadCommandsLeft > 0) {
        WriteRegister(Base, mIcDataCmd, ReadCommandsLeft == 1 ? mIcDataCmdRead | mIcDataCmdStop : mIcDataCmdRead);
        --ReadCommandsLeft;
      }
    }
    if (BytesToReceive > 0 && (ReadRegister(Base, mIcStatus) & mIcStatusRfne) != 0) {
      *Into++ = static_cast<UINT8>(ReadRegister(Base, mIcDataCmd) & mIcDataCmdDat);
      --BytesToReceive;
    }
    if (WritesLeft == 0 && BytesToReceive == 0 && (ReadRegister(Base, mIcStatus) & mIcStatusActivity) == 0) {
      // A write the target refused also ends idle, once the controller's STOP is out:
      // without this look the refusal would pass for success whenever the STOP is
      // shorter than one round of this loop.
      if (Aborted(Base)) return AbortTransfer(Base, Deadline);
      DisableController(Base, Deadline);
      return EFI_SUCCESS;
    }
    if (hw::ReadTsc() > Deadline) {
      DisableController(Base, Deadline);
      return EFI_TIMEOUT;
    }
    if (Aborted(Base)) return AbortTransfer(Base, Deadline);
  }
}
