// EFI_PEI_READ_ONLY_VARIABLE2_PPI of the PI specification: UEFI variables in PEI.
#pragma once

#include "pi/uefi_base.h"

inline constexpr EFI_GUID gEfiPeiReadOnlyVariable2PpiGuid = {
    0x2AB86EF5, 0xECB5, 0x4134, {0xB5, 0x56, 0x38, 0x54, 0xCA, 0x1F, 0xE1, 0xB4}};

constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI;

#pragma pack(push, 1)
struct EFI_PEI_READ_ONLY_VARIABLE2_PPI {
  // UEFI GetVariable semantics: EFI_BUFFER_TOO_SMALL with *DataSize set to the size
  // needed; EFI_NOT_FOUND; Attributes may be null.
  EFI_STATUS(EFIAPI *GetVariable)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This,
                                  const CHAR16 *VariableName, const EFI_GUID *VariableGuid,
                                  UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS(EFIAPI *NextVariableName)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This,
                                       UINTN *VariableNameSize, CHAR16 *VariableName,
                                       EFI_GUID *VariableGuid);
};
#pragma pack(pop)

static_assert(sizeof(EFI_PEI_READ_ONLY_VARIABLE2_PPI) == 8);
