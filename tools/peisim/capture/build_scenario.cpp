// From a capture's files to a scenario.
#include "tools/peisim/capture/build_scenario.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "sim/board/board.h"
#include "sim/board/board_i2c.h"
#include "sim/machine/hex.h"
#include "sim/machine/mtrr.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {
namespace {

namespace paths = capture_paths;

// Turns the raw bytes of a capture into a scenario, starting from the default board and
// overwriting what the capture shows. CaptureScenarioBuilder runs its steps in a fixed order over
// one shared scenario, s_, while raw_ is only read. Later steps use earlier results: Msrs needs
// the processor's MTRR flag and address width, and I2cControllers needs the captured PCI functions
// and tries the scenario out as a board. Keep notes where a default or substitute stands, while
// Malformed ends the build with an exception. The helper here reads bytes past the end as zero; 86
// 80 gives 0x8086.
uint64_t CaptureLittleEndian(const std::vector<uint8_t> &bytes, size_t offset, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = 0; i < size && offset + i < bytes.size(); ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// Drops trailing white space, because text files from sysfs end in a newline: "2\n" has to compare
// equal to "2". White space at the front stays.
std::string CaptureText(const std::vector<uint8_t> &bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// A DMI string as a scenario name shows it: printable ASCII only.
std::string CapturePrintable(const std::string &text) {
  std::string out;
  for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// Holds a reference to the capture, which must outlive the builder, and the scenario being filled
// in. Good for one Build call, since that moves the scenario out.
class CaptureScenarioBuilder {
 public:
  explicit CaptureScenarioBuilder(const RawCapture &raw) : raw_(raw), s_(sim::DefaultScenario()) {
    // Notes made while the files were read come first; Keep appends to this copy, so raw_.notes
    // still tells later steps what the reading itself reported.
    s_.capture.defaults_kept = raw.notes;
  }

  // The order matters. Processor sets cpu.mtrr and physical_address_bits before Msrs uses them,
  // and I2cControllers comes after PciFunctions, whose captured functions it edits, and after the
  // other steps, because it builds a trial board from everything set so far.
  sim::Scenario Build() {
    Name();
    PciFunctions();
    Ecam();
    Processor();
    Msrs();
    MemoryMap();
    Variables();
    Tpm();
    I2cControllers();
    return std::move(s_);
  }

 private:
  // Null means the capture has no such file, which each caller handles in its own way. The pointer
  // leads into raw_, so no copy is made.
  const std::vector<uint8_t> *File(const std::string &relative) const {
    auto it = raw_.files.find(relative);
    return it == raw_.files.end() ? nullptr : &it->second;
  }
  // For input that cannot be understood: throws BadInput naming the file, and no scenario comes
  // out. Input that is understood but cannot be used goes to Keep instead, and the build goes on.
  [[noreturn]] void Malformed(const std::string &relative, const std::string &what) const {
    throw BadInput(raw_.origin + "/" + relative + ": " + what);
  }
  // Adds one entry to capture.defaults_kept: what it concerns, where it was looked for, and why
  // the scenario differs from the machine there.
  void Keep(std::string source, std::string path, std::string reason) {
    s_.capture.defaults_kept.push_back({std::move(source), std::move(path), std::move(reason)});
  }

  void Name() {
    const std::vector<uint8_t> *vendor = File(std::string(paths::kDmi) + "/board_vendor");
    const std::vector<uint8_t> *board = File(std::string(paths::kDmi) + "/board_name");
    std::string machine;
    if (vendor != nullptr) machine = CapturePrintable(CaptureText(*vendor));
    if (board != nullptr) machine += (machine.empty() ? "" : " ") + CapturePrintable(CaptureText(*board));
    s_.capture.machine = machine;
    // The limit of 128 characters includes the 10 of "captured: ", leaving 118 for the machine;
    // capture.machine above keeps the full text.
    s_.name = ("captured: " + (machine.empty() ? std::string("unnamed machine") : machine)).substr(0, 128);
    s_.description = "Captured from a running machine by peisim capture; capture.defaults_kept lists what the "
                     "default board still supplies.";
  }

  // Works in two passes: first every configuration space in the capture is stored as a captured
  // function, then the scenario's own PCH and ME settings are taken from the bus 0 functions among
  // them.
  void PciFunctions() {
    const std::string prefix = std::string(paths::kPciDevices) + "/";
    std::map<uint32_t, const sim::CapturedFunctionScenario *> at;
    for (const auto &[path, bytes] : raw_.files) {
      if (path.rfind(prefix, 0) != 0) continue;
      unsigned segment = 0, bus = 0, device = 0, function = 0;
      // Paths below the device folder that do not start with segment:bus:device.function in hex
      // are passed over. "0000:00:1f.2" gives bus 0, device 31, function 2.
      if (std::sscanf(path.c_str() + prefix.size(), "%4x:%2x:%2x.%1u", &segment, &bus, &device, &function) != 4) continue;
      // The three sizes are the bare header, the conventional space and the extended space. The
      // checks for 256 bytes further down exist because a 64-byte capture ends before the
      // device-specific registers.
      if (bytes.size() != 64 && bytes.size() != 256 && bytes.size() != 4096) {
        Malformed(path, "holds " + std::to_string(bytes.size()) + " bytes; a configuration space holds 64, 256 or 4096");
      }
      // A vendor ID of 0xFFFF is what a read returns when no device answers, so these bytes
      // describe nothing and must not become a function.
      if (CaptureLittleEndian(bytes, 0, 2) == 0xFFFF) {
        Keep("pci " + std::to_string(bus) + ":" + std::to_string(device) + "." + std::to_string(function), "/" + path,
             "reads all ones (the function went away): left out");
        continue;
      }
      sim::CapturedFunctionScenario f;
      f.location = {static_cast<uint8_t>(bus), static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
      f.config = bytes;
      s_.captured_functions.push_back(std::move(f));
    }
    if (raw_.notes.end() != std::find_if(raw_.notes.begin(), raw_.notes.end(),
                                         [](const auto &n) { return n.source == "pci functions"; })) {
      return;  // nothing seen: the default board's functions stand
    }
    // The pointers are taken only now that the vector is complete; a push_back after this could
    // move its elements and leave them dangling.
    for (const auto &f : s_.captured_functions) at[f.location.Key()] = &f;
    // Looks on bus 0 only, where the chipset functions asked for below sit; null when the capture
    // does not have the function.
    auto find = [&](uint8_t device, uint8_t function) -> const sim::CapturedFunctionScenario * {
      auto it = at.find(sim::PciLocation{0, device, function}.Key());
      return it == at.end() ? nullptr : it->second;
    };
    auto keep_model = [&](const char *what, const char *where) {
      Keep(std::string("pci ") + where + " (" + what + ")", "/" + prefix,
           "not visible on the running system (hidden or absent): the default board's model kept");
    };
    // The scenario's own keys follow the captured registers, so that the models built from
    // them agree with the bytes laid over them.
    if (const auto *f = find(0, 0)) s_.pch.host_bridge_device_id = static_cast<uint16_t>(CaptureLittleEndian(f->config, 2, 2));
    else keep_model("host bridge", "0:0.0");
    if (const auto *f = find(31, 0)) {
      s_.pch.lpc_device_id = static_cast<uint16_t>(CaptureLittleEndian(f->config, 2, 2));
      // Offset 0xDC lies beyond the 64-byte header, so with a short capture the default value
      // stays.
      if (f->config.size() >= 256) s_.flash_protection.lpc_bios_control = static_cast<uint8_t>(f->config[0xDC]);
    } else {
      keep_model("LPC/eSPI bridge", "0:31.0");
    }
    // A function that shows up in the capture is evidently not hidden, so the flag is cleared even
    // when the capture is too short for the registers below.
    if (const auto *f = find(31, 2)) {
      s_.pch.pmc.hidden = false;
      if (f->config.size() >= 256) {
        const uint16_t abase = static_cast<uint16_t>(CaptureLittleEndian(f->config, 0x40, 2));
        // Takes a base only if bits 2 to 7 are clear and the high byte is not zero; bits 0 and 1
        // are ignored by the test. 0x1801 passes, 0x0001 and 0x1841 do not, and then the default
        // base stays with a note.
        if ((abase & 0x00FC) == 0 && (abase & 0xFF00) != 0) s_.pch.pmc.abase = abase;
        else Keep("pch.pmc.abase", "/" + prefix, "captured value " + sim::Hex(abase) + " is not an ACPI base the model takes");
        s_.pch.pmc.pwrmbase = static_cast<uint32_t>(CaptureLittleEndian(f->config, 0x48, 4));
        s_.pch.pmc.gen_pmcon_b = static_cast<uint32_t>(CaptureLittleEndian(f->config, 0xA4, 4));
      }
    } else {
      keep_model("PMC", "0:31.2");
    }
    if (const auto *f = find(31, 6)) {
      s_.pch.lan.present = true;
      s_.pch.lan.device_id = static_cast<uint16_t>(CaptureLittleEndian(f->config, 2, 2));
      if (f->config.size() >= 256) s_.pch.lan.pmcsr = static_cast<uint16_t>(CaptureLittleEndian(f->config, 0xCC, 2));
    } else {
      // Unlike the bridges and the PMC, a LAN function that is not seen is taken as absent, with
      // no default model and no note.
      s_.pch.lan.present = false;
    }
    // The default list is dropped first, so that only functions of device 22 found in the capture
    // remain; if none is visible the list ends up empty.
    s_.me.functions.clear();
    for (uint8_t fn = 0; fn < 8; ++fn) {
      if (const auto *f = find(22, fn)) {
        s_.me.functions.push_back({fn, static_cast<uint16_t>(CaptureLittleEndian(f->config, 0, 2)),
                                   static_cast<uint16_t>(CaptureLittleEndian(f->config, 2, 2))});
        // The firmware status at 0x40 is read from function 0 only, the other functions give just
        // their IDs.
        if (fn == 0) {
          if (f->config.size() >= 256) {
            s_.me.host_firmware_status = static_cast<uint32_t>(CaptureLittleEndian(f->config, 0x40, 4));
          }
          else Keep("me.host_firmware_status", "/" + prefix, "beyond the 64-byte header: needs root");
        }
      }
    }
  }

  void Ecam() {
    const std::vector<uint8_t> *mcfg = File(paths::kMcfg);
    if (mcfg == nullptr) return;
    const auto &t = *mcfg;
    // The size test comes first so that the signature and the fields up to byte 44 can be read.
    if (t.size() < 44 || std::string(t.begin(), t.begin() + 4) != "MCFG") Malformed(paths::kMcfg, "not an MCFG table");
    const uint64_t length = CaptureLittleEndian(t, 4, 4);
    // The first half proves length equals a size of at least 44, so the subtraction cannot wrap. A
    // table with one entry is 44 + 16 = 60 bytes long.
    if (length != t.size() || (length - 44) % 16 != 0) {
      Malformed(paths::kMcfg, "its length field (" + std::to_string(length) + ") does not match its " +
                                  std::to_string(t.size()) + " bytes of 44 plus 16 per entry");
    }
    for (size_t at = 44; at + 16 <= t.size(); at += 16) {
      // Picks the entry for segment 0 whose first bus is 0: base address at offset 0, segment at
      // 8, start bus at 10. If there is none, ecam_base keeps its earlier value.
      if (CaptureLittleEndian(t, at + 8, 2) == 0 && t[at + 10] == 0) {
        s_.capture.ecam_base = CaptureLittleEndian(t, at, 8);
        if (s_.capture.ecam_base != sim::kEcamBase) {
          Keep("ECAM base", "/" + std::string(paths::kMcfg),
               "captured " + sim::Hex(s_.capture.ecam_base) + " is recorded only: the simulated machine's ECAM stays at " +
                   sim::Hex(sim::kEcamBase) + ", where the captured functions answer");
        }
        return;
      }
    }
  }

  void Processor() {
    const std::vector<uint8_t> *file = File(paths::kCpuid);
    if (file == nullptr) return;
    // Keyed by leaf alone, so a later subleaf replaces an earlier one. The leaves used below (0,
    // 1, 0x80000000 and 0x80000008) do not depend on a subleaf.
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
    std::istringstream in(std::string(file->begin(), file->end()));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty()) continue;
      unsigned long long v[6];
      char end = 0;
      // The final %c catches anything after the sixth number: a good line converts exactly 6
      // items, and one with trailing text converts 7 and is refused.
      if (std::sscanf(line.c_str(), "%llx %llx %llx %llx %llx %llx%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &end) != 6) {
        Malformed(paths::kCpuid, "line " + std::to_string(n) + ": expected leaf, subleaf, EAX, EBX, ECX, EDX in hex");
      }
      leaves[static_cast<uint32_t>(v[0])] = {static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3]),
                                             static_cast<uint32_t>(v[4]), static_cast<uint32_t>(v[5])};
    }
    sim::CpuConfig &cpu = s_.cpu;
    if (leaves.count(0)) cpu.max_basic_leaf = leaves[0][0];
    if (leaves.count(1)) {
      const auto &l = leaves[1];
      cpu.signature = l[0];
      cpu.leaf1_ebx = l[1];
      // The SMX bit (ECX bit 6) and the MTRR bit (EDX bit 12) have settings of their own, smx and
      // mtrr. They are cleared in the raw words so that each fact is held in one place.
      cpu.leaf1_ecx = l[2] & ~(1u << 6);
      cpu.leaf1_edx = l[3] & ~(1u << 12);
      cpu.smx = (l[2] >> 6) & 1;
      cpu.mtrr = (l[3] >> 12) & 1;
      // A processor without MTRRs cannot keep the default board's MTRR values, so they are reset;
      // Msrs then leaves them alone.
      if (!cpu.mtrr) s_.mtrr = sim::MtrrConfig{};
    }
    if (leaves.count(0x80000000)) {
      const uint32_t max = leaves[0x80000000][0];
      if (max >= 0x80000000 && max <= 0x800000FF) cpu.max_extended_leaf = max;
      else Keep("cpu.max_extended_leaf", "/" + std::string(paths::kCpuid),
                "captured " + sim::Hex(max) + " is outside 0x80000000 to 0x800000FF");
    }
    // Uses the leaf only if the scenario's processor will also report it, which depends on the
    // maximum settled just above.
    if (leaves.count(0x80000008) && cpu.max_extended_leaf >= 0x80000008) {
      const uint32_t eax = leaves[0x80000008][0];
      // Bits 0 to 7 are the physical width and bits 8 to 15 the linear one. 0x3027 gives 39 and 48
      // bits. A width out of range leaves the default.
      if ((eax & 0xFF) >= 32 && (eax & 0xFF) <= 52) cpu.physical_address_bits = static_cast<uint8_t>(eax & 0xFF);
      if (((eax >> 8) & 0xFF) >= 32 && ((eax >> 8) & 0xFF) <= 57) cpu.linear_address_bits = static_cast<uint8_t>(eax >> 8);
    }
    // SMX capabilities come from GETSEC, which a running system cannot issue for us.
    Keep("cpu.getsec_capabilities", "", "GETSEC cannot run from a user program: the default board's value kept");
  }

  void Msrs() {
    const std::vector<uint8_t> *file = File(paths::kMsr);
    if (file == nullptr) return;
    std::map<uint32_t, uint64_t> msr;
    std::istringstream in(std::string(file->begin(), file->end()));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty()) continue;
      unsigned long long index = 0, value = 0;
      char end = 0;
      // Requires exactly two numbers and an index that fits in 32 bits, since the map's key would
      // otherwise be cut short.
      if (std::sscanf(line.c_str(), "%llx %llx%c", &index, &value, &end) != 2 || index > 0xFFFFFFFFull) {
        Malformed(paths::kMsr, "line " + std::to_string(n) + ": expected an MSR index and its value in hex");
      }
      msr[static_cast<uint32_t>(index)] = value;
    }
    auto has = [&](uint32_t i) { return msr.count(i) != 0; };
    sim::CpuConfig &cpu = s_.cpu;
    // The platform ID is the 3-bit field at bits 50 to 52 of this MSR.
    if (has(0x17)) cpu.platform_id = static_cast<uint8_t>((msr[0x17] >> 50) & 7);
    // The microcode revision is in the upper 32 bits of the register.
    if (has(0x8B)) cpu.microcode_revision = static_cast<uint32_t>(msr[0x8B] >> 32);
    if (has(0xCE)) cpu.platform_info = msr[0xCE];
    if (has(0x1AD)) cpu.turbo_ratio_limit = msr[0x1AD];
    if (has(0x606)) cpu.package_power_sku_unit = msr[0x606];
    if (has(0x614)) cpu.package_power_sku = msr[0x614];
    // Without the MTRR feature or the capability register 0xFE there is nothing to tell how many
    // ranges exist, so the MTRR settings stay as Processor left them.
    if (!cpu.mtrr || !has(0xFE)) return;
    sim::MtrrConfig m;
    const uint64_t cap = msr[0xFE];
    // The low byte of the capability register is the number of base and mask pairs, capped at what
    // the model supports. 0xD0A gives 10 pairs, fixed ranges and write combining.
    m.variable_count = static_cast<uint8_t>(std::min<uint64_t>(cap & 0xFF, sim::kMaxMtrrVariableCount));
    m.fixed_ranges = (cap >> 8) & 1;
    m.write_combining = (cap >> 10) & 1;
    if (has(0x2FF)) m.def_type = msr[0x2FF];
    if (m.fixed_ranges) {
      for (uint32_t i : {0x250u, 0x258u, 0x259u, 0x268u, 0x269u, 0x26Au, 0x26Bu, 0x26Cu, 0x26Du, 0x26Eu, 0x26Fu}) {
        // Fixed-range registers holding 0 are left out of the list.
        if (has(i) && msr[i] != 0) m.fixed.push_back({i, msr[i]});
      }
    }
    // Pairs up to the last one in use; the rest hold 0.
    size_t used = 0;
    // used is one more than the index of the last pair with a nonzero base or mask. With pairs 0
    // and 3 set it is 4, so the empty pairs 1 and 2 are kept and every pair stays at its own
    // index.
    for (uint32_t i = 0; i < m.variable_count; ++i) {
      if ((has(0x200 + 2 * i) && msr[0x200 + 2 * i] != 0) || (has(0x201 + 2 * i) && msr[0x201 + 2 * i] != 0)) used = i + 1;
    }
    // The map's [] yields 0 for a register the capture does not have, so half a pair is completed
    // with 0.
    for (uint32_t i = 0; i < used; ++i) m.variable.push_back({msr[0x200 + 2 * i], msr[0x201 + 2 * i]});
    try {
      // Built only to see whether the model accepts the values; its constructor throws if not.
      // s_.mtrr is assigned after that, so a refusal leaves the default untouched.
      sim::MtrrRegisters check(m, cpu.physical_address_bits);
      s_.mtrr = m;
    } catch (const std::exception &e) {
      Keep("mtrr", "/" + std::string(paths::kMsr), std::string("the captured MTRRs are refused by the model (") + e.what() +
                                                       "): the default board's kept");
    }
  }

