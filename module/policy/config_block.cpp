// Config-block container operations.
#include "policy/config_block.h"

#include "pei/pei_services.h"
#include "pei/utilities.h"

namespace {

constexpr UINT16 mTableHeaderSize = sizeof(CONFIG_BLOCK_TABLE_HEADER);
constexpr UINT16 mBlockHeaderSize = sizeof(CONFIG_BLOCK_HEADER);

}  // namespace

EFI_STATUS NewConfigBlockContainer(UINT16 TotalSize, CONFIG_BLOCK_TABLE_HEADER **Container) {
  if (TotalSize <= mTableHeaderSize + mBlockHeaderSize) return EFI_INVALID_PARAMETER;
  auto *Table = static_cast<CONFIG_BLOCK_TABLE_HEADER *>(PeiAllocateZeroPool(TotalSize));
  if (Table == nullptr) return EFI_OUT_OF_RESOURCES;
  Table->BlockCount = 0;
  Table->FreeBytes = TotalSize - mTableHeaderSize;
  Table->Header.Size = TotalSize;
  *Container = Table;
  return EFI_SUCCESS;
}

EFI_STATUS AppendConfigBlock(CONFIG_BLOCK_TABLE_HEADER *Container, CONFIG_BLOCK_HEADER **Block) {
  const UINT16 Size = (*Block)->Size;
  // A block must at least hold its own header, or the next block would overlap it.
  if ((Size & 3) != 0 || Size < mBlockHeaderSize) return EFI_INVALID_PARAMETER;
  if (Container->FreeBytes < Size) return EFI_OUT_OF_RESOURCES;
  auto *NewBlock = reinterpret_cast<CONFIG_BLOCK_HEADER *>(reinterpret_cast<UINT8 *>(Container) +
                                                           Container->Header.Size - Container->FreeBytes);
  MemCopy(NewBlock, *Block, mBlockHeaderSize);
  Container->FreeBytes -= Size;
  Container->BlockCount += 1;
  *Block = NewBlock;
  return EFI_SUCCESS;
}

EFI_STATUS FindConfigBlock(const CONFIG_BLOCK_TABLE_HEADER *Container, const EFI_GUID *Guid, VOID **Block) {
  if (Container->BlockCount == 0) return EFI_NOT_FOUND;
  const auto *Start = reinterpret_cast<const UINT8 *>(Container);
  // Blocks live in the used part only; past it lies free space, not blocks.
  const UINT32 Used = Container->FreeBytes < Container->Header.Size ? Container->Header.Size - Container->FreeBytes : 0;
  UINT32 Offset = 0;  // from the end of the table header
  for (UINT16 Index = 0; Index < Container->BlockCount; ++Index) {
    // The whole header must lie inside the used part before its GUID is read: a
    // container from another module may have a block count its blocks do not fill.
    if (mTableHeaderSize + Offset + mBlockHeaderSize > Used) return EFI_NOT_FOUND;
    const auto *Candidate = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(Start + mTableHeaderSize + Offset);
    // A block of size 0 ends the walk (it would be met again and again), and one that
    // runs into the free space is no block a caller could fill.
    if (Candidate->Size == 0 || mTableHeaderSize + Offset + Candidate->Size > Used) return EFI_NOT_FOUND;
    if (GuidEqual(&Candidate->Guid, Guid)) {
      *Block = const_cast<CONFIG_BLOCK_HEADER *>(Candidate);
      return EFI_SUCCESS;
    }
    Offset += Candidate->Size;
  }
  return EFI_NOT_FOUND;
}

UINT16 SumComponentBlockSizes(const COMPONENT_BLOCK_ENTRY *Table, UINT16 RowCount) {
  UINT16 Sum = 0;
  for (UINT16 Row = 0; Row < RowCount; ++Row) Sum = static_cast<UINT16>(Sum + Table[Row].Size);
  return Sum;
}

EFI_STATUS AppendComponentBlocks(CONFIG_BLOCK_TABLE_HEADER *Container, const COMPONENT_BLOCK_ENTRY *Table,
                                 UINT16 RowCount) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT16 Row = 0; Row < RowCount; ++Row) {
    CONFIG_BLOCK_HEADER Template;
    MemZero(&Template, sizeof Template);
    MemCopy(&Template.Guid, Table[Row].Guid, sizeof(EFI_GUID));
    Template.Size = Table[Row].Size;
    Template.Revision = Table[Row].Revision;
    CONFIG_BLOCK_HEADER *Block = &Template;
    Status = AppendConfigBlock(Container, &Block);
    if (!EFI_ERROR(Status) && Table[Row].LoadDefault != nullptr) Table[Row].LoadDefault(Block);
  }
  return Status;
}
