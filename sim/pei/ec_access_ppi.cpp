// EC access PPI: plain functions, so the current instance is found through a scope.
#include "sim/pei/ec_access_ppi.h"

namespace sim {
namespace {

EcAccessPpi *g_current = nullptr;

EFI_STATUS EFIAPI ReadRegister(UINT8 offset, UINT8 *value) {
  if (value == nullptr || offset > 15) return EFI_INVALID_PARAMETER;
  *value = g_current->ec().ReadRegister(offset);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WriteRegister(UINT8 offset, UINT8 value) {
  if (offset > 15) return EFI_INVALID_PARAMETER;
  g_current->ec().WriteRegister(offset, value);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI IsAccessModeOn() { return g_current->ec().access_mode_on() ? TRUE : FALSE; }
VOID EFIAPI AccessModeEntered() { g_current->CountEntered(); }
VOID EFIAPI AccessModeLeft() { g_current->CountLeft(); }

}  // namespace

EcAccessPpi::EcAccessPpi(EmbeddedController &ec)
    : ec_(ec), ppi_{0, ReadRegister, WriteRegister, IsAccessModeOn, AccessModeEntered, AccessModeLeft} {}

EcAccessPpi *EcAccessPpi::Current() { return g_current; }
EcAccessPpi::Scope::Scope(EcAccessPpi *ppi) : previous_(g_current) { g_current = ppi; }
EcAccessPpi::Scope::~Scope() { g_current = previous_; }

}  // namespace sim
