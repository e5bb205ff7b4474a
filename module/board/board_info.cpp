// Board-information PPI and the board configuration lookup.
#include "board/board_info.h"

#include "pei/pei_services.h"
#include "pei/utilities.h"

namespace {

// PcdBool and PcdU8 both fill one byte of the block but stay apart because they use different PCD
// getters, and a boolean is reduced to 0 or 1. The one-byte underlying type keeps a table row at
// three bytes.
enum PCD_WIDTH : UINT8 { PcdBool, PcdU8, PcdU16, PcdU32 };

// One block field and the PCD token it is loaded from. Every token of the table fits a
// byte (a larger one does not compile: braced initialisers refuse to narrow).
struct BOARD_INFO_PCD_FIELD {
  // Counted from the start of the block, header included, so the first row's 0x20 is GpioTable.
  UINT8 Offset;
  PCD_WIDTH Width;
  UINT8 Token;
};
static_assert(sizeof(BOARD_INFO_PCD_FIELD) == 3);

// Fields after BoardFlags, in block order; the reserved ones are not loaded.
constexpr BOARD_INFO_PCD_FIELD mBoardInfoPcdFields[] = {
    // Offset Width   Token
    {0x20, PcdU32, 0x27}, {0x24, PcdU16, 0x28}, {0x26, PcdU32, 0x29}, {0x2A, PcdU16, 0x2A},
    {0x2C, PcdU32, 0x1C}, {0x30, PcdU16, 0x1D}, {0x32, PcdU32, 0x1E}, {0x36, PcdU16, 0x1F},
    {0x38, PcdU32, 0x2B}, {0x3C, PcdU32, 0x2C},
    // Thunderbolt controller 1
    {0x40, PcdU32, 0xBA}, {0x44, PcdU8, 0xBB}, {0x45, PcdU8, 0xBC}, {0x46, PcdU8, 0xBD},
    {0x47, PcdU32, 0xBE}, {0x4B, PcdBool, 0xBF}, {0x4C, PcdBool, 0xC0}, {0x4D, PcdU32, 0xC1},
    {0x51, PcdU16, 0xC2}, {0x53, PcdU8, 0xC3}, {0x54, PcdU32, 0xC4}, {0x58, PcdBool, 0xC5},
    {0x59, PcdU8, 0xC6}, {0x5A, PcdU8, 0xC7}, {0x5B, PcdU32, 0xC8}, {0x5F, PcdBool, 0xC9},
    {0x60, PcdBool, 0xCA}, {0x61, PcdU32, 0xCB}, {0x65, PcdU16, 0xCC}, {0x67, PcdU8, 0xCD},
    {0x68, PcdU32, 0xCE}, {0x6C, PcdBool, 0xCF},
    {0x6D, PcdU32, 0x26}, {0x71, PcdU32, 0x23}, {0x75, PcdU32, 0x24}, {0x79, PcdU32, 0x25},
    {0x7D, PcdU32, 0x20}, {0x81, PcdU32, 0x21}, {0x89, PcdU32, 0x22},
    // Thunderbolt controller 2
    {0x95, PcdU32, 0xD0}, {0x99, PcdU8, 0xD1}, {0x9A, PcdU8, 0xD2}, {0x9B, PcdU8, 0xD3},
    {0x9C, PcdU32, 0xD4}, {0xA0, PcdBool, 0xD5}, {0xA1, PcdBool, 0xD6}, {0xA2, PcdU32, 0xD7},
    {0xA6, PcdU16, 0xD8}, {0xA8, PcdU8, 0xD9}, {0xA9, PcdU32, 0xDA}, {0xAD, PcdBool, 0xDB},
    {0xAE, PcdU8, 0xDC}, {0xAF, PcdU8, 0xDD}, {0xB0, PcdU32, 0xDE}, {0xB4, PcdBool, 0xDF},
    {0xB5, PcdBool, 0xE0}, {0xB6, PcdU32, 0xE1}, {0xBA, PcdU16, 0xE2}, {0xBC, PcdU8, 0xE3},
    {0xBD, PcdU32, 0xE4}, {0xC1, PcdBool, 0xE5},
    {0xC2, PcdBool, 0xE6}, {0xC3, PcdU8, 0xE7}, {0xC4, PcdU8, 0xE8},
};

// BoardFlags bits 0..6 and their boolean tokens.
constexpr UINT16 mBoardFlagTokens[] = {0x2D, 0x33, 0x2E, 0x2F, 0x32, 0x30, 0x31};

// Reads one field's PCD; false when the PCD PPI could not give it.
bool ReadPcdField(const BOARD_INFO_PCD_FIELD &Field, UINT32 *Value) {
  // The getter has to match the token's width, so each case reads into a variable of its own type
  // and widens it to 32 bits for the shared copy in LoadBoardInfoFromPcd.
  switch (Field.Width) {
    case PcdBool: {
      BOOLEAN V = FALSE;
      if (EFI_ERROR(PcdGetBool(Field.Token, &V))) return false;
      *Value = V != FALSE ? 1 : 0;
      return true;
    }
    case PcdU8: {
      UINT8 V = 0;
      if (EFI_ERROR(PcdGet8(Field.Token, &V))) return false;
      *Value = V;
      return true;
    }
    case PcdU16: {
      UINT16 V = 0;
      if (EFI_ERROR(PcdGet16(Field.Token, &V))) return false;
      *Value = V;
      return true;
    }
    case PcdU32:
      return !EFI_ERROR(PcdGet32(Field.Token, Value));
  }
  // Reached only when Width holds none of the four enumerators; the caller then skips the field as
  // it does for a failed read.
  return false;
}

constexpr UINT32 FieldBytes(PCD_WIDTH Width) { return Width == PcdU32 ? 4 : Width == PcdU16 ? 2 : 1; }

}  // namespace

