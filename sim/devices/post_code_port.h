// The progress-code ports 0x80 and 0x81 (a POST card's display): every write recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

struct PostCode {
  uint64_t time_ns;
  uint16_t port;
  uint8_t width;  // bits
  uint32_t value;
};

class PostCodePort : public RegisterDevice {
 public:
  static constexpr uint16_t kBase = 0x80;
  explicit PostCodePort(Machine &machine) : machine_(machine) {}

  uint64_t Read(uint32_t offset, unsigned size) override;
  void Write(uint32_t offset, unsigned size, uint64_t value) override;
  const std::vector<PostCode> &codes() const { return codes_; }

 private:
  Machine &machine_;
  uint8_t latched_[2] = {0xFF, 0xFF};
  std::vector<PostCode> codes_;
};

}  // namespace sim
