// RTC CMOS model: bit 7 of the index is the NMI mask and selects nothing.
#include "sim/devices/rtc_cmos.h"

namespace sim {

uint64_t RtcCmos::Read(uint32_t offset, unsigned) { return offset == 0 ? 0xFF : bytes_[index_]; }

void RtcCmos::Write(uint32_t offset, unsigned, uint64_t value) {
  if (offset == 0) {
    index_ = static_cast<uint8_t>(value) & 0x7F;
  } else {
    bytes_[index_] = static_cast<uint8_t>(value);
  }
}

}  // namespace sim
