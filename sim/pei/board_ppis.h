// PPIs of other board modules the End-of-PEI tasks use: the flash-lock override and the I2C
// master instances, one per I2C controller. Each records how the module called it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/end_of_pei.h"
#include "sim/pi/i2c_master_ppi.h"
#include "sim/machine/current.h"
#include "sim/machine/machine.h"

namespace sim {

class FlashLockOverridePpi {
 public:
  explicit FlashLockOverridePpi(bool requested);
  const FLASH_LOCK_OVERRIDE_PPI *ppi() const { return &ppi_; }
  bool requested() const { return requested_; }
  unsigned calls() const { return calls_; }
  void CountCall() { ++calls_; }
  static FlashLockOverridePpi *Current() { return sim::Current<FlashLockOverridePpi>::Get(); }
  using Scope = sim::Current<FlashLockOverridePpi>::Scope;

 private:
  FLASH_LOCK_OVERRIDE_PPI ppi_;
  bool requested_;
  unsigned calls_ = 0;
};

struct I2cMasterConfig {
  std::string name;
  EFI_GUID identifier{};
  EFI_STATUS set_bus_frequency_status = EFI_SUCCESS;
  EFI_STATUS start_request_status = EFI_SUCCESS;
};

struct I2cOperationRecord {
  uint32_t flags;
  std::vector<uint8_t> bytes;  // written, or read back
};

struct I2cMasterCall {
  uint64_t start_ns;
  uint64_t end_ns;
  size_t instance;
  std::string member;         // "SetBusFrequency" or "StartRequest"
  uint64_t bus_clock_hz = 0;  // SetBusFrequency
  uint32_t slave_address = 0;
  std::vector<I2cOperationRecord> operations;
  EFI_STATUS status;
};

// The instances in installation order. A request occupies the bus for its bits at the bus
// clock last set (100 kHz before any): a start, the address byte and each data byte with
// their acknowledge bits, a repeated start between operations, a stop.
class I2cMasterPpis {
 public:
  I2cMasterPpis(Machine &machine, const std::vector<I2cMasterConfig> &configs);
  size_t count() const { return instances_.size(); }
  EFI_PEI_I2C_MASTER_PPI *ppi(size_t index) { return &instances_[index]->ppi; }
  const I2cMasterConfig &config(size_t index) const { return instances_[index]->config; }
  const std::vector<I2cMasterCall> &calls() const { return calls_; }

 private:
  struct Instance {
    EFI_PEI_I2C_MASTER_PPI ppi;  // first: the module's This is the instance
    I2cMasterPpis *owner;
    size_t index;
    I2cMasterConfig config;
    uint64_t bus_clock_hz = 100'000;
  };
  static EFI_STATUS EFIAPI SetBusFrequency(EFI_PEI_I2C_MASTER_PPI *This, UINTN *BusClockHertz);
  static EFI_STATUS EFIAPI Reset(const EFI_PEI_I2C_MASTER_PPI *This);
  static EFI_STATUS EFIAPI StartRequest(const EFI_PEI_I2C_MASTER_PPI *This, UINTN SlaveAddress,
                                        EFI_I2C_REQUEST_PACKET *RequestPacket);

  Machine &machine_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<I2cMasterCall> calls_;
};

}  // namespace sim
