// End-of-PEI callback. Its tasks join as they are built; until then it has nothing to do.
#include "core/end_of_pei.h"

EFI_STATUS EFIAPI EndOfPeiCallback(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  return EFI_SUCCESS;
}
