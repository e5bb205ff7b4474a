// The emulated processor on Unicorn: hooks that hand hardware instructions to the machine,
// pages mapped as they are first touched, and the bridge for calls between guest and host.
#include "sim/emu/ia32_processor.h"

#include <stdexcept>

#if defined(PEISIM_HAVE_UNICORN)

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <set>

#include "sim/machine/hex.h"

namespace sim::emu {
namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kStackBase = 0x41000000;   // the guest stack, below the image
constexpr uint32_t kStackSize = 0x40000;
constexpr uint32_t kReturnPage = kStackBase;  // lowest stack page: a return there ends a Call
constexpr uint32_t kHostCallWords = 12;       // arguments passed to a host function
constexpr uint64_t kDeviceError = 0x80000007;  // EFI_DEVICE_ERROR in EAX

// The TSC delay loop of the firmware backend (hw::SpinUntilTsc): End in ESI (low) and EDI
// (high), run until the counter passes it. Recognised whole, at its RDTSC.
constexpr uint8_t kSpinLoop[] = {0x0F, 0x31, 0x39, 0xC6, 0x89, 0xF9, 0x19, 0xD1,
                                 0x72, 0x04, 0xF3, 0x90, 0xEB, 0xF2};

// The length of the IA-32 instruction at p (32-bit code), or 0 when it cannot be decoded; used
// only to tell where instructions start, so that a one-byte hardware opcode inside another
// instruction's bytes gets no hook.
uint32_t InstructionLength(const uint8_t *p, uint32_t left) {
  uint32_t n = 0;
  bool operand16 = false, address16 = false;
  for (;;) {  // prefixes
    if (n >= left || n > 14) return 0;
    const uint8_t b = p[n];
    if (b == 0x66) operand16 = true;
    else if (b == 0x67) address16 = true;
    else if (b != 0xF0 && b != 0xF2 && b != 0xF3 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x26 && b != 0x64 && b != 0x65) break;
    ++n;
  }
  const uint32_t imm_z = operand16 ? 2 : 4;
  const auto modrm_length = [&](uint32_t at) -> uint32_t {  // ModRM and what follows it
    if (at >= left) return 0;
    const uint8_t m = p[at];
    const unsigned mod = m >> 6, rm = m & 7;
    if (mod == 3) return 1;
    if (address16) return 1 + (mod == 1 ? 1 : mod == 2 ? 2 : (rm == 6 ? 2 : 0));
    uint32_t len = 1;
    if (rm == 4) {
      if (at + 1 >= left) return 0;
      len += 1;
      if (mod == 0 && (p[at + 1] & 7) == 5) len += 4;
    } else if (mod == 0 && rm == 5) {
      len += 4;
    }
    return len + (mod == 1 ? 1 : mod == 2 ? 4 : 0);
  };
  const uint8_t op = p[n++];
  uint32_t modrm = 0, imm = 0;
  bool has_modrm = false;
  if (op == 0x0F) {
    if (n >= left) return 0;
    const uint8_t op2 = p[n++];
    if (op2 == 0x38 || op2 == 0x3A) {
      ++n;  // the third opcode byte
      has_modrm = true;
      imm = op2 == 0x3A ? 1 : 0;
    } else if ((op2 >= 0x80 && op2 <= 0x8F)) {
      imm = imm_z;
    } else if ((op2 >= 0x05 && op2 <= 0x0B && op2 != 0x0A) || (op2 >= 0x30 && op2 <= 0x37) || op2 == 0x77 ||
               op2 == 0xA0 || op2 == 0xA1 || op2 == 0xA2 || op2 == 0xA8 || op2 == 0xA9 || op2 == 0xAA ||
               (op2 >= 0xC8 && op2 <= 0xCF)) {
      // no operands
    } else {
      has_modrm = true;
      if ((op2 >= 0x70 && op2 <= 0x73) || op2 == 0xA4 || op2 == 0xAC || op2 == 0xBA || op2 == 0xC2 ||
          (op2 >= 0xC4 && op2 <= 0xC6)) {
        imm = 1;
      }
    }
  } else if (op < 0x40) {
    const uint8_t low = op & 7;
    if ((op & 0xF0) <= 0x30 && low <= 3) has_modrm = true;
    else if (low == 4) imm = 1;
    else if (low == 5) imm = imm_z;
  } else if (op < 0x60) {
  } else if (op == 0x62 || op == 0x63) {
    has_modrm = true;
  } else if (op == 0x68) {
    imm = imm_z;
  } else if (op == 0x69) {
    has_modrm = true, imm = imm_z;
  } else if (op == 0x6A || (op >= 0x70 && op <= 0x7F) || (op >= 0xB0 && op <= 0xB7) || op == 0xA8 || op == 0xCD ||
             op == 0xD4 || op == 0xD5 || (op >= 0xE0 && op <= 0xE7) || op == 0xEB) {
    imm = 1;
  } else if (op == 0x6B || op == 0x80 || op == 0x82 || op == 0x83 || op == 0xC0 || op == 0xC1 || op == 0xC6) {
    has_modrm = true, imm = 1;
  } else if (op == 0x81 || op == 0xC7) {
    has_modrm = true, imm = imm_z;
  } else if ((op >= 0x84 && op <= 0x8F) || (op >= 0xC4 && op <= 0xC5) || (op >= 0xD0 && op <= 0xD3) ||
             (op >= 0xD8 && op <= 0xDF) || op == 0xFE || op == 0xFF) {
    has_modrm = true;
  } else if (op == 0x9A || op == 0xEA) {
    imm = imm_z + 2;
  } else if (op >= 0xA0 && op <= 0xA3) {
    imm = address16 ? 2 : 4;
  } else if (op == 0xA9 || (op >= 0xB8 && op <= 0xBF) || op == 0xE8 || op == 0xE9) {
    imm = imm_z;
  } else if (op == 0xC2 || op == 0xCA) {
    imm = 2;
  } else if (op == 0xC8) {
    imm = 3;
  } else if (op == 0xF6 || op == 0xF7) {
    has_modrm = true;
    if (n < left && ((p[n] >> 3) & 7) <= 1) imm = op == 0xF6 ? 1 : imm_z;
  }
  if (has_modrm) {
    modrm = modrm_length(n);
    if (modrm == 0) return 0;
  }
  const uint32_t length = n + modrm + imm;
  return length <= left ? length : 0;
}

struct HostRange {
  uint32_t start, end;
  bool read, write, exec;
};

std::vector<HostRange> HostMappings() {
  std::vector<HostRange> ranges;
  FILE *maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return ranges;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%llx-%llx %7s", &start, &end, perms) != 3) continue;
    if (end > 0x100000000ull) end = 0x100000000ull;
    ranges.push_back(HostRange{static_cast<uint32_t>(start), static_cast<uint32_t>(end - 1) + 1, perms[0] == 'r',
                               perms[1] == 'w', perms[2] == 'x'});
  }
  std::fclose(maps);
  return ranges;
}

