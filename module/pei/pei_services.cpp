// PEI services access layer.
#include "pei/pei_services.h"

#include "pei/utilities.h"
#include "hw/hw.h"

const EFI_PEI_SERVICES **GetPeiServicesTable() {
  const hw::IA32_DESCRIPTOR Idtr = hw::ReadIdtr();
  const EFI_PEI_SERVICES **PeiServices;
  // The pointer sits in memory just below the IDT, where the PEI core put it.
  MemCopy(&PeiServices, reinterpret_cast<const VOID *>(Idtr.Base - sizeof(UINTN)), sizeof PeiServices);
  return PeiServices;
}

EFI_STATUS PeiInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  return (*PeiServices)->InstallPpi(PeiServices, PpiList);
}

EFI_STATUS PeiLocatePpi(const EFI_GUID *Guid, UINTN Instance, VOID **Ppi) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  VOID *Found = nullptr;
  const EFI_STATUS Status = (*PeiServices)->LocatePpi(PeiServices, Guid, Instance, nullptr, &Found);
  if (!EFI_ERROR(Status)) *Ppi = Found;
  return Status;
}

EFI_STATUS PeiNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  return (*PeiServices)->NotifyPpi(PeiServices, NotifyList);
}

EFI_STATUS PeiGetBootMode(EFI_BOOT_MODE *BootMode) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  return (*PeiServices)->GetBootMode(PeiServices, BootMode);
}

EFI_STATUS PeiReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                               const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  return (*PeiServices)->ReportStatusCode(PeiServices, Type, Value, Instance, CallerId, Data);
}

EFI_STATUS PeiGetHobList(VOID **HobList) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  return (*PeiServices)->GetHobList(PeiServices, HobList);
}

EFI_HOB_GUID_TYPE *PeiCreateGuidHob(UINT16 Length) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  VOID *Hob = nullptr;
  const EFI_STATUS Status = (*PeiServices)->CreateHob(PeiServices, EFI_HOB_TYPE_GUID_EXTENSION, Length, &Hob);
  if (EFI_ERROR(Status)) return nullptr;
  return static_cast<EFI_HOB_GUID_TYPE *>(Hob);
}

UINT32 PeiAllocatePages(UINTN Pages) {
  if (Pages == 0) return 0;
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  EFI_PHYSICAL_ADDRESS Memory = 0;
  const EFI_STATUS Status = (*PeiServices)->AllocatePages(PeiServices, EfiBootServicesData, Pages, &Memory);
  if (EFI_ERROR(Status)) return 0;
  return static_cast<UINT32>(Memory);
}

VOID *PeiAllocatePool(UINTN Size) {
  const EFI_PEI_SERVICES **PeiServices = GetPeiServicesTable();
  VOID *Buffer = nullptr;
  const EFI_STATUS Status = (*PeiServices)->AllocatePool(PeiServices, Size, &Buffer);
  if (EFI_ERROR(Status)) return nullptr;
  return Buffer;
}

VOID *PeiAllocateZeroPool(UINTN Size) {
  VOID *Buffer = PeiAllocatePool(Size);
  if (Buffer != nullptr) MemZero(Buffer, Size);
  return Buffer;
}

namespace {

// The end marker of the core's HOB list, when Position lies in the list (end marker
// included); null for a position elsewhere (a list the caller built). The handoff HOB,
// first in the list, records the end marker's address.
const UINT8 *HobListEnd(const VOID *Position) {
  VOID *List = nullptr;
  if (EFI_ERROR(PeiGetHobList(&List)) || List == nullptr) return nullptr;
  const auto *Handoff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(List);
  if (Handoff->Header.HobType != EFI_HOB_TYPE_HANDOFF) return nullptr;
  const auto *Start = static_cast<const UINT8 *>(List);
  const auto *End = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Handoff->EfiEndOfHobList));
  const auto *At = static_cast<const UINT8 *>(Position);
  if (At < Start || At > End) return nullptr;
  return End;
}

}  // namespace

namespace {

// HOBs come from earlier modules: a length that could not hold the HOB's own header would be
// met again and again, and one that runs past the end of the list leads into memory that
// holds no HOBs, or over the end marker. Either ends the walk. End: as HobListEnd gives it.
EFI_HOB_GUID_TYPE *NextGuidExtensionHobBefore(const VOID *Position, const UINT8 *End) {
  const auto *At = static_cast<const UINT8 *>(Position);
  for (;;) {
    if (End != nullptr && At > End) return nullptr;
    const auto *Hob = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(At);
    if (Hob->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return nullptr;
    if (Hob->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) return nullptr;
    if (End != nullptr && At + Hob->HobLength > End) return nullptr;
    if (Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION) {
      if (Hob->HobLength < sizeof(EFI_HOB_GUID_TYPE)) return nullptr;  // its name lies outside it
      return const_cast<EFI_HOB_GUID_TYPE *>(reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob));
    }
    At += Hob->HobLength;
  }
}

}  // namespace

