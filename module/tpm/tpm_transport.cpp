// TPM transports: the FIFO and CRB exchanges of the PC Client Platform TPM Profile, every
// wait bounded by a budget counted in 30 us stalls.
#include "tpm/tpm_transport.h"

#include "hw/hw.h"
#include "silicon/tsc_timer.h"
#include "tpm/tpm_regs.h"

namespace {

// Waits until every BitsSet bit of the 8-bit register is set and every BitsClear bit is
// clear. A register reading 0xFF is no device: the wait ends at once, as a timeout.
EFI_STATUS WaitRegister8(UINT32 Address, UINT8 BitsSet, UINT8 BitsClear, UINT32 TimeoutUs) {
  for (UINT32 Elapsed = 0; Elapsed < TimeoutUs; Elapsed += mTpmPollStallUs) {
    const UINT8 Value = hw::MmioRead8(Address);
    if (Value == 0xFF) return EFI_TIMEOUT;
    if ((Value & BitsSet) == BitsSet && (Value & BitsClear) == 0) return EFI_SUCCESS;
    MicroSecondStall(mTpmPollStallUs);
  }
  return EFI_TIMEOUT;
}

// The same for a 32-bit CRB register that must clear BitsClear; all ones is no device.
EFI_STATUS WaitRegister32Clear(UINT32 Address, UINT32 BitsClear, UINT32 TimeoutUs) {
  for (UINT32 Elapsed = 0; Elapsed < TimeoutUs; Elapsed += mTpmPollStallUs) {
    const UINT32 Value = hw::MmioRead32(Address);
    if (Value == 0xFFFFFFFF) return EFI_TIMEOUT;
    if ((Value & BitsClear) == 0) return EFI_SUCCESS;
    MicroSecondStall(mTpmPollStallUs);
  }
  return EFI_TIMEOUT;
}

// The number of bytes the FIFO takes or gives without another wait; nonzero on success.
EFI_STATUS ReadBurstCount(UINT32 Base, UINT16 *BurstCount) {
  for (UINT32 Elapsed = 0; Elapsed < mTpmFifoBurstCountTimeoutUs; Elapsed += mTpmPollStallUs) {
    const UINT8 Low = hw::MmioRead8(Base + mTpmBurstCountLow);
    const UINT8 High = hw::MmioRead8(Base + mTpmBurstCountHigh);
    const UINT16 Count = static_cast<UINT16>(Low + 256u * High);
    if (Count != 0) {
      *BurstCount = Count;
      return EFI_SUCCESS;
    }
    MicroSecondStall(mTpmPollStallUs);
  }
  return EFI_TIMEOUT;
}

// Moves the response out of the FIFO into Out: the header, then the rest of what the
// header's size names. Burst count left over from the header carries over to the body.
EFI_STATUS ReceiveFifoResponse(TPM_FIFO_VARIANT Variant, UINT32 Base, UINT8 *Out, UINT32 *OutSize) {
  UINT16 Burst = 0;
  UINT32 Index = 0;
  while (Index < mTpmResponseHeaderSize) {
    if (Burst == 0 && EFI_ERROR(ReadBurstCount(Base, &Burst))) return EFI_DEVICE_ERROR;
    Out[Index++] = hw::MmioRead8(Base + mTpmDataFifo);
    --Burst;
  }

  const UINT16 Tag = TpmReadBe16(Out);
  if ((Variant == TpmFifoVariant12) != (Tag == mTpm12TagRspCommand)) return EFI_UNSUPPORTED;
  const UINT32 Size = TpmReadBe32(Out + 2);
  if (Size < mTpmResponseHeaderSize) return EFI_DEVICE_ERROR;  // smaller than what was read
  if (*OutSize < Size) return EFI_BUFFER_TOO_SMALL;
  *OutSize = Size;

  while (Index < Size) {
    if (Burst == 0 && EFI_ERROR(ReadBurstCount(Base, &Burst))) return EFI_DEVICE_ERROR;
    Out[Index++] = hw::MmioRead8(Base + mTpmDataFifo);
    --Burst;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExchangeOverFifo(TPM_FIFO_VARIANT Variant, UINT32 Base, const UINT8 *In, UINT32 InSize, UINT8 *Out,
                            UINT32 *OutSize) {
  const UINT32 Sts = Base + mTpmSts;

  UINT32 Index = 0;
  while (Index < InSize) {
    UINT16 Burst = 0;
    if (EFI_ERROR(ReadBurstCount(Base, &Burst))) return EFI_DEVICE_ERROR;
    for (; Burst > 0 && Index < InSize; --Burst) hw::MmioWrite8(Base + mTpmDataFifo, In[Index++]);
  }

  // Expect still set: the device wanted more bytes than the command's size gave it.
  if (EFI_ERROR(WaitRegister8(Sts, mTpmStsValid, mTpmStsExpect, mTpmFifoExpectTimeoutUs))) {
    return EFI_BUFFER_TOO_SMALL;
  }

  hw::MmioWrite8(Sts, mTpmStsGo);
  const UINT32 ResponseTimeoutUs =
      Variant == TpmFifoVariant12 ? mTpm12FifoResponseTimeoutUs : mTpm20FifoResponseTimeoutUs;
  if (EFI_ERROR(WaitRegister8(Sts, mTpmStsValid | mTpmStsDataAvail, 0, ResponseTimeoutUs))) {
    return EFI_DEVICE_ERROR;
  }
  return ReceiveFifoResponse(Variant, Base, Out, OutSize);
}

EFI_STATUS ExchangeOverCrb(UINT32 Base, const UINT8 *In, UINT32 InSize, UINT8 *Out, UINT32 *OutSize) {
  hw::MmioWrite32(Base + mTpmCrbCtrlReq, mTpmCrbCtrlReqCmdReady);
  if (EFI_ERROR(WaitRegister32Clear(Base + mTpmCrbCtrlReq, mTpmCrbCtrlReqCmdReady, mTpmCrbCmdReadyTimeoutUs))) {
    return EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(WaitRegister32Clear(Base + mTpmCrbCtrlSts, mTpmCrbCtrlStsTpmIdle, mTpmCrbIdleTimeoutUs))) {
    return EFI_DEVICE_ERROR;
  }

  const UINT32 Buffer = Base + mTpmCrbDataBuffer;
  for (UINT32 Index = 0; Index < InSize; ++Index) hw::MmioWrite8(Buffer + Index, In[Index]);

  // Command and response share the data buffer, which lies below 4 GiB.
  hw::MmioWrite32(Base + mTpmCrbCtrlCmdHaddr, 0);
  hw::MmioWrite32(Base + mTpmCrbCtrlCmdLaddr, Buffer);
  hw::MmioWrite32(Base + mTpmCrbCtrlCmdSize, mTpmCrbDataBufferSize);
  hw::MmioWrite32(Base + mTpmCrbCtrlRspAddr, Buffer);
  hw::MmioWrite32(Base + mTpmCrbCtrlRspAddr + 4, 0);
  hw::MmioWrite32(Base + mTpmCrbCtrlRspSize, mTpmCrbDataBufferSize);

  hw::MmioWrite32(Base + mTpmCrbCtrlStart, mTpmCrbCtrlStartStart);
  if (EFI_ERROR(WaitRegister32Clear(Base + mTpmCrbCtrlStart, mTpmCrbCtrlStartStart, mTpmCrbStartTimeoutUs))) {
    return EFI_DEVICE_ERROR;
  }

  for (UINT32 Index = 0; Index < mTpmResponseHeaderSize; ++Index) Out[Index] = hw::MmioRead8(Buffer + Index);
  if (TpmReadBe16(Out) == mTpm12TagRspCommand) return EFI_UNSUPPORTED;
  const UINT32 Size = TpmReadBe32(Out + 2);
  // Smaller than what was read, or larger than the buffer it is read from.
  if (Size < mTpmResponseHeaderSize || Size > mTpmCrbDataBufferSize) return EFI_DEVICE_ERROR;
  if (*OutSize < Size) return EFI_BUFFER_TOO_SMALL;
  *OutSize = Size;
  for (UINT32 Index = mTpmResponseHeaderSize; Index < Size; ++Index) Out[Index] = hw::MmioRead8(Buffer + Index);
  return EFI_SUCCESS;
}

}  // namespace

TPM_INTERFACE_KIND DetectTpmInterface(UINT32 Base) {
  if (hw::MmioRead8(Base + mTpmAccess) == mTpmNoDevice) return TpmInterfaceNone;
  const UINT32 Id = hw::MmioRead32(Base + mTpmInterfaceId);
  const UINT32 Cap = hw::MmioRead32(Base + mTpmIntfCapability);
  const UINT32 Type = Id & mTpmIdInterfaceType;
  const UINT32 Version = (Id & mTpmIdInterfaceVersion) >> 4;
  if (Type == 1 && Version == 1 && (Id & mTpmIdCapCrb) != 0) return TpmInterfaceCrb;
  if (Type == 0 && Version == 0 && (Id & mTpmIdCapFifo) != 0 &&
      ((Cap >> mTpmIntfCapabilityVersionShift) & mTpmIntfCapabilityVersionMask) == mTpmIntfCapabilityVersionPtpFifo) {
    return TpmInterfaceFifo;
  }
  return TpmInterfaceTis;
}

EFI_STATUS TpmFifoSubmitCommand(TPM_FIFO_VARIANT Variant, UINT32 Base, const UINT8 *In, UINT32 InSize, UINT8 *Out,
                                UINT32 *OutSize) {
  // The header is read whole before its size can be checked against the capacity.
  if (*OutSize < mTpmResponseHeaderSize) return EFI_BUFFER_TOO_SMALL;

  const UINT32 Sts = Base + mTpmSts;
  hw::MmioWrite8(Sts, mTpmStsCommandReady);
  if (EFI_ERROR(WaitRegister8(Sts, mTpmStsCommandReady, 0, mTpmFifoCommandReadyTimeoutUs))) {
    return EFI_DEVICE_ERROR;  // never ready: leave the device alone
  }
  const EFI_STATUS Status = ExchangeOverFifo(Variant, Base, In, InSize, Out, OutSize);
  hw::MmioWrite8(Sts, mTpmStsCommandReady);
  return Status;
}

EFI_STATUS TpmCrbSubmitCommand(UINT32 Base, const UINT8 *In, UINT32 InSize, UINT8 *Out, UINT32 *OutSize) {
  // A longer command would run into the registers of the next locality.
  if (InSize > mTpmCrbDataBufferSize) return EFI_BAD_BUFFER_SIZE;
  if (*OutSize < mTpmResponseHeaderSize) return EFI_BUFFER_TOO_SMALL;

  const EFI_STATUS Status = ExchangeOverCrb(Base, In, InSize, Out, OutSize);
  hw::MmioWrite32(Base + mTpmCrbCtrlReq, mTpmCrbCtrlReqGoIdle);
  return Status;
}

EFI_STATUS Tpm20SubmitCommand(const UINT8 *In, UINT32 InSize, UINT8 *Out, UINT32 *OutSize) {
  switch (DetectTpmInterface(mTpmBaseAddress)) {
    case TpmInterfaceNone: return EFI_NOT_FOUND;
    case TpmInterfaceCrb: return TpmCrbSubmitCommand(mTpmBaseAddress, In, InSize, Out, OutSize);
    case TpmInterfaceTis:
    case TpmInterfaceFifo: break;
  }
  return TpmFifoSubmitCommand(TpmFifoVariant20, mTpmBaseAddress, In, InSize, Out, OutSize);
}

EFI_STATUS Tpm12SubmitCommand(const UINT8 *In, UINT32 InSize, UINT8 *Out, UINT32 *OutSize) {
  return TpmFifoSubmitCommand(TpmFifoVariant12, mTpmBaseAddress, In, InSize, Out, OutSize);
}
