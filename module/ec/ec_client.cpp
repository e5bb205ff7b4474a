// EC access notification. The EC byte update is not built yet: the callback returns at once.
#include "ec/ec_client.h"

EFI_STATUS EFIAPI EcAccessPpiNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  return EFI_SUCCESS;
}
