// The board's part of the Thunderbolt information HOB.
#include "thunderbolt/thunderbolt_board.h"

VOID FillTbtInfoHobFromBoard(TBT_INFO_HOB *) {}
