// PMC access (the ACPI I/O and PM window bases) and the clearing of the wake, SMI, TCO and
// device-activity status the previous power cycle left, before later modules enable any of
// their sources.
#pragma once

#include "pi/uefi_base.h"

// Returns: EFI_SUCCESS            *Base is ABASE AND 0xFFFC.
//          EFI_INVALID_PARAMETER  Base is null.
//          EFI_UNSUPPORTED        the PMC function is hidden (vendor ID 0xFFFF).
//          EFI_DEVICE_ERROR       ABASE reads all ones. *Base is written only on success.
[[nodiscard]] EFI_STATUS GetAcpiIoBase(UINT16 *Base);
// Returns: EFI_SUCCESS            *Base is PWRMBASE AND 0xFFFF0000.
//          EFI_INVALID_PARAMETER  Base is null.
//          EFI_UNSUPPORTED        the PMC function is hidden.
//          EFI_DEVICE_ERROR       PWRMBASE reads all ones (no window; *Base untouched).
[[nodiscard]] EFI_STATUS GetPwrmBase(UINT32 *Base);

// TRUE for the PCH device IDs whose GPE0_STS_127_96 bit 10 is cleared too.
BOOLEAN PchClearsGpe0Bit10(UINT16 DeviceId);

// Does nothing on an S3 resume (the wake status is the resume path's) or when the PMC is
// hidden or its ABASE reads all ones; leaves the TCO status alone when the TCO base reads
// all ones. Always EFI_SUCCESS.
EFI_STATUS ClearPowerManagementStatus();
