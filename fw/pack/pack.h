// The firmware-file packer: the module's PE32 image into an FFS file of type PEIM, and FFS
// files into a firmware volume of the FFS2 file system, as a PEI core reads them. Host code;
// every layout here is written from the PI firmware-storage layouts (docs/shipping.md).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fwpack {

using Bytes = std::vector<uint8_t>;

// Input the packer refuses; the message names the input and the fault.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A GUID in its stored form (first three fields little-endian).
struct Guid {
  std::array<uint8_t, 16> bytes{};
  bool operator==(const Guid &) const = default;
};

// "599372E2-D8B6-401C-8CE5-FED6E0842768" (either case); BadInput naming what for a bad text.
Guid ParseGuid(const std::string &text, const std::string &what);
std::string FormatGuid(const Guid &guid);

// What the packer needs of a PE32 image after checking it.
struct PeImage {
  uint32_t section_alignment = 0;  // == file alignment, so the image runs in place
  uint32_t entry_point = 0;        // RVA
  uint32_t relocation_bytes = 0;   // size of the base relocation directory
};

// Checks that image (read from name) is an IA-32 PE32 image a PEI core can load and relocate:
// machine 0x14C, PE32 optional header, an entry point, an EFI subsystem, one value for section
// and file alignment, and a non-empty base relocation directory inside the image's sections.
// BadInput names the file and the first fault found.
PeImage CheckPe32(const Bytes &image, const std::string &name);

// FFS file types, section types and attributes used here.
constexpr uint8_t kFileTypePeim = 0x06;
constexpr uint8_t kFileTypePad = 0xF0;
constexpr uint8_t kSectionPe32 = 0x10;
constexpr uint8_t kSectionVersion = 0x14;
constexpr uint8_t kSectionUserInterface = 0x15;
constexpr uint8_t kSectionRaw = 0x19;
constexpr uint8_t kSectionPeiDepex = 0x1B;
constexpr uint8_t kAttribDataAlignmentShift = 3;  // bits 5:3
constexpr uint8_t kAttribChecksum = 0x40;
constexpr size_t kFileHeaderBytes = 24;
constexpr size_t kFvHeaderBytes = 56;  // up to the block map

// Dependency-expression opcodes.
constexpr uint8_t kDepexPush = 0x02;
constexpr uint8_t kDepexAnd = 0x03;
constexpr uint8_t kDepexEnd = 0x08;

// PUSH each GUID, AND them together, END: true once every PPI listed is installed.
Bytes DepexAllOf(const std::vector<Guid> &ppis);

struct PeimFile {
  Guid name;
  Bytes pe32;                 // checked with CheckPe32
  std::string pe32_source;    // its file name, for messages
  Bytes depex;                // the expression, without section header
  std::string ui_name;        // ASCII; stored as UCS-2 with a NUL
  std::string version;        // ASCII; stored as UCS-2 with a NUL
  uint16_t build_number = 0;
  int erase_polarity = 1;     // of the volume the file goes into
};

// The FFS file: depex, PE32 (its image at the PE's section alignment from the file data, with
// a raw pad section before it when needed), user interface, version. Header and data checksums
// set, state "data valid" written for the erase polarity, data-alignment attribute the smallest
// that keeps the PE's section alignment.
Bytes BuildPeimFile(const PeimFile &file);

// The alignment, in bytes, that an FFS attribute byte asks for the file data.
uint32_t FileDataAlignment(uint8_t attributes);

// What CheckFfsFile learns of a well-formed file.
struct FfsInfo {
  Guid name;
  uint8_t type = 0;
  uint32_t size = 0;
  uint32_t data_alignment = 0;
};

// Checks an FFS file (read from name) before it goes into a volume: size field against the
// bytes, header checksum, data checksum (or the fixed value), state for the erase polarity.
FfsInfo CheckFfsFile(const Bytes &file, const std::string &name, int erase_polarity);

// The PE image checksum (the optional header's CheckSum field) of image as it stands.
uint32_t Pe32Checksum(const Bytes &image);

// Moves the checked PE32 image (read from name) to new_base: every HIGHLOW fixup of its base
// relocations changes by the difference, then ImageBase and the image checksum are rewritten.
// BadInput names the file for a fixup type other than HIGHLOW or padding, a relocation block
// or fixup outside the image, or an image that would end above 4 GiB.
void RebasePe32(Bytes &image, uint32_t new_base, const std::string &name);

// Rebases every PE32 image of an FFS file to where it lies when the file is at file_address;
// true when the file had one (its checksums are then stale: the caller seals it again).
bool RebaseImagesOfFile(Bytes &file, uint32_t file_address, const std::string &name);

struct VolumeInput {
  Bytes bytes;
  std::string name;
};

// A firmware volume of the FFS2 file system holding files in order: each file 8-byte aligned
// and its data at the alignment its attribute asks for (pad files fill the gaps), the rest up
// to a whole number of blocks erased. Erase polarity 1.
// With base_address, the volume is to run in place there: every PE32 image in it is rebased to
// the address where it will lie, and its file sealed again. A base less aligned than the
// volume's file data, or a volume that would end above 4 GiB, is refused.
Bytes BuildVolume(const std::vector<VolumeInput> &files, uint32_t block_size,
                  const uint32_t *base_address = nullptr);

}  // namespace fwpack
