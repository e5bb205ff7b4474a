// The QEMU image's PEI core (pei_core.h), with the PI semantics the module relies on: lists of
// descriptors up to the end flag, callbacks run from InstallPpi and at once from NotifyPpi for
// PPIs already installed, HOB lengths rounded up to 8, descriptors kept by pointer.
#include "pei_core.h"

#include "../../sim/pi/hob.h"
#include "../../sim/pi/pei_services.h"
#include "record.h"

// In namespace sim the PI names are those of sim/pi, ahead of the module's global ones that
// record.h brings in.
namespace sim {
namespace {

constexpr UINTN mMaxPpis = 32;
constexpr UINTN mMaxNotifications = 32;
constexpr UINTN mMaxDescriptors = 64;  // a list without its end flag stops here
constexpr UINT32 mPageSize = 0x1000;
constexpr UINT32 mArenaSize = 0x100000;  // HOBs grow up from the bottom, pages come down from the top
constexpr UINT8 mUnwrittenFill = 0xAF;    // what a new HOB holds after its header

const EFI_PEI_PPI_DESCRIPTOR *mPpis[mMaxPpis];
UINTN mPpiCount;
const EFI_PEI_NOTIFY_DESCRIPTOR *mNotifications[mMaxNotifications];
UINTN mNotificationCount;

alignas(mPageSize) UINT8 mArena[mArenaSize];
EFI_HOB_HANDOFF_INFO_TABLE *mHandoff;
UINT8 *mEndOfHobList;
UINT32 mFreeTop;  // offset in the arena

EFI_BOOT_MODE mBootMode;
EFI_PEI_SERVICES mServices;
const EFI_PEI_SERVICES *mServicesPointer;

VOID Fill(VOID *Buffer, UINTN Length, UINT8 Value) {
  auto *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) Bytes[Index] = Value;
}

BOOLEAN SameGuid(const EFI_GUID *A, const EFI_GUID *B) {
  const auto *X = reinterpret_cast<const UINT8 *>(A);
  const auto *Y = reinterpret_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (X[Index] != Y[Index]) return FALSE;
  }
  return TRUE;
}

