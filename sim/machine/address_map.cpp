// Routing of accesses to the devices that claim them.
#include "sim/machine/address_map.h"

#include <iterator>
#include <stdexcept>

#include "sim/machine/hex.h"

namespace sim {

// Keeps the claims on memory, ports and MSRs in maps ordered by start address, and PCI functions
// in a hash table by packed location. The Map functions check a claim before storing it and throw
// on a clash, so stored ranges never overlap and a lookup needs to test just one candidate. The
// header's inline routing tries the last region first and falls back to the Elsewhere functions
// here, which search and then refresh those mutable members. Addresses in the ECAM window are
// decoded to a PCI function before the memory map is consulted.
const AddressMap::Region *AddressMap::Find(const std::map<uint32_t, Region> &regions,
                                           uint32_t address) {
  // upper_bound gives the first region starting above the address, so the candidate is the one
  // before it. With regions at 0x1000 and 0x3000, address 0x2000 finds 0x3000 and steps back to
  // 0x1000.
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return nullptr;
  --it;
  const Region &r = it->second;
  // The end needs 64 bits: base 0xFFFFF000 with size 0x1000 ends at 0x100000000, which would wrap
  // to 0.
  if (uint64_t{address} < uint64_t{r.base} + r.size) return &r;
  return nullptr;
}

void AddressMap::Insert(std::map<uint32_t, Region> &regions, Region region, const char *space) {
  // An empty region at another's base would pass the overlap test below, and emplace would then
  // silently drop it.
  if (region.size == 0) throw std::invalid_argument(std::string(space) + " claim of size 0: " + region.name);
  const uint64_t end = uint64_t{region.base} + region.size;
  for (const auto &[base, other] : regions) {
    const uint64_t other_end = uint64_t{other.base} + other.size;
    // Both ranges are half-open, so neighbours may touch: 0x1000-0x1FFF and 0x2000-0x2FFF do not
    // clash.
    if (region.base < other_end && other.base < end) {
      throw std::invalid_argument(std::string(space) + " range " + Hex(region.base) + "-" +
                                  Hex(end - 1) + " of " + region.name + " overlaps " + other.name +
                                  " at " + Hex(other.base) + "-" + Hex(other_end - 1));
    }
  }
  regions.emplace(region.base, std::move(region));
}

void AddressMap::MapMmio(uint32_t base, uint32_t size, RegisterDevice *device, std::string name) {
  const uint64_t end = uint64_t{base} + size;
  // Routing checks the last region before the window, so a region inside the window would make the
  // answer depend on the access before it.
  if (base < uint64_t{kEcamBase} + kEcamSize && end > kEcamBase) {
    throw std::invalid_argument("memory range " + Hex(base) + "-" + Hex(end - 1) + " of " + name +
                                " overlaps the PCI Express configuration window " + Hex(kEcamBase) +
                                "-" + Hex(uint64_t{kEcamBase} + kEcamSize - 1));
  }
  Insert(mmio_, Region{base, size, device, std::move(name)}, "memory");
}

void AddressMap::MapIo(uint16_t base, uint32_t size, RegisterDevice *device, std::string name) {
  // The end may equal 0x10000: base 0xFFF0 takes size 0x10, but not 0x11.
  if (uint32_t{base} + size > 0x10000) {
    throw std::invalid_argument("I/O range of " + name + " at " + Hex(base) + " runs past port 0xFFFF");
  }
  Insert(io_, Region{base, size, device, std::move(name)}, "I/O");
}

void AddressMap::MapPci(PciLocation location, RegisterDevice *device, std::string name) {
  // The remembered function may be a null result for this very location. No Key() reaches ~0u, so
  // the next access looks it up afresh.
  last_pci_key_ = ~0u;
  // These limits also keep keys distinct: device 32 on bus 0 would pack to 0x100, the key of bus
  // 1, device 0.
  if (location.bus >= kEcamBuses || location.device > 31 || location.function > 7) {
    throw std::invalid_argument("PCI function " + name + " is outside the configuration window");
  }
  // On a duplicate, emplace leaves the first claim in place and returns it, which supplies the
  // other name for the message.
  auto [it, inserted] = pci_.emplace(location.Key(), std::make_pair(device, name));
  if (!inserted) {
    throw std::invalid_argument("PCI function " + std::to_string(location.bus) + ":" +
                                std::to_string(location.device) + "." +
                                std::to_string(location.function) + " is claimed twice: " +
                                it->second.second + " and " + name);
  }
}

void AddressMap::UnmapPci(PciLocation location) {
  pci_.erase(location.Key());
  // Otherwise accesses would still reach the removed device through last_pci_.
  last_pci_key_ = ~0u;
}

void AddressMap::MapMsr(uint32_t first, uint32_t count, MsrDevice *device, std::string name) {
  for (const auto &[start, range] : msrs_) {
    if (first < uint64_t{range.first} + range.count && range.first < uint64_t{first} + count) {
      throw std::invalid_argument("MSR " + Hex(first) + " of " + name + " is already claimed by " +
                                  range.name);
    }
  }
  msrs_.emplace(first, MsrRange{first, count, device, std::move(name)});
}

AddressMap::Route AddressMap::RouteMmioElsewhere(uint32_t address) const {
  if (address >= kEcamBase && address - kEcamBase < kEcamSize) {
    const uint32_t offset = address - kEcamBase;
    // Address 0xF00F8002 has offset 0xF8002: bus 0, device 31, function 0, register 2.
    PciLocation location{static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 31),
                         static_cast<uint8_t>((offset >> 12) & 7)};
    if (location.Key() != last_pci_key_) {
      last_pci_ = PciFunction(location);
      last_pci_key_ = location.Key();
    }
    return Route{last_pci_, offset & 0xFFF, 0x1000 - (offset & 0xFFF)};
  }
  const Region *r = Find(mmio_, address);
  if (r == nullptr) return Route{};
  // Only a hit is remembered; a miss leaves the earlier region in place.
  last_mmio_ = r;
  return Route{r->device, address - r->base, uint64_t{r->size} - (address - r->base)};
}