// The ECAM window is the machine's for every guest access, so no host object the guest reaches
// may lie in it: its free stretches are reserved before the program allocates (a sanitizer's
// heap grows down into it otherwise). What is already there (shared libraries) the module
// never points at.
__attribute__((constructor(101))) void ReserveEcamWindow() {
  uint64_t at = kEcamBase;
  const uint64_t end = uint64_t{kEcamBase} + kEcamSize;
  std::vector<HostRange> taken = HostMappings();
  while (at < end) {
    uint64_t next = end;
    bool inside = false;
    for (const HostRange &r : taken) {
      if (at >= r.start && at < r.end) inside = true, next = r.end;
    }
    if (inside) {
      at = next;
      continue;
    }
    for (const HostRange &r : taken) {
      if (r.start > at && r.start < next) next = r.start;
    }
    mmap(reinterpret_cast<void *>(static_cast<uintptr_t>(at)), static_cast<size_t>(next - at), PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    at = next;
  }
}

}  // namespace

bool Available() { return true; }

struct Ia32Processor::Impl {
  Machine *machine;
  ProcessorConfig config;
  uc_engine *uc = nullptr;
  uint8_t *stack = nullptr;
  std::set<uint32_t> mapped_pages;  // pages of the guest's map
  std::set<uint32_t> mmio_pages;    // those served by the machine
  // Mapped while the code ran (host memory, device pages): undone when a boot ends, since the
  // host's memory and the board's devices change from boot to boot.
  std::vector<std::pair<uint32_t, uint32_t>> on_demand;
  std::vector<CodeRange> premapped;  // mapped for the current boot's PEI memory
  std::vector<uint8_t> code_bytes;   // what the code hooks were placed on
  std::deque<uc_hook> hooks;
  // Pages of host code the guest has called into, mapped for the guest as INT3 bytes: a call
  // there traps inside the engine, which serves it without ending the emulation. They stay
  // from boot to boot, as the program's code does.
  std::set<uint32_t> trap_pages;
  bool in_host = false;  // a host function called from inside the engine is running
  bool stop_for_host = false;   // a fetch outside the image: a call of host code or a return
  uint32_t host_target = 0;
  bool failed = false;          // the guest faulted; every Call level unwinds
  uint32_t depth = 0;
  uint64_t spins = 0;

  Impl(Machine &m, const ProcessorConfig &c) : machine(&m), config(c) {}
  ~Impl() {
    if (uc != nullptr) uc_close(uc);
    if (stack != nullptr) munmap(stack, kStackSize);
  }

