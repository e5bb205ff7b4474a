// Reading the shipped module's file and loading its image for a boot.
#include "sim/loader/shipped_module.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/machine/hex.h"

namespace sim::loader {

// Turns the bytes of a module file into a ShippedModule, and maps that module at kImageBase
// together with a processor to run it. ParseShippedModule tells the container from the bytes,
// copies out the image and the dependency expression and checks both, so most faults show before a
// boot. LoadedModule keeps a reference to the result, which must therefore outlive it. Two
// LoadedModules cannot exist at once, as both need the same addresses.
ShippedModule ParseShippedModule(std::vector<uint8_t> bytes, const std::string &path) {
  ShippedModule m;
  m.path = path;
  m.bytes = std::move(bytes);
  auto in = [&](const std::string &what) { return path + ": " + what; };
  try {
    if (m.bytes.size() >= 2 && m.bytes[0] == 'M' && m.bytes[1] == 'Z') {
      m.container = "pe32";
      m.pe32 = m.bytes;
    } else {
      if (LooksLikeVolume(m.bytes)) {
        m.container = "fv";
        const VolumeFile found = FindPeimInVolume(m.bytes);
        m.file_offset = found.offset;
        m.file = found.file;
      } else {
        m.container = "ffs";
        // A file alone carries no volume attributes: its state bits are read as the tools
        // write them, for flash that erases to ones.
        m.file = ParseFfsFile(m.bytes, 0, static_cast<uint32_t>(m.bytes.size()), true);
      }
      m.has_file = true;
      if (m.file.type != kFileTypePeim) {
        throw LoadError("FFS file " + ToString(m.file.name) + " has type " + Hex(m.file.type) + ", not a PEIM (0x06)");
      }
      const FfsSection *pe = nullptr;
      for (const FfsSection &s : m.file.sections) {
        // The first PE32 section wins, and likewise the first dependency expression. The pointer
        // refers into m.file.sections, which must not change before the copy below.
        if (s.type == section_type::kPe32 && pe == nullptr) pe = &s;
        if (s.type == section_type::kPeiDepex && !m.has_depex) {
          m.has_depex = true;
          // Section offsets count from the start of m.bytes, not from the file's header, which
          // matters when the file lies inside a volume.
          m.depex.assign(m.bytes.begin() + s.body_offset, m.bytes.begin() + s.body_offset + s.body_size);
        }
        if (s.type == section_type::kTe) throw LoadError("FFS file " + ToString(m.file.name) + ": a TE image (section at " + Hex(s.offset) + ") is not supported");
      }
      if (pe == nullptr) throw LoadError("FFS file " + ToString(m.file.name) + " has no PE32 section");
      m.pe32.assign(m.bytes.begin() + pe->body_offset, m.bytes.begin() + pe->body_offset + pe->body_size);
    }
    m.image = ParsePe32(m.pe32);
    if (m.has_depex) EvaluateDepex(m.depex, [](const Guid &) { return true; });  // malformed: refused now
  } catch (const LoadError &e) {
    // Rethrown with the path in front, as the parsers know only offsets.
    throw LoadError(in(e.what()));
  }
  return m;
}

ShippedModule ReadShippedModule(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw LoadError(path + ": cannot read the module file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw LoadError(path + ": the module file is empty");
  return ParseShippedModule(std::move(bytes), path);
}

LoadedModule::LoadedModule(const ShippedModule &module, Machine &machine, std::vector<emu::CodeRange> premapped,
                           std::vector<uint32_t> reentrant)
    : module_(module) {
  // Rounds up to whole 4 KiB pages: 0x3000 stays, 0x3001 becomes 0x4000.
  size_ = (module.image.image_size + 0xFFF) & ~0xFFFu;
  void *want = reinterpret_cast<void *>(uintptr_t{base_});
  void *got = mmap(want, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (got != want) {
    // A kernel that does not know the flag may map elsewhere; that mapping is given back before
    // the refusal.
    if (got != MAP_FAILED) munmap(got, size_);
    throw LoadError(module.path + ": the image's addresses " + Hex(base_) + " are taken (another image loaded?)");
  }
  memory_ = static_cast<uint8_t *>(got);
  try {
    relocations_ = LoadPe32(module.image, module.pe32, memory_, base_);
  } catch (const LoadError &e) {
    // The destructor does not run when a constructor throws, so the mapping is released by hand
    // here and below.
    munmap(memory_, size_);
    throw LoadError(module.path + ": " + e.what());
  }
  emu::ProcessorConfig config;
  config.image_base = base_;
  config.image_size = size_;
  for (const PeSection &s : module.image.sections) {
    if (s.executable()) config.code.push_back({base_ + s.rva, std::min(std::max(s.virtual_size, s.raw_size), size_ - s.rva)});
  }
  config.premapped = std::move(premapped);
  config.reentrant = std::move(reentrant);
  try {
    processor_ = std::make_unique<emu::Ia32Processor>(machine, config);
  } catch (...) {
    munmap(memory_, size_);
    throw;
  }
  // Set last, so Current() does not show an image that failed to load.
  current_ = this;
}

LoadedModule::~LoadedModule() {
  if (current_ == this) current_ = nullptr;
  // Left to member destruction, the processor would go only after the memory it runs from was
  // unmapped.
  processor_.reset();
  munmap(memory_, size_);
}

}  // namespace sim::loader
