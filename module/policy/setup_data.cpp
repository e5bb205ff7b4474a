// Reading the "Setup" variable.
#include "policy/setup_data.h"

#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "pi/read_only_variable2_ppi.h"

EFI_STATUS ReadSetupData(SETUP_DATA *Setup, UINTN *DataSize) {
  VOID *Ppi = nullptr;
  EFI_STATUS Status = PeiLocatePpi(&gEfiPeiReadOnlyVariable2PpiGuid, 0, &Ppi);
  if (EFI_ERROR(Status)) return Status;
  const auto *Variables = static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(Ppi);
  UINTN Size = sizeof(SETUP_DATA);
  Status = Variables->GetVariable(Variables, mSetupVariableName, &gSetupVariableGuid, nullptr, &Size, Setup);
  if (EFI_ERROR(Status)) return Status;
  // A shorter variable leaves the rest of the reader's buffer as the stack had it: zeroed,
  // no stale byte can pass for a choice (0 keeps the End-of-PEI command off).
  if (Size < sizeof(SETUP_DATA)) MemZero(reinterpret_cast<UINT8 *>(Setup) + Size, sizeof(SETUP_DATA) - Size);
  if (DataSize != nullptr) *DataSize = Size;
  return EFI_SUCCESS;
}
