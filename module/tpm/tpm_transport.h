// Byte-level command exchange with the discrete TPM at 0xFED40000, locality 0, over its
// FIFO (TIS-compatible) or CRB register interface. Locality 0 must already be active: the
// transports neither request nor release it. No state is kept between commands.
#pragma once

#include "pi/uefi_base.h"

enum TPM_INTERFACE_KIND : UINT8 {
  TpmInterfaceTis = 0,
  TpmInterfaceFifo = 1,
  TpmInterfaceCrb = 2,
  TpmInterfaceNone = 3,
};

enum TPM_FIFO_VARIANT : UINT8 {
  TpmFifoVariant20 = 0,  // refuses a TPM 1.2 response tag, waits up to 90 s for the answer
  TpmFifoVariant12 = 1,  // accepts only the TPM 1.2 response tag, waits up to 2 s
};

// Which register interface the device at Base offers; TpmInterfaceNone when the first
// register reads 0xFF (nothing else is read then).
TPM_INTERFACE_KIND DetectTpmInterface(UINT32 Base);

// The exchanges below share one contract. In: InSize command bytes. Out: room for
// *OutSize bytes (the capacity); on success *OutSize is the size of the whole response
// and Out holds it. Out may be written on failure too.
// Returns: EFI_SUCCESS           the response is in Out.
//          EFI_BUFFER_TOO_SMALL  the response (or its 10-byte header) does not fit, or the
//                                FIFO still expected bytes after the command was sent.
//          EFI_UNSUPPORTED       the response tag does not belong to the variant.
//          EFI_DEVICE_ERROR      the device did not become ready, gave no burst count, did
//                                not answer within its budget, or answered a size field
//                                below the 10-byte header (CRB: or above its 0xF80-byte buffer).
//          EFI_BAD_BUFFER_SIZE   (CRB) the command does not fit the 0xF80-byte buffer.
// FIFO: every exchange that got past requesting commandReady ends by writing it again, so
// the device is ready for the next command; CRB: every exchange ends by writing goIdle.
[[nodiscard]] EFI_STATUS TpmFifoSubmitCommand(TPM_FIFO_VARIANT Variant, UINT32 Base, const UINT8 *In, UINT32 InSize,
                                              UINT8 *Out, UINT32 *OutSize);
[[nodiscard]] EFI_STATUS TpmCrbSubmitCommand(UINT32 Base, const UINT8 *In, UINT32 InSize, UINT8 *Out,
                                             UINT32 *OutSize);

// TPM 2.0: detects the interface at 0xFED40000 and exchanges through it; EFI_NOT_FOUND
// when there is no device.
[[nodiscard]] EFI_STATUS Tpm20SubmitCommand(const UINT8 *In, UINT32 InSize, UINT8 *Out, UINT32 *OutSize);
// TPM 1.2: always the FIFO registers at 0xFED40000, no detection.
[[nodiscard]] EFI_STATUS Tpm12SubmitCommand(const UINT8 *In, UINT32 InSize, UINT8 *Out, UINT32 *OutSize);
