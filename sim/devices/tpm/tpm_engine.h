// What stands behind the TPM's register interface: something that takes one whole
// command and gives its whole response.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class TpmCommandEngine {
 public:
  virtual ~TpmCommandEngine() = default;
  // The response to one complete command; empty when the engine gives none (the register
  // interface then never reports a response).
  virtual std::vector<uint8_t> Execute(const std::vector<uint8_t> &command) = 0;
  // For reports: "built-in", "swtpm on 127.0.0.1:2321".
  virtual std::string Describe() const = 0;
};

// Big-endian field helpers shared by the engines.
inline uint16_t TpmBe16(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t TpmBe32(const std::vector<uint8_t> &b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline void TpmPut16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void TpmPut32(std::vector<uint8_t> &b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// Writes the whole-response size into bytes 2..5 of a response built with the helpers.
inline void TpmFinishSize(std::vector<uint8_t> &b) {
  const uint32_t size = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

}  // namespace sim
