// Generic PCI function.
#include "sim/devices/pci_function.h"

namespace sim {

PciFunction::PciFunction(const PciFunctionConfig &config) : config_(config) {
  RegisterBlock &r = config_space_;
  r.Define(0x00, 2, config.vendor_id);
  r.Define(0x02, 2, config.device_id);
  r.Define(0x04, 2, 0x0000, 0x0547);          // command: I/O, memory, bus master, parity, SERR, INTx disable
  r.Define(0x06, 2, 0x0010, 0x0000, 0xF900);  // status: capabilities list; error bits write-1-to-clear
  r.Define(0x08, 1, config.revision_id);
  r.Define(0x09, 3, config.class_code);
  r.Define(0x0C, 1, 0x00, 0xFF);              // cache line size
  r.Define(0x0E, 1, config.header_type);
  r.Define(kSubsystemIds, 2, config.subsystem_vendor_id, 0xFFFF);
  r.Define(kSubsystemIds + 2, 2, config.subsystem_id, 0xFFFF);
  r.Define(0x3C, 1, 0x00, 0xFF);              // interrupt line
  for (const PciRegisterInit &init : config.registers) {
    r.Define(init.offset, init.size, init.value, init.writable_mask);
  }
}

void PciFunction::StartFrom(const std::vector<uint8_t> &captured) {
  for (size_t i = 0; i < captured.size() && i < config_space_.size(); ++i) {
    config_space_.Set(static_cast<uint32_t>(i), 1, captured[i]);
  }
  ConfigurationChanged();
}

uint64_t PciFunction::Read(uint32_t offset, unsigned size) { return config_space_.Read(offset, size); }

void PciFunction::Write(uint32_t offset, unsigned size, uint64_t value) {
  config_space_.Write(offset, size, value);
  // Write-once: any write that touches the subsystem IDs locks both for the rest of the boot.
  if (config_.subsystem_write_once && offset < kSubsystemIds + 4 && offset + size > kSubsystemIds) {
    config_space_.Lock(kSubsystemIds, 4);
  }
  ConfigurationChanged();
}

}  // namespace sim
