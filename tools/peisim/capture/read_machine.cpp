// Reading a running machine (or a root laid out like one) for peisim capture.
#include <cpuid.h>
#include <sched.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/board/scenario.h"
#include "tools/peisim/capture/raw_capture.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {
namespace {

namespace paths = capture_paths;

struct CaptureFileRead {
  int error = 0;  // errno of the open or read; 0: read
  std::vector<uint8_t> bytes;
};

// At most max bytes of a file; a FIFO or device never blocks the capture (O_NONBLOCK, and
// only regular files are read: sysfs attributes are).
CaptureFileRead CaptureReadSmallFile(const std::string &path, size_t max) {
  CaptureFileRead r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    r.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return r;
  }
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      break;
    }
    if (n == 0) break;
    r.bytes.insert(r.bytes.end(), buffer, buffer + n);
    if (r.bytes.size() > max) {
      r.error = EFBIG;
      break;
    }
  }
  ::close(fd);
  return r;
}

bool CapturePathExists(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> CaptureListDirectory(const std::string &path) {
  std::vector<std::string> names;
  DIR *d = ::opendir(path.c_str());
  if (d == nullptr) return names;
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string CaptureReason(int error) {
  if (error == ENOENT || error == ENOTDIR) return "absent";
  if (error == EACCES || error == EPERM) return ::geteuid() == 0 ? "permission denied" : "needs root";
  return std::strerror(error);
}

std::string CaptureHexWord(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

class MachineReader {
 public:
  explicit MachineReader(const CaptureOptions &options) : options_(options) {
    root_ = options.root.empty() ? "/" : options.root;
    if (root_.back() != '/') root_ += '/';
  }

  RawCapture Read() {
    ReadPci();
    ReadMcfg();
    ReadMemmap();
    ReadVariables();
    ReadTpm();
    ReadDmi();
    ReadCpuid();
    ReadMsrs();
    raw_.origin = root_.substr(0, root_.size() - 1);
    return std::move(raw_);
  }

 private:
  std::string Full(const std::string &relative) const { return root_ + relative; }

  void Note(std::string source, const std::string &relative, std::string reason) {
    raw_.notes.push_back({std::move(source), "/" + relative, std::move(reason)});
  }

  // A file that must read whole: absent or forbidden is a note (false), any other failure
  // is bad input naming the path.
  bool Copy(const std::string &relative, const std::string &source, size_t max, bool note_absence = true) {
    CaptureFileRead r = CaptureReadSmallFile(Full(relative), max);
    if (r.error == ENOENT || r.error == EACCES || r.error == EPERM) {
      if (note_absence) Note(source, relative, CaptureReason(r.error));
      return false;
    }
    if (r.error == EFBIG) {
      throw BadInput(Full(relative) + ": larger than the " + std::to_string(max) + " bytes " + source + " can hold");
    }
    if (r.error != 0) throw BadInput("cannot read " + Full(relative) + ": " + std::strerror(r.error));
    raw_.files[relative] = std::move(r.bytes);
    raw_.sources[relative] = source;
    return true;
  }

  void ReadPci() {
    if (!CapturePathExists(Full(paths::kPciDevices))) {
      Note("pci functions", paths::kPciDevices, "absent");
      return;
    }
    bool header_only = false;
    for (const std::string &name : CaptureListDirectory(Full(paths::kPciDevices))) {
      unsigned segment = 0, bus = 0, device = 0, function = 0;
      char end = 0;
      const std::string relative = std::string(paths::kPciDevices) + "/" + name + "/config";
      if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1u%c", &segment, &bus, &device, &function, &end) != 4 ||
          device > 31 || function > 7) {
        throw BadInput(Full(paths::kPciDevices) + "/" + name + ": not a PCI address (segment:bus:device.function)");
      }
      const std::string where = std::to_string(bus) + ":" + std::to_string(device) + "." + std::to_string(function);
      if (segment != 0 || bus > 127) {
        Note("pci " + name, relative, "outside segment 0, buses 0 to 127: the simulated machine has no such bus");
        continue;
      }
      CaptureFileRead r = CaptureReadSmallFile(Full(relative), 4096);
      if (r.error != 0) throw BadInput("cannot read " + Full(relative) + ": " + std::strerror(r.error));
      if (r.bytes.size() < 64) {
        throw BadInput(Full(relative) + ": short configuration space: " + std::to_string(r.bytes.size()) +
                       " bytes, a function's header alone is 64");
      }
      // An unprivileged read stops after the header (64 bytes, 128 for a CardBus bridge).
      const size_t kept = r.bytes.size() >= 4096 ? 4096 : r.bytes.size() >= 256 ? 256 : 64;
      r.bytes.resize(kept);
      header_only = header_only || kept == 64;
      raw_.files[relative] = std::move(r.bytes);
      raw_.sources[relative] = "pci " + where + " configuration space";
    }
    if (header_only) {
      Note("pci configuration space beyond the 64-byte header", paths::kPciDevices,
           ::geteuid() == 0 ? "not given by the kernel" : "needs root");
    }
  }

  void ReadMcfg() { Copy(paths::kMcfg, "ACPI MCFG table (ECAM base)", 65536); }

  void ReadMemmap() {
    if (!CapturePathExists(Full(paths::kMemmap))) {
      Note("firmware memory map (top of low memory)", paths::kMemmap, "absent");
      return;
    }
    for (const std::string &entry : CaptureListDirectory(Full(paths::kMemmap))) {
      for (const char *field : {"start", "end", "type"}) {
        const std::string relative = std::string(paths::kMemmap) + "/" + entry + "/" + field;
        Copy(relative, "firmware memory map entry " + entry, 256);
      }
    }
  }

  void ReadVariables() {
    if (!CapturePathExists(Full(paths::kEfivars))) {
      Note("UEFI variables", paths::kEfivars, "absent (not booted through UEFI, or efivarfs not mounted)");
      return;
    }
    raw_.seen["efivars"] = true;
    for (const sim::Variable &v : sim::DefaultScenario().variables) {
      std::string guid = sim::FormatGuid(v.guid);
      for (char &c : guid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string name = sim::ToUtf8(v.name);
      const std::string relative = std::string(paths::kEfivars) + "/" + name + "-" + guid;
      if (IsSecretVariable(name) && !options_.include_secrets) {
        // Only its size: the contents are never read.
        struct stat info {};
        if (::stat(Full(relative).c_str(), &info) == 0) {
          raw_.withheld.push_back({relative, name, static_cast<uint32_t>(std::min<off_t>(info.st_size, 0x10004))});
        } else if (errno != ENOENT) {
          throw BadInput("cannot read " + Full(relative) + ": " + std::strerror(errno));
        }
        continue;
      }
      Copy(relative, "UEFI variable " + name, 0x10004, false);
    }
  }

  void ReadTpm() {
    if (!CapturePathExists(Full(paths::kTpm))) {
      Note("TPM", paths::kTpm, "absent (no TPM, or its driver not loaded)");
      return;
    }
    raw_.seen["tpm"] = true;
    const std::string major = std::string(paths::kTpm) + "/tpm0/tpm_version_major";
    if (CapturePathExists(Full(std::string(paths::kTpm) + "/tpm0"))) Copy(major, "TPM family", 64);
  }

  void ReadDmi() {
    const std::string vendor = std::string(paths::kDmi) + "/board_vendor", name = std::string(paths::kDmi) + "/board_name";
    if (!CapturePathExists(Full(paths::kDmi))) {
      Note("board name (DMI)", paths::kDmi, "absent");
      return;
    }
    Copy(vendor, "board vendor (DMI)", 256);
    Copy(name, "board name (DMI)", 256);
  }

  // The leaves the module reads; from processor/cpuid under the root when it holds one.
  void ReadCpuid() {
    if (CapturePathExists(Full(paths::kCpuid))) {
      Copy(paths::kCpuid, "CPUID leaves", 4096);
      return;
    }
    // On processor 0, the one that boots: leaf 1 EBX holds the APIC ID of the processor that
    // runs the instruction. Only this process's affinity changes, and only for the moment.
    cpu_set_t was, first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    const bool have_affinity = ::sched_getaffinity(0, sizeof was, &was) == 0;
    const bool pinned = have_affinity && ::sched_setaffinity(0, sizeof first, &first) == 0;
    if (!pinned) {
      Note("CPUID on processor 0", paths::kCpuid, "this process may not run there: leaf 1 EBX holds another processor's APIC ID");
    }
    std::string text;
    for (uint32_t leaf : {0x0u, 0x1u, 0x80000000u, 0x80000008u}) {
      unsigned a = 0, b = 0, c = 0, d = 0;
      __cpuid_count(leaf, 0, a, b, c, d);
      char line[96];
      std::snprintf(line, sizeof line, "0x%08X 0x0 0x%08X 0x%08X 0x%08X 0x%08X\n", leaf, a, b, c, d);
      text += line;
    }
    if (pinned) ::sched_setaffinity(0, sizeof was, &was);
    raw_.files[paths::kCpuid] = std::vector<uint8_t>(text.begin(), text.end());
    raw_.sources[paths::kCpuid] = "CPUID leaves 0, 1, 0x80000000, 0x80000008 (executed)";
  }

  void ReadMsrs() {
    if (CapturePathExists(Full(paths::kMsr))) {
      Copy(paths::kMsr, "MSRs", 65536);
      return;
    }
    const std::string device = Full(paths::kMsrDevice);
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      Note("MSRs", paths::kMsrDevice,
           error == ENOENT || error == ENXIO || error == ENODEV ? "driver not loaded (modprobe msr)" : CaptureReason(error));
      return;
    }
    std::string text;
    auto read = [&](uint32_t index) -> bool {
      uint64_t value = 0;
      if (::pread(fd, &value, sizeof value, index) != static_cast<ssize_t>(sizeof value)) {
        Note("msr " + CaptureHexWord(index), paths::kMsrDevice, "not readable on this processor");
        return false;
      }
      text += CaptureHexWord(index) + " " + CaptureHexWord(value) + "\n";
      return true;
    };
    for (uint32_t index : {0x17u, 0x8Bu, 0xCEu, 0x1ADu, 0x606u, 0x614u, 0xFEu, 0x2FFu}) read(index);
    for (uint32_t index : {0x250u, 0x258u, 0x259u, 0x268u, 0x269u, 0x26Au, 0x26Bu, 0x26Cu, 0x26Du, 0x26Eu, 0x26Fu}) read(index);
    // The variable pairs the capability register reports.
    uint64_t cap = 0;
    if (::pread(fd, &cap, sizeof cap, 0xFE) == static_cast<ssize_t>(sizeof cap)) {
      for (uint32_t i = 0; i < (cap & 0xFF) && i < 32; ++i) {
        read(0x200 + 2 * i);
        read(0x201 + 2 * i);
      }
    }
    ::close(fd);
    raw_.files[paths::kMsr] = std::vector<uint8_t>(text.begin(), text.end());
    raw_.sources[paths::kMsr] = "MSRs (" + std::string("/") + paths::kMsrDevice + ")";
  }

  CaptureOptions options_;
  std::string root_;
  RawCapture raw_;
};

}  // namespace

bool IsSecretVariable(const std::string &name) { return name == "SgxEpochValue"; }

RawCapture ReadMachine(const CaptureOptions &options) { return MachineReader(options).Read(); }

}  // namespace peisim
