// The FFS2 firmware-volume PPI of the firmware-volume module, over files laid out in the
// simulated flash: lookup by name, the first section of a type, and file information whose
// buffer is the file's data in flash (its first section header). Every lookup is recorded.
// FindFileByName takes no This: it reaches the current board's instance through a scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/pi/firmware_volume_ppi.h"
#include "sim/machine/current.h"
#include "sim/machine/machine.h"

namespace sim {

struct FirmwareVolumeFile {
  EFI_GUID name{};
  uint8_t section_type = EFI_SECTION_RAW;
  uint32_t buffer = 0;        // flash address of the first section header
  uint32_t buffer_size = 0;   // bytes of the file after its header
  uint32_t section_data = 0;  // flash address of the section's data
};

class FirmwareVolumePpi {
 public:
  FirmwareVolumePpi(Machine &machine, uint32_t volume_base, std::vector<FirmwareVolumeFile> files);
  FirmwareVolumePpi(const FirmwareVolumePpi &) = delete;
  FirmwareVolumePpi &operator=(const FirmwareVolumePpi &) = delete;

  const EFI_PEI_FIRMWARE_VOLUME_PPI *ppi() const { return &handle_.ppi; }
  const std::vector<FirmwareVolumeFile> &files() const { return files_; }

  EFI_STATUS FindFileByName(const EFI_GUID *name, EFI_PEI_FV_HANDLE *volume, EFI_PEI_FILE_HANDLE *file);
  EFI_STATUS GetFileInfo(EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO *info);
  EFI_STATUS FindSectionByType(EFI_SECTION_TYPE type, EFI_PEI_FILE_HANDLE file, VOID **data);

  static FirmwareVolumePpi *Current() { return sim::Current<FirmwareVolumePpi>::Get(); }
  using Scope = sim::Current<FirmwareVolumePpi>::Scope;

 private:
  struct Handle {
    EFI_PEI_FIRMWARE_VOLUME_PPI ppi;
    FirmwareVolumePpi *self;
  };
  const FirmwareVolumeFile *FileOf(EFI_PEI_FILE_HANDLE handle) const;

  Machine &machine_;
  uint32_t volume_base_;
  std::vector<FirmwareVolumeFile> files_;
  Handle handle_;
};

}  // namespace sim
