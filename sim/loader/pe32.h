// PE32 images as a PEI core loads them: the headers checked, the sections copied to their
// places under an image base, the base relocations applied. Layouts are this loader's own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::loader {

// A file the loader refuses: what is wrong, and at which byte offset of the file.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PeSection {
  std::string name;
  uint32_t rva = 0;
  uint32_t virtual_size = 0;
  uint32_t raw_offset = 0;
  uint32_t raw_size = 0;
  uint32_t characteristics = 0;
  bool executable() const { return (characteristics & 0x20000000u) != 0; }
};

struct PeImage {
  uint16_t machine = 0;
  uint16_t subsystem = 0;
  uint32_t preferred_base = 0;
  uint32_t entry_rva = 0;
  uint32_t image_size = 0;
  uint32_t headers_size = 0;
  uint32_t section_alignment = 0;
  uint32_t relocation_rva = 0, relocation_size = 0;
  std::vector<PeSection> sections;
};

// Parses and checks the headers of a PE32 image for IA-32; throws LoadError.
PeImage ParsePe32(const std::vector<uint8_t> &file);

// Lays the image out at destination (image_size bytes, the address it runs at is base) and
// applies its relocations for that base; throws LoadError. Returns the relocations applied.
uint32_t LoadPe32(const PeImage &image, const std::vector<uint8_t> &file, uint8_t *destination, uint32_t base);

}  // namespace sim::loader
