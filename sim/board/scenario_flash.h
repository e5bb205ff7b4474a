// Scenario section of the boot flash: its size, the microcode firmware volume at its fixed
// address with updates from binary files or synthetic headers, and the firmware volume
// behind the FFS2 firmware-volume PPI with the files it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/scenario_io.h"

namespace sim {

struct MicrocodeExtendedSignature {
  uint32_t signature = 0;
  uint32_t platform_flags = 0;
  bool operator==(const MicrocodeExtendedSignature &) const = default;
};

// One update in the processor's update format: a binary file, or a header made here.
struct MicrocodeUpdateScenario {
  std::string file;  // relative to the scenario file; when set, the fields below are not used
  uint32_t header_version = 1;
  uint32_t revision = 0;
  uint32_t date = 0x01012020;
  uint32_t signature = 0;
  uint32_t platform_flags = 0;
  uint32_t loader_revision = 1;
  uint32_t data_size = 0;   // 0: 2000 bytes of data
  uint32_t total_size = 0;  // 0: 2048 bytes; written as given, even when it runs past the region
  std::vector<MicrocodeExtendedSignature> extended_signatures;
  std::vector<uint8_t> bytes;  // the file's contents, read when the scenario is loaded (not a key)
  bool operator==(const MicrocodeUpdateScenario &) const = default;
};

struct MicrocodeScenario {
  uint16_t volume_header_length = 0x48;
  std::vector<MicrocodeUpdateScenario> updates;
  bool operator==(const MicrocodeScenario &) const = default;
};

struct FirmwareFileScenario {
  std::string name;
  EFI_GUID guid{};
  bool raw_section = true;      // false: the file holds a free-form section instead
  bool extended_size = false;   // the section header's 0xFFFFFF form with a 32-bit size
  uint32_t section_size = 0;    // the size the section header states; 0: its true size
  std::vector<uint8_t> data;    // the section's data
};

struct FirmwareVolumeScenario {
  bool installed = true;  // the FFS2 firmware-volume PPI
  std::vector<FirmwareFileScenario> files;
};

struct FlashScenario {
  uint32_t size = 0x01000000;  // mapped at 4 GiB - size
  MicrocodeScenario microcode;
  FirmwareVolumeScenario volume;
};

// Fixed flash layout of this platform.
constexpr uint32_t kMicrocodeRegionBase = 0xFFDE3000;
constexpr uint32_t kMicrocodeRegionEnd = 0xFFE13000;
constexpr uint32_t kFirmwareVolumeBase = 0xFFE20000;

template <typename V>
void Visit(V &v, MicrocodeExtendedSignature &e) {
  v.Int("signature", e.signature, Radix::kHex);
  v.Int("platform_flags", e.platform_flags, Radix::kHex);
}

template <typename V>
void Visit(V &v, MicrocodeUpdateScenario &u) {
  v.String("file", u.file, 4096);
  v.Int("header_version", u.header_version, Radix::kHex);
  v.Int("revision", u.revision, Radix::kHex);
  v.Int("date", u.date, Radix::kHex);
  v.Int("signature", u.signature, Radix::kHex);
  v.Int("platform_flags", u.platform_flags, Radix::kHex);
  v.Int("loader_revision", u.loader_revision, Radix::kHex);
  v.Int("data_size", u.data_size, Radix::kHex, 0, 0x30000);
  v.Int("total_size", u.total_size, Radix::kHex);
  v.List("extended_signatures", u.extended_signatures, 256);
  if (!v.reading()) return;
  // No file name holds one, and the message naming the file would end at it.
  if (u.file.find('\0') != std::string::npos) v.Fail("file", "holds a NUL character");
  if (u.data_size % 4 != 0) v.Fail("data_size", "an update's data is a whole number of 32-bit words");
  if (u.file.empty() && !u.extended_signatures.empty()) {
    // The table sits after the data, inside the total size; a reader finds it only there.
    if (u.data_size == 0) {
      v.Fail("extended_signatures", "data_size 0 means 2000 bytes and no table: give data_size and a total_size that covers the table");
    }
    const uint64_t end = 0x30 + uint64_t{u.data_size} + 20 + 12 * uint64_t{u.extended_signatures.size()};
    const uint64_t total = u.total_size == 0 ? 2048 : u.total_size;
    if (total < end) {
      v.Fail("extended_signatures", "the table ends at byte " + std::to_string(end) + " of the update, past its total_size (" +
                                        std::to_string(total) + ")");
    }
  }
}

template <typename V>
void Visit(V &v, MicrocodeScenario &m) {
  v.Int("volume_header_length", m.volume_header_length, Radix::kHex, 0x38, 0x1000);
  v.List("updates", m.updates, 64);
}

template <typename V>
void Visit(V &v, FirmwareFileScenario &f) {
  v.String("name", f.name, 128);
  v.Guid("guid", f.guid);
  v.Bool("raw_section", f.raw_section);
  v.Bool("extended_size", f.extended_size);
  v.Int("section_size", f.section_size, Radix::kHex);
  v.Bytes("data", f.data, 0x100000);
  if (v.reading() && !f.extended_size && f.section_size >= 0xFFFFFF) {
    v.Fail("section_size", "a 24-bit section size is at most 0xFFFFFE; set extended_size for more");
  }
}

template <typename V>
void Visit(V &v, FirmwareVolumeScenario &f) {
  v.Bool("installed", f.installed);
  v.List("files", f.files, 64);
}

template <typename V>
void Visit(V &v, FlashScenario &f) {
  v.Int("size", f.size, Radix::kHex, 0x00400000, 0x01000000);
  v.Object("microcode", f.microcode);
  v.Object("volume", f.volume);
  if (v.reading() && f.size % 0x10000 != 0) v.Fail("size", "flash comes in 64 KiB blocks");
}

// The bytes of an update as flash holds it: the file's, or the synthetic header with its
// data (a counting pattern) and extended signature table, padded with zeros to its total
// size when room bytes hold that (a header claiming more is a damaged update, laid out as
// it stands).
std::vector<uint8_t> MicrocodeUpdateImage(const MicrocodeUpdateScenario &update,
                                          uint64_t room = kMicrocodeRegionEnd - kMicrocodeRegionBase);

// The microcode region (0xFFDE3000 to 0xFFE13000) as laid out: volume header, file header,
// the updates back to back, erased (0xFF) after them. Throws ScenarioError naming the update
// (flash.microcode.updates[i]) that does not fit.
std::vector<uint8_t> LayOutMicrocodeRegion(const MicrocodeScenario &microcode);

// Where each update starts in flash, in list order.
std::vector<uint32_t> MicrocodeUpdateAddresses(const MicrocodeScenario &microcode);

// Reads every update file, relative to base_directory, into its bytes. Throws ScenarioError
// with the file's JSON path when it is missing, unreadable, not a regular file, or larger
// than the region.
void LoadMicrocodeFiles(MicrocodeScenario &microcode, const std::string &base_directory);

}  // namespace sim
