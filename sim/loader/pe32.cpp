// PE32 headers, sections and base relocations.
#include "sim/loader/pe32.h"

#include <algorithm>
#include <cstring>

#include "sim/machine/hex.h"

namespace sim::loader {
namespace {

// Checks the headers of a PE32 file, then lays the image out in memory supplied by the caller.
// ParsePe32 reads fields through the bounds-checked Read and throws at the first fault. LoadPe32
// relies on the ranges established there, so it must get the same file bytes and a destination of
// image_size bytes. Relocation blocks are read from the laid-out image, which is why the sections
// are copied first. Their contents are checked only while being applied, so a throw can leave the
// destination partly patched.
constexpr uint16_t kMachineIa32 = 0x014C;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;
// Index into the optional header's directory array: with 8 bytes an entry after 96 fixed bytes,
// its RVA is at offset 136 and its size at 140.
constexpr uint32_t kRelocationDirectory = 5;
constexpr uint16_t kRelocationAbsolute = 0;
constexpr uint16_t kRelocationHighLow = 3;

// Copies the value out instead of casting the pointer, since a field may be unaligned. The offset
// is 64 bits wide, so adding the size cannot wrap for an offset near 4 GiB taken from the file.
template <typename T>
T Read(const std::vector<uint8_t> &f, uint64_t at, const char *what) {
  if (at + sizeof(T) > f.size()) throw LoadError(std::string("PE32: ") + what + " at offset " + Hex(static_cast<uint32_t>(at)) + " lies past the end of the file");
  T v;
  std::memcpy(&v, f.data() + at, sizeof v);
  return v;
}
uint32_t Read32(const std::vector<uint8_t> &f, uint64_t at, const char *what) { return Read<uint32_t>(f, at, what); }
uint16_t Read16(const std::vector<uint8_t> &f, uint64_t at, const char *what) { return Read<uint16_t>(f, at, what); }

}  // namespace

PeImage ParsePe32(const std::vector<uint8_t> &f) {
  PeImage image;
  // The size test comes first: it makes the two signature bytes and the 4-byte field at 0x3C
  // readable.
  if (f.size() < 0x40 || f[0] != 'M' || f[1] != 'Z') throw LoadError("PE32: no MZ signature at offset 0x0");
  const uint32_t pe = Read32(f, 0x3C, "the PE header offset");
  if (Read32(f, pe, "the PE signature") != 0x00004550) throw LoadError("PE32: no PE signature at offset " + Hex(pe));
  const uint32_t coff = pe + 4;
  image.machine = Read16(f, coff, "the machine type");
  if (image.machine != kMachineIa32) {
    throw LoadError("PE32: machine type " + Hex(image.machine) + " at offset " + Hex(coff) + " is not IA-32 (0x14C)");
  }
  const uint16_t section_count = Read16(f, coff + 2, "the section count");
  const uint16_t optional_size = Read16(f, coff + 16, "the optional header size");
  const uint32_t opt = coff + 20;
  const uint16_t magic = Read16(f, opt, "the optional header magic");
  if (magic != kOptionalMagicPe32) throw LoadError("PE32: optional header magic " + Hex(magic) + " at offset " + Hex(opt) + " is not PE32 (0x10B)");
  // The fixed fields read below end at byte 96, where the directories begin.
  if (optional_size < 96) throw LoadError("PE32: optional header of " + std::to_string(optional_size) + " bytes at offset " + Hex(opt) + " is too short");
  image.entry_rva = Read32(f, opt + 16, "the entry point");
  image.preferred_base = Read32(f, opt + 28, "the image base");
  image.section_alignment = Read32(f, opt + 32, "the section alignment");
  image.image_size = Read32(f, opt + 56, "the image size");
  image.headers_size = Read32(f, opt + 60, "the headers size");
  image.subsystem = Read16(f, opt + 68, "the subsystem");
  const uint32_t directories = Read32(f, opt + 92, "the directory count");
  // Both the directory count and the header's size (at least 144 bytes) must cover the entry.
  // Otherwise RVA and size stay 0 and LoadPe32 applies no relocations.
  if (directories > kRelocationDirectory && optional_size >= 96 + 8 * (kRelocationDirectory + 1)) {
    image.relocation_rva = Read32(f, opt + 96 + 8 * kRelocationDirectory, "the relocation directory");
    image.relocation_size = Read32(f, opt + 100 + 8 * kRelocationDirectory, "the relocation directory");
  }
  if (image.image_size == 0 || image.image_size > (64u << 20)) {
    throw LoadError("PE32: image size " + Hex(image.image_size) + " at offset " + Hex(opt + 56) + " is not between 1 byte and 64 MiB");
  }
  // LoadPe32 copies this many bytes without checking again, so both source and destination must
  // hold them.
  if (image.headers_size > image.image_size || image.headers_size > f.size()) {
    throw LoadError("PE32: headers size " + Hex(image.headers_size) + " at offset " + Hex(opt + 60) + " exceeds the image or the file");
  }
  if (image.entry_rva >= image.image_size) {
    throw LoadError("PE32: entry point " + Hex(image.entry_rva) + " at offset " + Hex(opt + 16) + " lies outside the image");
  }
  // The table follows the optional header at its declared size, not at a fixed offset.
  const uint32_t table = opt + optional_size;
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint32_t at = table + 40 * i;
    if (uint64_t{at} + 40 > f.size()) throw LoadError("PE32: section header " + std::to_string(i) + " at offset " + Hex(at) + " lies past the end of the file");
    PeSection s;
    // A name of exactly 8 characters has no terminating zero, so the length is capped at 8.
    s.name.assign(reinterpret_cast<const char *>(f.data() + at), strnlen(reinterpret_cast<const char *>(f.data() + at), 8));
    s.virtual_size = Read32(f, at + 8, "a section size");
    s.rva = Read32(f, at + 12, "a section address");
    s.raw_size = Read32(f, at + 16, "a section's raw size");
    s.raw_offset = Read32(f, at + 20, "a section's raw offset");
    s.characteristics = Read32(f, at + 36, "a section's characteristics");
    const uint32_t span = std::max(s.virtual_size, s.raw_size);
    // Raw data alone reaching past the image is accepted, because loading cuts it to the virtual
    // size. In a 0x3000-byte image, RVA 0x2000 with virtual size 0x800 and raw size 0x1200 passes,
    // and 0x800 bytes are copied.
    if (uint64_t{s.rva} + span > image.image_size && s.raw_size > 0 && uint64_t{s.rva} + s.virtual_size > image.image_size) {
      throw LoadError("PE32: section " + s.name + " (header at offset " + Hex(at) + ") lies outside the image");
    }
    if (s.raw_size > 0 && uint64_t{s.raw_offset} + s.raw_size > f.size()) {
      throw LoadError("PE32: section " + s.name + " (header at offset " + Hex(at) + ") has raw data past the end of the file");
    }
    image.sections.push_back(s);
  }
  // Added in 64 bits here, so the same sum in LoadPe32 cannot wrap in 32.
  if (uint64_t{image.relocation_rva} + image.relocation_size > image.image_size) {
    throw LoadError("PE32: the relocation directory lies outside the image");
  }
  return image;
}

