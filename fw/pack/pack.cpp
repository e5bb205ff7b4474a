#include "pack.h"

#include <algorithm>
#include <cstdio>

namespace fwpack {
namespace {

uint16_t Get16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put16(Bytes &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put24(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v);
  b[at + 2] = static_cast<uint8_t>(v >> 16);
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}
uint8_t Sum8(const Bytes &b, size_t from, size_t to) {
  uint8_t sum = 0;
  for (size_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  return sum;
}
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

[[noreturn]] void Refuse(const std::string &name, const std::string &fault) {
  throw BadInput(name + ": " + fault);
}

// Data-alignment attribute values 0..7 and the alignment each asks for.
constexpr uint32_t kDataAlignments[] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};

// State bits of a file whose header and data are complete.
constexpr uint8_t kStateHeaderConstruction = 0x01;
constexpr uint8_t kStateHeaderValid = 0x02;
constexpr uint8_t kStateDataValid = 0x04;
constexpr uint8_t kStateComplete = kStateHeaderConstruction | kStateHeaderValid | kStateDataValid;
// The data checksum of a file whose FFS_ATTRIB_CHECKSUM is clear.
constexpr uint8_t kFixedFileChecksum = 0xAA;

uint8_t StoredState(uint8_t state, int erase_polarity) {
  return erase_polarity ? static_cast<uint8_t>(~state) : state;
}

Bytes Ucs2(const std::string &text, const std::string &what) {
  Bytes out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      throw BadInput(what + " \"" + text + "\": only printable ASCII characters are stored");
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Appends one section, 4-byte aligned from the start of the file data.
void AppendSection(Bytes &data, uint8_t type, const Bytes &body) {
  data.resize(AlignUp(data.size(), 4), 0x00);
  size_t size = 4 + body.size();
  if (size > 0xFFFFFF) throw BadInput("section of type " + Hex(type) + " exceeds 16 MiB");
  size_t at = data.size();
  data.resize(at + 4);
  Put24(data, at, static_cast<uint32_t>(size));
  data[at + 3] = type;
  data.insert(data.end(), body.begin(), body.end());
}

Bytes FileHeader(const Guid &name, uint8_t type, uint8_t attributes, size_t size) {
  if (size > 0xFFFFFF) throw BadInput("FFS file " + FormatGuid(name) + " exceeds 16 MiB");
  Bytes h(kFileHeaderBytes, 0);
  std::copy(name.bytes.begin(), name.bytes.end(), h.begin());
  h[18] = type;
  h[19] = attributes;
  Put24(h, 20, static_cast<uint32_t>(size));
  return h;
}

// Header checksum over the header with the data checksum and State taken as 0; data checksum
// over everything after the header (or the fixed value); then State.
void SealFile(Bytes &file, int erase_polarity) {
  file[16] = 0;
  file[17] = 0;
  file[23] = 0;
  file[16] = static_cast<uint8_t>(-Sum8(file, 0, kFileHeaderBytes));
  file[17] = (file[19] & kAttribChecksum) ? static_cast<uint8_t>(-Sum8(file, kFileHeaderBytes, file.size()))
                                          : kFixedFileChecksum;
  file[23] = StoredState(kStateComplete, erase_polarity);
}

Bytes PadFile(size_t size, int erase_polarity) {
  Bytes file = FileHeader(Guid{}, kFileTypePad, 0, size);
  file.resize(size, erase_polarity ? 0xFF : 0x00);
  SealFile(file, erase_polarity);
  return file;
}

}  // namespace

// Rebases each PE32 section's image of an FFS file that will lie at address file_address;
// true when there was one. The sections are walked as a core walks them.
bool RebaseImagesOfFile(Bytes &file, uint32_t file_address, const std::string &name) {
  bool rebased = false;
  for (size_t at = kFileHeaderBytes; at + 4 <= file.size();) {
    uint32_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16;
    if (size < 4 || size > file.size() - at) Refuse(name, "section at " + Hex(static_cast<uint32_t>(at)) + " has size " + Hex(size));
    if (file[at + 3] == kSectionPe32) {
      Bytes image(file.begin() + at + 4, file.begin() + at + size);
      RebasePe32(image, file_address + static_cast<uint32_t>(at) + 4, name);
      std::copy(image.begin(), image.end(), file.begin() + at + 4);
      rebased = true;
    }
    at = AlignUp(at + size, 4);
  }
  return rebased;
}

Guid ParseGuid(const std::string &text, const std::string &what) {
  // 8-4-4-4-12 hex digits; the first three fields are stored little-endian.
  static constexpr int kGroups[] = {8, 4, 4, 4, 12};
  auto bad = [&] { return BadInput(what + " \"" + text + "\" is not a GUID (8-4-4-4-12 hex digits)"); };
  if (text.size() != 36) throw bad();
  std::vector<uint8_t> raw;
  size_t at = 0;
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && text[at++] != '-') throw bad();
    for (int i = 0; i < kGroups[g]; i += 2, at += 2) {
      auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw bad();
      };
      raw.push_back(static_cast<uint8_t>(digit(text[at]) << 4 | digit(text[at + 1])));
    }
  }
  Guid guid;
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) guid.bytes[i] = raw[kOrder[i]];
  return guid;
}

