// The module's two reads of TPM non-volatile storage: index 0x01800004 of a TPM 2.0
// device (TPM2_NV_Read, password session with an empty password) and index 0x50000004 of
// a TPM 1.2 device (TPM_NV_ReadValue without authorization).
#pragma once

#include "pi/uefi_base.h"

constexpr UINT32 mTpm20NvIndex = 0x01800004;
constexpr UINT32 mTpm12NvIndex = 0x50000004;
constexpr UINT16 mTpm20NvReadSize = 8;
constexpr UINT32 mTpm20NvReadCommandSize = 35;
constexpr UINT32 mTpm20NvReadResponseCapacity = 0x495;
constexpr UINT32 mTpm12NvReadCommandSize = 22;
constexpr UINT32 mTpm12NvReadResponseCapacity = 0x40E;
constexpr UINT32 mTpm2MaxNvBufferSize = 1024;  // MAX_NV_BUFFER_SIZE of the PC Client profile

#pragma pack(push, 1)
// Data read from a TPM 2.0 index: the count in native byte order, then the bytes.
struct TPM2B_NV_DATA {
  UINT16 Size;
  UINT8 Buffer[mTpm2MaxNvBufferSize];
};
#pragma pack(pop)
static_assert(sizeof(TPM2B_NV_DATA) == 2 + mTpm2MaxNvBufferSize);
static_assert(offsetof(TPM2B_NV_DATA, Buffer) == 2);

// Reads 8 bytes at offset 0 of index 0x01800004, authorised by the index with an empty
// password. Out is written only on success. The data copied is bounded by what the
// response holds and by Out's buffer: Out->Size is the number of bytes copied, which is
// the response's data size unless that names more than either.
// Returns: EFI_SUCCESS, a transport status (tpm_transport.h) unchanged, EFI_DEVICE_ERROR
// for a response too short to carry its fields, else the mapping of the response code
// (Tpm20NvReadStatus).
[[nodiscard]] EFI_STATUS ReadTpm20NvData(TPM2B_NV_DATA *Out);

// ReadTpm20NvData with the caller's command and response buffers (35 and 0x495 bytes);
// both are zero when it returns, whatever the outcome.
[[nodiscard]] EFI_STATUS ReadTpm20NvDataWithBuffers(UINT8 *Command, UINT8 *Response, TPM2B_NV_DATA *Out);

// The status a TPM 2.0 response code of the NV read maps to.
EFI_STATUS Tpm20NvReadStatus(UINT32 ResponseCode);

// Reads from offset 0 of index 0x50000004. In: *Count bytes wanted, the room in Data;
// out, on success: the bytes copied, bounded by the room and by what the response holds.
// Returns: EFI_SUCCESS, a transport status unchanged, or EFI_DEVICE_ERROR for a nonzero
// return code or a response too short to carry its fields. On failure nothing is written.
[[nodiscard]] EFI_STATUS ReadTpm12NvData(UINT32 *Count, UINT8 *Data);
