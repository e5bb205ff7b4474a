// Record line formatting, freestanding: the image has no C library.
#include "record.h"

namespace {

RECORD_WRITER mWriter;

constexpr UINT64 mPowersOfTen[] = {
    10000000000000000000ull, 1000000000000000000ull, 100000000000000000ull, 10000000000000000ull,
    1000000000000000ull,     100000000000000ull,     10000000000000ull,     1000000000000ull,
    100000000000ull,         10000000000ull,         1000000000ull,         100000000ull,
    10000000ull,             1000000ull,             100000ull,             10000ull,
    1000ull,                 100ull,                 10ull,                 1ull,
};

}  // namespace

VOID RecordSetWriter(RECORD_WRITER Writer) { mWriter = Writer; }

UINTN TextLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != '\0') ++Length;
  return Length;
}

BOOLEAN TextEqual(const CHAR8 *A, const CHAR8 *B) {
  for (; *A != '\0' && *A == *B; ++A, ++B) {
  }
  return *A == *B ? TRUE : FALSE;
}

RECORD::RECORD(const CHAR8 *Kind) : Text{}, Length(0), Truncated(FALSE) {
  Append("@qemu ", 6);
  Append(Kind, TextLength(Kind));
}

VOID RECORD::Append(const CHAR8 *From, UINTN Count) {
  // Room is kept for the truncation mark and the newline.
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Length + 16 >= mRecordLineSize) {
      Truncated = TRUE;
      return;
    }
    Text[Length++] = From[Index];
  }
}

VOID RECORD::Key(const CHAR8 *Name) {
  Append(" ", 1);
  Append(Name, TextLength(Name));
  Append("=", 1);
}

RECORD &RECORD::Hex(const CHAR8 *Name, UINT64 Value) {
  Key(Name);
  CHAR8 Digits[18] = {'0', 'x'};
  UINTN Count = 0;
  INTN Shift = 60;
  while (Shift > 0 && ((Value >> Shift) & 0xF) == 0) Shift -= 4;
  for (; Shift >= 0; Shift -= 4) Digits[2 + Count++] = "0123456789ABCDEF"[(Value >> Shift) & 0xF];
  Append(Digits, 2 + Count);
  return *this;
}

RECORD &RECORD::Dec(const CHAR8 *Name, UINT64 Value) {
  Key(Name);
  CHAR8 Digits[20];
  UINTN Count = 0;
  // Digit by digit through subtraction of powers of ten: IA-32 has no 64-bit division and
  // the image no runtime routine for it.
  UINTN Index = 0;
  while (Index + 1 < sizeof mPowersOfTen / sizeof mPowersOfTen[0] && mPowersOfTen[Index] > Value) ++Index;
  for (; Index < sizeof mPowersOfTen / sizeof mPowersOfTen[0]; ++Index) {
    CHAR8 Digit = '0';
    while (Value >= mPowersOfTen[Index]) {
      Value -= mPowersOfTen[Index];
      ++Digit;
    }
    Digits[Count++] = Digit;
  }
  Append(Digits, Count);
  return *this;
}

RECORD &RECORD::Word(const CHAR8 *Name, const CHAR8 *Value) {
  Key(Name);
  Append(Value, TextLength(Value));
  return *this;
}

VOID RECORD::End() {
  if (Truncated) {
    const CHAR8 Mark[] = " truncated=1";
    for (UINTN Index = 0; Index + 1 < sizeof Mark; ++Index) Text[Length++] = Mark[Index];
  }
  Text[Length++] = '\n';
  if (mWriter != nullptr) mWriter(Text, Length);
  Length = 0;
}

VOID PrintOp(const CASE_OP *Op) {
  RECORD Record("op");
  switch (Op->Kind) {
    case CaseOpRdmsr: Record.Word("what", "rdmsr").Hex("index", Op->Index).Hex("value", Op->Value); break;
    case CaseOpWrmsr: Record.Word("what", "wrmsr").Hex("index", Op->Index).Hex("value", Op->Value); break;
    case CaseOpCpuid:
      Record.Word("what", "cpuid").Hex("leaf", Op->Index).Hex("subleaf", Op->Subleaf);
      Record.Hex("eax", Op->Registers[0]).Hex("ebx", Op->Registers[1]);
      Record.Hex("ecx", Op->Registers[2]).Hex("edx", Op->Registers[3]);
      break;
    case CaseOpWriteCr: Record.Word("what", "wrcr").Dec("cr", Op->Index).Hex("value", Op->Value); break;
    case CaseOpWbinvd: Record.Word("what", "wbinvd"); break;
    case CaseOpCli: Record.Word("what", "cli"); break;
    case CaseOpSti: Record.Word("what", "sti"); break;
    case CaseOpSidt: Record.Word("what", "sidt"); break;
    case CaseOpIoRead: Record.Word("what", "in").Hex("port", Op->Index).Dec("width", Op->Subleaf); break;
    case CaseOpIoWrite:
      Record.Word("what", "out").Hex("port", Op->Index).Dec("width", Op->Subleaf).Hex("value", Op->Value);
      break;
  }
  Record.End();
}