UINTN Address(const VOID *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

VOID WriteEndOfHobList(UINT8 *At) {
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(At);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof *End;
  End->Reserved = 0;
  mEndOfHobList = At;
  mHandoff->EfiEndOfHobList = Address(At);
  mHandoff->EfiFreeMemoryBottom = Address(At) + sizeof *End;
  mHandoff->EfiFreeMemoryTop = Address(mArena) + mFreeTop;
}

// The number of descriptors up to and including the one with the end flag, or 0 when one of
// them is not of the kind the service takes.
template <typename DESCRIPTOR, typename VALID>
UINTN CountDescriptors(const DESCRIPTOR *List, VALID Valid) {
  if (List == nullptr) return 0;
  for (UINTN Count = 0; Count < mMaxDescriptors; ++Count) {
    if (!Valid(List[Count])) return 0;
    if ((List[Count].Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) return Count + 1;
  }
  return 0;
}

VOID RunCallback(const EFI_PEI_NOTIFY_DESCRIPTOR *Notify, const EFI_PEI_PPI_DESCRIPTOR *Ppi) {
  (void)Notify->Notify(const_cast<EFI_PEI_SERVICES **>(&mServicesPointer),
                       const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(Notify), Ppi->Ppi);  // PI: the status is the callback's own
}

EFI_STATUS EFIAPI InstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *List) {
  const UINTN Count = CountDescriptors(List, [](const EFI_PEI_PPI_DESCRIPTOR &D) {
    return (D.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 && D.Guid != nullptr;
  });
  if (Count == 0) return EFI_INVALID_PARAMETER;
  if (mPpiCount + Count > mMaxPpis) return EFI_OUT_OF_RESOURCES;
  const UINTN First = mPpiCount;
  for (UINTN Index = 0; Index < Count; ++Index) mPpis[mPpiCount++] = &List[Index];
  // A notification registered by one of these callbacks has already run for the whole list
  // (NotifyPpi runs it at once): only those registered before are due.
  const UINTN Due = mNotificationCount;
  for (UINTN Index = First; Index < First + Count; ++Index) {
    for (UINTN Notify = 0; Notify < Due; ++Notify) {
      if ((mNotifications[Notify]->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0) continue;
      if (SameGuid(mNotifications[Notify]->Guid, mPpis[Index]->Guid)) RunCallback(mNotifications[Notify], mPpis[Index]);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReInstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *,
                               const EFI_PEI_PPI_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LocatePpi(const EFI_PEI_SERVICES **, const EFI_GUID *Guid, UINTN Instance,
                            EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  if (Guid == nullptr || Ppi == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Seen = 0;
  for (UINTN Index = 0; Index < mPpiCount; ++Index) {
    if (!SameGuid(mPpis[Index]->Guid, Guid)) continue;
    if (Seen++ != Instance) continue;
    if (Descriptor != nullptr) *Descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(mPpis[Index]);
    *Ppi = mPpis[Index]->Ppi;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI NotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *List) {
  const UINTN Count = CountDescriptors(List, [](const EFI_PEI_NOTIFY_DESCRIPTOR &D) {
    return (D.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 && D.Guid != nullptr && D.Notify != nullptr;
  });
  if (Count == 0) return EFI_INVALID_PARAMETER;
  if (mNotificationCount + Count > mMaxNotifications) return EFI_OUT_OF_RESOURCES;
  const UINTN First = mNotificationCount;
  for (UINTN Index = 0; Index < Count; ++Index) mNotifications[mNotificationCount++] = &List[Index];
  // A callback for a PPI already installed runs at once, once per installed instance.
  for (UINTN Notify = First; Notify < First + Count; ++Notify) {
    if ((mNotifications[Notify]->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0) continue;
    const UINTN Installed = mPpiCount;
    for (UINTN Index = 0; Index < Installed; ++Index) {
      if (SameGuid(mPpis[Index]->Guid, mNotifications[Notify]->Guid)) RunCallback(mNotifications[Notify], mPpis[Index]);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *BootMode) {
  if (BootMode == nullptr) return EFI_INVALID_PARAMETER;
  *BootMode = mBootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE BootMode) {
  mBootMode = BootMode;
  mHandoff->BootMode = BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **, VOID **HobList) {
  if (HobList == nullptr) return EFI_INVALID_PARAMETER;
  *HobList = mHandoff;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateHob(const EFI_PEI_SERVICES **, UINT16 Type, UINT16 Length, VOID **Hob) {
  if (Hob == nullptr || Length < sizeof(EFI_HOB_GENERIC_HEADER)) return EFI_INVALID_PARAMETER;
  const UINT32 Rounded = (UINT32{Length} + 7) & ~7u;  // HOBs stay 8-byte aligned
  if (Rounded > 0xFFF8) return EFI_OUT_OF_RESOURCES;  // HobLength would not hold it
  UINT8 *At = mEndOfHobList;                          // the new HOB takes the end marker's place
  if (static_cast<UINT32>(At - mArena) + Rounded + sizeof(EFI_HOB_GENERIC_HEADER) > mFreeTop) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The header alone is the core's: the rest holds what the memory held (a visible pattern
  // here, as a real core leaves it uncleared).
  Fill(At, Rounded, mUnwrittenFill);
  auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(At);
  Header->HobType = Type;
  Header->HobLength = static_cast<UINT16>(Rounded);
  Header->Reserved = 0;
  WriteEndOfHobList(At + Rounded);
  *Hob = At;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocatePages(const EFI_PEI_SERVICES **Services, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || Pages == 0) return EFI_INVALID_PARAMETER;
  const UINT64 Bytes = UINT64{Pages} * mPageSize;
  const UINT32 FreeBottom = static_cast<UINT32>(mEndOfHobList - mArena) + sizeof(EFI_HOB_GENERIC_HEADER);
  // Room for the pages below the free top and for the allocation HOB above the HOB list.
  if (Bytes > mFreeTop || mFreeTop - Bytes < FreeBottom + sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Hob = nullptr;
  if (EFI_ERROR(CreateHob(Services, EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(EFI_HOB_MEMORY_ALLOCATION), &Hob))) {
    return EFI_OUT_OF_RESOURCES;
  }
  mFreeTop -= static_cast<UINT32>(Bytes);
  WriteEndOfHobList(mEndOfHobList);  // refreshes the free top in the handoff HOB
  auto *Allocation = static_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hob);
  Fill(&Allocation->AllocDescriptor, sizeof Allocation->AllocDescriptor, 0);  // the core's own HOB: every field written
  Allocation->AllocDescriptor.MemoryBaseAddress = Address(mArena) + mFreeTop;
  Allocation->AllocDescriptor.MemoryLength = Bytes;
  Allocation->AllocDescriptor.MemoryType = MemoryType;
  *Memory = Allocation->AllocDescriptor.MemoryBaseAddress;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AllocatePool(const EFI_PEI_SERVICES **Services, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Pool lives in memory-pool HOBs, so one allocation is limited by HobLength.
  if (Size > 0xFFF8 - sizeof(EFI_HOB_GENERIC_HEADER)) return EFI_OUT_OF_RESOURCES;
  VOID *Hob = nullptr;
  const EFI_STATUS Status = CreateHob(Services, EFI_HOB_TYPE_MEMORY_POOL,
                                      static_cast<UINT16>(sizeof(EFI_HOB_GENERIC_HEADER) + Size), &Hob);
  if (EFI_ERROR(Status)) return Status;
  *Buffer = static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GENERIC_HEADER);
  return EFI_SUCCESS;
}

VOID EFIAPI CopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  if (To < From) {
    for (UINTN Index = 0; Index < Length; ++Index) To[Index] = From[Index];
  } else {
    for (UINTN Index = Length; Index > 0; --Index) To[Index - 1] = From[Index - 1];
  }
}

VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) { Fill(Buffer, Size, Value); }

EFI_STATUS EFIAPI ReportStatusCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                   UINT32 Instance, const EFI_GUID *, const EFI_STATUS_CODE_DATA *) {
  RECORD("status").Hex("type", Type).Hex("value", Value).Dec("instance", Instance).End();
  return EFI_SUCCESS;
}

// The services the module does not call, each with its own parameters.
EFI_STATUS EFIAPI FfsFindNextVolume(const EFI_PEI_SERVICES **, UINTN, EFI_PEI_FV_HANDLE *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FfsFindNextFile(const EFI_PEI_SERVICES **, EFI_FV_FILETYPE, EFI_PEI_FV_HANDLE, EFI_PEI_FILE_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsFindSectionData(const EFI_PEI_SERVICES **, EFI_SECTION_TYPE, EFI_PEI_FILE_HANDLE, VOID **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI InstallPeiMemory(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ResetSystem(const EFI_PEI_SERVICES **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FfsFindFileByName(const EFI_GUID *, EFI_PEI_FV_HANDLE, EFI_PEI_FILE_HANDLE *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FfsGetFileInfo(EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FfsGetVolumeInfo(EFI_PEI_FV_HANDLE, EFI_FV_INFO *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI RegisterForShadow(EFI_PEI_FILE_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FindSectionData3(const EFI_PEI_SERVICES **, EFI_SECTION_TYPE, UINTN, EFI_PEI_FILE_HANDLE, VOID **,
                                   UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsGetFileInfo2(EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO2 *) { return EFI_UNSUPPORTED; }
VOID EFIAPI ResetSystem2(UINT32, EFI_STATUS, UINTN, VOID *) {}
EFI_STATUS EFIAPI FreePages(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS, UINTN) { return EFI_UNSUPPORTED; }

VOID Initialize(EFI_BOOT_MODE BootMode) {
  mBootMode = BootMode;
  mPpiCount = 0;
  mNotificationCount = 0;
  Fill(&mServices, sizeof mServices, 0);
  mServices.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  mServices.Hdr.Revision = PEI_SERVICES_REVISION;
  mServices.Hdr.HeaderSize = sizeof mServices;
  mServices.InstallPpi = InstallPpi;
  mServices.ReInstallPpi = ReInstallPpi;
  mServices.LocatePpi = LocatePpi;
  mServices.NotifyPpi = NotifyPpi;
  mServices.GetBootMode = GetBootMode;
  mServices.SetBootMode = SetBootMode;
  mServices.GetHobList = GetHobList;
  mServices.CreateHob = CreateHob;
  mServices.FfsFindNextVolume = FfsFindNextVolume;
  mServices.FfsFindNextFile = FfsFindNextFile;
  mServices.FfsFindSectionData = FfsFindSectionData;
  mServices.InstallPeiMemory = InstallPeiMemory;
  mServices.AllocatePages = AllocatePages;
  mServices.AllocatePool = AllocatePool;
  mServices.CopyMem = CopyMem;
  mServices.SetMem = SetMem;
  mServices.ReportStatusCode = ReportStatusCode;
  mServices.ResetSystem = ResetSystem;
  mServices.FfsFindFileByName = FfsFindFileByName;
  mServices.FfsGetFileInfo = FfsGetFileInfo;
  mServices.FfsGetVolumeInfo = FfsGetVolumeInfo;
  mServices.RegisterForShadow = RegisterForShadow;
  mServices.FindSectionData3 = FindSectionData3;
  mServices.FfsGetFileInfo2 = FfsGetFileInfo2;
  mServices.ResetSystem2 = ResetSystem2;
  mServices.FreePages = FreePages;
  mServicesPointer = &mServices;

  mFreeTop = mArenaSize;
  mHandoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(mArena);
  Fill(mHandoff, sizeof *mHandoff, 0);
  mHandoff->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  mHandoff->Header.HobLength = sizeof *mHandoff;
  mHandoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  mHandoff->BootMode = BootMode;
  mHandoff->EfiMemoryBottom = Address(mArena);
  mHandoff->EfiMemoryTop = Address(mArena) + mArenaSize;
  WriteEndOfHobList(mArena + sizeof *mHandoff);
}

}  // namespace
}  // namespace sim

void PeiCoreInitialize(uint32_t BootMode) { sim::Initialize(BootMode); }

// The same table, under the module's name for its type.
const EFI_PEI_SERVICES **PeiCoreServices() { return reinterpret_cast<const EFI_PEI_SERVICES **>(&sim::mServicesPointer); }
uint32_t PeiCoreBootMode() { return sim::mBootMode; }
