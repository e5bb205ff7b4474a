// EC access PPI: plain functions, so the current instance is found through a scope.
#include "sim/pei/ec_access_ppi.h"

namespace sim {
namespace {

EFI_STATUS EFIAPI ReadRegister(UINT8 offset, UINT8 *value) {
  // Offsets 0 to 15 are accepted. A refused call reaches neither the controller nor *value.
  if (value == nullptr || offset > 15) return EFI_INVALID_PARAMETER;
  *value = EcAccessPpi::Current()->ec().ReadRegister(offset);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WriteRegister(UINT8 offset, UINT8 value) {
  if (offset > 15) return EFI_INVALID_PARAMETER;
  EcAccessPpi *ppi = EcAccessPpi::Current();
  if (offset == EmbeddedController::kCommandRegister && ppi->TakeWriteFailure(value)) return EFI_DEVICE_ERROR;
  ppi->ec().WriteRegister(offset, value);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI IsAccessModeOn() { return EcAccessPpi::Current()->ec().access_mode_on() ? TRUE : FALSE; }
VOID EFIAPI AccessModeEntered() { EcAccessPpi::Current()->CountEntered(); }
VOID EFIAPI AccessModeLeft() { EcAccessPpi::Current()->CountLeft(); }

}  // namespace

EcAccessPpi::EcAccessPpi(EmbeddedController &ec) : ec_(ec) {
  const EcMembers &m = ec.config().members;
  ppi_ = {0, m.read_register ? ReadRegister : nullptr, m.write_register ? WriteRegister : nullptr,
          m.is_access_mode_on ? IsAccessModeOn : nullptr, m.access_mode_entered ? AccessModeEntered : nullptr,
          m.access_mode_left ? AccessModeLeft : nullptr};
}

bool EcAccessPpi::TakeWriteFailure(uint8_t command) {
  const EcCommandBehaviour *b = ec_.BehaviourOf(command);
  if (b == nullptr) return false;
  unsigned &failed = failed_writes_[command];
  if (failed >= b->failed_writes) return false;
  ++failed;
  ++refused_writes_;
  return true;
}


}  // namespace sim
