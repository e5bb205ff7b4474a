// One endpoint of the PCH sideband window: the 64 KiB at 0xFD000000 | (port << 16). Its
// registers are a RegisterBlock; offsets it does not define read 0 and ignore writes.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/register_block.h"
#include "sim/machine/address_map.h"

namespace sim {

constexpr uint32_t kSidebandBase = 0xFD000000;
constexpr uint32_t kSidebandPortSize = 0x10000;
constexpr uint32_t SidebandAddress(uint8_t port, uint16_t offset) {
  return kSidebandBase | (uint32_t{port} << 16) | offset;
}

class SidebandEndpoint : public RegisterDevice {
 public:
  // registers_size: how much of the 64 KiB holds registers.
  SidebandEndpoint(uint8_t port, uint32_t registers_size) : port_(port), registers_(registers_size) {}

  uint64_t Read(uint32_t offset, unsigned size) override { return registers_.Read(offset, size); }
  void Write(uint32_t offset, unsigned size, uint64_t value) override { registers_.Write(offset, size, value); }

  uint8_t port() const { return port_; }
  uint64_t Peek(uint32_t offset, unsigned size) const { return registers_.Read(offset, size); }
  RegisterBlock &registers() { return registers_; }

  // Claims the endpoint's 64 KiB of the window.
  void Map(AddressMap &map, const std::string &name) { map.MapMmio(SidebandAddress(port_, 0), kSidebandPortSize, this, name); }

 private:
  uint8_t port_;
  RegisterBlock registers_;
};

}  // namespace sim