uint32_t LoadPe32(const PeImage &image, const std::vector<uint8_t> &f, uint8_t *to, uint32_t base) {
  // Whatever no raw data covers, such as the tail of a section larger in memory than in the file,
  // must read as zero.
  std::memset(to, 0, image.image_size);
  std::memcpy(to, f.data(), image.headers_size);
  for (const PeSection &s : image.sections) {
    // Also keeps the subtraction in the copy size below from wrapping.
    if (s.rva >= image.image_size) continue;
    // Raw data beyond the section's size in memory is file alignment padding.
    const uint32_t in_memory = s.virtual_size == 0 ? s.raw_size : s.virtual_size;
    const uint32_t copy = std::min({s.raw_size, in_memory, image.image_size - s.rva});
    if (copy > 0) std::memcpy(to + s.rva, f.data() + s.raw_offset, copy);
  }
  // Unsigned wrap-around makes this work for a lower base too: from 0x80000000 to 0x40000000 the
  // difference is 0xC0000000, and 0x80001008 becomes 0x40001008.
  const uint32_t delta = base - image.preferred_base;
  uint32_t applied = 0;
  uint32_t at = image.relocation_rva;
  const uint32_t end = image.relocation_rva + image.relocation_size;
  while (at + 8 <= end) {
    uint32_t page, block;
    std::memcpy(&page, to + at, 4);
    std::memcpy(&block, to + at + 4, 4);
    // A block below 8 bytes would not even cover its header, and a size of 0 would keep the loop
    // in place forever. Entries are 2 bytes each, so an odd size is refused too.
    if (block < 8 || block > end - at || (block & 1) != 0) {
      throw LoadError("PE32: relocation block at image offset " + Hex(at) + " has size " + Hex(block));
    }
    for (uint32_t e = at + 8; e + 2 <= at + block; e += 2) {
      uint16_t entry;
      std::memcpy(&entry, to + e, 2);
      // Entry 0x3004 splits into type 3 and offset 4; with page 0x1000 it patches RVA 0x1004.
      const uint16_t type = entry >> 12;
      const uint32_t target = page + (entry & 0xFFF);
      // These entries only pad a block, so they patch nothing and are not counted.
      if (type == kRelocationAbsolute) continue;
      if (type != kRelocationHighLow) {
        throw LoadError("PE32: relocation type " + std::to_string(type) + " at image offset " + Hex(e) + " is not supported (only HIGHLOW)");
      }
      if (uint64_t{target} + 4 > image.image_size) {
        throw LoadError("PE32: relocation at image offset " + Hex(e) + " patches " + Hex(target) + ", outside the image");
      }
      uint32_t value;
      std::memcpy(&value, to + target, 4);
      value += delta;
      std::memcpy(to + target, &value, 4);
      ++applied;
    }
    at += block;
  }
  return applied;
}

}  // namespace sim::loader
