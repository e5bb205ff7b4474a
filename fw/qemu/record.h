// Record lines, the one format both sides of a case print and the host parses:
//   @qemu KIND key=value key=value ...
// A value is a decimal number, a 0x-prefixed upper-case hex number or a word without spaces.
#pragma once

#include "pi/uefi_base.h"

constexpr UINTN mRecordLineSize = 240;

struct RECORD {
  CHAR8 Text[mRecordLineSize];
  UINTN Length;
  BOOLEAN Truncated;

  explicit RECORD(const CHAR8 *Kind);
  RECORD &Hex(const CHAR8 *Key, UINT64 Value);
  RECORD &Dec(const CHAR8 *Key, UINT64 Value);
  RECORD &Word(const CHAR8 *Key, const CHAR8 *Value);
  // Writes the line through CaseWrite; a line that did not fit ends in "truncated=1", which
  // the host refuses.
  VOID End();

 private:
  VOID Append(const CHAR8 *Text, UINTN Length);
  VOID Key(const CHAR8 *Key);
};

UINTN TextLength(const CHAR8 *Text);
BOOLEAN TextEqual(const CHAR8 *A, const CHAR8 *B);
