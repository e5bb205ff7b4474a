// Work that waits for the End-of-PEI signal.
#pragma once

#include "pi/pei_services.h"

// Notification callback for the End-of-PEI signal PPI; the arguments are not used.
EFI_STATUS EFIAPI EndOfPeiCallback(EFI_PEI_SERVICES **PeiServices,
                                   EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);