// Changes the block in place and reports nothing: one unreadable token does not stop the others
// from loading.
VOID LoadBoardInfoFromPcd(BOARD_INFO_CONFIG *Block) {
  // The position in mBoardFlagTokens is the bit number. Token 0x32 at index 4 drives bit 4, so
  // 0x2D and 0x32 alone give 0x11. Bits 7 and up are not touched.
  for (UINT32 Bit = 0; Bit < sizeof mBoardFlagTokens / sizeof mBoardFlagTokens[0]; ++Bit) {
    BOOLEAN Set = FALSE;
    if (EFI_ERROR(PcdGetBool(mBoardFlagTokens[Bit], &Set))) continue;
    if (Set != FALSE) {
      Block->BoardFlags |= 1u << Bit;
    } else {
      Block->BoardFlags &= ~(1u << Bit);
    }
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(Block);
  // No row covers 0x85, 0x8D, 0x91 or 0xC5 onward, so those bytes keep what the block held before
  // the call.
  for (const BOARD_INFO_PCD_FIELD &Field : mBoardInfoPcdFields) {
    // Only the low bytes of this value are stored: a 16-bit count of 0x0040 becomes 40 00, and its
    // upper half must not reach the field that follows.
    UINT32 Value = 0;
    if (!ReadPcdField(Field, &Value)) continue;
    // Fields are packed without alignment: stored byte by byte, little-endian.
    MemCopy(Bytes + Field.Offset, &Value, FieldBytes(Field.Width));
  }
}

EFI_STATUS InstallBoardInfoPpi(CONFIG_BLOCK_TABLE_HEADER *Container) {
  // The PPI database keeps the descriptor's address, not a copy, so it needs pool memory that
  // outlives this call; a local variable would not do.
  auto *Descriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(PeiAllocateZeroPool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  if (Descriptor == nullptr) return EFI_OUT_OF_RESOURCES;
  // InstallPpi walks a list of descriptors until it meets the terminate flag, so this single entry
  // has to carry it.
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid = &gBoardInfoPpiGuid;
  Descriptor->Ppi = Container;
  return PeiInstallPpi(Descriptor);
}

// Installs last, so that whoever finds the PPI sees a block that is already loaded.
EFI_STATUS BuildBoardInfoPpi() {
  CONFIG_BLOCK_TABLE_HEADER *Container = nullptr;
  EFI_STATUS Status = NewConfigBlockContainer(mBoardInfoContainerSize, &Container);
  if (EFI_ERROR(Status)) return Status;
  Container->Header.Revision = 1;

  // Only a header, used as the pattern for the append. It is cleared first so that no stray stack
  // bytes reach the container.
  CONFIG_BLOCK_HEADER Template;
  MemZero(&Template, sizeof Template);
  Template.Size = sizeof(BOARD_INFO_CONFIG);
  MemCopy(&Template.Guid, &gBoardInfoConfigGuid, sizeof(EFI_GUID));
  Template.Revision = 1;
  // In and out: it points at the template going in and at the block inside the container
  // afterwards. The PCD load below depends on that, as it writes far past the end of a bare
  // header.
  CONFIG_BLOCK_HEADER *Block = &Template;
  // Sized for exactly this block: the append cannot fail.
  (void)AppendConfigBlock(Container, &Block);

  // Tested before the routine's address is fetched, so without the HOB no PCD is read at all.
  EFI_HOB_GUID_TYPE *BoardHob = FirstGuidHob(&gBoardHobGuid);
  if (BoardHob != nullptr) {
    UINT32 Address = 0;
    // An address of zero means the board has no routine; the block is then installed without its
    // PCD values.
    if (!EFI_ERROR(GetBoardRoutineAddress(&Address)) && Address != 0) {
      const auto Routine = reinterpret_cast<BOARD_INFO_ROUTINE>(static_cast<UINTN>(Address));
      // EFI_ERROR looks only at the top bit, so a warning status such as 1 still counts as
      // consent.
      if (!EFI_ERROR(Routine(GuidHobData(BoardHob)))) LoadBoardInfoFromPcd(reinterpret_cast<BOARD_INFO_CONFIG *>(Block));
    }
  }
  return InstallBoardInfoPpi(Container);
}

EFI_STATUS FindBoardConfigBlock(const EFI_GUID *Guid, VOID **Block) {
  *Block = nullptr;
  VOID *Container = nullptr;
  // The second call runs only when the first one succeeded, so Container is set by then. A
  // container that lacks the block falls through to this module's own.
  if (!EFI_ERROR(PeiLocatePpi(&gBoardConfigPpiGuid, 0, &Container)) &&
      !EFI_ERROR(FindConfigBlock(static_cast<CONFIG_BLOCK_TABLE_HEADER *>(Container), Guid, Block))) {
    return EFI_SUCCESS;
  }
  Container = nullptr;
  if (!EFI_ERROR(PeiLocatePpi(&gBoardInfoPpiGuid, 0, &Container))) {
    (void)FindConfigBlock(static_cast<CONFIG_BLOCK_TABLE_HEADER *>(Container), Guid, Block);  // *Block stays null
  }
  return EFI_SUCCESS;
}