bool AddressMap::ClaimsAny(uint32_t base, uint32_t size) const {
  const uint64_t end = uint64_t{base} + size;
  if (base < uint64_t{kEcamBase} + kEcamSize && end > kEcamBase) return true;
  auto it = mmio_.upper_bound(base);
  if (it != mmio_.begin()) {
    // Regions are disjoint, so if the nearest one starting at or below base ends by base, those
    // before it do too.
    auto before = std::prev(it);
    if (uint64_t{before->second.base} + before->second.size > base) return true;
  }
  return it != mmio_.end() && it->second.base < end;
}

AddressMap::Route AddressMap::RouteIoElsewhere(uint16_t port) const {
  const Region *r = Find(io_, port);
  if (r == nullptr) return Route{};
  last_io_ = r;
  return Route{r->device, uint32_t{port} - r->base, 1};
}

RegisterDevice *AddressMap::PciFunction(PciLocation location) const {
  auto it = pci_.find(location.Key());
  return it == pci_.end() ? nullptr : it->second.first;
}

MsrDevice *AddressMap::RouteMsr(uint32_t index) const {
  const MsrRange *range = FindMsr(index);
  return range ? range->device : nullptr;
}

const AddressMap::MsrRange *AddressMap::FindMsr(uint32_t index) const {
  auto it = msrs_.upper_bound(index);
  if (it == msrs_.begin()) return nullptr;
  --it;
  // The step back ensures index >= first, so the subtraction cannot wrap. With first 0x10 and
  // count 4, 0x13 matches and 0x14 does not.
  return index - it->second.first < it->second.count ? &it->second : nullptr;
}

std::string AddressMap::MsrName(uint32_t index) const { return std::string(MsrNameView(index)); }
std::string AddressMap::MmioName(uint32_t address) const { return std::string(MmioNameView(address)); }
std::string AddressMap::IoName(uint16_t port) const { return std::string(IoNameView(port)); }

std::string_view AddressMap::MmioNameView(uint32_t address) const {
  if (address >= kEcamBase && address - kEcamBase < kEcamSize) {
    const uint32_t offset = address - kEcamBase;
    PciLocation location{static_cast<uint8_t>(offset >> 20), static_cast<uint8_t>((offset >> 15) & 31),
                         static_cast<uint8_t>((offset >> 12) & 7)};
    // Looks in pci_ directly, so asking for a name leaves the remembered route alone.
    auto it = pci_.find(location.Key());
    return it == pci_.end() ? std::string_view() : std::string_view(it->second.second);
  }
  const Region *r = Find(mmio_, address);
  return r ? std::string_view(r->name) : std::string_view();
}

std::string_view AddressMap::IoNameView(uint16_t port) const {
  const Region *r = Find(io_, port);
  return r ? std::string_view(r->name) : std::string_view();
}

std::string_view AddressMap::MsrNameView(uint32_t index) const {
  const MsrRange *range = FindMsr(index);
  return range ? std::string_view(range->name) : std::string_view();
}

}  // namespace sim
