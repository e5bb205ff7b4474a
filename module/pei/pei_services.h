// The module's layer over the PEI core: the services table found through the IDT, one
// wrapper per service used, GUID HOB search, and the dynamic PCD PPIs. Nothing is cached:
// every call finds the services table again and every PCD access locates its PPI again.
#pragma once

#include "pi/hob.h"
#include "pi/pcd_ppi.h"
#include "pi/pei_services.h"
#include "pi/uefi_base.h"

// The EFI_PEI_SERVICES ** the PEI core keeps in the four bytes below the IDT base.
const EFI_PEI_SERVICES **GetPeiServicesTable();

[[nodiscard]] EFI_STATUS PeiInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList);
// *Ppi is written only on success; callers that test it pre-set it to null.
[[nodiscard]] EFI_STATUS PeiLocatePpi(const EFI_GUID *Guid, UINTN Instance, VOID **Ppi);
[[nodiscard]] EFI_STATUS PeiNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
EFI_STATUS PeiGetBootMode(EFI_BOOT_MODE *BootMode);  // callers ignore the status
EFI_STATUS PeiReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                               const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data);
[[nodiscard]] EFI_STATUS PeiGetHobList(VOID **HobList);

// A new GUID extension HOB of Length bytes (header included), or null. The caller fills
// Name and the data.
EFI_HOB_GUID_TYPE *PeiCreateGuidHob(UINT16 Length);
// Boot-services-data pages: the low 32 bits of their address, or 0 (also for 0 pages,
// without calling the core).
UINT32 PeiAllocatePages(UINTN Pages);
VOID *PeiAllocatePool(UINTN Size);      // null on failure
VOID *PeiAllocateZeroPool(UINTN Size);  // null on failure; zero-filled otherwise

// GUID HOB search; results point at the HOB's start, its data is 24 bytes further. A HOB
// whose length cannot hold its header (a GUID HOB: its name) or, in the core's list, runs
// past the end marker the handoff HOB records, ends the search: nothing past it is read.
EFI_HOB_GUID_TYPE *NextGuidExtensionHob(const VOID *Position);
EFI_HOB_GUID_TYPE *NextGuidHob(const EFI_GUID *Guid, const VOID *Position);
EFI_HOB_GUID_TYPE *FirstGuidHob(const EFI_GUID *Guid);
inline VOID *GuidHobData(EFI_HOB_GUID_TYPE *Hob) { return Hob + 1; }

// Instance 0 of each PCD PPI, or null when the PCD database has not installed it.
const PCD_PPI *LocatePcdPpi();
const EFI_PEI_PCD_PPI *LocatePiPcdPpi();

// PCD access through PCD_PPI. A missing PCD PPI stops the access with EFI_NOT_FOUND, the
// status of the failed locate; the value is written only on success.
[[nodiscard]] EFI_STATUS PcdGet8(UINTN TokenNumber, UINT8 *Value);
[[nodiscard]] EFI_STATUS PcdGet16(UINTN TokenNumber, UINT16 *Value);
[[nodiscard]] EFI_STATUS PcdGet32(UINTN TokenNumber, UINT32 *Value);
[[nodiscard]] EFI_STATUS PcdGet64(UINTN TokenNumber, UINT64 *Value);
[[nodiscard]] EFI_STATUS PcdGetBool(UINTN TokenNumber, BOOLEAN *Value);
[[nodiscard]] EFI_STATUS PcdSet8(UINTN TokenNumber, UINT8 Value);
[[nodiscard]] EFI_STATUS PcdSet32(UINTN TokenNumber, UINT32 Value);
// Through EFI_PEI_PCD_PPI, by token space.
[[nodiscard]] EFI_STATUS PcdGetExPtr(const EFI_GUID *TokenSpace, UINTN TokenNumber, VOID **Value);
// The size of a pointer PCD's value in bytes.
[[nodiscard]] EFI_STATUS PcdGetExSize(const EFI_GUID *TokenSpace, UINTN TokenNumber, UINTN *Size);
[[nodiscard]] EFI_STATUS PcdGetExBool(const EFI_GUID *TokenSpace, UINTN TokenNumber, BOOLEAN *Value);

// Token 0x0B: a 64-bit PCD whose low 32 bits are the address of a board routine.
constexpr UINTN mPcdBoardRoutineToken = 0x0B;
[[nodiscard]] EFI_STATUS GetBoardRoutineAddress(UINT32 *Address);
