// Flash-lock override and I2C master PPIs of other board modules.
#include "sim/pei/board_ppis.h"

#include "sim/machine/hex.h"

namespace sim {

namespace {

BOOLEAN EFIAPI IsOverrideRequested() {
  FlashLockOverridePpi *p = FlashLockOverridePpi::Current();
  p->CountCall();
  return p->requested() ? TRUE : FALSE;
}

constexpr EFI_I2C_CONTROLLER_CAPABILITIES kCapabilities = {sizeof(EFI_I2C_CONTROLLER_CAPABILITIES), 64, 64, 128};

}  // namespace

FlashLockOverridePpi::FlashLockOverridePpi(bool requested) : ppi_{IsOverrideRequested}, requested_(requested) {}

I2cMasterPpis::I2cMasterPpis(Machine &machine, const std::vector<I2cMasterConfig> &configs) : machine_(machine) {
  for (size_t i = 0; i < configs.size(); ++i) {
    auto instance = std::make_unique<Instance>();
    instance->ppi = {SetBusFrequency, Reset, StartRequest, &kCapabilities, configs[i].identifier};
    instance->owner = this;
    instance->index = i;
    instance->config = configs[i];
    instances_.push_back(std::move(instance));
  }
}

EFI_STATUS EFIAPI I2cMasterPpis::SetBusFrequency(EFI_PEI_I2C_MASTER_PPI *This, UINTN *BusClockHertz) {
  auto *self = reinterpret_cast<Instance *>(This);
  Machine &m = self->owner->machine_;
  I2cMasterCall call{m.clock().Now(), 0, self->index, "SetBusFrequency", 0, 0, {}, EFI_SUCCESS};
  if (BusClockHertz == nullptr || *BusClockHertz == 0) {
    call.status = EFI_INVALID_PARAMETER;
  } else {
    call.bus_clock_hz = *BusClockHertz;
    call.status = self->config.set_bus_frequency_status;
    if (!EFI_ERROR(call.status)) self->bus_clock_hz = *BusClockHertz;
  }
  call.end_ns = m.clock().Now();
  self->owner->calls_.push_back(call);
  return call.status;
}

EFI_STATUS EFIAPI I2cMasterPpis::Reset(const EFI_PEI_I2C_MASTER_PPI *) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI I2cMasterPpis::StartRequest(const EFI_PEI_I2C_MASTER_PPI *This, UINTN SlaveAddress,
                                              EFI_I2C_REQUEST_PACKET *RequestPacket) {
  auto *self = reinterpret_cast<Instance *>(const_cast<EFI_PEI_I2C_MASTER_PPI *>(This));
  Machine &m = self->owner->machine_;
  I2cMasterCall call{m.clock().Now(), 0, self->index, "StartRequest", 0, static_cast<uint32_t>(SlaveAddress), {}, EFI_SUCCESS};
  if (RequestPacket == nullptr || RequestPacket->OperationCount == 0 || RequestPacket->OperationCount > 16 ||
      SlaveAddress > 0x3FF) {
    call.status = EFI_INVALID_PARAMETER;
  } else {
    uint64_t bits = 1;  // start
    for (UINTN i = 0; i < RequestPacket->OperationCount; ++i) {
      const EFI_I2C_OPERATION &op = RequestPacket->Operation[i];
      I2cOperationRecord record{op.Flags, {}};
      const uint32_t length = op.LengthInBytes > 256 ? 256 : op.LengthInBytes;
      for (uint32_t b = 0; b < length && op.Buffer != nullptr; ++b) {
        if (op.Flags & I2C_FLAG_READ) op.Buffer[b] = 0;  // the board device answers zeros
        record.bytes.push_back(op.Buffer[b]);
      }
      bits += 9 + 9ull * length + (i + 1 < RequestPacket->OperationCount ? 1 : 0);
      call.operations.push_back(std::move(record));
    }
    bits += 1;  // stop
    m.clock().Advance(bits * 1'000'000'000ull / self->bus_clock_hz);
    call.status = self->config.start_request_status;
    std::string detail = "address " + Hex(call.slave_address);
    for (const auto &op : call.operations) detail += (op.flags & I2C_FLAG_READ ? " read " : " write ") + FormatHex(op.bytes);
    m.trace().AddEvent(call.start_ns, "i2c-master-" + std::to_string(self->index), "request", detail);
  }
  call.end_ns = m.clock().Now();
  self->owner->calls_.push_back(call);
  return call.status;
}

}  // namespace sim
