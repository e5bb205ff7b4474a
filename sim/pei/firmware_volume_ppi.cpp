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

EFI_STATUS EFIAPI Unsupported(const EFI_PEI_FIRMWARE_VOLUME_PPI *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FindFileByNameThunk(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, const EFI_GUID *name,
                                      EFI_PEI_FV_HANDLE *volume, EFI_PEI_FV_FILE_HANDLE *file) {
  return Self(This).FindFileByName(name, volume, file);
}
EFI_STATUS EFIAPI GetFileInfoThunk(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FV_FILE_HANDLE file,
                                   EFI_FV_FILE_INFO *info) {
  return Self(This).GetFileInfo(file, info);
}
EFI_STATUS EFIAPI FindSectionByTypeThunk(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE type,
                                         EFI_PEI_FV_FILE_HANDLE file, VOID **data) {
  return Self(This).FindSectionByType(type, file, data);
}

}  // namespace

FirmwareVolumePpi::FirmwareVolumePpi(Machine &machine, uint32_t volume_base, std::vector<FirmwareVolumeFile> files)
    : machine_(machine), volume_base_(volume_base), files_(std::move(files)) {
  static_assert(sizeof(Handle) == sizeof(VolumeHandleView));
  handle_.ppi = EFI_PEI_FIRMWARE_VOLUME_PPI{Unsupported, Unsupported, FindFileByNameThunk, GetFileInfoThunk,
                                            Unsupported, FindSectionByTypeThunk, Unsupported, Unsupported,
                                            0x32564650 /* "PFV2" */, 0x00010030};
  handle_.self = this;
}

const FirmwareVolumeFile *FirmwareVolumePpi::FileOf(EFI_PEI_FV_FILE_HANDLE handle) const {
  for (const FirmwareVolumeFile &f : files_) {
    if (handle == &f) return &f;
  }
  return nullptr;
}

EFI_STATUS FirmwareVolumePpi::FindFileByName(const EFI_GUID *name, EFI_PEI_FV_HANDLE *volume,
                                             EFI_PEI_FV_FILE_HANDLE *file) {
  if (name == nullptr || volume == nullptr || file == nullptr) return EFI_INVALID_PARAMETER;
  // Null: every volume; this PPI serves one.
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

EFI_STATUS FirmwareVolumePpi::GetFileInfo(EFI_PEI_FV_FILE_HANDLE handle, EFI_FV_FILE_INFO *info) {
  const FirmwareVolumeFile *f = FileOf(handle);
  if (f == nullptr || info == nullptr) return EFI_INVALID_PARAMETER;
  info->FileName = f->name;
  info->FileType = 0x02;  // free-form
  info->FileAttributes = 0;
  info->Buffer = reinterpret_cast<VOID *>(static_cast<uintptr_t>(f->buffer));
  info->BufferSize = f->buffer_size;
  return EFI_SUCCESS;
}

EFI_STATUS FirmwareVolumePpi::FindSectionByType(EFI_SECTION_TYPE type, EFI_PEI_FV_FILE_HANDLE handle, VOID **data) {
  const FirmwareVolumeFile *f = FileOf(handle);
  if (f == nullptr || data == nullptr) return EFI_INVALID_PARAMETER;
  if (f->section_type != type) return EFI_NOT_FOUND;
  *data = reinterpret_cast<VOID *>(static_cast<uintptr_t>(f->section_data));
  return EFI_SUCCESS;
}

}  // namespace sim
