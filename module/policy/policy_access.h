// Field access inside config blocks for the policy code: little-endian fields at byte
// offsets from the block's header, many of them unaligned; blocks found by GUID; fields of
// foreign blocks only when the block is large enough; and the policy's variable reads.
#pragma once

#include "pei/utilities.h"
#include "pi/uefi_base.h"
#include "policy/config_block.h"

namespace policy {

inline UINT8 *At(VOID *Block, UINT32 Offset) { return static_cast<UINT8 *>(Block) + Offset; }
inline const UINT8 *At(const VOID *Block, UINT32 Offset) { return static_cast<const UINT8 *>(Block) + Offset; }

inline UINT8 Get8(const VOID *Block, UINT32 Offset) { return *At(Block, Offset); }
// The compiler's own fixed-size copy: one unaligned load or store in place of a call to
// MemCopy per field (IA-32 allows unaligned access); no C library is involved.
inline UINT16 Get16(const VOID *Block, UINT32 Offset) {
  UINT16 Value;
  __builtin_memcpy(&Value, At(Block, Offset), sizeof Value);
  return Value;
}
inline UINT32 Get32(const VOID *Block, UINT32 Offset) {
  UINT32 Value;
  __builtin_memcpy(&Value, At(Block, Offset), sizeof Value);
  return Value;
}
inline VOID Set8(VOID *Block, UINT32 Offset, UINT8 Value) { *At(Block, Offset) = Value; }
inline VOID Set16(VOID *Block, UINT32 Offset, UINT16 Value) { __builtin_memcpy(At(Block, Offset), &Value, sizeof Value); }
inline VOID Set32(VOID *Block, UINT32 Offset, UINT32 Value) { __builtin_memcpy(At(Block, Offset), &Value, sizeof Value); }
inline VOID Set64(VOID *Block, UINT32 Offset, UINT64 Value) { __builtin_memcpy(At(Block, Offset), &Value, sizeof Value); }
// (old AND NOT Clear) OR Set.
inline VOID Modify32(VOID *Block, UINT32 Offset, UINT32 Clear, UINT32 SetBits) {
  Set32(Block, Offset, (Get32(Block, Offset) & ~Clear) | SetBits);
}
inline VOID Modify8(VOID *Block, UINT32 Offset, UINT8 Clear, UINT8 SetBits) {
  Set8(Block, Offset, static_cast<UINT8>((Get8(Block, Offset) & ~Clear) | SetBits));
}

// The block named Guid in Container, or null.
UINT8 *FindBlock(const CONFIG_BLOCK_TABLE_HEADER *Container, const EFI_GUID *Guid);

// Whether a block another module built holds Width bytes at Offset: its Size covers them.
// A field outside is treated as absent and never touched.
inline bool Holds(const VOID *Block, UINT32 Offset, UINT32 Width) {
  return Block != nullptr && Offset + Width <= static_cast<const CONFIG_BLOCK_HEADER *>(Block)->Size;
}
// Bit Bit of the byte at Offset of a foreign block; clear when the block or byte is absent.
inline bool ForeignBit(const VOID *Block, UINT32 Offset, UINT32 Bit) {
  return Holds(Block, Offset, 1) && ((Get8(Block, Offset) >> Bit) & 1) != 0;
}

// A block of the pre-memory silicon policy, or null (no policy PPI, no such block).
const UINT8 *FindPreMemBlock(const EFI_GUID *Guid);

// GetVariable into a zero-filled Buffer of Size bytes: a stored variable shorter than Size
// leaves the rest zero. EFI_NOT_FOUND without a variable service.
[[nodiscard]] EFI_STATUS ReadVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINTN Size, VOID *Buffer);
bool VariableServicePresent();

}  // namespace policy
