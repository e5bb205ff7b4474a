// Firmware volumes, FFS files and their sections, as laid out in flash: this loader's own
// definitions, checked the way a PEI core checks a file before it dispatches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/loader/pe32.h"

namespace sim::loader {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid &) const = default;
};
std::string ToString(const Guid &guid);
Guid ReadGuid(const uint8_t *bytes);

namespace section_type {
constexpr uint8_t kPe32 = 0x10;
constexpr uint8_t kTe = 0x12;
constexpr uint8_t kVersion = 0x14;
constexpr uint8_t kUserInterface = 0x15;
constexpr uint8_t kRaw = 0x19;
constexpr uint8_t kPeiDepex = 0x1B;
}  // namespace section_type

constexpr uint8_t kFileTypePeim = 0x06;

struct FfsSection {
  uint8_t type = 0;
  uint32_t offset = 0;       // of its header, in the file's bytes
  uint32_t body_offset = 0;  // of its data
  uint32_t body_size = 0;
};

struct FfsFile {
  Guid name;
  uint8_t type = 0;
  uint8_t attributes = 0;
  uint8_t state = 0;
  uint32_t size = 0;          // header included
  uint32_t header_size = 0;   // 24, or 32 for a large file
  std::vector<FfsSection> sections;
};

// Checks the FFS file at offset of bytes (its size bounded by limit): header checksum, data
// checksum, state (erase polarity: erased bits read 1 when erase_polarity), sections.
// Throws LoadError naming the fault and its offset.
FfsFile ParseFfsFile(const std::vector<uint8_t> &bytes, uint32_t offset, uint32_t limit, bool erase_polarity);

// The first PEIM in the firmware volume at offset 0 of bytes; throws LoadError.
struct VolumeFile {
  uint32_t offset;
  FfsFile file;
};
VolumeFile FindPeimInVolume(const std::vector<uint8_t> &bytes);

bool LooksLikeVolume(const std::vector<uint8_t> &bytes);

}  // namespace sim::loader
