// TPM NV index reads: the commands built byte by byte in big-endian order, the responses
// checked field by field before anything reaches the caller.
#include "tpm/tpm_nv.h"

#include "pei/utilities.h"
#include "tpm/tpm_regs.h"
#include "tpm/tpm_transport.h"

namespace {

constexpr UINT16 mTpmStSessions = 0x8002;      // TPM_ST_SESSIONS
constexpr UINT32 mTpmCcNvRead = 0x0000014E;    // TPM_CC_NV_Read
constexpr UINT32 mTpmRsPw = 0x40000009;        // TPM_RS_PW
constexpr UINT32 mTpmPasswordSessionSize = 9;  // handle, empty nonce, attributes, empty password
constexpr UINT16 mTpmTagRquCommand = 0x00C1;   // TPM_TAG_RQU_COMMAND
constexpr UINT32 mTpmOrdNvReadValue = 0x000000CF;

// TPM 2.0 response: parameterSize at 10, the data's size at 14, the data from 16.
constexpr UINT32 mTpm20NvReadDataSizeOffset = 14;
constexpr UINT32 mTpm20NvReadDataOffset = 16;
// TPM 1.2 response: dataSize at 10, the data from 14.
constexpr UINT32 mTpm12NvReadDataSizeOffset = 10;
constexpr UINT32 mTpm12NvReadDataOffset = 14;

struct TPM_RC_STATUS {
  UINT32 ResponseCode;
  EFI_STATUS Status;
};

constexpr TPM_RC_STATUS mTpm20NvReadStatusMap[] = {
    // ResponseCode  Status
    {0x000, EFI_SUCCESS},             // TPM_RC_SUCCESS
    {0x12F, EFI_INVALID_PARAMETER},   // TPM_RC_AUTH_UNAVAILABLE
    {0x146, EFI_BAD_BUFFER_SIZE},     // TPM_RC_NV_RANGE
    {0x148, EFI_ACCESS_DENIED},       // TPM_RC_NV_LOCKED
    {0x149, EFI_SECURITY_VIOLATION},  // TPM_RC_NV_AUTHORIZATION
    {0x14A, EFI_NOT_READY},           // TPM_RC_NV_UNINITIALIZED
    {0x184, EFI_INVALID_PARAMETER},   // TPM_RC_VALUE, parameter 1
    {0x18B, EFI_INVALID_PARAMETER},   // TPM_RC_HANDLE, handle 1
    {0x284, EFI_INVALID_PARAMETER},   // TPM_RC_VALUE, handle 2
    {0x28B, EFI_NOT_FOUND},           // TPM_RC_HANDLE, handle 2
    {0x982, EFI_UNSUPPORTED},         // TPM_RC_ATTRIBUTES, session 1
    {0x98E, EFI_INVALID_PARAMETER},   // TPM_RC_AUTH_FAIL, session 1
    {0x9A2, EFI_INVALID_PARAMETER},   // TPM_RC_BAD_AUTH, session 1
};

UINT8 *PutBe16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value >> 8);
  At[1] = static_cast<UINT8>(Value);
  return At + 2;
}

UINT8 *PutBe32(UINT8 *At, UINT32 Value) {
  At[0] = static_cast<UINT8>(Value >> 24);
  At[1] = static_cast<UINT8>(Value >> 16);
  At[2] = static_cast<UINT8>(Value >> 8);
  At[3] = static_cast<UINT8>(Value);
  return At + 4;
}

UINT32 Min32(UINT32 A, UINT32 B) { return A < B ? A : B; }

VOID BuildTpm20NvRead(UINT8 *Command) {
  UINT8 *At = PutBe16(Command, mTpmStSessions);
  At = PutBe32(At, mTpm20NvReadCommandSize);
  At = PutBe32(At, mTpmCcNvRead);
  At = PutBe32(At, mTpm20NvIndex);  // authHandle: the index authorises its own read
  At = PutBe32(At, mTpm20NvIndex);  // nvIndex
  At = PutBe32(At, mTpmPasswordSessionSize);
  At = PutBe32(At, mTpmRsPw);
  At = PutBe16(At, 0);  // nonceCaller: empty
  *At++ = 0;            // sessionAttributes
  At = PutBe16(At, 0);  // password: empty
  At = PutBe16(At, mTpm20NvReadSize);
  PutBe16(At, 0);  // offset
}

