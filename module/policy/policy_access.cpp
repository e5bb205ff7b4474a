// Block lookup and variable reads for the policy code.
#include "policy/policy_access.h"

#include "pei/pei_services.h"
#include "pi/read_only_variable2_ppi.h"
#include "policy/silicon_pre_mem_policy.h"

namespace policy {

UINT8 *FindBlock(const CONFIG_BLOCK_TABLE_HEADER *Container, const EFI_GUID *Guid) {
  UINT8 *Block = nullptr;
  if (Container == nullptr || EFI_ERROR(FindConfigBlock(Container, Guid, &Block))) return nullptr;
  return Block;
}

const UINT8 *FindPreMemBlock(const EFI_GUID *Guid) {
  VOID *PreMem = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gSiliconPreMemPolicyPpiGuid, 0, &PreMem))) return nullptr;
  return FindBlock(static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(PreMem), Guid);
}

namespace {
const EFI_PEI_READ_ONLY_VARIABLE2_PPI *LocateVariableService() {
  VOID *Ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gEfiPeiReadOnlyVariable2PpiGuid, 0, &Ppi))) return nullptr;
  return static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(Ppi);
}
}  // namespace

bool VariableServicePresent() { return LocateVariableService() != nullptr; }

EFI_STATUS ReadVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINTN Size, VOID *Buffer) {
  MemZero(Buffer, Size);
  const EFI_PEI_READ_ONLY_VARIABLE2_PPI *Variables = LocateVariableService();
  if (Variables == nullptr) return EFI_NOT_FOUND;
  UINTN DataSize = Size;
  const EFI_STATUS Status = Variables->GetVariable(Variables, Name, Guid, nullptr, &DataSize, Buffer);
  // A service that wrote part of the buffer before failing leaves nothing behind.
  if (EFI_ERROR(Status)) MemZero(Buffer, Size);
  return Status;
}

}  // namespace policy
