// The read-only variable PPI of PEI: UEFI variables by name and vendor GUID.
#pragma once

#include "uefi_base.h"

namespace sim::pi {

inline constexpr EFI_GUID gEfiPeiReadOnlyVariable2PpiGuid = {
    0x2AB86EF5, 0xECB5, 0x4134, {0xB5, 0x56, 0x38, 0x54, 0xCA, 0x1F, 0xE1, 0xB4}};

constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI;

// GetVariable: EFI_SUCCESS with the data, *DataSize and (when asked) the attributes;
// EFI_NOT_FOUND; EFI_BUFFER_TOO_SMALL with *DataSize the size needed; EFI_INVALID_PARAMETER
// for a null name, GUID or size, or a null Data with a large enough *DataSize.
using EFI_PEI_GET_VARIABLE2 = EFI_STATUS(EFIAPI *)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This,
                                                   const CHAR16 *VariableName, const EFI_GUID *VariableGuid,
                                                   UINT32 *Attributes, UINTN *DataSize, VOID *Data);
using EFI_PEI_GET_NEXT_VARIABLE_NAME2 = EFI_STATUS(EFIAPI *)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This,
                                                             UINTN *VariableNameSize, CHAR16 *VariableName,
                                                             EFI_GUID *VariableGuid);

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI {
  EFI_PEI_GET_VARIABLE2 GetVariable;
  EFI_PEI_GET_NEXT_VARIABLE_NAME2 NextVariableName;
};
static_assert(offsetof(EFI_PEI_READ_ONLY_VARIABLE2_PPI, NextVariableName) == 4);
static_assert(sizeof(EFI_PEI_READ_ONLY_VARIABLE2_PPI) == 8);

}  // namespace sim::pi