  // A running system does not show SMRAM: the default board's region moves to the top of
  // the RAM below 4 GiB that the firmware's memory map reports, keeping its size.
  void MemoryMap() {
    const std::string prefix = std::string(paths::kMemmap) + "/";
    // Gathers the files of each numbered entry as start, end and type, in that order. A new array
    // begins as three nulls, which is how a missing file is noticed below.
    std::map<std::string, std::array<const std::vector<uint8_t> *, 3>> entries;
    for (const auto &[path, bytes] : raw_.files) {
      if (path.rfind(prefix, 0) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      const size_t slash = rest.find('/');
      if (slash == std::string::npos) continue;
      const std::string field = rest.substr(slash + 1);
      // Any other file name gives -1 and is ignored.
      const int k = field == "start" ? 0 : field == "end" ? 1 : field == "type" ? 2 : -1;
      if (k >= 0) entries[rest.substr(0, slash)][k] = &bytes;
    }
    if (entries.empty()) return;
    uint64_t top = 0;
    for (const auto &[entry, e] : entries) {
      if (e[0] == nullptr || e[1] == nullptr || e[2] == nullptr) {
        Malformed(prefix + entry, "an entry needs start, end and type");
      }
      uint64_t start = 0, end = 0;
      char tail = 0;
      const std::string a = CaptureText(*e[0]), b = CaptureText(*e[1]);
      // Exactly one conversion is allowed, so text after the address is refused, as in the other
      // parsers. The end address is inclusive, which is why it may equal start.
      if (std::sscanf(a.c_str(), "%llx%c", reinterpret_cast<unsigned long long *>(&start), &tail) != 1 ||
          std::sscanf(b.c_str(), "%llx%c", reinterpret_cast<unsigned long long *>(&end), &tail) != 1 || end < start) {
        Malformed(prefix + entry, "start and end must be hex addresses, end not below start");
      }
      if (CaptureText(*e[2]) == "System RAM" && start >= 0x100000 && start < 0x100000000ull) {
        // Adding 1 turns the inclusive end into the first address after the RAM: an end of
        // 0x7FFFFFFF gives 0x80000000. A range that crosses 4 GiB is cut there.
        top = std::max(top, std::min<uint64_t>(end + 1, 0x100000000ull));
      }
    }
    if (top == 0) {
      Keep("top of low memory", "/" + prefix, "the memory map lists no RAM above 1 MiB below 4 GiB");
      return;
    }
    // Rounds down to a 4 KiB page, so SMRAM starts on a page boundary.
    top &= ~uint64_t{0xFFF};
    if (s_.smram_hobs.empty()) return;
    uint64_t smram = 0;
    // Regions that start below 1 MiB are not moved, so their sizes do not count.
    for (const auto &r : s_.smram_hobs[0].regions) smram += r.cpu_start >= 0x100000 ? r.size : 0;
    // ReservedAboveSmramSize of the default pre-memory policy's misc block.
    uint64_t reserved = 0;
    for (const auto &b : s_.pre_mem_policy.blocks) {
      for (const auto &f : b.fields) reserved += (b.name == "PreMemMiscConfig" && f.offset == 0x40) ? f.value : 0;
    }
    // Checked before any region is touched, so the default layout is either moved as a whole or
    // left as it was. Ending exactly at 4 GiB is allowed.
    if (top + smram + reserved > 0x100000000ull) {
      Keep("smram_hobs", "/" + prefix,
           "SMRAM above the RAM at " + sim::Hex(top) + " would end beyond 4 GiB: the default board's kept");
      return;
    }
    uint64_t at = top;
    // Lays the regions end to end in list order: with top at 0x80000000 and a first region of
    // 0x1000 bytes, the second starts at 0x80001000. Physical and processor addresses are set
    // alike.
    for (auto &r : s_.smram_hobs[0].regions) {
      if (r.cpu_start < 0x100000) continue;
      r.cpu_start = r.physical_start = at;
      at += r.size;
    }
    Keep("smram_hobs", "/" + prefix, "SMRAM is not visible on a running system: the default board's " + sim::Hex(smram) +
                                       " bytes placed at the top of low RAM, " + sim::Hex(top));
  }

  // Goes through the default scenario's variables, not the machine's: each is filled from its
  // captured file, kept as a size without contents, or dropped. Other variables on the machine are
  // not looked at.
  void Variables() {
    const bool seen = raw_.seen.count("efivars") != 0;
    if (!seen) return;  // noted when read: the default board's variables stand
    std::vector<sim::Variable> kept;
    for (sim::Variable v : s_.variables) {
      std::string guid = sim::FormatGuid(v.guid);
      // efivarfs writes the GUID in lower case after the name and a dash, and the path has to
      // match that exactly.
      for (char &c : guid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string name = sim::ToUtf8(v.name);
      const std::string relative = std::string(paths::kEfivars) + "/" + name + "-" + guid;
      // Must come before the lookup by File: a withheld file would otherwise be reported as
      // absent.
      const auto withheld = std::find_if(raw_.withheld.begin(), raw_.withheld.end(),
                                         [&](const WithheldFile &w) { return w.path == relative; });
      if (withheld != raw_.withheld.end()) {
        if (withheld->size < 4) Malformed(relative, "a variable file starts with its four attribute bytes");
        // Its size, and zeros in place of the secret.
        v.data.clear();
        v.fields.clear();
        // The file size includes the four attribute bytes, so a file of 36 bytes stands for a
        // variable of 32.
        v.size = withheld->size - 4;
        s_.capture.secrets_withheld.push_back({name, v.size});
        kept.push_back(std::move(v));
        continue;
      }
      const std::vector<uint8_t> *file = File(relative);
      if (file == nullptr) {
        Keep("variable " + name, "/" + relative, "absent on the machine: the module finds no such variable");
        continue;
      }
      if (file->size() < 4) {
        Malformed(relative, "holds " + std::to_string(file->size()) +
                                " bytes; a variable file starts with its four attribute bytes");
      }
      // The limit applies to the data alone, so a file of 65,540 bytes still fits.
      if (file->size() - 4 > 0x10000) Malformed(relative, "holds more than the 64 KiB a scenario variable can");
      v.attributes = static_cast<uint32_t>(CaptureLittleEndian(*file, 0, 4));
      v.data.assign(file->begin() + 4, file->end());
      // The contents now come from data, so the default's separate size and field list are
      // cleared; otherwise they would describe the old value.
      v.size = 0;
      v.fields.clear();
      kept.push_back(std::move(v));
    }
    s_.variables = std::move(kept);
  }

  void Tpm() {
    // If the TPM folder was not looked at, nothing is known and the default TPM stands. Looked at
    // but without a version file, as tested next, means the machine has no TPM.
    if (raw_.seen.count("tpm") == 0) return;
    const std::vector<uint8_t> *major = File(std::string(paths::kTpm) + "/tpm0/tpm_version_major");
    if (major == nullptr) {
      s_.tpm.present = false;
      return;
    }
    const std::string text = CaptureText(*major);
    s_.tpm.present = true;
    // Compares the whole trimmed text, so "2.0" is refused, not read as 2.
    if (text == "2") s_.tpm.family = sim::TpmFamily::k20;
    else if (text == "1") s_.tpm.family = sim::TpmFamily::k12;
    else Malformed(std::string(paths::kTpm) + "/tpm0/tpm_version_major",
                   "expected 1 or 2, got \"" + CapturePrintable(text).substr(0, 16) + "\"");
    Keep("tpm interface and NV contents", "/" + std::string(paths::kTpm),
         "sysfs shows the family only: the default board's interface and NV indices kept");
  }

  // The Serial-IO I2C controllers the machine shows: their models decode their register
  // block where the captured BAR0 points, so that the module finds them where it reads.
  void I2cControllers() {
    // Position in this table is the controller index: I2C4 is at 25.2 and I2C5 at 25.1, so the
    // last two are not in function order.
    const sim::PciLocation kPlaces[] = {{0, 21, 0}, {0, 21, 1}, {0, 21, 2}, {0, 21, 3}, {0, 25, 2}, {0, 25, 1}};
    const bool pci_seen = std::none_of(raw_.notes.begin(), raw_.notes.end(),
                                       [](const auto &n) { return n.source == "pci functions"; });
    // When the PCI functions could not be read, a missing controller proves nothing, so the
    // default controllers stay without a note for each.
    if (!pci_seen) return;
    for (size_t i = 0; i < s_.i2c.controllers.size(); ++i) {
      sim::SerialIoI2cScenario &c = s_.i2c.controllers[i];
      if (c.index >= std::size(kPlaces)) continue;
      const sim::PciLocation place = kPlaces[c.index];
      const std::string where = std::to_string(place.device) + "." + std::to_string(place.function);
      sim::CapturedFunctionScenario *f = nullptr;
      for (auto &captured : s_.captured_functions) {
        if (captured.location.Key() == place.Key()) f = &captured;
      }
      if (f == nullptr) {
        Keep("pci 0:" + where + " (I2C" + std::to_string(c.index) + ")", "/" + std::string(paths::kPciDevices) + "/",
             "not visible on the running system (hidden or absent): the default board's model kept");
        continue;
      }
      c.hidden = false;
      c.command = static_cast<uint16_t>(CaptureLittleEndian(f->config, 0x04, 2));
      // The low two bits of this register are the power state, 0 for D0 up to 3 for D3. It lies
      // beyond the 64-byte header.
      if (f->config.size() >= 256) c.power_state = f->config[0x84] & 3;
      // Bits 1 and 2 of a memory BAR give its type; the value 2 there (0x4 under the mask) means
      // 64-bit, so the next register holds the upper half and 8 bytes are read.
      const uint64_t bar = CaptureLittleEndian(f->config, 0x10, (f->config[0x10] & 0x6) == 0x4 ? 8 : 4);
      const uint32_t kept = c.bar0;
      // The address must lie below 4 GiB and be nonzero once the low 12 bits are masked off; an
      // unassigned BAR of 0x4 fails this.
      if (bar <= 0xFFFFFFFFull && (bar & 0xFFFFF000u) != 0) {
        c.bar0 = static_cast<uint32_t>(bar);
        // The captured BAR is put in place first because the trial board is built from s_ itself;
        // if the board refuses it, the next line restores the old value.
        if (BoardTakes()) continue;
        c.bar0 = kept;
      }
      // A block the simulated machine cannot place there (above 4 GiB, or over another
      // device): the model's BAR stands in the captured bytes too, and says so.
      const uint32_t model_bar = c.bar0 != 0 ? c.bar0 : sim::SerialIoFixedBar0(c.index) | 0x4;
      // Writes the BAR to bytes 0x10 to 0x13 in little-endian order and zeros to the four after
      // it, so the captured bytes and the model give the same address.
      for (unsigned b = 0; b < 8; ++b) f->config[0x10 + b] = b < 4 ? static_cast<uint8_t>(model_bar >> (8 * b)) : 0;
      Keep("i2c.controllers[" + std::to_string(i) + "].bar0", "/" + std::string(paths::kPciDevices) + "/",
           "captured BAR0 " + sim::Hex(bar) + " cannot hold the simulated block: " + sim::Hex(model_bar) +
               " stands in its place");
    }
  }

  // Finds out by building a complete board from the current scenario and discarding it. Only a
  // ScenarioError counts as a refusal; any other exception passes through to the caller.
  bool BoardTakes() const {
    try {
      sim::Board board(s_);
      return true;
    } catch (const sim::ScenarioError &) {
      return false;
    }
  }

  const RawCapture &raw_;
  sim::Scenario s_;
};

}  // namespace

// The builder lives only for this call and its result is moved out, so the scenario returned does
// not depend on raw afterwards.
sim::Scenario BuildCapturedScenario(const RawCapture &raw) { return CaptureScenarioBuilder(raw).Build(); }

}  // namespace peisim
