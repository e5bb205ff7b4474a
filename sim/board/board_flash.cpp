// Flash image layout: the microcode region at its fixed address, then the firmware volume
// with one file per scenario entry (FFS file header, one section, 8-byte alignment).
#include "sim/board/board_flash.h"

#include "sim/board/board.h"

#include <algorithm>
#include <optional>

namespace sim {
namespace {

// The microcode region without its erased end (the flash reads erased outside what it
// holds), laid out once for the boards of one scenario: a bench, a sweep's worker and the
// fault matrix's children build the same region again and again, 192 KiB filled and the
// updates' images made and summed each time.
std::vector<uint8_t> MicrocodeRegion(const MicrocodeScenario &microcode) {
  thread_local std::optional<MicrocodeScenario> laid_out;
  thread_local std::vector<uint8_t> region;
  if (!laid_out || *laid_out != microcode) {
    laid_out.reset();
    std::vector<uint8_t> bytes = LayOutMicrocodeRegion(microcode);  // a region that does not fit throws here
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0xFF) --end;
    region.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    laid_out = microcode;
  }
  return region;
}

}  // namespace

FlashDevice &AddFlash(Board &board, std::unique_ptr<FirmwareVolumePpi> *volume_ppi) {
  const FlashScenario &flash = board.scenario().flash;
  const uint32_t base = static_cast<uint32_t>(0x100000000ull - flash.size);
  if (base > kMicrocodeRegionBase) throw ScenarioError("flash.size", "the flash must reach down to 0xFFDE3000");
  std::vector<FlashDevice::Stretch> stretches;
  stretches.push_back({kMicrocodeRegionBase, MicrocodeRegion(flash.microcode)});
  uint64_t end = kFirmwareVolumeBase + 0x48;
  for (const FirmwareFileScenario &f : flash.volume.files) end += (24 + 8 + f.data.size() + 7) & ~uint64_t{7};
  std::vector<uint8_t> volume(std::min<uint64_t>(end, 0x100000000ull) - kFirmwareVolumeBase, 0xFF);
  std::fill(volume.begin(), volume.begin() + 0x48, 0);

  std::vector<FirmwareVolumeFile> files;
  uint64_t at = kFirmwareVolumeBase + 0x48;  // after the volume header
  for (size_t i = 0; i < flash.volume.files.size(); ++i) {
    const FirmwareFileScenario &f = flash.volume.files[i];
    const uint32_t section_header = f.extended_size ? 8 : 4;
    const uint64_t section_size = section_header + f.data.size();
    const uint64_t file_size = 24 + section_size;
    if (!f.extended_size && section_size >= 0xFFFFFF) {
      throw ScenarioError("flash.volume.files[" + std::to_string(i) + "].data",
                          "too large for a 24-bit section size; set extended_size");
    }
    if (at + file_size > 0x100000000ull) {
      throw ScenarioError("flash.volume.files[" + std::to_string(i) + "]", "the file runs past the end of the flash");
    }
    uint8_t *p = volume.data() + (at - kFirmwareVolumeBase);
    std::copy(reinterpret_cast<const uint8_t *>(&f.guid), reinterpret_cast<const uint8_t *>(&f.guid) + 16, p);
    p[0x12] = 0x02;  // free-form file
    const uint32_t ffs_size = file_size < 0xFFFFFF ? static_cast<uint32_t>(file_size) : 0xFFFFFF;
    p[0x14] = static_cast<uint8_t>(ffs_size), p[0x15] = static_cast<uint8_t>(ffs_size >> 8);
    p[0x16] = static_cast<uint8_t>(ffs_size >> 16), p[0x17] = 0xF8;
    uint8_t *s = p + 24;
    const uint8_t type = f.raw_section ? EFI_SECTION_RAW : 0x18;  // or a free-form subtype GUID section
    // A stated size other than the true one is a damaged header, laid out as it stands.
    const uint64_t stated = f.section_size != 0 ? f.section_size : section_size;
    const uint32_t size24 = f.extended_size ? 0xFFFFFF : static_cast<uint32_t>(stated);
    s[0] = static_cast<uint8_t>(size24), s[1] = static_cast<uint8_t>(size24 >> 8), s[2] = static_cast<uint8_t>(size24 >> 16);
    s[3] = type;
    if (f.extended_size) {
      for (int b = 0; b < 4; ++b) s[4 + b] = static_cast<uint8_t>(stated >> (8 * b));
    }
    std::copy(f.data.begin(), f.data.end(), s + section_header);
    const uint32_t file_address = static_cast<uint32_t>(at);
    files.push_back({f.guid, type, file_address + 24, static_cast<uint32_t>(section_size),
                     file_address + 24 + section_header});
    at = (at + file_size + 7) & ~uint64_t{7};
  }

  stretches.push_back({kFirmwareVolumeBase, std::move(volume)});
  FlashDevice &device = board.Add<FlashDevice>(board.machine(), flash.size, std::move(stretches));
  board.machine().map().MapMmio(device.base(), device.size(), &device, "flash");
  if (flash.volume.installed) {
    *volume_ppi = std::make_unique<FirmwareVolumePpi>(board.machine(), kFirmwareVolumeBase, std::move(files));
  }
  return device;
}

}  // namespace sim