  uint32_t Reg(int reg) {
    uint32_t value = 0;
    uc_reg_read(uc, reg, &value);
    return value;
  }
  void SetReg(int reg, uint32_t value) { uc_reg_write(uc, reg, &value); }

  void Fail(const std::string &what) {
    if (!failed) machine->RaiseFault("shipped module: " + what);
    failed = true;
    uc_emu_stop(uc);
  }

  void MapRange(uint32_t base, uint32_t size, uint32_t perms) {
    if (uc_mem_map_ptr(uc, base, size, perms, reinterpret_cast<void *>(static_cast<uintptr_t>(base))) != UC_ERR_OK) {
      throw std::runtime_error("emulator: cannot map " + Hex(base) + " (" + Hex(size) + " bytes)");
    }
    for (uint32_t p = base; p - base < size; p += kPage) mapped_pages.insert(p);
  }

  // Whether the machine claims a page: a device's range, or any of the ECAM window (an absent
  // function's configuration space reads all ones and drops writes; host memory there is
  // never the guest's: the window is kept free of host allocations, below).
  bool Claimed(uint32_t page) const { return machine->map().ClaimsAny(page, kPage); }

  // Whether accesses to the page are the machine's (device registers), mapped yet or not.
  bool DevicePage(uint32_t page) {
    if (mapped_pages.count(page) != 0) return mmio_pages.count(page) != 0;
    if (Claimed(page)) return true;
    for (const HostRange &r : HostMappings()) {
      if (page >= r.start && page < r.end && r.read) return false;
    }
    return true;
  }

  // A page touched for the first time: host memory where the host has some and the machine
  // claims none of it, else a page of device registers served by the machine.
  bool MapOnDemand(uint32_t address) {
    const uint32_t page = address & ~(kPage - 1);
    if (mapped_pages.count(page) != 0) return false;
    if (!Claimed(page)) {
      for (const HostRange &r : HostMappings()) {
        if (page < r.start || page >= r.end || !r.read) continue;
        // A run of unclaimed host pages around it, up to 64 KiB.
        uint32_t first = page, last = page;
        const uint32_t low = std::max(r.start, page & ~0xFFFFu), high = std::min<uint64_t>(r.end, uint64_t{page | 0xFFFFu} + 1) - 1;
        while (first > low && mapped_pages.count(first - kPage) == 0 && !Claimed(first - kPage)) first -= kPage;
        while (last + kPage <= high && last + kPage > last && mapped_pages.count(last + kPage) == 0 && !Claimed(last + kPage)) {
          last += kPage;
        }
        MapRange(first, last - first + kPage, UC_PROT_READ | (r.write ? UC_PROT_WRITE : 0));
        on_demand.emplace_back(first, last - first + kPage);
        return true;
      }
    }
    if (uc_mmio_map(uc, page, kPage, MmioRead, reinterpret_cast<void *>(static_cast<uintptr_t>(page)), MmioWrite,
                    reinterpret_cast<void *>(static_cast<uintptr_t>(page))) != UC_ERR_OK) {
      return false;
    }
    mapped_pages.insert(page);
    mmio_pages.insert(page);
    on_demand.emplace_back(page, kPage);
    return true;
  }

  // The processor running guest code: MMIO callbacks carry their page, not the processor.
  static inline Impl *current = nullptr;

  // An access of device registers that is not naturally aligned reaches the MMIO callbacks
  // split into aligned pieces; the instruction made one access, and the machine serves it
  // whole (as the host build's hw call): before the pieces, from the memory hook, which sees
  // the instruction's own address and size.
  struct Unaligned {
    bool active = false;
    uint32_t address = 0, size = 0;
    uint64_t value = 0;
  } unaligned;

  static void DeviceAccess(uc_engine *, uc_mem_type type, uint64_t address64, int size, int64_t value, void *user) {
    Impl &self = *static_cast<Impl *>(user);
    const uint32_t address = static_cast<uint32_t>(address64);
    if (size <= 1 || address % static_cast<uint32_t>(size) == 0) return;
    if (self.mmio_pages.count(address & ~(kPage - 1)) == 0) return;  // memory, not registers
    self.unaligned = Unaligned{true, address, static_cast<uint32_t>(size), 0};
    if (type == UC_MEM_READ) {
      self.unaligned.value = self.machine->MmioRead(address, static_cast<unsigned>(size));
    } else {
      self.machine->MmioWrite(address, static_cast<unsigned>(size), static_cast<uint64_t>(value));
    }
  }

  // Whether a piece lies in the unaligned access being served; ends it after its last byte.
  bool PieceOfUnaligned(uint32_t address, unsigned size) {
    if (!unaligned.active) return false;
    const uint64_t end = uint64_t{unaligned.address} + unaligned.size;
    if (uint64_t{address} + size <= unaligned.address || address >= end) return false;
    if (uint64_t{address} + size >= end) unaligned.active = false;
    return true;
  }

