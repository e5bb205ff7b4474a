// The shipped module as a PEI core finds it: a firmware volume holding the PEIM's FFS file,
// the FFS file alone, or its bare PE32 image. Read once; loaded fresh for every boot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/emu/ia32_processor.h"
#include "sim/loader/depex.h"
#include "sim/loader/ffs.h"
#include "sim/loader/pe32.h"

namespace sim::loader {

struct ShippedModule {
  std::string path;
  std::string container;  // "pe32", "ffs" or "fv"
  std::vector<uint8_t> bytes;      // the file as read
  uint32_t file_offset = 0;        // the FFS file's header in bytes (ffs, fv)
  bool has_file = false;
  FfsFile file;                    // its header and sections (ffs, fv)
  std::vector<uint8_t> depex;      // the dependency expression section's body; empty: none
  bool has_depex = false;
  std::vector<uint8_t> pe32;       // the image
  PeImage image;
};

// Reads and checks FILE; throws LoadError naming what is wrong and where.
ShippedModule ReadShippedModule(const std::string &path);
ShippedModule ParseShippedModule(std::vector<uint8_t> bytes, const std::string &path);

// Where images are loaded: free host addresses, the same in every run.
constexpr uint32_t kImageBase = 0x40000000;

// One boot's copy of the image at kImageBase, relocated, with the processor that runs it.
class LoadedModule {
 public:
  // premapped: host memory the guest gets mapped up front (PEI memory); reentrant: the host
  // functions the guest may call that can run module code (emu::ProcessorConfig).
  LoadedModule(const ShippedModule &module, Machine &machine, std::vector<emu::CodeRange> premapped,
               std::vector<uint32_t> reentrant = {});
  ~LoadedModule();
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;

  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }
  uint32_t entry_point() const { return base_ + module_.image.entry_rva; }
  uint32_t relocations() const { return relocations_; }
  emu::Ia32Processor &processor() { return *processor_; }
  const ShippedModule &module() const { return module_; }
  bool Contains(uintptr_t address) const { return address >= base_ && address - base_ < size_; }

  // Addresses in the image that stand for something the host build has at another address
  // (its tables, its functions): image address, host address, name. Reports name and decode
  // through them; a comparison with the host build's report maps one onto the other.
  struct Equivalent {
    uintptr_t image;
    uintptr_t host;
    std::string name;
  };
  void AddEquivalent(Equivalent e) { equivalents_.push_back(std::move(e)); }
  const std::vector<Equivalent> &equivalents() const { return equivalents_; }

  // The image loaded now (one at a time: it has fixed addresses); null when none.
  static const LoadedModule *Current() { return current_; }

 private:
  const ShippedModule &module_;
  uint32_t base_ = kImageBase;
  uint32_t size_ = 0;
  uint32_t relocations_ = 0;
  uint8_t *memory_ = nullptr;
  std::unique_ptr<emu::Ia32Processor> processor_;
  std::vector<Equivalent> equivalents_;
  static inline const LoadedModule *current_ = nullptr;
};

}  // namespace sim::loader