EFI_HOB_GUID_TYPE *NextGuidExtensionHob(const VOID *Position) {
  return NextGuidExtensionHobBefore(Position, HobListEnd(Position));
}

EFI_HOB_GUID_TYPE *NextGuidHob(const EFI_GUID *Guid, const VOID *Position) {
  // The list's end found once for the whole search: the walk asks the core nothing more.
  const UINT8 *End = HobListEnd(Position);
  for (EFI_HOB_GUID_TYPE *Hob = NextGuidExtensionHobBefore(Position, End); Hob != nullptr;
       Hob = NextGuidExtensionHobBefore(reinterpret_cast<UINT8 *>(Hob) + Hob->Header.HobLength, End)) {
    if (GuidEqual(&Hob->Name, Guid)) return Hob;
  }
  return nullptr;
}

EFI_HOB_GUID_TYPE *FirstGuidHob(const EFI_GUID *Guid) {
  VOID *HobList = nullptr;
  (void)PeiGetHobList(&HobList);  // the PEI core always has a list
  return NextGuidHob(Guid, HobList);
}

const PCD_PPI *LocatePcdPpi() {
  VOID *Ppi = nullptr;
  (void)PeiLocatePpi(&gPcdPpiGuid, 0, &Ppi);  // null tells the caller: the core's NOT_FOUND
  return static_cast<const PCD_PPI *>(Ppi);
}

const EFI_PEI_PCD_PPI *LocatePiPcdPpi() {
  VOID *Ppi = nullptr;
  (void)PeiLocatePpi(&gEfiPeiPcdPpiGuid, 0, &Ppi);
  return static_cast<const EFI_PEI_PCD_PPI *>(Ppi);
}

#define PCD_GET(Name, Type, Member)                           \
  EFI_STATUS Name(UINTN TokenNumber, Type *Value) {           \
    const PCD_PPI *Pcd = LocatePcdPpi();                      \
    if (Pcd == nullptr) return EFI_NOT_FOUND;                 \
    *Value = Pcd->Member(TokenNumber);                        \
    return EFI_SUCCESS;                                       \
  }
PCD_GET(PcdGet8, UINT8, Get8)
PCD_GET(PcdGet16, UINT16, Get16)
PCD_GET(PcdGet32, UINT32, Get32)
PCD_GET(PcdGet64, UINT64, Get64)
PCD_GET(PcdGetBool, BOOLEAN, GetBool)
#undef PCD_GET

EFI_STATUS PcdSet8(UINTN TokenNumber, UINT8 Value) {
  const PCD_PPI *Pcd = LocatePcdPpi();
  if (Pcd == nullptr) return EFI_NOT_FOUND;
  return Pcd->Set8(TokenNumber, Value);
}

EFI_STATUS PcdSet32(UINTN TokenNumber, UINT32 Value) {
  const PCD_PPI *Pcd = LocatePcdPpi();
  if (Pcd == nullptr) return EFI_NOT_FOUND;
  return Pcd->Set32(TokenNumber, Value);
}

EFI_STATUS PcdGetExPtr(const EFI_GUID *TokenSpace, UINTN TokenNumber, VOID **Value) {
  const EFI_PEI_PCD_PPI *Pcd = LocatePiPcdPpi();
  if (Pcd == nullptr) return EFI_NOT_FOUND;
  *Value = Pcd->GetPtr(TokenSpace, TokenNumber);
  return EFI_SUCCESS;
}

EFI_STATUS PcdGetExSize(const EFI_GUID *TokenSpace, UINTN TokenNumber, UINTN *Size) {
  const EFI_PEI_PCD_PPI *Pcd = LocatePiPcdPpi();
  if (Pcd == nullptr) return EFI_NOT_FOUND;
  *Size = Pcd->GetSize(TokenSpace, TokenNumber);
  return EFI_SUCCESS;
}

EFI_STATUS PcdGetExBool(const EFI_GUID *TokenSpace, UINTN TokenNumber, BOOLEAN *Value) {
  const EFI_PEI_PCD_PPI *Pcd = LocatePiPcdPpi();
  if (Pcd == nullptr) return EFI_NOT_FOUND;
  *Value = Pcd->GetBool(TokenSpace, TokenNumber);
  return EFI_SUCCESS;
}

EFI_STATUS GetBoardRoutineAddress(UINT32 *Address) {
  UINT64 Value = 0;
  const EFI_STATUS Status = PcdGet64(mPcdBoardRoutineToken, &Value);
  if (EFI_ERROR(Status)) return Status;
  *Address = static_cast<UINT32>(Value);
  return EFI_SUCCESS;
}