  static uint64_t MmioRead(uc_engine *, uint64_t offset, unsigned size, void *page) {
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page) + offset);
    Impl &self = *current;
    if (self.PieceOfUnaligned(address, size)) {
      // The piece's bytes of the whole value; those outside the access are not used.
      const int shift = 8 * (static_cast<int>(address) - static_cast<int>(self.unaligned.address));
      return shift >= 0 ? (shift < 64 ? self.unaligned.value >> shift : 0) : (-shift < 64 ? self.unaligned.value << -shift : 0);
    }
    return self.machine->MmioRead(address, size);
  }
  static void MmioWrite(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *page) {
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page) + offset);
    if (current->PieceOfUnaligned(address, size)) return;
    current->machine->MmioWrite(address, size, value);
  }

  static bool Unmapped(uc_engine *, uc_mem_type type, uint64_t address, int, int64_t, void *user) {
    Impl &self = *static_cast<Impl *>(user);
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
      self.stop_for_host = true;
      self.host_target = static_cast<uint32_t>(address);
      uc_emu_stop(self.uc);
      return false;
    }
    if (type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED) {
      if (self.MapOnDemand(static_cast<uint32_t>(address))) return true;
    }
    self.Fail(std::string(type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write to " : "read of ") +
              Hex(static_cast<uint32_t>(address)) + ", which the guest cannot reach, at EIP " + Hex(self.Reg(UC_X86_REG_EIP)));
    return false;
  }

  static void Interrupt(uc_engine *, uint32_t number, void *user) {
    Impl &self = *static_cast<Impl *>(user);
    const uint32_t target = self.Reg(UC_X86_REG_EIP) - 1;  // past the INT3
    if (number == 3 && !self.Contains(target) && self.trap_pages.count(target & ~(kPage - 1)) != 0) {
      return self.ServeHostCall(target);
    }
    self.Fail("exception " + std::to_string(number) + " at EIP " + Hex(self.Reg(UC_X86_REG_EIP)));
  }

  static bool Invalid(uc_engine *, void *user) {
    Impl &self = *static_cast<Impl *>(user);
    self.Fail("invalid instruction at EIP " + Hex(self.Reg(UC_X86_REG_EIP)));
    return false;
  }

  static uint32_t In(uc_engine *, uint32_t port, int size, void *user) {
    return static_cast<Impl *>(user)->machine->IoRead(static_cast<uint16_t>(port), static_cast<unsigned>(size));
  }
  static void Out(uc_engine *, uint32_t port, int size, uint32_t value, void *user) {
    static_cast<Impl *>(user)->machine->IoWrite(static_cast<uint16_t>(port), static_cast<unsigned>(size), value);
  }

  static int GeneralRegister(unsigned number) {
    static const int regs[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
    return regs[number & 7];
  }

  // The memory operand of a ModRM byte at p (32-bit addressing): its address and length.
  bool EffectiveAddress(const uint8_t *p, uint32_t *address, uint32_t *length) {
    const uint8_t modrm = p[0];
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return false;
    uint32_t n = 1, ea = 0;
    if (rm == 4) {
      const uint8_t sib = p[1];
      n = 2;
      const unsigned scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
      if (index != 4) ea += Reg(GeneralRegister(index)) << scale;
      if (base == 5 && mod == 0) {
        uint32_t disp;
        std::memcpy(&disp, p + n, 4);
        ea += disp;
        n += 4;
      } else {
        ea += Reg(GeneralRegister(base));
      }
    } else if (rm == 5 && mod == 0) {
      std::memcpy(&ea, p + 1, 4);
      n = 5;
    } else {
      ea = Reg(GeneralRegister(rm));
    }
    if (mod == 1) {
      ea += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[n])));
      n += 1;
    } else if (mod == 2) {
      uint32_t disp;
      std::memcpy(&disp, p + n, 4);
      ea += disp;
      n += 4;
    }
    *address = ea;
    *length = n;
    return true;
  }

  // A hardware instruction at address, run on the machine; false when it is not one.
  static void Instruction(uc_engine *, uint64_t address64, uint32_t, void *user) {
    Impl &self = *static_cast<Impl *>(user);
    self.Execute(static_cast<uint32_t>(address64));
  }

  void Next(uint32_t eip) { SetReg(UC_X86_REG_EIP, eip); }

  void Execute(uint32_t eip) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(eip));
    if (p[0] == 0xFA || p[0] == 0xFB) {  // CLI, STI
      machine->SetInterrupts(p[0] == 0xFB);
      return Next(eip + 1);
    }
    if (p[0] == 0x9C) {  // PUSHF: the interrupt flag is the machine's
      const bool enabled = machine->InterruptsEnabled();
      uint32_t flags = (Reg(UC_X86_REG_EFLAGS) & ~(1u << 9)) | (enabled ? 1u << 9 : 0);
      const uint32_t esp = Reg(UC_X86_REG_ESP) - 4;
      std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(esp)), &flags, 4);
      SetReg(UC_X86_REG_ESP, esp);
      return Next(eip + 1);
    }
    if (p[0] == 0xF3 && p[1] == 0x90) {  // PAUSE
      machine->Pause();
      return Next(eip + 2);
    }
    if (p[0] == 0xF3 && p[1] == 0xA4) {  // REP MOVSB: out of device registers, one buffer read
      const uint32_t source = Reg(UC_X86_REG_ESI), count = Reg(UC_X86_REG_ECX);
      if (count == 0 || !DevicePage(source & ~(kPage - 1)) || (Reg(UC_X86_REG_EFLAGS) & (1u << 10)) != 0) return;
      const uint32_t destination = Reg(UC_X86_REG_EDI);
      machine->MmioReadBuffer(source, reinterpret_cast<void *>(static_cast<uintptr_t>(destination)), count);
      SetReg(UC_X86_REG_ESI, source + count);
      SetReg(UC_X86_REG_EDI, destination + count);
      SetReg(UC_X86_REG_ECX, 0);
      return Next(eip + 2);
    }
    if (p[0] != 0x0F) return;
    switch (p[1]) {
      case 0x31: {  // RDTSC, or the whole delay loop
        if (std::memcmp(p, kSpinLoop, sizeof kSpinLoop) == 0) {
          const uint64_t end = (uint64_t{Reg(UC_X86_REG_EDI)} << 32) | Reg(UC_X86_REG_ESI);
          machine->SpinUntilTsc(end);
          ++spins;
          const uint64_t last = machine->cpu().TscAt(machine->clock().Now() - machine->costs().tsc_ns);
          SetReg(UC_X86_REG_EAX, static_cast<uint32_t>(last));
          SetReg(UC_X86_REG_EDX, static_cast<uint32_t>(last >> 32));
          SetReg(UC_X86_REG_ECX, static_cast<uint32_t>(end >> 32) - static_cast<uint32_t>(last >> 32) -
                                     (static_cast<uint32_t>(end) < static_cast<uint32_t>(last) ? 1 : 0));
          return Next(eip + sizeof kSpinLoop);
        }
        const uint64_t tsc = machine->ReadTsc();
        SetReg(UC_X86_REG_EAX, static_cast<uint32_t>(tsc));
        SetReg(UC_X86_REG_EDX, static_cast<uint32_t>(tsc >> 32));
        return Next(eip + 2);
      }
      case 0x32: {  // RDMSR
        const uint64_t value = machine->ReadMsr(Reg(UC_X86_REG_ECX));
        SetReg(UC_X86_REG_EAX, static_cast<uint32_t>(value));
        SetReg(UC_X86_REG_EDX, static_cast<uint32_t>(value >> 32));
        return Next(eip + 2);
      }
      case 0x30:  // WRMSR
        machine->WriteMsr(Reg(UC_X86_REG_ECX), (uint64_t{Reg(UC_X86_REG_EDX)} << 32) | Reg(UC_X86_REG_EAX));
        return Next(eip + 2);
      case 0xA2: {  // CPUID
        const CpuidResult r = machine->Cpuid(Reg(UC_X86_REG_EAX), Reg(UC_X86_REG_ECX));
        SetReg(UC_X86_REG_EAX, r.eax);
        SetReg(UC_X86_REG_EBX, r.ebx);
        SetReg(UC_X86_REG_ECX, r.ecx);
        SetReg(UC_X86_REG_EDX, r.edx);
        return Next(eip + 2);
      }
      case 0x20:    // MOV r32, CRn
      case 0x22: {  // MOV CRn, r32
        const uint8_t modrm = p[2];
        if ((modrm >> 6) != 3) return;
        const unsigned cr = (modrm >> 3) & 7;
        if (cr != 0 && cr != 3 && cr != 4) return Fail("move to or from CR" + std::to_string(cr) + " at EIP " + Hex(eip));
        if (p[1] == 0x20) {
          SetReg(GeneralRegister(modrm & 7), machine->ReadCr(cr));
        } else {
          machine->WriteCr(cr, Reg(GeneralRegister(modrm & 7)));
        }
        return Next(eip + 3);
      }
      case 0x09:  // WBINVD
        machine->Wbinvd();
        return Next(eip + 2);
      case 0x37: {  // GETSEC
        if (Reg(UC_X86_REG_EAX) != 0) return Fail("GETSEC leaf " + Hex(Reg(UC_X86_REG_EAX)) + " at EIP " + Hex(eip));
        SetReg(UC_X86_REG_EAX, machine->GetsecCapabilities());
        return Next(eip + 2);
      }
      case 0x01: {  // SIDT m: the machine's IDTR
        if (((p[2] >> 3) & 7) != 1) return;
        uint32_t address = 0, length = 0;
        if (!EffectiveAddress(p + 2, &address, &length)) return;
        const auto idtr = machine->Sidt();
        uint8_t bytes[6];
        std::memcpy(bytes, &idtr.first, 2);
        std::memcpy(bytes + 2, &idtr.second, 4);
        if (uc_mem_write(uc, address, bytes, sizeof bytes) != UC_ERR_OK) {
          return Fail("SIDT to " + Hex(address) + ", which the guest cannot reach");
        }
        return Next(eip + 2 + length);
      }
      default:
        return;
    }
  }

  static bool HardwareCandidate(const uint8_t *p, uint32_t left) {
    if (p[0] == 0xFA || p[0] == 0xFB || p[0] == 0x9C) return true;
    if (left < 2) return false;
    if (p[0] == 0xF3) return p[1] == 0x90 || p[1] == 0xA4;
    if (p[0] != 0x0F) return false;
    switch (p[1]) {
      case 0x30: case 0x31: case 0x32: case 0xA2: case 0x20: case 0x22: case 0x09: case 0x37: return true;
      case 0x01: return left >= 3 && ((p[2] >> 3) & 7) == 1;
      default: return false;
    }
  }

  void Unmap(uint32_t base, uint32_t size) {
    uc_mem_unmap(uc, base, size);
    for (uint32_t p = base; p - base < size; p += kPage) {
      mapped_pages.erase(p);
      mmio_pages.erase(p);
    }
  }

  void MapPremapped() {
    for (const CodeRange &r : config.premapped) {
      const uint32_t first = r.base & ~(kPage - 1);
      const uint32_t last = (r.base + r.size - 1) | (kPage - 1);
      MapRange(first, last - first + 1, UC_PROT_READ | UC_PROT_WRITE);
    }
    premapped = config.premapped;
  }

  std::vector<uint8_t> CodeBytes(const ProcessorConfig &c) const {
    std::vector<uint8_t> bytes;
    for (const CodeRange &r : c.code) {
      const auto *p = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(r.base));
      bytes.insert(bytes.end(), p, p + r.size);
    }
    return bytes;
  }

  // The same image at the same place, code byte for byte: its translations still hold.
  bool Serves(const ProcessorConfig &c) const {
    if (c.image_base != config.image_base || c.image_size != config.image_size || c.code.size() != config.code.size()) return false;
    for (size_t i = 0; i < c.code.size(); ++i) {
      if (c.code[i].base != config.code[i].base || c.code[i].size != config.code[i].size) return false;
    }
    return CodeBytes(c) == code_bytes;
  }

  // A new boot on this engine: its machine, its PEI memory.
  void Rebind(Machine &m, const ProcessorConfig &c) {
    machine = &m;
    config.reentrant = c.reentrant;
    failed = false;
    in_host = false;
    depth = 0;
    unaligned = {};
    bool same = c.premapped.size() == premapped.size();
    for (size_t i = 0; same && i < premapped.size(); ++i) same = c.premapped[i].base == premapped[i].base && c.premapped[i].size == premapped[i].size;
    if (!same) {
      for (const CodeRange &r : premapped) {
        const uint32_t first = r.base & ~(kPage - 1);
        Unmap(first, ((r.base + r.size - 1) | (kPage - 1)) - first + 1);
      }
      config.premapped = c.premapped;
      MapPremapped();
    }
  }

  // The boot is over: what it mapped of the host and of its devices goes.
  void Release() {
    for (const auto &[base, size] : on_demand) Unmap(base, size);
    on_demand.clear();
    machine = nullptr;
  }

  void Setup() {
    code_bytes = CodeBytes(config);
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK) throw std::runtime_error("emulator: cannot open an IA-32 engine");
    // The image: its code executable, the rest of it data.
    MapRange(config.image_base, config.image_size, UC_PROT_ALL);
    void *got = mmap(reinterpret_cast<void *>(uintptr_t{kStackBase}), kStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != reinterpret_cast<void *>(uintptr_t{kStackBase})) {
      if (got != MAP_FAILED) munmap(got, kStackSize);
      throw std::runtime_error("emulator: the guest stack's addresses " + Hex(kStackBase) + " are taken");
    }
    stack = static_cast<uint8_t *>(got);
    MapRange(kStackBase, kStackSize, UC_PROT_READ | UC_PROT_WRITE);
    MapPremapped();

    auto add = [&](int type, void *callback, uint64_t begin, uint64_t end, int extra = -1) {
      uc_hook h;
      const uc_err err = extra < 0 ? uc_hook_add(uc, &h, type, callback, this, begin, end)
                                   : uc_hook_add(uc, &h, type, callback, this, begin, end, extra);
      if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulator: cannot add a hook: ") + uc_strerror(err));
      hooks.push_back(h);
    };
    add(UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void *>(&Unmapped), 1, 0);
    add(UC_HOOK_INTR, reinterpret_cast<void *>(&Interrupt), 1, 0);
    add(UC_HOOK_INSN_INVALID, reinterpret_cast<void *>(&Invalid), 1, 0);
    add(UC_HOOK_INSN, reinterpret_cast<void *>(&In), 1, 0, UC_X86_INS_IN);
    add(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&DeviceAccess), 1, 0);
    add(UC_HOOK_INSN, reinterpret_cast<void *>(&Out), 1, 0, UC_X86_INS_OUT);
    // Every place in the code where a hardware instruction may start: a hook that fires
    // only if an instruction does start there.
    // A one-byte opcode (CLI, STI, PUSHF) is common inside other instructions' bytes: those
    // get a hook only where a pass over the code finds an instruction starting (a byte that
    // does not decode restarts the pass at the next one). The longer sequences are rare enough
    // to hook wherever they appear.
    for (const CodeRange &r : config.code) {
      const auto *bytes = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(r.base));
      std::vector<bool> starts(r.size, false);
      for (uint32_t i = 0; i < r.size;) {
        starts[i] = true;
        const uint32_t length = InstructionLength(bytes + i, r.size - i);
        i += length == 0 ? 1 : length;
      }
      for (uint32_t i = 0; i < r.size; ++i) {
        const bool one_byte = bytes[i] == 0xFA || bytes[i] == 0xFB || bytes[i] == 0x9C;
        if (one_byte ? starts[i] : HardwareCandidate(bytes + i, r.size - i)) {
          add(UC_HOOK_CODE, reinterpret_cast<void *>(&Instruction), r.base + i, r.base + i);
        }
      }
    }
  }

  bool Contains(uint32_t address) const { return address - config.image_base < config.image_size; }

  // A call of host code trapped in the engine: served there, unless the function may run
  // module code (the engine does not run inside itself), when the emulation ends for it.
  void ServeHostCall(uint32_t target) {
    for (const uint32_t r : config.reentrant) {
      if (r == target) {
        stop_for_host = true;
        host_target = target;
        uc_emu_stop(uc);
        return;
      }
    }
    in_host = true;
    const bool served = HostCall(target);
    in_host = false;
    if (!served) uc_emu_stop(uc);
  }

  // The guest's calls into this page of host code trap from now on.
  void MapTrapPage(uint32_t target) {
    const uint32_t page = target & ~(kPage - 1);
    if (mapped_pages.count(page) != 0) return;  // read as data already: calls there end the emulation
    if (uc_mem_map(uc, page, kPage, UC_PROT_READ | UC_PROT_EXEC) != UC_ERR_OK) return;
    static const std::vector<uint8_t> int3(kPage, 0xCC);
    uc_mem_write(uc, page, int3.data(), kPage);
    mapped_pages.insert(page);
    trap_pages.insert(page);
  }

  uint64_t Call(uint32_t address, const std::vector<uint32_t> &arguments) {
    if (failed) return kDeviceError;
    if (in_host) {
      Fail("module code at " + Hex(address) + " called by a host function not listed as one that may run it");
      return kDeviceError;
    }
    uc_context *saved = nullptr;
    if (depth > 0) {
      uc_context_alloc(uc, &saved);
      uc_context_save(uc, saved);
    }
    // Below the caller's frame (a nested call leaves the interrupted one's words intact).
    uint32_t esp = depth > 0 ? Reg(UC_X86_REG_ESP) - 256 : kStackBase + kStackSize - 64;
    esp &= ~3u;
    esp -= 4 * static_cast<uint32_t>(arguments.size());
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(esp)), arguments.data(), 4 * arguments.size());
    esp -= 4;
    const uint32_t sentinel = kReturnPage;
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(esp)), &sentinel, 4);
    SetReg(UC_X86_REG_ESP, esp);
    ++depth;
    Impl *outer = current;
    current = this;
    uint32_t eip = address;
    uint64_t result = kDeviceError;
    for (;;) {
      stop_for_host = false;
      const uc_err err = uc_emu_start(uc, eip, 0, 0, 0);
      if (failed) break;
      if (!stop_for_host) {
        Fail(std::string("the emulation stopped (") + uc_strerror(err) + ") at EIP " + Hex(Reg(UC_X86_REG_EIP)));
        break;
      }
      if (host_target == sentinel) {
        result = (uint64_t{Reg(UC_X86_REG_EDX)} << 32) | Reg(UC_X86_REG_EAX);
        break;
      }
      if (!HostCall(host_target)) break;
      if (!failed) MapTrapPage(host_target);
      eip = Reg(UC_X86_REG_EIP);
    }
    current = outer;
    --depth;
    if (saved != nullptr) {
      uc_context_restore(uc, saved);
      uc_context_free(saved);
    }
    return failed ? kDeviceError : result;
  }

  // The guest called (or returned to) target outside the image: host code gets the guest
  // stack's words as its arguments; anything else is a fault.
  bool HostCall(uint32_t target) {
    // The program's code does not move: its ranges are read once, and again only for an
    // address outside all of them.
    static std::vector<HostRange> code_ranges;
    const auto in_code = [&] {
      for (const HostRange &r : code_ranges) {
        if (target >= r.start && target < r.end) return true;
      }
      return false;
    };
    if (!in_code()) {
      code_ranges.clear();
      for (const HostRange &r : HostMappings()) {
        if (r.exec) code_ranges.push_back(r);
      }
    }
    const bool code = in_code();
    if (!code) {
      Fail("jump to " + Hex(target) + ", which is neither the image nor host code");
      return false;
    }
    const uint32_t esp = Reg(UC_X86_REG_ESP);
    uint32_t words[1 + kHostCallWords];
    std::memcpy(words, reinterpret_cast<const void *>(static_cast<uintptr_t>(esp)), sizeof words);
    using HostFunction = uint64_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t, uint32_t);
    const auto function = reinterpret_cast<HostFunction>(static_cast<uintptr_t>(target));
    const uint32_t *a = words + 1;
    const uint64_t result = function(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
    if (failed) return false;
    SetReg(UC_X86_REG_EAX, static_cast<uint32_t>(result));
    SetReg(UC_X86_REG_EDX, static_cast<uint32_t>(result >> 32));
    SetReg(UC_X86_REG_ESP, esp + 4);
    SetReg(UC_X86_REG_EIP, words[0]);
    return true;
  }
};

