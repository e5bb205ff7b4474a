// Captured PCI function.
#include "sim/devices/captured_function.h"

namespace sim {
namespace {

// Builds a PCI function from captured configuration bytes. HeaderOf decodes the header fields, low
// byte first, for the base class constructor, and the CapturedFunction constructor then passes the
// whole capture to StartFrom. Bytes past the end of a short capture count as zero.
uint32_t CapturedBytes(const std::vector<uint8_t> &config, size_t offset, unsigned size) {
  uint32_t value = 0;
  for (unsigned i = 0; i < size && offset + i < config.size(); ++i) value |= uint32_t{config[offset + i]} << (8 * i);
  return value;
}

}  // namespace

PciFunctionConfig CapturedFunction::HeaderOf(std::string name, PciLocation location, const std::vector<uint8_t> &config) {
  PciFunctionConfig c;
  c.name = std::move(name);
  c.location = location;
  c.vendor_id = static_cast<uint16_t>(CapturedBytes(config, 0x00, 2));
  c.device_id = static_cast<uint16_t>(CapturedBytes(config, 0x02, 2));
  c.revision_id = static_cast<uint8_t>(CapturedBytes(config, 0x08, 1));
  // Three bytes from 0x09 upwards, lowest first: 00, 01, 06 give 0x060100.
  c.class_code = CapturedBytes(config, 0x09, 3);
  c.header_type = static_cast<uint8_t>(CapturedBytes(config, 0x0E, 1));
  c.subsystem_vendor_id = static_cast<uint16_t>(CapturedBytes(config, 0x2C, 2));
  c.subsystem_id = static_cast<uint16_t>(CapturedBytes(config, 0x2E, 2));
  return c;
}

CapturedFunction::CapturedFunction(std::string name, PciLocation location, const std::vector<uint8_t> &config)
    : PciFunction(HeaderOf(std::move(name), location, config)) {
  StartFrom(config);
}

}  // namespace sim
