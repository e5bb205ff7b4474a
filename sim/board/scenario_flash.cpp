// Flash contents from the scenario: microcode updates and the region that holds them.
#include "sim/board/scenario_flash.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {
namespace {

constexpr uint32_t kRegionSize = kMicrocodeRegionEnd - kMicrocodeRegionBase;
constexpr uint32_t kHeaderSize = 0x30;
constexpr uint32_t kFileHeaderSize = 24;

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

}  // namespace

std::vector<uint8_t> MicrocodeUpdateImage(const MicrocodeUpdateScenario &u, uint64_t room) {
  if (!u.file.empty()) return u.bytes;
  const uint32_t data = u.data_size == 0 ? 2000 : u.data_size;
  const size_t table = u.extended_signatures.empty() ? 0 : 20 + 12 * u.extended_signatures.size();
  std::vector<uint8_t> b(kHeaderSize + data + table, 0);
  Put32(b, 0x00, u.header_version);
  Put32(b, 0x04, u.revision);
  Put32(b, 0x08, u.date);
  Put32(b, 0x0C, u.signature);
  Put32(b, 0x14, u.loader_revision);
  Put32(b, 0x18, u.platform_flags);
  Put32(b, 0x1C, u.data_size);
  Put32(b, 0x20, u.total_size);
  uint32_t sum = 0;  // header and data add up to 0 in 32-bit words
  for (size_t i = 0; i < kHeaderSize; i += 4) sum += Get32(b, i);
  // The data is whole words (the scenario holds it to that): each word filled and added as
  // it is made, a board's construction builds every update.
  uint8_t *p = b.data() + kHeaderSize;
  const uint8_t first = static_cast<uint8_t>(u.revision);
  for (uint32_t i = 0; i + 4 <= data; i += 4) {
    const uint8_t b0 = static_cast<uint8_t>(first + i), b1 = static_cast<uint8_t>(b0 + 1),
                  b2 = static_cast<uint8_t>(b0 + 2), b3 = static_cast<uint8_t>(b0 + 3);
    p[i] = b0;
    p[i + 1] = b1;
    p[i + 2] = b2;
    p[i + 3] = b3;
    sum += uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
  }
  for (uint32_t i = data & ~3u; i < data; ++i) p[i] = static_cast<uint8_t>(first + i);
  // A ragged end (not from a scenario) counts as the zero-padded word it reads as.
  if ((data & 3) != 0) {
    uint32_t last = 0;
    for (uint32_t i = data & ~3u; i < data; ++i) last |= uint32_t{p[i]} << (8 * (i & 3));
    sum += last;
  }
  Put32(b, 0x10, 0u - sum);
  if (table != 0) {
    const size_t t = kHeaderSize + data;
    Put32(b, t, static_cast<uint32_t>(u.extended_signatures.size()));
    for (size_t i = 0; i < u.extended_signatures.size(); ++i) {
      Put32(b, t + 20 + 12 * i, u.extended_signatures[i].signature);
      Put32(b, t + 24 + 12 * i, u.extended_signatures[i].platform_flags);
    }
  }
  const uint64_t total = u.total_size == 0 ? 2048 : u.total_size;
  if (total > b.size() && total <= room) b.resize(total, 0);
  return b;
}

std::vector<uint8_t> LayOutMicrocodeRegion(const MicrocodeScenario &m) {
  std::vector<uint8_t> region(kRegionSize, 0xFF);
  // Volume header: zero vector, the FFS2 file-system GUID, length, "_FVH", header length.
  std::fill(region.begin(), region.begin() + m.volume_header_length, 0);
  constexpr uint8_t kFfs2[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                 0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
  std::copy(std::begin(kFfs2), std::end(kFfs2), region.begin() + 0x10);
  Put32(region, 0x20, kRegionSize);
  Put32(region, 0x28, 0x4856465F);  // "_FVH"
  Put32(region, 0x2C, 0x0004FEFF);
  region[0x30] = static_cast<uint8_t>(m.volume_header_length);
  region[0x31] = static_cast<uint8_t>(m.volume_header_length >> 8);
  region[0x37] = 2;
  Put32(region, 0x38, kRegionSize / 0x1000);
  Put32(region, 0x3C, 0x1000);

  size_t at = m.volume_header_length + kFileHeaderSize;
  const size_t first = at;
  for (size_t i = 0; i < m.updates.size(); ++i) {
    const std::vector<uint8_t> image = MicrocodeUpdateImage(m.updates[i], kRegionSize - at);
    const std::string path = "flash.microcode.updates[" + std::to_string(i) + "]";
    if (image.size() > kRegionSize - at) {
      throw ScenarioError(m.updates[i].file.empty() ? path : path + ".file",
                          "the update (" + std::to_string(image.size()) + " bytes) runs past the end of the "
                          "microcode region at 0xFFE13000 (" + std::to_string(kRegionSize - at) + " bytes left)");
    }
    std::copy(image.begin(), image.end(), region.begin() + at);
    at += image.size();
  }
  // The firmware file that holds the updates: raw file type, its size in 24 bits.
  const size_t file = m.volume_header_length;
  for (size_t i = 0; i < 16; ++i) region[file + i] = static_cast<uint8_t>(0xA0 + i);
  region[file + 0x12] = 0x01;
  const uint32_t file_size = static_cast<uint32_t>(kFileHeaderSize + (at - first));
  region[file + 0x14] = static_cast<uint8_t>(file_size);
  region[file + 0x15] = static_cast<uint8_t>(file_size >> 8);
  region[file + 0x16] = static_cast<uint8_t>(file_size >> 16);
  region[file + 0x17] = 0xF8;
  return region;
}

std::vector<uint32_t> MicrocodeUpdateAddresses(const MicrocodeScenario &m) {
  std::vector<uint32_t> addresses;
  size_t at = m.volume_header_length + kFileHeaderSize;
  for (const MicrocodeUpdateScenario &u : m.updates) {
    addresses.push_back(static_cast<uint32_t>(kMicrocodeRegionBase + at));
    at += MicrocodeUpdateImage(u, kRegionSize - std::min<size_t>(at, kRegionSize)).size();
  }
  return addresses;
}

void LoadMicrocodeFiles(MicrocodeScenario &m, const std::string &base_directory) {
  namespace fs = std::filesystem;
  for (size_t i = 0; i < m.updates.size(); ++i) {
    MicrocodeUpdateScenario &u = m.updates[i];
    if (u.file.empty()) continue;
    const std::string key = "flash.microcode.updates[" + std::to_string(i) + "].file";
    const fs::path path = fs::path(u.file).is_absolute() ? fs::path(u.file) : fs::path(base_directory) / u.file;
    const std::string shown = Cut(path.string(), 1024);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) throw ScenarioError(key, "\"" + shown + "\" does not exist");
    if (!fs::is_regular_file(status)) throw ScenarioError(key, "\"" + shown + "\" is not a regular file");
    const uintmax_t size = fs::file_size(path, error);
    if (error) throw ScenarioError(key, "\"" + shown + "\" cannot be read: " + error.message());
    if (size > kRegionSize) {
      throw ScenarioError(key, "\"" + shown + "\" holds " + std::to_string(size) +
                                   " bytes, more than the microcode region's " + std::to_string(kRegionSize));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(key, "\"" + shown + "\" cannot be opened");
    u.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (u.bytes.size() != size) throw ScenarioError(key, "\"" + shown + "\" could not be read whole");
  }
}

}  // namespace sim
