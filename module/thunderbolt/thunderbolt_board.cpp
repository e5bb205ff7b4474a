// The board's part of the Thunderbolt information HOB: a table of (HOB offset, block offset,
// size) rows copied from the board-information block.
#include "thunderbolt/thunderbolt_board.h"

#include "board/board_info.h"
#include "pei/pei_services.h"
#include "pei/utilities.h"

namespace {

struct TBT_HOB_FIELD {
  UINT8 HobOffset;
  UINT8 BlockOffset;
  UINT8 Size;
};

constexpr TBT_HOB_FIELD mTbtHobFields[] = {
  // HobOffset  BlockOffset  Size
  {  0x19,      0x40,        4 },
  {  0x1D,      0x44,        1 },  // root port number
  {  0x1F,      0x45,        1 },  // output pin kind
  {  0x20,      0x46,        1 },  // output expander
  {  0x21,      0x47,        4 },  // output pin
  {  0x26,      0x4C,        1 },  // output level
  {  0x33,      0x59,        1 },
  {  0x35,      0x5B,        4 },  // GPE pad
  {  0x39,      0x5F,        1 },
  {  0x3B,      0x61,        4 },
  {  0x3F,      0x65,        2 },  // GPE status port
  {  0x41,      0x67,        1 },  // GPE status bit
  {  0x42,      0x68,        4 },
  {  0x46,      0x6C,        1 },
  {  0x74,      0xC2,        1 },
  {  0x75,      0xC3,        1 },
  {  0x76,      0xC4,        1 },
};

constexpr UINT8 mTbtHobXtbtSelector = 0x46;  // "XTBT" replaces Board61 while this byte is 0

}  // namespace

VOID FillTbtInfoHobFromBoard(TBT_INFO_HOB *Hob) {
  if (FirstGuidHob(&gBoardHobGuid) == nullptr) return;
  const UINT8 *Block = nullptr;
  (void)FindBoardConfigBlock(&gBoardInfoConfigGuid, &Block);  // always succeeds; null when absent
  // Without the block there is nothing to copy: the HOB keeps only its header, revision and 0.
  if (Block == nullptr) return;
  // The block may be another module's: fields past its Size are not there and stay unwritten.
  const UINT16 Size = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(Block)->Size;
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(Hob);
  BOOLEAN SelectorWritten = FALSE;
  for (const TBT_HOB_FIELD &Field : mTbtHobFields) {
    if (Field.BlockOffset + Field.Size > Size) continue;
    MemCopy(Bytes + Field.HobOffset, Block + Field.BlockOffset, Field.Size);
    if (Field.HobOffset == mTbtHobXtbtSelector) SelectorWritten = TRUE;
  }
  if (SelectorWritten && Hob->Board6C == 0) {
    const UINT32 Xtbt = mTbtInfoXtbt;
    MemCopy(&Hob->Board61, &Xtbt, sizeof Xtbt);
  }
}