namespace {
// One engine for the process, kept from boot to boot while the image is the same: its
// translations of the code (most of a boot's emulation cost) are then made once.
Ia32Processor::Impl *g_engine = nullptr;
}  // namespace

Ia32Processor::Ia32Processor(Machine &machine, const ProcessorConfig &config) : machine_(machine), config_(config) {
  if (g_engine != nullptr && g_engine->machine == nullptr && g_engine->Serves(config)) {
    g_engine->Rebind(machine, config);
    impl_ = g_engine;
    return;
  }
  if (g_engine != nullptr && g_engine->machine == nullptr) {
    delete g_engine;
    g_engine = nullptr;
  }
  auto fresh = std::make_unique<Impl>(machine, config);
  fresh->Setup();
  impl_ = fresh.release();
  if (g_engine == nullptr) g_engine = impl_;
}

Ia32Processor::~Ia32Processor() {
  if (impl_ == g_engine) {
    impl_->Release();
  } else {
    delete impl_;
  }
}

uint64_t Ia32Processor::Call(uint32_t address, const std::vector<uint32_t> &arguments) {
  return impl_->Call(address, arguments);
}

uint64_t Ia32Processor::spins_fast_forwarded() const { return impl_->spins; }

std::vector<uint32_t> Ia32Processor::DelayLoopFunctions() const {
  std::vector<uint32_t> found;
  for (const CodeRange &r : config_.code) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(r.base));
    for (uint32_t i = 0; i + sizeof kSpinLoop <= r.size; ++i) {
      if (std::memcmp(bytes + i, kSpinLoop, sizeof kSpinLoop) != 0) continue;
      // PUSH EBP; MOV EBP, ESP a few bytes before: the function the loop is.
      for (uint32_t back = 3; back <= 24 && back <= i; ++back) {
        if (bytes[i - back] == 0x55 && bytes[i - back + 1] == 0x89 && bytes[i - back + 2] == 0xE5) {
          found.push_back(r.base + i - back);
          break;
        }
      }
    }
  }
  return found;
}

}  // namespace sim::emu

#else  // without the emulator library

namespace sim::emu {

struct Ia32Processor::Impl {};


bool Available() { return false; }

Ia32Processor::Ia32Processor(Machine &machine, const ProcessorConfig &config) : machine_(machine), config_(config) {
  throw std::runtime_error("this runner was built without the IA-32 emulator (libunicorn-dev:i386)");
}
Ia32Processor::~Ia32Processor() = default;
uint64_t Ia32Processor::Call(uint32_t, const std::vector<uint32_t> &) { return 0x8000000000000007ull; }
uint64_t Ia32Processor::spins_fast_forwarded() const { return 0; }
std::vector<uint32_t> Ia32Processor::DelayLoopFunctions() const { return {}; }

}  // namespace sim::emu

#endif
