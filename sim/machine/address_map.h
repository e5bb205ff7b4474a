// The machine's address spaces: memory-mapped regions, I/O ports, PCI functions behind
// the ECAM window and MSRs. Devices claim ranges; an access nobody claims reads all ones
// and a write to it is dropped. The map routes; it never knows why an access is made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sim {

// A device's side of one register region: it sees offsets from the region's start only.
class RegisterDevice {
 public:
  static constexpr uint64_t kNoChange = ~0ull;

  virtual ~RegisterDevice() = default;
  // size is 1, 2, 4 or 8 bytes.
  virtual uint64_t Read(uint32_t offset, unsigned size) = 0;
  virtual void Write(uint32_t offset, unsigned size, uint64_t value) = 0;

  // Poll compression (Machine): a device whose registers change only at moments it can
  // foresee may let a busy poll of it skip ahead. PollVersion() changes whenever anything a
  // read could see changes (a write, an event, a read with a side effect); 0, the default,
  // keeps the device out. NextChangeNs() is the virtual time of its next change if left
  // alone, kNoChange when nothing will change on its own; it stays the same while the
  // version does.
  virtual uint64_t PollVersion() const { return 0; }
  virtual uint64_t NextChangeNs() const { return kNoChange; }
  // Copies length bytes from offset at once when the device can (memory-like regions
  // without read side effects); false: the caller reads byte by byte.
  virtual bool ReadBlock(uint32_t /*offset*/, uint8_t * /*destination*/, uint32_t /*length*/) { return false; }
};

// A device that implements model-specific registers. Returning false means the processor
// has no such register: the access raises #GP.
class MsrDevice {
 public:
  virtual ~MsrDevice() = default;
  virtual bool ReadMsr(uint32_t index, uint64_t *value) = 0;
  virtual bool WriteMsr(uint32_t index, uint64_t value) = 0;
};

constexpr uint32_t kEcamBase = 0xF0000000;
constexpr unsigned kEcamBuses = 128;  // PCIEXBAR length 128 MiB: buses 0..127
constexpr uint32_t kEcamSize = kEcamBuses << 20;

constexpr uint32_t EcamAddress(unsigned bus, unsigned device, unsigned function, unsigned reg) {
  return kEcamBase + (bus << 20) + (device << 15) + (function << 12) + reg;
}

struct PciLocation {
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  uint32_t Key() const { return (uint32_t{bus} << 8) | (uint32_t{device} << 3) | function; }
};

class AddressMap {
 public:
  // Claiming a range that overlaps another claim throws std::invalid_argument naming both.
  void MapMmio(uint32_t base, uint32_t size, RegisterDevice *device, std::string name);
  void MapIo(uint16_t base, uint32_t size, RegisterDevice *device, std::string name);
  void MapPci(PciLocation location, RegisterDevice *device, std::string name);
  void UnmapPci(PciLocation location);
  void MapMsr(uint32_t first, uint32_t count, MsrDevice *device, std::string name);

  struct Route {
    RegisterDevice *device = nullptr;
    uint32_t offset = 0;
    uint64_t length = 1;  // bytes of the same claim from offset on
  };
  // Where an access lands; device null when nobody claims the address. ECAM accesses
  // route to the PCI function's 4 KiB configuration space. The region routed to last
  // is looked at first, here: polls and register sequences hit it again and again (no
  // region overlaps the ECAM window, so one that holds the address is the answer).
  Route RouteMmio(uint32_t address) const {
    const Region *r = last_mmio_;
    if (r != nullptr && address - r->base < r->size) {
      return Route{r->device, address - r->base, uint64_t{r->size} - (address - r->base)};
    }
    return RouteMmioElsewhere(address);
  }
  Route RouteIo(uint16_t port) const {
    const Region *r = last_io_;
    if (r != nullptr && uint32_t{port} - r->base < r->size) return Route{r->device, uint32_t{port} - r->base, 1};
    return RouteIoElsewhere(port);
  }
  RegisterDevice *PciFunction(PciLocation location) const;
  MsrDevice *RouteMsr(uint32_t index) const;

  // Whether any byte of [base, base + size) is claimed: the whole ECAM window counts as claimed.
  bool ClaimsAny(uint32_t base, uint32_t size) const;

  // Names of the claims, for reports: "tpm" for an address in the TPM window.
  std::string MmioName(uint32_t address) const;
  std::string IoName(uint16_t port) const;
  std::string MsrName(uint32_t index) const;
  // The same names without a copy, valid while the claims stand (for a report's many lookups).
  std::string_view MmioNameView(uint32_t address) const;
  std::string_view IoNameView(uint16_t port) const;
  std::string_view MsrNameView(uint32_t index) const;

 private:
  struct Region {
    uint32_t base;
    uint32_t size;  // 64-bit end arithmetic: a region may end at 4 GiB
    RegisterDevice *device;
    std::string name;
  };
  struct MsrRange {
    uint32_t first;
    uint32_t count;
    MsrDevice *device;
    std::string name;
  };
  static const Region *Find(const std::map<uint32_t, Region> &regions, uint32_t address);
  Route RouteMmioElsewhere(uint32_t address) const;
  Route RouteIoElsewhere(uint16_t port) const;
  const MsrRange *FindMsr(uint32_t index) const;
  static void Insert(std::map<uint32_t, Region> &regions, Region region, const char *space);

  std::map<uint32_t, Region> mmio_;
  std::map<uint32_t, Region> io_;
  std::unordered_map<uint32_t, std::pair<RegisterDevice *, std::string>> pci_;
  std::map<uint32_t, MsrRange> msrs_;
  // The last memory region and PCI function routed to: polls and register sequences hit the
  // same claim again and again. Regions are never taken back and stay where the map put
  // them; a change of the PCI claims forgets the function.
  mutable const Region *last_mmio_ = nullptr;
  mutable const Region *last_io_ = nullptr;  // the same for ports (the PM timer's, polled)
  mutable uint32_t last_pci_key_ = ~0u;
  mutable RegisterDevice *last_pci_ = nullptr;
};

}  // namespace sim
