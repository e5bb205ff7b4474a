// What `peisim capture` reads from a running machine, kept as the files it copied: the same
// record comes from the machine itself, from another root directory laid out like it, or
// from a saved folder (docs/capture.md).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/board/scenario_capture.h"

namespace peisim {

// A secret the capture saw and left out: where it was, and its size.
struct WithheldFile {
  std::string path;  // relative to the root
  std::string name;  // the variable's name
  uint32_t size = 0; // the whole file: four attribute bytes and the data
};

struct RawCapture {
  // Copied files by path relative to the root ("sys/bus/pci/devices/0000:00:00.0/config").
  // The processor's answers are files too: processor/cpuid and processor/msr (text).
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, std::string> sources;  // per file, what it is ("pci 0:0.0 configuration space")
  std::vector<sim::CaptureNoteScenario> notes;  // sources not read, and why
  std::vector<WithheldFile> withheld;
  // Directories that were there, though perhaps empty: "efivars" and "tpm" tell an absent
  // variable or TPM from a source the capture could not see.
  std::map<std::string, bool> seen;
  // Where the files were read: the root directory or saved folder ("" for /), for messages.
  std::string origin;
};

struct CaptureOptions {
  std::string root = "/";
  bool include_secrets = false;
};

// The variables the module reads whose contents are secrets.
bool IsSecretVariable(const std::string &name);

// Reads the machine under options.root. Sources that are absent or need rights the process
// lacks become notes; a file that is there but cannot be read, or reads malformed, is
// BadInput naming its path. CPUID runs on this processor unless the root holds
// processor/cpuid.
RawCapture ReadMachine(const CaptureOptions &options);

// Relative paths of the sources the capture reads.
namespace capture_paths {
inline constexpr const char *kPciDevices = "sys/bus/pci/devices";
inline constexpr const char *kMcfg = "sys/firmware/acpi/tables/MCFG";
inline constexpr const char *kMemmap = "sys/firmware/memmap";
inline constexpr const char *kEfivars = "sys/firmware/efi/efivars";
inline constexpr const char *kTpm = "sys/class/tpm";
inline constexpr const char *kDmi = "sys/class/dmi/id";
inline constexpr const char *kMsrDevice = "dev/cpu/0/msr";
inline constexpr const char *kCpuid = "processor/cpuid";
inline constexpr const char *kMsr = "processor/msr";
}  // namespace capture_paths

}  // namespace peisim