// Moves the data of a successful response into Out, bounded as ReadTpm20NvData says.
EFI_STATUS TakeTpm20NvData(const UINT8 *Response, UINT32 ResponseSize, TPM2B_NV_DATA *Out) {
  if (ResponseSize < mTpm20NvReadDataOffset) return EFI_DEVICE_ERROR;
  const UINT32 Received = ResponseSize - mTpm20NvReadDataOffset;
  const UINT32 Count = Min32(Min32(TpmReadBe16(Response + mTpm20NvReadDataSizeOffset), Received), mTpm2MaxNvBufferSize);
  Out->Size = static_cast<UINT16>(Count);
  MemCopy(Out->Buffer, Response + mTpm20NvReadDataOffset, Count);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS Tpm20NvReadStatus(UINT32 ResponseCode) {
  for (const TPM_RC_STATUS &Row : mTpm20NvReadStatusMap) {
    if (Row.ResponseCode == ResponseCode) return Row.Status;
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS ReadTpm20NvDataWithBuffers(UINT8 *Command, UINT8 *Response, TPM2B_NV_DATA *Out) {
  BuildTpm20NvRead(Command);
  UINT32 ResponseSize = mTpm20NvReadResponseCapacity;
  EFI_STATUS Status = Tpm20SubmitCommand(Command, mTpm20NvReadCommandSize, Response, &ResponseSize);
  if (!EFI_ERROR(Status)) {
    if (ResponseSize < mTpmResponseHeaderSize) {
      Status = EFI_DEVICE_ERROR;
    } else {
      Status = Tpm20NvReadStatus(TpmReadBe32(Response + 6));
      if (Status == EFI_SUCCESS) Status = TakeTpm20NvData(Response, ResponseSize, Out);
    }
  }
  // Nothing the TPM said stays behind on the stack.
  MemZero(Command, mTpm20NvReadCommandSize);
  MemZero(Response, mTpm20NvReadResponseCapacity);
  return Status;
}

EFI_STATUS ReadTpm20NvData(TPM2B_NV_DATA *Out) {
  UINT8 Command[mTpm20NvReadCommandSize];
  UINT8 Response[mTpm20NvReadResponseCapacity];
  return ReadTpm20NvDataWithBuffers(Command, Response, Out);
}

EFI_STATUS ReadTpm12NvData(UINT32 *Count, UINT8 *Data) {
  UINT8 Command[mTpm12NvReadCommandSize];
  UINT8 *At = PutBe16(Command, mTpmTagRquCommand);
  At = PutBe32(At, mTpm12NvReadCommandSize);
  At = PutBe32(At, mTpmOrdNvReadValue);
  At = PutBe32(At, mTpm12NvIndex);
  At = PutBe32(At, 0);  // offset
  PutBe32(At, *Count);

  UINT8 Response[mTpm12NvReadResponseCapacity];
  UINT32 ResponseSize = sizeof Response;
  const EFI_STATUS Status = Tpm12SubmitCommand(Command, sizeof Command, Response, &ResponseSize);
  if (EFI_ERROR(Status)) return Status;
  // A return code or a data size the response does not carry is no answer.
  if (ResponseSize < mTpmResponseHeaderSize || TpmReadBe32(Response + 6) != 0) return EFI_DEVICE_ERROR;
  if (ResponseSize < mTpm12NvReadDataOffset) return EFI_DEVICE_ERROR;

  const UINT32 Received = ResponseSize - mTpm12NvReadDataOffset;
  const UINT32 Copied = Min32(Min32(TpmReadBe32(Response + mTpm12NvReadDataSizeOffset), Received), *Count);
  MemCopy(Data, Response + mTpm12NvReadDataOffset, Copied);
  *Count = Copied;
  return EFI_SUCCESS;
}
