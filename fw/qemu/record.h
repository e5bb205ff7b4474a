// Record lines, the one format both sides of a case print and the host parses:
//   @qemu KIND key=value key=value ...
// A value is a decimal number, a 0x-prefixed upper-case hex number or a word without spaces.
#pragma once

#include "pi/uefi_base.h"

constexpr UINTN mRecordLineSize = 240;

// Where End writes a whole line, newline included: the side's output (the QEMU image's COM1,
// the replay's buffer). The side sets it before its first record; lines without one are
// dropped.
using RECORD_WRITER = VOID (*)(const CHAR8 *Text, UINTN Length);
VOID RecordSetWriter(RECORD_WRITER Writer);

struct RECORD {
  CHAR8 Text[mRecordLineSize];
  UINTN Length;
  BOOLEAN Truncated;

  explicit RECORD(const CHAR8 *Kind);
  RECORD &Hex(const CHAR8 *Key, UINT64 Value);
  RECORD &Dec(const CHAR8 *Key, UINT64 Value);
  RECORD &Word(const CHAR8 *Key, const CHAR8 *Value);
  // Writes the line through the writer; a line that did not fit ends in "truncated=1", which
  // the host refuses.
  VOID End();

 private:
  VOID Append(const CHAR8 *Text, UINTN Length);
  VOID Key(const CHAR8 *Key);
};

UINTN TextLength(const CHAR8 *Text);
BOOLEAN TextEqual(const CHAR8 *A, const CHAR8 *B);

// A processor-facing operation of module code, as either side records it.
enum CASE_OP_KIND : UINT8 {
  CaseOpRdmsr,   // Index, Value read
  CaseOpWrmsr,   // Index, Value written
  CaseOpCpuid,   // Index = leaf, Subleaf, Registers = EAX..EDX returned
  CaseOpWriteCr, // Index = control register number, Value written
  CaseOpWbinvd,
  CaseOpCli,
  CaseOpSti,
  CaseOpSidt,
  CaseOpIoRead,   // Index = port, Subleaf = width in bits (the value is timing's, not compared)
  CaseOpIoWrite,  // Index = port, Subleaf = width in bits, Value written
};
struct CASE_OP {
  CASE_OP_KIND Kind;
  UINT32 Index;
  UINT32 Subleaf;
  UINT64 Value;
  UINT32 Registers[4];
};
// Prints one op record, the same on both sides.
VOID PrintOp(const CASE_OP *Op);