std::string FormatGuid(const Guid &guid) {
  const auto &b = guid.bytes;
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

PeImage CheckPe32(const Bytes &image, const std::string &name) {
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') Refuse(name, "not a PE image (no MZ header)");
  uint32_t pe = Get32(image, 0x3C);
  if (pe > image.size() || image.size() - pe < 24 + 96 || Get32(image, pe) != 0x00004550)
    Refuse(name, "not a PE image (no PE signature at the offset the MZ header gives)");
  uint16_t machine = Get16(image, pe + 4);
  if (machine != 0x014C) Refuse(name, "machine " + Hex(machine) + " is not IA-32 (0x14C)");
  uint16_t sections = Get16(image, pe + 6);
  uint16_t optional_size = Get16(image, pe + 20);
  uint16_t characteristics = Get16(image, pe + 22);
  size_t opt = pe + 24;
  if (Get16(image, opt) != 0x010B)
    Refuse(name, "optional header magic " + Hex(Get16(image, opt)) + " is not PE32 (0x10B)");
  if (characteristics & 0x0001) Refuse(name, "relocations stripped (IMAGE_FILE_RELOCS_STRIPPED set)");
  PeImage info;
  info.entry_point = Get32(image, opt + 16);
  info.section_alignment = Get32(image, opt + 32);
  uint32_t file_alignment = Get32(image, opt + 36);
  uint16_t subsystem = Get16(image, opt + 68);
  uint32_t directories = Get32(image, opt + 92);
  if (info.entry_point == 0) Refuse(name, "no entry point");
  if (subsystem < 10 || subsystem > 12)
    Refuse(name, "subsystem " + std::to_string(subsystem) + " is not an EFI one (10, 11 or 12)");
  uint32_t a = info.section_alignment;
  if (a == 0 || (a & (a - 1)) != 0) Refuse(name, "section alignment " + Hex(a) + " is not a power of two");
  if (file_alignment != a)
    Refuse(name, "file alignment " + Hex(file_alignment) + " differs from section alignment " + Hex(a) +
                     ": the image could not run in place");
  if (directories < 6 || optional_size < 96 + 6 * 8) Refuse(name, "no base relocation directory");
  uint32_t reloc_rva = Get32(image, opt + 96 + 5 * 8);
  info.relocation_bytes = Get32(image, opt + 96 + 5 * 8 + 4);
  if (info.relocation_bytes == 0) Refuse(name, "no base relocations (empty .reloc directory)");
  size_t table = opt + optional_size;
  if (table > image.size() || (image.size() - table) / 40 < sections) Refuse(name, "section table beyond the file");
  bool inside = false;
  for (uint16_t s = 0; s < sections; ++s) {
    size_t h = table + s * 40u;
    uint32_t va = Get32(image, h + 12), raw_size = Get32(image, h + 16), raw_at = Get32(image, h + 20);
    if (raw_at > image.size() || image.size() - raw_at < raw_size)
      Refuse(name, "section " + std::to_string(s) + " lies beyond the end of the file");
    if (reloc_rva >= va && reloc_rva - va <= raw_size && info.relocation_bytes <= raw_size - (reloc_rva - va))
      inside = true;
  }
  if (!inside) Refuse(name, "base relocation directory at RVA " + Hex(reloc_rva) + " is outside every section");
  return info;
}

Bytes DepexAllOf(const std::vector<Guid> &ppis) {
  if (ppis.empty()) throw BadInput("dependency expression: no PPI given");
  Bytes depex;
  for (size_t i = 0; i < ppis.size(); ++i) {
    depex.push_back(kDepexPush);
    depex.insert(depex.end(), ppis[i].bytes.begin(), ppis[i].bytes.end());
    if (i > 0) depex.push_back(kDepexAnd);
  }
  depex.push_back(kDepexEnd);
  return depex;
}

uint32_t FileDataAlignment(uint8_t attributes) { return kDataAlignments[(attributes >> kAttribDataAlignmentShift) & 7]; }

Bytes BuildPeimFile(const PeimFile &in) {
  PeImage pe = CheckPe32(in.pe32, in.pe32_source);
  uint8_t alignment_value = 0;
  while (kDataAlignments[alignment_value] < pe.section_alignment) {
    if (++alignment_value == 8)
      Refuse(in.pe32_source, "section alignment " + Hex(pe.section_alignment) + " is above the 64 KiB an FFS file can keep");
  }
  if (in.depex.empty() || in.depex.back() != kDepexEnd) throw BadInput("dependency expression does not end with END");

  Bytes data;
  AppendSection(data, kSectionPeiDepex, in.depex);
  // The PE32 image (4 bytes into its section) at the image's section alignment from the file
  // data, which the volume keeps at that alignment: a raw section fills the gap.
  size_t image_at = AlignUp(data.size(), 4) + 4;
  if (image_at % pe.section_alignment != 0) {
    size_t pad_at = AlignUp(data.size(), 4);
    size_t gap = AlignUp(pad_at + 4 + 4, pe.section_alignment) - (pad_at + 4);  // at least a header
    AppendSection(data, kSectionRaw, Bytes(gap - 4, 0x00));
  }
  AppendSection(data, kSectionPe32, in.pe32);
  AppendSection(data, kSectionUserInterface, Ucs2(in.ui_name, "user-interface name"));
  Bytes version(2, 0);
  Put16(version, 0, in.build_number);
  Bytes version_text = Ucs2(in.version, "version");
  version.insert(version.end(), version_text.begin(), version_text.end());
  AppendSection(data, kSectionVersion, version);

  uint8_t attributes = static_cast<uint8_t>(kAttribChecksum | alignment_value << kAttribDataAlignmentShift);
  Bytes file = FileHeader(in.name, kFileTypePeim, attributes, kFileHeaderBytes + data.size());
  file.insert(file.end(), data.begin(), data.end());
  SealFile(file, in.erase_polarity);
  return file;
}

FfsInfo CheckFfsFile(const Bytes &file, const std::string &name, int erase_polarity) {
  if (file.size() < kFileHeaderBytes) Refuse(name, "shorter than an FFS file header (24 bytes)");
  FfsInfo info;
  std::copy(file.begin(), file.begin() + 16, info.name.bytes.begin());
  info.type = file[18];
  uint8_t attributes = file[19];
  info.size = file[20] | file[21] << 8 | file[22] << 16;
  if (attributes & 0x01) Refuse(name, "large-file headers are not supported");
  if (info.size != file.size())
    Refuse(name, "size field " + std::to_string(info.size) + " differs from the file's " +
                     std::to_string(file.size()) + " bytes");
  Bytes header(file.begin(), file.begin() + kFileHeaderBytes);
  header[17] = 0;
  header[23] = 0;
  if (Sum8(header, 0, kFileHeaderBytes) != 0) Refuse(name, "header checksum is wrong");
  if (attributes & kAttribChecksum) {
    if (static_cast<uint8_t>(Sum8(file, kFileHeaderBytes, file.size()) + file[17]) != 0)
      Refuse(name, "data checksum is wrong");
  } else if (file[17] != kFixedFileChecksum) {
    Refuse(name, "data checksum is " + Hex(file[17]) + ", not 0xAA, with FFS_ATTRIB_CHECKSUM clear");
  }
  if (file[23] != StoredState(kStateComplete, erase_polarity))
    Refuse(name, "state " + Hex(file[23]) + " is not that of a complete file for erase polarity " +
                     std::to_string(erase_polarity));
  info.data_alignment = FileDataAlignment(attributes);
  return info;
}

uint32_t Pe32Checksum(const Bytes &image) {
  size_t field = Get32(image, 0x3C) + 24 + 64;
  uint32_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == field || i == field + 2) continue;
    sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<uint32_t>(image.size());
}

