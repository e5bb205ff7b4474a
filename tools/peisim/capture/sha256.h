// SHA-256 of a byte string, as lowercase hex: the saved folder's per-file check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peisim {

std::string Sha256Hex(const std::vector<uint8_t> &bytes);

}  // namespace peisim
