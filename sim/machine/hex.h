// Hex text of register values, addresses and raw bytes, as the simulator writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

// "0x" and upper-case digits without leading zeros, as printf's "0x%llX" writes them: every
// I2C transaction's event and every fault message have some, and printf is the slow way.
inline std::string Hex(uint64_t v) {
  char buffer[18];
  char *const end = buffer + sizeof buffer;
  char *p = end;
  do {
    *--p = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v != 0);
  *--p = 'x';
  *--p = '0';
  return std::string(p, end);
}

// Bytes as lower-case hex digits, two a byte, no separators: how reports and scenarios
// carry raw bytes.
inline std::string FormatHex(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace sim