void RebasePe32(Bytes &image, uint32_t new_base, const std::string &name) {
  CheckPe32(image, name);
  size_t pe = Get32(image, 0x3C), opt = pe + 24;
  uint32_t old_base = Get32(image, opt + 28);
  if (static_cast<uint64_t>(new_base) + Get32(image, opt + 56) > 0x100000000ull)
    Refuse(name, "rebased to " + Hex(new_base) + " the image would end above 4 GiB");
  uint32_t delta = new_base - old_base;
  // File offset of n bytes at an RVA, inside one section's file data.
  size_t table = opt + Get16(image, pe + 20);
  auto offset = [&](uint32_t rva, uint32_t n) -> size_t {
    for (uint16_t s = 0; s < Get16(image, pe + 6); ++s) {
      size_t h = table + s * 40u;
      uint32_t va = Get32(image, h + 12), raw_size = Get32(image, h + 16);
      if (rva >= va && rva - va <= raw_size && n <= raw_size - (rva - va)) return Get32(image, h + 20) + (rva - va);
    }
    Refuse(name, "relocation at RVA " + Hex(rva) + " lies outside the image's sections");
  };
  uint32_t directory = Get32(image, opt + 96 + 40), size = Get32(image, opt + 96 + 44);
  size_t at = offset(directory, size), end = at + size;
  while (at + 8 <= end) {
    uint32_t page = Get32(image, at), block = Get32(image, at + 4);
    if (block < 8 || block > end - at) Refuse(name, "base relocation block at " + Hex(static_cast<uint32_t>(at)) + " has size " + Hex(block));
    for (size_t e = at + 8; e + 2 <= at + block; e += 2) {
      uint16_t entry = Get16(image, e);
      uint32_t type = entry >> 12;
      if (type == 0) continue;  // padding to a 32-bit block end
      if (type != 3) Refuse(name, "base relocation type " + std::to_string(type) + " is not HIGHLOW (3)");
      size_t word = offset(page + (entry & 0xFFF), 4);
      Put32(image, word, Get32(image, word) + delta);
    }
    at += block;
  }
  Put32(image, opt + 28, new_base);
  Put32(image, opt + 64, Pe32Checksum(image));
}

