// The board's part of the Thunderbolt information HOB.
#pragma once

#include "thunderbolt/thunderbolt.h"

// Copies the board-information fields into the HOB when the board HOB exists and the
// board-information block is found; fields the block is too short for are not written.
VOID FillTbtInfoHobFromBoard(TBT_INFO_HOB *Hob);
