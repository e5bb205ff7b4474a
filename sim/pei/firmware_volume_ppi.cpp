// FFS2 firmware-volume PPI.
#include "sim/pei/firmware_volume_ppi.h"

#include "sim/pei/pei_core.h"

namespace sim {
namespace {

struct VolumeHandleView {
  EFI_PEI_FIRMWARE_VOLUME_PPI ppi;
  FirmwareVolumePpi *self;
};
FirmwareVolumePpi &Self(const EFI_PEI_FIRMWARE_VOLUME_PPI *This) {
  return *reinterpret_cast<const VolumeHandleView *>(This)->self;
}

// The members this board's volume does not serve, each with its own parameters.
EFI_STATUS EFIAPI ProcessVolumeUnsupported(const EFI_PEI_FIRMWARE_VOLUME_PPI *, VOID *, UINTN, EFI_PEI_FV_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FindFileByTypeUnsupported(const EFI_PEI_FIRMWARE_VOLUME_PPI *, EFI_FV_FILETYPE, EFI_PEI_FV_HANDLE,
                                            EFI_PEI_FILE_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetVolumeInfoUnsupported(const EFI_PEI_FIRMWARE_VOLUME_PPI *, EFI_PEI_FV_HANDLE, EFI_FV_INFO *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetFileInfo2Unsupported(const EFI_PEI_FIRMWARE_VOLUME_PPI *, EFI_PEI_FILE_HANDLE,
                                          EFI_FV_FILE_INFO2 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI FindSectionByType2Unsupported(const EFI_PEI_FIRMWARE_VOLUME_PPI *, EFI_SECTION_TYPE, UINTN,
                                                EFI_PEI_FILE_HANDLE, VOID **, UINT32 *) {
  return EFI_UNSUPPORTED;
}
// No This: the name, the volume and the file handle are the three arguments.
EFI_STATUS EFIAPI FindFileByNameThunk(const EFI_GUID *name, EFI_PEI_FV_HANDLE *volume, EFI_PEI_FILE_HANDLE *file) {
  FirmwareVolumePpi *self = FirmwareVolumePpi::Current();
  if (self == nullptr) {
    Machine *machine = Machine::Current();
    if (machine != nullptr) machine->RaiseFault("FindFileByName called without a current firmware volume");
    return EFI_NOT_FOUND;
  }
  return self->FindFileByName(name, volume, file);
}
EFI_STATUS EFIAPI GetFileInfoThunk(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FILE_HANDLE file,
                                   EFI_FV_FILE_INFO *info) {
  return Self(This).GetFileInfo(file, info);
}
EFI_STATUS EFIAPI FindSectionByTypeThunk(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE type,
                                         EFI_PEI_FILE_HANDLE file, VOID **data) {
  return Self(This).FindSectionByType(type, file, data);
}

}  // namespace

FirmwareVolumePpi::FirmwareVolumePpi(Machine &machine, uint32_t volume_base, std::vector<FirmwareVolumeFile> files)
    : machine_(machine), volume_base_(volume_base), files_(std::move(files)) {
  static_assert(sizeof(Handle) == sizeof(VolumeHandleView));
  handle_.ppi = EFI_PEI_FIRMWARE_VOLUME_PPI{ProcessVolumeUnsupported,
                                            FindFileByTypeUnsupported,
                                            FindFileByNameThunk,
                                            GetFileInfoThunk,
                                            GetVolumeInfoUnsupported,
                                            FindSectionByTypeThunk,
                                            GetFileInfo2Unsupported,
                                            FindSectionByType2Unsupported,
                                            EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE,
                                            EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION};
  handle_.self = this;
}

const FirmwareVolumeFile *FirmwareVolumePpi::FileOf(EFI_PEI_FILE_HANDLE handle) const {
  for (const FirmwareVolumeFile &f : files_) {
    if (handle == &f) return &f;
  }
  return nullptr;
}

EFI_STATUS FirmwareVolumePpi::FindFileByName(const EFI_GUID *name, EFI_PEI_FV_HANDLE *volume,
                                             EFI_PEI_FILE_HANDLE *file) {
  if (name == nullptr || volume == nullptr || file == nullptr) return EFI_INVALID_PARAMETER;
  // *volume null: every volume; this PPI serves one. A null volume pointer leaves the core
  // nowhere to say where the file was found.
  if (*volume != nullptr && *volume != reinterpret_cast<VOID *>(static_cast<uintptr_t>(volume_base_))) {
    return EFI_NOT_FOUND;
  }
  for (const FirmwareVolumeFile &f : files_) {
    if (!GuidEquals(f.name, *name)) continue;
    *volume = reinterpret_cast<VOID *>(static_cast<uintptr_t>(volume_base_));
    *file = const_cast<FirmwareVolumeFile *>(&f);
    machine_.trace().AddEvent(machine_.clock().Now(), "firmware-volume", "file found", GuidToString(*name));
    return EFI_SUCCESS;
  }
  machine_.trace().AddEvent(machine_.clock().Now(), "firmware-volume", "file not found", GuidToString(*name));
  return EFI_NOT_FOUND;
}

EFI_STATUS FirmwareVolumePpi::GetFileInfo(EFI_PEI_FILE_HANDLE handle, EFI_FV_FILE_INFO *info) {
  const FirmwareVolumeFile *f = FileOf(handle);
  if (f == nullptr || info == nullptr) return EFI_INVALID_PARAMETER;
  info->FileName = f->name;
  info->FileType = EFI_FV_FILETYPE_FREEFORM;
  info->FileAttributes = EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;  // the flash is mapped: Buffer is valid
  info->Buffer = reinterpret_cast<VOID *>(static_cast<uintptr_t>(f->buffer));
  info->BufferSize = f->buffer_size;
  return EFI_SUCCESS;
}

EFI_STATUS FirmwareVolumePpi::FindSectionByType(EFI_SECTION_TYPE type, EFI_PEI_FILE_HANDLE handle, VOID **data) {
  const FirmwareVolumeFile *f = FileOf(handle);
  if (f == nullptr || data == nullptr) return EFI_INVALID_PARAMETER;
  if (f->section_type != type) return EFI_NOT_FOUND;
  *data = reinterpret_cast<VOID *>(static_cast<uintptr_t>(f->section_data));
  return EFI_SUCCESS;
}

}  // namespace sim