Bytes BuildVolume(const std::vector<VolumeInput> &files, uint32_t block_size, const uint32_t *base_address) {
  constexpr int kErasePolarity = 1;
  if (block_size == 0 || (block_size & (block_size - 1)) != 0 || block_size < 512)
    throw BadInput("block size " + std::to_string(block_size) + " is not a power of two of at least 512");
  size_t header_bytes = kFvHeaderBytes + 2 * 8;  // one block-map entry and its terminator
  Bytes fv(header_bytes, 0);
  uint32_t max_alignment = 8;
  for (const VolumeInput &in : files) {
    FfsInfo info = CheckFfsFile(in.bytes, in.name, kErasePolarity);
    if (info.data_alignment > max_alignment) max_alignment = info.data_alignment;
    size_t at = AlignUp(fv.size(), 8);
    if ((at + kFileHeaderBytes) % info.data_alignment != 0) {
      // A pad file, itself at least a header, moves the file to the next aligned data offset.
      size_t file_at = AlignUp(at + kFileHeaderBytes + kFileHeaderBytes, info.data_alignment) - kFileHeaderBytes;
      fv.resize(at, 0xFF);
      Bytes pad = PadFile(file_at - at, kErasePolarity);
      fv.insert(fv.end(), pad.begin(), pad.end());
      at = file_at;
    }
    fv.resize(at, 0xFF);
    Bytes file = in.bytes;
    if (base_address != nullptr && RebaseImagesOfFile(file, *base_address + at, in.name)) SealFile(file, kErasePolarity);
    fv.insert(fv.end(), file.begin(), file.end());
  }
  size_t length = AlignUp(fv.size(), block_size);
  fv.resize(length, 0xFF);
  if (base_address != nullptr) {
    if (*base_address % max_alignment != 0)
      throw BadInput("volume base " + Hex(*base_address) + " is not a multiple of the " + std::to_string(max_alignment) +
                     " bytes its file data is aligned to");
    if (static_cast<uint64_t>(*base_address) + length > 0x100000000ull)
      throw BadInput("volume base " + Hex(*base_address) + ": the volume would end above 4 GiB");
  }

  static const Guid kFfs2 = ParseGuid("8C8CE578-8A3D-4F1C-9935-896185C32DD3", "file system");
  std::copy(kFfs2.bytes.begin(), kFfs2.bytes.end(), fv.begin() + 16);
  Put32(fv, 32, static_cast<uint32_t>(length));  // FvLength, 64-bit
  Put32(fv, 36, 0);
  std::copy_n("_FVH", 4, fv.begin() + 40);
  // Readable (capability and status), write capabilities but write-protected as shipped,
  // sticky write, memory-mapped, erase polarity 1, and the volume's own alignment: at least
  // that of any file data it holds.
  uint32_t log2_alignment = 0;
  while ((1u << log2_alignment) < max_alignment) ++log2_alignment;
  uint32_t attributes = 0x00000007 | 0x00000018 | 0x00000200 | 0x00000400 | 0x00000800 | log2_alignment << 16;
  Put32(fv, 44, attributes);
  Put16(fv, 48, static_cast<uint32_t>(header_bytes));
  Put16(fv, 52, 0);  // no extended header
  fv[54] = 0;
  fv[55] = 2;        // revision
  Put32(fv, 56, static_cast<uint32_t>(length / block_size));
  Put32(fv, 60, block_size);
  uint16_t sum = 0;
  for (size_t i = 0; i < header_bytes; i += 2) sum = static_cast<uint16_t>(sum + Get16(fv, i));
  Put16(fv, 50, static_cast<uint16_t>(-sum));
  return fv;
}

}  // namespace fwpack
