// PEI core: services table, PPI database, HOB list, memory, status codes.
#include "sim/pei/pei_core.h"

#include <cstdio>
#include <cstring>

#include "sim/pi/firmware_volume_ppi.h"

namespace sim {
namespace {

// 0x0C + 4 = 0x10, so a four-byte pointer here ends exactly where the IDT begins.
constexpr uint32_t kIdtPointerOffset = 0x0C;  // EFI_PEI_SERVICES ** just below the IDT
constexpr uint32_t kIdtOffset = 0x10;
// A gate takes 8 bytes and the limit is the last valid offset: 256 * 8 - 1 = 0x7FF. The IDT thus
// ends at 0x10 + 0x7FF = 0x80F, below the HOB list at 0x1000.
constexpr uint16_t kIdtLimit = 0x7FF;         // 256 gates
constexpr uint32_t kHobListOffset = 0x1000;
constexpr uint32_t kMaxDescriptors = 1024;    // a list without its end flag stops here
constexpr uint32_t kPageSize = 0x1000;

using Caller = PeiCore::Caller;

// The thunks recover the core from the services pointer and forward to its methods. Calls through
// the table are attributed to the module; code that calls the methods directly names its own
// Caller.
EFI_STATUS EFIAPI InstallPpiThunk(const EFI_PEI_SERVICES **ps, const EFI_PEI_PPI_DESCRIPTOR *list) {
  return PeiCore::From(ps).InstallPpi(list, Caller::kModule);
}

// Raises a fault and leaves the PPI database as it was.
EFI_STATUS EFIAPI ReInstallPpiThunk(const EFI_PEI_SERVICES **ps, const EFI_PEI_PPI_DESCRIPTOR *,
                                    const EFI_PEI_PPI_DESCRIPTOR *) {
  PeiCore::From(ps).machine().RaiseFault("the module called ReInstallPpi, which it is not expected to use");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI LocatePpiThunk(const EFI_PEI_SERVICES **ps, const EFI_GUID *guid, UINTN instance,
                                 EFI_PEI_PPI_DESCRIPTOR **descriptor, VOID **ppi) {
  return PeiCore::From(ps).LocatePpi(guid, instance, descriptor, ppi);
}

EFI_STATUS EFIAPI NotifyPpiThunk(const EFI_PEI_SERVICES **ps, const EFI_PEI_NOTIFY_DESCRIPTOR *list) {
  return PeiCore::From(ps).NotifyPpi(list, Caller::kModule);
}

EFI_STATUS EFIAPI GetBootModeThunk(const EFI_PEI_SERVICES **ps, EFI_BOOT_MODE *boot_mode) {
  if (boot_mode == nullptr) return EFI_INVALID_PARAMETER;
  *boot_mode = PeiCore::From(ps).boot_mode();
  return EFI_SUCCESS;
}

// The requested mode is ignored, so GetBootMode and the handoff HOB keep agreeing on the
// configured one.
EFI_STATUS EFIAPI SetBootModeThunk(const EFI_PEI_SERVICES **ps, EFI_BOOT_MODE) {
  PeiCore::From(ps).machine().RaiseFault("the module called SetBootMode, which it is not expected to use");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetHobListThunk(const EFI_PEI_SERVICES **ps, VOID **hob_list) {
  if (hob_list == nullptr) return EFI_INVALID_PARAMETER;
  *hob_list = PeiCore::From(ps).hob_list();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateHobThunk(const EFI_PEI_SERVICES **ps, UINT16 type, UINT16 length, VOID **hob) {
  PeiCore &core = PeiCore::From(ps);
  if (!core.TakeModuleMemoryRequest(PeiCore::MemoryRequest::Kind::kHob, length)) return EFI_OUT_OF_RESOURCES;
  const EFI_STATUS status = core.CreateHob(type, length, hob, Caller::kModule);
  if (!EFI_ERROR(status)) core.GrantModuleMemoryRequest(*hob);
  return status;
}

EFI_STATUS EFIAPI AllocatePagesThunk(const EFI_PEI_SERVICES **ps, EFI_MEMORY_TYPE type, UINTN pages,
                                     EFI_PHYSICAL_ADDRESS *memory) {
  PeiCore &core = PeiCore::From(ps);
  const bool exhausted = !core.TakeModuleMemoryRequest(PeiCore::MemoryRequest::Kind::kPages,
                                                       static_cast<uint32_t>(uint64_t{pages} * kPageSize));
  if (!core.TakeModuleAllocation() || exhausted) return EFI_OUT_OF_RESOURCES;
  const EFI_STATUS status = core.AllocatePages(type, pages, memory);
  if (!EFI_ERROR(status)) core.GrantModuleMemoryRequest(reinterpret_cast<const void *>(static_cast<uintptr_t>(*memory)));
  return status;
}

EFI_STATUS EFIAPI AllocatePoolThunk(const EFI_PEI_SERVICES **ps, UINTN size, VOID **buffer) {
  PeiCore &core = PeiCore::From(ps);
  const bool exhausted = !core.TakeModuleMemoryRequest(PeiCore::MemoryRequest::Kind::kPool, size);
  if (!core.TakeModuleAllocation() || exhausted) return EFI_OUT_OF_RESOURCES;
  const EFI_STATUS status = core.AllocatePool(size, buffer, Caller::kModule);
  if (!EFI_ERROR(status)) core.GrantModuleMemoryRequest(*buffer);
  return status;
}

// memmove, because source and destination may overlap.
VOID EFIAPI CopyMemThunk(VOID *destination, VOID *source, UINTN length) { std::memmove(destination, source, length); }
VOID EFIAPI SetMemThunk(VOID *buffer, UINTN size, UINT8 value) { std::memset(buffer, value, size); }

EFI_STATUS EFIAPI ReportStatusCodeThunk(const EFI_PEI_SERVICES **ps, EFI_STATUS_CODE_TYPE type,
                                        EFI_STATUS_CODE_VALUE value, UINT32 instance, const EFI_GUID *caller_id,
                                        const EFI_STATUS_CODE_DATA *data);

// Services this module never calls: the call itself is the finding. Each has its own
// parameters, so that a PEIM calling one still finds its arguments where it put them.
void UnexpectedService(Machine *machine, const char *name) {
  if (machine == nullptr) return;
  machine->RaiseFault(std::string("the module called ") + name + ", which it is not expected to use");
}
Machine *MachineOf(const EFI_PEI_SERVICES **ps) { return &PeiCore::From(ps).machine(); }

EFI_STATUS EFIAPI FfsFindNextVolumeThunk(const EFI_PEI_SERVICES **ps, UINTN, EFI_PEI_FV_HANDLE *) {
  UnexpectedService(MachineOf(ps), "FfsFindNextVolume");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsFindNextFileThunk(const EFI_PEI_SERVICES **ps, EFI_FV_FILETYPE, EFI_PEI_FV_HANDLE,
                                       EFI_PEI_FILE_HANDLE *) {
  UnexpectedService(MachineOf(ps), "FfsFindNextFile");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsFindSectionDataThunk(const EFI_PEI_SERVICES **ps, EFI_SECTION_TYPE, EFI_PEI_FILE_HANDLE, VOID **) {
  UnexpectedService(MachineOf(ps), "FfsFindSectionData");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI InstallPeiMemoryThunk(const EFI_PEI_SERVICES **ps, EFI_PHYSICAL_ADDRESS, UINT64) {
  UnexpectedService(MachineOf(ps), "InstallPeiMemory");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ResetSystemThunk(const EFI_PEI_SERVICES **ps) {
  UnexpectedService(MachineOf(ps), "ResetSystem");
  return EFI_UNSUPPORTED;
}
// The file-system services without the services pointer reach the machine the module runs on.
EFI_STATUS EFIAPI FfsFindFileByNameThunk(const EFI_GUID *, EFI_PEI_FV_HANDLE, EFI_PEI_FILE_HANDLE *) {
  UnexpectedService(Machine::Current(), "FfsFindFileByName");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsGetFileInfoThunk(EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO *) {
  UnexpectedService(Machine::Current(), "FfsGetFileInfo");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsGetVolumeInfoThunk(EFI_PEI_FV_HANDLE, EFI_FV_INFO *) {
  UnexpectedService(Machine::Current(), "FfsGetVolumeInfo");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RegisterForShadowThunk(EFI_PEI_FILE_HANDLE) {
  UnexpectedService(Machine::Current(), "RegisterForShadow");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FindSectionData3Thunk(const EFI_PEI_SERVICES **ps, EFI_SECTION_TYPE, UINTN, EFI_PEI_FILE_HANDLE,
                                        VOID **, UINT32 *) {
  UnexpectedService(MachineOf(ps), "FindSectionData3");
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FfsGetFileInfo2Thunk(EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO2 *) {
  UnexpectedService(Machine::Current(), "FfsGetFileInfo2");
  return EFI_UNSUPPORTED;
}
VOID EFIAPI ResetSystem2Thunk(UINT32, EFI_STATUS, UINTN, VOID *) { UnexpectedService(Machine::Current(), "ResetSystem2"); }
EFI_STATUS EFIAPI FreePagesThunk(const EFI_PEI_SERVICES **ps, EFI_PHYSICAL_ADDRESS, UINTN) {
  UnexpectedService(MachineOf(ps), "FreePages");
  return EFI_UNSUPPORTED;
}

}  // namespace

std::string GuidToString(const EFI_GUID &g) {
  char buffer[40];
  // The text is 32 hex digits and 4 hyphens, so 36 characters and the terminator fit in the 40
  // bytes.
  std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

PeiCore &PeiCore::From(const EFI_PEI_SERVICES **services) {
  // The services pointer is taken as the address of a Handle, whose first member is the table
  // pointer and whose second is the core. Callers must therefore pass on the very pointer the core
  // gave them; the address of a copied table pointer would have no core behind it. The table
  // pointer must stay the first member.
  return *reinterpret_cast<const Handle *>(services)->core;
}

PeiCore::PeiCore(Machine &machine, const PeiCoreConfig &config)
    : machine_(machine), config_(config), memory_(config.memory_bytes), boot_mode_(config.boot_mode) {
  std::memset(&table_, 0, sizeof table_);
  table_.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  table_.Hdr.Revision = PEI_SERVICES_REVISION;
  table_.Hdr.HeaderSize = sizeof table_;
  table_.InstallPpi = InstallPpiThunk;
  table_.ReInstallPpi = ReInstallPpiThunk;
  table_.LocatePpi = LocatePpiThunk;
  table_.NotifyPpi = NotifyPpiThunk;
  table_.GetBootMode = GetBootModeThunk;
  table_.SetBootMode = SetBootModeThunk;
  table_.GetHobList = GetHobListThunk;
  table_.CreateHob = CreateHobThunk;
  table_.FfsFindNextVolume = FfsFindNextVolumeThunk;
  table_.FfsFindNextFile = FfsFindNextFileThunk;
  table_.FfsFindSectionData = FfsFindSectionDataThunk;
  table_.InstallPeiMemory = InstallPeiMemoryThunk;
  table_.AllocatePages = AllocatePagesThunk;
  table_.AllocatePool = AllocatePoolThunk;
  table_.CopyMem = CopyMemThunk;
  table_.SetMem = SetMemThunk;
  table_.ReportStatusCode = ReportStatusCodeThunk;
  table_.ResetSystem = ResetSystemThunk;
  table_.FfsFindFileByName = FfsFindFileByNameThunk;
  table_.FfsGetFileInfo = FfsGetFileInfoThunk;
  table_.FfsGetVolumeInfo = FfsGetVolumeInfoThunk;
  table_.RegisterForShadow = RegisterForShadowThunk;
  table_.FindSectionData3 = FindSectionData3Thunk;
  table_.FfsGetFileInfo2 = FfsGetFileInfo2Thunk;
  table_.ResetSystem2 = ResetSystem2Thunk;
  table_.FreePages = FreePagesThunk;
  handle_ = Handle{&table_, this};

  // The IDT the processor points at, with the services pointer in the four bytes below it.
  uint8_t *base = memory_.base();
  const EFI_PEI_SERVICES **services_pointer = services();
  std::memcpy(base + kIdtPointerOffset, &services_pointer, sizeof services_pointer);
  machine_.cpu().set_idtr(kIdtLimit, memory_.address() + kIdtOffset);

  free_top_ = memory_.size();
  phit_ = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(base + kHobListOffset);
  std::memset(phit_, 0, sizeof *phit_);
  phit_->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  phit_->Header.HobLength = sizeof *phit_;
  phit_->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  phit_->BootMode = boot_mode_;
  phit_->EfiMemoryBottom = memory_.address();
  phit_->EfiMemoryTop = uint64_t{memory_.address()} + memory_.size();
  WriteEndOfHobList(base + kHobListOffset + sizeof *phit_);
}

// What the core and the module wrote lies in the HOB list and pool below the free part and
// in the pages above it; the rest of PEI memory is still as mapped.
PeiCore::~PeiCore() { memory_.SetWrittenRanges(FreeBottom(), free_top_); }

// Puts the end marker at the given place and brings the handoff HOB into line with it. Everything
// that moves the list's end or free_top_ goes through here, so the module finds the same bounds in
// the HOB as the core uses.
void PeiCore::WriteEndOfHobList(uint8_t *at) {
  auto *end = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(at);
  end->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  end->HobLength = sizeof *end;
  end->Reserved = 0;
  end_of_hob_list_ = at;
  phit_->EfiEndOfHobList = reinterpret_cast<uintptr_t>(at);
  phit_->EfiFreeMemoryBottom = reinterpret_cast<uintptr_t>(at) + sizeof *end;
  phit_->EfiFreeMemoryTop = uint64_t{memory_.address()} + free_top_;
}

// The offset of the first byte after the end marker: with the marker at 0x1038 and its 8-byte
// header, 0x1040.
uint32_t PeiCore::FreeBottom() const {
  return static_cast<uint32_t>(end_of_hob_list_ - memory_.base()) + sizeof(EFI_HOB_GENERIC_HEADER);
}

EFI_STATUS PeiCore::Dispatch(PeimEntryPoint entry, VOID *file_handle) {
  Machine::Scope scope(machine_);
  const size_t index = module_calls_.size();
  module_calls_.push_back(ModuleCall{"entry point", reinterpret_cast<uintptr_t>(entry), machine_.clock().Now(), 0, 0});
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
  const EFI_STATUS status =
      Foreign(address) ? static_cast<EFI_STATUS>(foreign_.invoke(address, {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file_handle)),
                                                                           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(services()))}))
                       : entry(file_handle, services());
  module_calls_[index].end_ns = machine_.clock().Now();
  module_calls_[index].status = status;
  return status;
}

// The number of descriptors in a list up to and including the one with the end flag, or 0
// when one of them is invalid (or the flag never comes, which is also a fault).
template <typename Descriptor, typename Valid>
uint32_t CountDescriptors(Machine &machine, const char *service, const Descriptor *list, Valid valid) {
  if (list == nullptr) return 0;
  for (uint32_t count = 0; count < kMaxDescriptors; ++count) {
    // Checked before the flag, so the last descriptor has to be valid too. One bad descriptor
    // rejects the whole list, before the callers have stored any of it.
    if (!valid(list[count])) return 0;
    if ((list[count].Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) return count + 1;
  }
  machine.RaiseFault(std::string(service) + ": descriptor list without the end-of-list flag");
  return 0;
}

EFI_STATUS PeiCore::InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *list, Caller caller) {
  const uint32_t count = CountDescriptors(machine_, "InstallPpi", list, [](const EFI_PEI_PPI_DESCRIPTOR &d) {
    return (d.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 && d.Guid != nullptr;
  });
  if (count == 0) return EFI_INVALID_PARAMETER;
  // The whole list is added before any callback runs, so a callback for the first PPI can already
  // locate the last. The core keeps pointers to the descriptors, so the module must leave them in
  // place.
  const size_t first = ppis_.size();
  for (uint32_t i = 0; i < count; ++i) {
    ppis_.push_back(InstalledPpi{&list[i], *list[i].Guid, caller, machine_.clock().Now()});
  }
  // A notification registered by one of these callbacks has already run for every PPI of
  // the list (NotifyPpi runs it at once): only those registered before are due.
  const size_t due = notifications_.size();
  // Goes by index because a callback may install more PPIs and move the vector. Those land after
  // this list and are announced by their own InstallPpi call.
  for (size_t i = first; i < first + count; ++i) FireNotifications(ppis_[i].descriptor, due);
  return EFI_SUCCESS;
}

EFI_STATUS PeiCore::NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *list, Caller caller) {
  const uint32_t count = CountDescriptors(machine_, "NotifyPpi", list, [](const EFI_PEI_NOTIFY_DESCRIPTOR &d) {
    // Either notify type is accepted, but a descriptor without the callback flag is only stored:
    // the loops that run notifications skip it.
    return (d.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 && d.Guid != nullptr && d.Notify != nullptr;
  });
  if (count == 0) return EFI_INVALID_PARAMETER;
  // All or nothing: with a limit of 10 and 8 registered, a list of 2 is taken and a list of 3 is
  // refused entirely.
  if (notifications_.size() + count > config_.max_notifications) return EFI_OUT_OF_RESOURCES;
  const size_t first = notifications_.size();
  for (uint32_t i = 0; i < count; ++i) {
    notifications_.push_back(Notification{&list[i], *list[i].Guid, caller, machine_.clock().Now()});
  }
  // A callback for a PPI that is already installed runs at once, once per installed instance.
  for (size_t n = first; n < first + count; ++n) {
    if ((notifications_[n].descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0) continue;
    // Fixed before this notification's callbacks run. A PPI installed by one of them lies beyond
    // the count and reaches this notification through InstallPpi instead, so it is not reported
    // twice.
    const size_t installed = ppis_.size();
    for (size_t p = 0; p < installed; ++p) {
      if (GuidEquals(*ppis_[p].descriptor->Guid, *notifications_[n].descriptor->Guid)) {
        RunCallback(notifications_[n], ppis_[p].descriptor);
      }
    }
  }
  return EFI_SUCCESS;
}

// Runs the matching callbacks among the first due notifications, in order of registration. Later
// ones have already seen the PPI through NotifyPpi.
void PeiCore::FireNotifications(const EFI_PEI_PPI_DESCRIPTOR *installed, size_t due) {
  for (size_t n = 0; n < due; ++n) {
    const EFI_PEI_NOTIFY_DESCRIPTOR *d = notifications_[n].descriptor;
    if ((d->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) == 0) continue;
    if (GuidEquals(*d->Guid, *installed->Guid)) RunCallback(notifications_[n], installed);
  }
}

EFI_STATUS PeiCore::RunCallback(Notification &notification, const EFI_PEI_PPI_DESCRIPTOR *ppi) {
  Machine::Scope scope(machine_);
  const EFI_PEI_NOTIFY_DESCRIPTOR *d = notification.descriptor;
  const bool by_module = notification.registrar == Caller::kModule;
  const size_t index = module_calls_.size();
  if (by_module) {
    module_calls_.push_back(ModuleCall{GuidToString(*d->Guid), reinterpret_cast<uintptr_t>(d->Notify),
                                       machine_.clock().Now(), 0, 0});
  }
  const size_t notification_index = static_cast<size_t>(&notification - notifications_.data());
  const uintptr_t callback = reinterpret_cast<uintptr_t>(d->Notify);
  const auto word = [](const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  const EFI_STATUS status =
      Foreign(callback) ? static_cast<EFI_STATUS>(foreign_.invoke(callback, {word(services()), word(d), word(ppi->Ppi)}))
                        : d->Notify(const_cast<EFI_PEI_SERVICES **>(services()),
                                    const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(d), ppi->Ppi);
  // The callback may have registered notifications and moved the vector.
  Notification &after = notifications_[notification_index];
  after.fired += 1;
  after.last_status = status;
  if (by_module) {
    module_calls_[index].end_ns = machine_.clock().Now();
    module_calls_[index].status = status;
  }
  return status;
}

EFI_STATUS PeiCore::LocatePpi(const EFI_GUID *guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR **descriptor,
                              VOID **ppi) {
  if (guid == nullptr || ppi == nullptr) return EFI_INVALID_PARAMETER;
  // Counts the matches passed so far. For instance 1 the first match is skipped, as seen is still
  // 0, and the second is returned. If there are too few, the outputs are left untouched.
  UINTN seen = 0;
  for (const InstalledPpi &p : ppis_) {
    if (!GuidEquals(*p.descriptor->Guid, *guid)) continue;
    if (seen++ != instance) continue;
    if (descriptor != nullptr) *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(p.descriptor);
    *ppi = p.descriptor->Ppi;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS PeiCore::CreateHob(UINT16 type, UINT16 length, VOID **hob, Caller caller) {
  if (hob == nullptr || length < sizeof(EFI_HOB_GENERIC_HEADER)) return EFI_INVALID_PARAMETER;
  const uint32_t rounded = (uint32_t{length} + 7) & ~7u;  // HOBs stay 8-byte aligned
  if (rounded > 0xFFF8) return EFI_OUT_OF_RESOURCES;      // HobLength would not hold it
  uint8_t *at = end_of_hob_list_;  // the new HOB takes the end marker's place
  if (static_cast<uint32_t>(at - memory_.base()) + rounded + sizeof(EFI_HOB_GENERIC_HEADER) > free_top_) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The core writes the generic header only: the rest, the rounding up to 8 included, holds
  // what PEI memory held, as on a real core. A creator that leaves a byte unwritten shows.
  std::memset(at, config_.uninitialised_fill, rounded);
  auto *header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(at);
  header->HobType = type;
  header->HobLength = static_cast<UINT16>(rounded);
  header->Reserved = 0;
  WriteEndOfHobList(at + rounded);
  created_hobs_.push_back(CreatedHob{static_cast<uint32_t>(at - reinterpret_cast<uint8_t *>(phit_)), type, length, caller});
  *hob = at;
  return EFI_SUCCESS;
}

EFI_HOB_GUID_TYPE *PeiCore::AddGuidHob(const EFI_GUID &name, const std::vector<uint8_t> &data) {
  // Checked on the full size, before the cast to UINT16 could cut it down to a length that looks
  // acceptable.
  if (data.size() > 0xFFF8 - sizeof(EFI_HOB_GUID_TYPE)) return nullptr;
  VOID *hob = nullptr;
  if (EFI_ERROR(CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(sizeof(EFI_HOB_GUID_TYPE) + data.size()),
                          &hob, Caller::kPlatform))) {
    return nullptr;
  }
  auto *guid_hob = static_cast<EFI_HOB_GUID_TYPE *>(hob);
  guid_hob->Name = name;
  if (!data.empty()) std::memcpy(guid_hob + 1, data.data(), data.size());
  return guid_hob;
}

bool PeiCore::TakeModuleMemoryRequest(MemoryRequest::Kind kind, uint32_t size) {
  module_requests_.push_back({kind, size, 0});
  return config_.memory_exhausted_from == 0 || module_requests_.size() < config_.memory_exhausted_from;
}

void PeiCore::GrantModuleMemoryRequest(const void *address) {
  module_requests_.back().address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

bool PeiCore::TakeModuleAllocation() {
  ++module_allocations_;
  return module_allocations_ != config_.fail_allocation;
}

EFI_STATUS PeiCore::AllocatePool(UINTN size, VOID **buffer, Caller caller) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Pool lives in memory-pool HOBs, so one allocation is limited by HobLength.
  if (size > 0xFFF8 - sizeof(EFI_HOB_GENERIC_HEADER)) return EFI_OUT_OF_RESOURCES;
  // The limit applies to the bytes asked for; headers and rounding are not counted. Reaching it
  // exactly is allowed.
  if (uint64_t{pool_used_} + size > config_.pool_limit_bytes) return EFI_OUT_OF_RESOURCES;
  VOID *hob = nullptr;
  const EFI_STATUS status =
      CreateHob(EFI_HOB_TYPE_MEMORY_POOL, static_cast<UINT16>(sizeof(EFI_HOB_GENERIC_HEADER) + size), &hob, caller);
  if (EFI_ERROR(status)) return status;
  pool_used_ += size;
  uint8_t *data = static_cast<uint8_t *>(hob) + sizeof(EFI_HOB_GENERIC_HEADER);
  // Pool memory gets the configured fill in place of CreateHob's zeros, so code that relies on
  // zeroed memory shows up when the fill is not zero. Only the requested bytes are filled: for a
  // size of 5, the 3 padding bytes stay zero.
  std::memset(data, config_.uninitialised_fill, size);
  *buffer = data;
  return EFI_SUCCESS;
}

EFI_STATUS PeiCore::AllocatePages(EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS *memory) {
  if (memory == nullptr || pages == 0) return EFI_INVALID_PARAMETER;
  const uint64_t bytes = uint64_t{pages} * kPageSize;
  // Room for the pages below the free top and for the allocation HOB above the HOB list.
  if (bytes > free_top_ || free_top_ - bytes < FreeBottom() + sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
    return EFI_OUT_OF_RESOURCES;
  }
  const uint32_t offset = static_cast<uint32_t>(free_top_ - bytes);
  VOID *hob = nullptr;
  if (EFI_ERROR(CreateHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(EFI_HOB_MEMORY_ALLOCATION), &hob, Caller::kPlatform))) {
    return EFI_OUT_OF_RESOURCES;
  }
  free_top_ = offset;
  WriteEndOfHobList(end_of_hob_list_);  // refreshes the free top in the handoff HOB
  // The core creates this HOB: it writes every field of it.
  auto *allocation = static_cast<EFI_HOB_MEMORY_ALLOCATION *>(hob);
  allocation->AllocDescriptor.Name = EFI_GUID{};
  std::memset(allocation->AllocDescriptor.Reserved, 0, sizeof allocation->AllocDescriptor.Reserved);
  allocation->AllocDescriptor.MemoryBaseAddress = uint64_t{memory_.address()} + offset;
  allocation->AllocDescriptor.MemoryLength = bytes;
  allocation->AllocDescriptor.MemoryType = type;
  std::memset(memory_.base() + offset, config_.uninitialised_fill, bytes);
  *memory = allocation->AllocDescriptor.MemoryBaseAddress;
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS EFIAPI ReportStatusCodeThunk(const EFI_PEI_SERVICES **ps, EFI_STATUS_CODE_TYPE type,
                                        EFI_STATUS_CODE_VALUE value, UINT32 instance, const EFI_GUID *caller_id,
                                        const EFI_STATUS_CODE_DATA *data) {
  PeiCore &core = PeiCore::From(ps);
  // Notes whether a caller id was given, so a missing one can be told from an all-zero GUID.
  PeiCore::StatusCode record{core.machine().clock().Now(), type, value, instance, caller_id != nullptr,
                             caller_id ? *caller_id : EFI_GUID{}, {}};
  if (data != nullptr) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    // Copies the header and the payload behind it, so the record stays valid after the caller's
    // buffer is gone. A HeaderSize of 20 and a Size of 4 store 24 bytes.
    record.data.assign(bytes, bytes + data->HeaderSize + data->Size);
  }
  core.RecordStatusCode(std::move(record));
  return EFI_SUCCESS;
}

}  // namespace

}  // namespace sim
