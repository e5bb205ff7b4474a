// Firmware volume, FFS file and section checks.
#include "sim/loader/ffs.h"

#include <cstdio>
#include <cstring>

#include "sim/machine/hex.h"

namespace sim::loader {
namespace {

constexpr uint32_t kVolumeSignature = 0x4856465F;  // "_FVH"
constexpr uint32_t kEraseBit = 0x00000800;         // attributes: erased flash reads as ones
constexpr uint8_t kAttribLargeFile = 0x01;
constexpr uint8_t kAttribChecksum = 0x40;
constexpr uint8_t kStateHeaderConstruction = 0x01, kStateHeaderValid = 0x02, kStateDataValid = 0x04;
constexpr uint8_t kStateMarkedForUpdate = 0x08, kStateDeleted = 0x10, kStateHeaderInvalid = 0x20;
constexpr uint8_t kFileTypePad = 0xF0;
// File systems this core reads: FFS2 and FFS3.
const Guid kFfs2 = {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
const Guid kFfs3 = {0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};

uint32_t Size24(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

}  // namespace

std::string ToString(const Guid &g) {
  char b[40];
  std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3, g.data4[0],
                g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return b;
}

Guid ReadGuid(const uint8_t *p) {
  Guid g;
  std::memcpy(&g.data1, p, 4);
  std::memcpy(&g.data2, p + 4, 2);
  std::memcpy(&g.data3, p + 6, 2);
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

FfsFile ParseFfsFile(const std::vector<uint8_t> &bytes, uint32_t offset, uint32_t limit, bool erase_polarity) {
  auto fail = [&](uint32_t at, const std::string &what) { throw LoadError("FFS file at " + Hex(offset) + ": " + what + " (offset " + Hex(at) + ")"); };
  if (uint64_t{offset} + 24 > limit) fail(offset, "header past the end");
  const uint8_t *h = bytes.data() + offset;
  FfsFile f;
  f.name = ReadGuid(h);
  f.type = h[18];
  f.attributes = h[19];
  f.state = erase_polarity ? static_cast<uint8_t>(~h[23]) : h[23];
  f.header_size = (f.attributes & kAttribLargeFile) != 0 ? 32 : 24;
  if (f.header_size == 32) {
    if (uint64_t{offset} + 32 > limit) fail(offset, "large-file header past the end");
    uint64_t extended;
    std::memcpy(&extended, h + 24, 8);
    if (extended > 0xFFFFFFFFu) fail(offset + 24, "extended size " + std::to_string(extended) + " too large");
    f.size = static_cast<uint32_t>(extended);
  } else {
    f.size = Size24(h + 20);
  }
  if (f.size < f.header_size || uint64_t{offset} + f.size > limit) {
    fail(offset + 20, "size " + Hex(f.size) + " does not fit (" + Hex(limit - offset) + " bytes there)");
  }
  // State: the highest bit set says where the file's life stands.
  uint8_t top = 0;
  for (uint8_t bit = 0x80; bit != 0; bit >>= 1) {
    if ((f.state & bit) != 0) {
      top = bit;
      break;
    }
  }
  if (top != kStateDataValid && top != kStateMarkedForUpdate) {
    const char *why = top == kStateDeleted ? "deleted" : top == kStateHeaderInvalid ? "header invalid"
                      : top == kStateHeaderValid ? "data not yet valid" : top == kStateHeaderConstruction ? "under construction"
                      : "not a valid state";
    fail(offset + 23, std::string("state ") + Hex(f.state) + " (" + why + ")");
  }
  // Header checksum: the header's bytes sum to zero with the file checksum and state as zero.
  uint8_t sum = 0;
  for (uint32_t i = 0; i < f.header_size; ++i) {
    if (i == 17 || i == 23) continue;
    sum = static_cast<uint8_t>(sum + h[i]);
  }
  if (sum != 0) fail(offset + 16, "header checksum wrong (the header sums to " + Hex(sum) + ")");
  if ((f.attributes & kAttribChecksum) != 0) {
    uint8_t data = h[17];
    for (uint32_t i = f.header_size; i < f.size; ++i) data = static_cast<uint8_t>(data + h[i]);
    if (data != 0) fail(offset + 17, "data checksum wrong (the data and checksum sum to " + Hex(data) + ")");
  } else if (h[17] != 0xAA) {
    fail(offset + 17, "data checksum " + Hex(h[17]) + " where a file without one has 0xAA");
  }
  // Sections, each 4-byte aligned from the file's start.
  for (uint32_t at = f.header_size; at < f.size;) {
    at = (at + 3) & ~3u;
    if (at >= f.size) break;
    if (at + 4 > f.size) fail(offset + at, "section header cut short");
    const uint8_t *s = h + at;
    FfsSection section;
    section.type = s[3];
    section.offset = offset + at;
    uint32_t size = Size24(s), header = 4;
    if (size == 0xFFFFFF) {
      if (at + 8 > f.size) fail(offset + at, "extended section header cut short");
      std::memcpy(&size, s + 4, 4);
      header = 8;
    }
    if (size < header || uint64_t{at} + size > f.size) fail(offset + at, "section size " + Hex(size) + " does not fit in the file");
    section.body_offset = offset + at + header;
    section.body_size = size - header;
    f.sections.push_back(section);
    at += size;
  }
  return f;
}

bool LooksLikeVolume(const std::vector<uint8_t> &bytes) {
  if (bytes.size() < 0x38) return false;
  uint32_t signature;
  std::memcpy(&signature, bytes.data() + 40, 4);
  return signature == kVolumeSignature;
}

VolumeFile FindPeimInVolume(const std::vector<uint8_t> &b) {
  auto fail = [](uint32_t at, const std::string &what) { throw LoadError("firmware volume: " + what + " (offset " + Hex(at) + ")"); };
  if (!LooksLikeVolume(b)) fail(40, "no _FVH signature");
  const Guid fs = ReadGuid(b.data() + 16);
  if (!(fs == kFfs2) && !(fs == kFfs3)) fail(16, "file system " + ToString(fs) + " is neither FFS2 nor FFS3");
  uint64_t length;
  std::memcpy(&length, b.data() + 32, 8);
  uint32_t attributes;
  std::memcpy(&attributes, b.data() + 44, 4);
  uint16_t header_length, ext_offset;
  std::memcpy(&header_length, b.data() + 48, 2);
  std::memcpy(&ext_offset, b.data() + 52, 2);
  if (length > b.size() || length < header_length) fail(32, "length " + std::to_string(length) + " does not match the file's " + std::to_string(b.size()) + " bytes");
  if (header_length < 0x38 || header_length > length || (header_length & 1) != 0) fail(48, "header length " + Hex(header_length));
  uint16_t sum = 0;
  for (uint32_t i = 0; i < header_length; i += 2) {
    uint16_t w;
    std::memcpy(&w, b.data() + i, 2);
    sum = static_cast<uint16_t>(sum + w);
  }
  if (sum != 0) fail(50, "header checksum wrong (the header's words sum to " + Hex(sum) + ")");
  const bool erase = (attributes & kEraseBit) != 0;
  uint32_t at = header_length;
  if (ext_offset != 0) {
    if (uint64_t{ext_offset} + 20 > length) fail(52, "extended header past the end");
    uint32_t ext_size;
    std::memcpy(&ext_size, b.data() + ext_offset + 16, 4);
    at = ext_offset + ext_size;
  }
  const uint32_t end = static_cast<uint32_t>(length);
  const uint8_t erased = erase ? 0xFF : 0x00;
  while (true) {
    at = (at + 7) & ~7u;
    if (uint64_t{at} + 24 > end) break;
    bool blank = true;
    for (uint32_t i = 0; i < 24 && blank; ++i) blank = b[at + i] == erased;
    if (blank) break;  // free space: no more files
    const FfsFile file = ParseFfsFile(b, at, end, erase);
    if (file.type == kFileTypePeim) return VolumeFile{at, file};
    if (file.type != kFileTypePad) {
      // Another kind of file: passed over.
    }
    at += file.size;
  }
  fail(header_length, "no PEIM file in the volume");
  return {};
}

}  // namespace sim::loader
