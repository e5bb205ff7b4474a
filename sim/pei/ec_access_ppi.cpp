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
  // Current() is dereferenced unchecked, so the module may call these functions only while an
  // EcAccessPpi::Scope is active.
  EcAccessPpi::Current()->ec().WriteRegister(offset, value);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI IsAccessModeOn() { return EcAccessPpi::Current()->ec().access_mode_on() ? TRUE : FALSE; }
VOID EFIAPI AccessModeEntered() { EcAccessPpi::Current()->CountEntered(); }
VOID EFIAPI AccessModeLeft() { EcAccessPpi::Current()->CountLeft(); }

}  // namespace

// Keeps a reference to ec, which must therefore outlive this object.
EcAccessPpi::EcAccessPpi(EmbeddedController &ec)
    : ec_(ec), ppi_{0, ReadRegister, WriteRegister, IsAccessModeOn, AccessModeEntered, AccessModeLeft} {}


}  // namespace sim
