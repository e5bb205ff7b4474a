// RTC CMOS: 128 bytes behind the index port 0x70 and the data port 0x71. Bytes from 0x0E on
// are battery-backed storage that survives sleep and power-off.
#pragma once

#include <array>
#include <cstdint>

#include "sim/machine/address_map.h"

namespace sim {

class RtcCmos : public RegisterDevice {
 public:
  static constexpr uint16_t kBase = 0x70;
  explicit RtcCmos(const std::array<uint8_t, 128> &bytes) : bytes_(bytes) {}
  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  uint8_t Peek(uint8_t index) const { return bytes_[index & 0x7F]; }

 private:
  std::array<uint8_t, 128> bytes_;
  uint8_t index_ = 0;
};

}  // namespace sim
