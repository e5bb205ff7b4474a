// Config-block containers: one buffer holding a table header and typed blocks, each named
// by a GUID. The silicon policies and the board information are containers; other
// firmware reads their blocks by GUID, so both headers are shared layouts.
#pragma once

#include "pi/uefi_base.h"

#pragma pack(push, 1)
// The first 24 bytes have the layout of a GUID HOB header with HobType 0.
struct CONFIG_BLOCK_HEADER {
  UINT16 Type;          // always 0 here; never read
  UINT16 Size;          // block: whole block, header included, a multiple of 4;
                        // table header: the whole container
  UINT32 Reserved;
  EFI_GUID Guid;        // zero in the table header
  UINT8 Revision;       // of the block's body layout; 1 in the table header
  UINT8 Reserved1[3];
};

struct CONFIG_BLOCK_TABLE_HEADER {
  CONFIG_BLOCK_HEADER Header;
  UINT16 Reserved;
  UINT16 BlockCount;    // blocks appended so far
  UINT32 FreeBytes;     // free bytes at the end of the container
  // blocks follow back to back
};
#pragma pack(pop)

static_assert(sizeof(CONFIG_BLOCK_HEADER) == 28);
static_assert(offsetof(CONFIG_BLOCK_HEADER, Size) == 0x02);
static_assert(offsetof(CONFIG_BLOCK_HEADER, Guid) == 0x08);
static_assert(offsetof(CONFIG_BLOCK_HEADER, Revision) == 0x18);
static_assert(sizeof(CONFIG_BLOCK_TABLE_HEADER) == 36);
static_assert(offsetof(CONFIG_BLOCK_TABLE_HEADER, BlockCount) == 0x1E);
static_assert(offsetof(CONFIG_BLOCK_TABLE_HEADER, FreeBytes) == 0x20);

// Fills a freshly appended block (pointer to its header) with its defaults.
using CONFIG_BLOCK_LOAD_DEFAULT = VOID (*)(VOID *ConfigBlock);

// One row of a constant creation table.
struct COMPONENT_BLOCK_ENTRY {
  const EFI_GUID *Guid;
  UINT16 Size;
  UINT8 Revision;
  CONFIG_BLOCK_LOAD_DEFAULT LoadDefault;
};

// An empty, zero-filled container of TotalSize bytes from PEI pool.
// Returns: EFI_SUCCESS            *Container holds it (Header.Revision is the caller's to set).
//          EFI_INVALID_PARAMETER  TotalSize <= 64: no room for the table header and one block header.
//          EFI_OUT_OF_RESOURCES   the pool is exhausted.
[[nodiscard]] EFI_STATUS NewConfigBlockContainer(UINT16 TotalSize, CONFIG_BLOCK_TABLE_HEADER **Container);

// Appends a block whose header is a copy of the template *Block points to; its body stays
// zero. No duplicate check: FindConfigBlock only ever returns the first of a GUID.
// Returns: EFI_SUCCESS            *Block points to the new block.
//          EFI_INVALID_PARAMETER  Size is not a multiple of 4 or smaller than the header.
//          EFI_OUT_OF_RESOURCES   Size exceeds FreeBytes.
//          On failure the container and *Block are unchanged.
[[nodiscard]] EFI_STATUS AppendConfigBlock(CONFIG_BLOCK_TABLE_HEADER *Container, CONFIG_BLOCK_HEADER **Block);

// The first block named Guid.
// Returns: EFI_SUCCESS    *Block points to the block's header.
//          EFI_NOT_FOUND  no such block, or the walk met a block of size 0 or one running past
//                         the used part (size - FreeBytes) before it; *Block untouched.
[[nodiscard]] EFI_STATUS FindConfigBlock(const CONFIG_BLOCK_TABLE_HEADER *Container, const EFI_GUID *Guid,
                                         VOID **Block);

template <typename T>
[[nodiscard]] EFI_STATUS FindConfigBlock(const CONFIG_BLOCK_TABLE_HEADER *Container, const EFI_GUID *Guid,
                                         T **Block) {
  VOID *Found = nullptr;
  const EFI_STATUS Status = FindConfigBlock(Container, Guid, &Found);
  if (!EFI_ERROR(Status)) *Block = static_cast<T *>(Found);
  return Status;
}

// Whether the block whose header Block points to holds Width bytes at Offset. A block of
// another module may be shorter than this module's layout of its type: a field it does not
// hold is treated as absent, never read or written past the block.
inline BOOLEAN ConfigBlockHolds(const VOID *Block, UINT32 Offset, UINT32 Width) {
  return Offset + Width <= static_cast<const CONFIG_BLOCK_HEADER *>(Block)->Size;
}

// Sum of the Size column of the first RowCount rows, modulo 65,536.
UINT16 SumComponentBlockSizes(const COMPONENT_BLOCK_ENTRY *Table, UINT16 RowCount);

// Appends one block per row, in order, and lets the row's LoadDefault fill it; a row whose
// append fails gets no LoadDefault and the walk goes on.
// Returns the status of the last row's append (EFI_SUCCESS for no rows).
EFI_STATUS AppendComponentBlocks(CONFIG_BLOCK_TABLE_HEADER *Container, const COMPONENT_BLOCK_ENTRY *Table,
                                 UINT16 RowCount);
