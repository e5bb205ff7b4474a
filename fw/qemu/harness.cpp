// The QEMU image's harness: platform set-up on q35, COM1 records, the IDT with the PEI services
// pointer below it, the single-step recorder of module code, the case environment, and the
// exit through QEMU's isa-debug-exit device. Freestanding; none of it is in platform_init.o.
#include "cases.h"
#include "pei_core.h"
#include "pi/hob.h"
#include "pi/pei_services.h"
#include "policy/config_block.h"
#include "policy/silicon_pre_mem_policy.h"
#include "record.h"

extern "C" {
// start.S
extern const UINT8 HarnessVectorStubs[];
VOID HarnessStepEntry();
// image.ld: the firmware object's code.
extern const UINT8 gModuleTextStart[];
extern const UINT8 gModuleTextEnd[];
extern const UINT8 gModuleRodataStart[];
extern const UINT8 gModuleRodataEnd[];
extern const UINT8 gModuleDataStart[];
extern const UINT8 gModuleDataEnd[];
extern const UINT8 gModuleBssStart[];
extern const UINT8 gModuleBssEnd[];
}

namespace {

// --- Instructions of the harness's own.

UINT8 In8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
UINT32 In32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}
VOID Out8(UINT16 Port, UINT8 Value) { __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port)); }
VOID Out32(UINT16 Port, UINT32 Value) { __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port)); }

UINT64 Rdmsr(UINT32 Index) {
  UINT32 Low, High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  return (UINT64{High} << 32) | Low;
}
VOID Wrmsr(UINT32 Index, UINT64 Value) {
  __asm__ __volatile__("wrmsr" : : "c"(Index), "a"(static_cast<UINT32>(Value)), "d"(static_cast<UINT32>(Value >> 32)));
}

UINT32 Eflags() {
  UINT32 Flags;
  __asm__ __volatile__("pushfl\n\tpopl %0" : "=r"(Flags));
  return Flags;
}

constexpr UINT32 mEflagsTf = 1u << 8;
constexpr UINT32 mEflagsIf = 1u << 9;

// --- COM1, 115200 8N1; QEMU's UART is always ready, a real one within the bound.

constexpr UINT16 mCom1 = 0x3F8;
constexpr UINT32 mSerialReadyPolls = 100000;

VOID SerialInitialize() {
  Out8(mCom1 + 1, 0x00);  // no interrupts
  Out8(mCom1 + 3, 0x80);  // divisor latch
  Out8(mCom1 + 0, 0x01);  // 115200
  Out8(mCom1 + 1, 0x00);
  Out8(mCom1 + 3, 0x03);  // 8N1
  Out8(mCom1 + 2, 0x07);  // FIFO on and cleared
}

VOID SerialWrite(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) {
    for (UINT32 Poll = 0; Poll < mSerialReadyPolls && (In8(mCom1 + 5) & 0x20) == 0; ++Poll) {
    }
    Out8(mCom1, static_cast<UINT8>(Text[Index]));
  }
}

// --- QEMU's isa-debug-exit device: QEMU exits with (status << 1) | 1.

constexpr UINT16 mDebugExitPort = 0xF4;
constexpr UINT8 mExitDone = 0;      // the case ran to its end record
constexpr UINT8 mExitBadCase = 1;   // no such case, or a bad command line
constexpr UINT8 mExitFault = 2;     // an exception or an unexpected interrupt

[[noreturn]] VOID Exit(UINT8 Status) {
  Out8(mDebugExitPort, Status);
  // Without the device (a run by hand without it) the image stops here.
  for (;;) __asm__ __volatile__("cli\n\thlt");
}

// --- The IDT, with the PEI services pointer in the four bytes below its base.

#pragma pack(push, 1)
struct IDT_GATE {
  UINT16 OffsetLow;
  UINT16 Selector;
  UINT8 Reserved;
  UINT8 Attributes;
  UINT16 OffsetHigh;
};
struct IA32_IDTR {
  UINT16 Limit;
  UINT32 Base;
};
#pragma pack(pop)
static_assert(sizeof(IDT_GATE) == 8);

struct IDT_WITH_SERVICES {
  UINT32 Padding;
  const EFI_PEI_SERVICES **Services;  // at IDT base - 4, where the module looks
  IDT_GATE Gates[256];
};
static_assert(offsetof(IDT_WITH_SERVICES, Gates) == offsetof(IDT_WITH_SERVICES, Services) + 4);

alignas(8) IDT_WITH_SERVICES mIdt;

constexpr UINT16 mCodeSelector = 0x08;
constexpr UINT8 mInterruptGate = 0x8E;  // present, ring 0, 32-bit interrupt gate: IF and TF cleared on entry
constexpr UINT32 mStubSize = 16;
constexpr UINT32 mDebugVector = 1;

VOID SetGate(UINT32 Vector, UINTN Handler) {
  mIdt.Gates[Vector] = {static_cast<UINT16>(Handler), mCodeSelector, 0, mInterruptGate,
                        static_cast<UINT16>(Handler >> 16)};
}

VOID LoadIdt() {
  for (UINT32 Vector = 0; Vector < 256; ++Vector) {
    SetGate(Vector, reinterpret_cast<UINTN>(HarnessVectorStubs) + Vector * mStubSize);
  }
  SetGate(mDebugVector, reinterpret_cast<UINTN>(&HarnessStepEntry));
  mIdt.Services = PeiCoreServices();
  const IA32_IDTR Idtr = {sizeof mIdt.Gates - 1, reinterpret_cast<UINT32>(&mIdt.Gates[0])};
  __asm__ __volatile__("lidt %0" : : "m"(Idtr));
}

// --- q35: configuration cycles through 0xCF8/0xCFC, as firmware does before ECAM is placed.

UINT32 LegacyPciRead32(UINT32 Device, UINT32 Function, UINT32 Register) {
  Out32(0xCF8, 0x80000000u | (Device << 11) | (Function << 8) | Register);
  return In32(0xCFC);
}

VOID LegacyPciWrite32(UINT32 Device, UINT32 Function, UINT32 Register, UINT32 Value) {
  Out32(0xCF8, 0x80000000u | (Device << 11) | (Function << 8) | Register);
  Out32(0xCFC, Value);
}

// The host bridge's PCIEXBAR (0:0.0, 0x60): ECAM at 0xF0000000, where the module expects it,
// 64 MiB (buses 0..63) so that it ends well below the local APIC and the flash.
constexpr UINT32 mPciExBar = 0x60;
constexpr UINT32 mPciExBarValue = 0xF0000000u | (2u << 1) | 1u;  // length 64 MiB, enabled
// The LPC bridge's PM base (0:31.0, 0x40) and ACPI control (0x44, bit 7 ACPI_EN): the ACPI
// I/O block at 0x1800, so that the PM timer sits at 0x1808, the port the module reads.
constexpr UINT32 mLpcDevice = 31;
constexpr UINT32 mPmBase = 0x40;
constexpr UINT32 mAcpiControl = 0x44;
constexpr UINT32 mAcpiEnable = 1u << 7;
constexpr UINT32 mAcpiBase = 0x1800;

VOID PlacePlatformBlocks() {
  LegacyPciWrite32(0, 0, mPciExBar, 0);  // off while it moves
  LegacyPciWrite32(0, 0, mPciExBar + 4, 0);
  LegacyPciWrite32(0, 0, mPciExBar, mPciExBarValue);
  LegacyPciWrite32(mLpcDevice, 0, mPmBase, mAcpiBase | 1);
  LegacyPciWrite32(mLpcDevice, 0, mAcpiControl, LegacyPciRead32(mLpcDevice, 0, mAcpiControl) | mAcpiEnable);
}

// The interrupt controllers masked: the cases run with IF set, and nothing may interrupt.
VOID MaskLegacyInterrupts() {
  Out8(0x21, 0xFF);
  Out8(0xA1, 0xFF);
}

// --- The single-step recorder.

// What the trap stub leaves on the stack: PUSHAD, then the processor's EIP, CS, EFLAGS.
struct STEP_FRAME {
  UINT32 Edi, Esi, Ebp, Esp, Ebx, Edx, Ecx, Eax;
  UINT32 Eip, Cs, Eflags;
};
struct FAULT_FRAME {
  UINT32 Edi, Esi, Ebp, Esp, Ebx, Edx, Ecx, Eax;
  UINT32 Vector, ErrorCode, Eip, Cs, Eflags;
};

constexpr UINTN mMaxOps = 2048;
CASE_OP mOps[mMaxOps];
UINTN mOpCount;
BOOLEAN mOpsLost;
BOOLEAN mPendingResult;  // the last op was RDMSR or CPUID, whose results the next trap sees
UINT64 mModuleInstructions;
UINT64 mOtherInstructions;
UINT64 mCaseModuleInstructions;
UINT32 mLastEip;

UINT32 Register(const STEP_FRAME *Frame, UINT32 Number) {
  const UINT32 Registers[8] = {Frame->Eax, Frame->Ecx, Frame->Edx, Frame->Ebx,
                               Frame->Esp, Frame->Ebp, Frame->Esi, Frame->Edi};
  return Registers[Number & 7];
}

CASE_OP *NewOp(CASE_OP_KIND Kind) {
  if (mOpCount == mMaxOps) {
    mOpsLost = TRUE;
    return nullptr;
  }
  CASE_OP *Op = &mOps[mOpCount++];
  *Op = {};
  Op->Kind = Kind;
  return Op;
}

BOOLEAN InModule(UINT32 Eip) {
  return Eip >= reinterpret_cast<UINTN>(gModuleTextStart) && Eip < reinterpret_cast<UINTN>(gModuleTextEnd);
}

}  // namespace

// Runs after every instruction while TF is set, with the next instruction not yet executed:
// its bytes say what it will do, the frame holds the registers it will use.
extern "C" VOID HarnessStep(STEP_FRAME *Frame) {
  if (mPendingResult && mOpCount > 0) {
    CASE_OP &Last = mOps[mOpCount - 1];
    if (Last.Kind == CaseOpRdmsr) Last.Value = (UINT64{Frame->Edx} << 32) | Frame->Eax;
    if (Last.Kind == CaseOpCpuid) {
      Last.Registers[0] = Frame->Eax;
      Last.Registers[1] = Frame->Ebx;
      Last.Registers[2] = Frame->Ecx;
      Last.Registers[3] = Frame->Edx;
    }
  }
  mPendingResult = FALSE;

  const UINT8 *Code = reinterpret_cast<const UINT8 *>(Frame->Eip);
  // A repeated string instruction traps once per iteration: one instruction all the same.
  const BOOLEAN Repeat = Frame->Eip == mLastEip && (Code[0] == 0xF3 || Code[0] == 0xF2);
  mLastEip = Frame->Eip;
  if (Repeat) return;
  if (!InModule(Frame->Eip)) {
    ++mOtherInstructions;
    return;
  }
  ++mModuleInstructions;

  CASE_OP *Op = nullptr;
  // Port I/O: IN/OUT with an immediate port or DX, 8 bits, or 16 with the operand-size prefix.
  const BOOLEAN Wide16 = Code[0] == 0x66;
  const UINT8 Opcode = Wide16 ? Code[1] : Code[0];
  if (Opcode == 0xE4 || Opcode == 0xE5 || Opcode == 0xEC || Opcode == 0xED || Opcode == 0xE6 || Opcode == 0xE7 ||
      Opcode == 0xEE || Opcode == 0xEF) {
    const BOOLEAN Write = Opcode == 0xE6 || Opcode == 0xE7 || Opcode == 0xEE || Opcode == 0xEF;
    if ((Op = NewOp(Write ? CaseOpIoWrite : CaseOpIoRead)) != nullptr) {
      Op->Index = (Opcode & 0x08) != 0 ? (Frame->Edx & 0xFFFF) : Code[Wide16 ? 2 : 1];
      Op->Subleaf = (Opcode & 1) == 0 ? 8 : Wide16 ? 16 : 32;
      const UINT32 Mask = Op->Subleaf == 8 ? 0xFF : Op->Subleaf == 16 ? 0xFFFF : 0xFFFFFFFF;
      if (Write) Op->Value = Frame->Eax & Mask;
    }
  } else if (Code[0] == 0xFA) {
    NewOp(CaseOpCli);
  } else if (Code[0] == 0xFB) {
    NewOp(CaseOpSti);
  } else if (Code[0] == 0x0F) {
    switch (Code[1]) {
      case 0x30:  // WRMSR
        if ((Op = NewOp(CaseOpWrmsr)) != nullptr) {
          Op->Index = Frame->Ecx;
          Op->Value = (UINT64{Frame->Edx} << 32) | Frame->Eax;
        }
        break;
      case 0x32:  // RDMSR
        if ((Op = NewOp(CaseOpRdmsr)) != nullptr) {
          Op->Index = Frame->Ecx;
          mPendingResult = TRUE;
        }
        break;
      case 0xA2:  // CPUID
        if ((Op = NewOp(CaseOpCpuid)) != nullptr) {
          Op->Index = Frame->Eax;
          Op->Subleaf = Frame->Ecx;
          mPendingResult = TRUE;
        }
        break;
      case 0x09:  // WBINVD
        NewOp(CaseOpWbinvd);
        break;
      case 0x22:  // MOV CRn, r32: ModRM reg is n, rm the source register
        if ((Op = NewOp(CaseOpWriteCr)) != nullptr) {
          Op->Index = (Code[2] >> 3) & 7;
          Op->Value = Register(Frame, Code[2] & 7);
        }
        break;
      case 0x01:  // group 7: SIDT is /1 with a memory operand
        if (((Code[2] >> 3) & 7) == 1 && (Code[2] >> 6) != 3) NewOp(CaseOpSidt);
        break;
      default:
        break;
    }
  }
}

extern "C" [[noreturn]] VOID HarnessException(FAULT_FRAME *Frame) {
  RECORD("fault").Dec("vector", Frame->Vector).Hex("error_code", Frame->ErrorCode).Hex("eip", Frame->Eip)
      .Dec("in_module", InModule(Frame->Eip)).Hex("eax", Frame->Eax).Hex("ecx", Frame->Ecx).Hex("edx", Frame->Edx)
      .End();
  Exit(mExitFault);
}

// --- The case environment on the real processor model.

namespace {

VOID CaseTraceBegin() {
  mOpCount = 0;
  mOpsLost = FALSE;
  mPendingResult = FALSE;
  mModuleInstructions = 0;
  mOtherInstructions = 0;
  mLastEip = 0;
  __asm__ __volatile__("pushfl\n\torl %0, (%%esp)\n\tpopfl" : : "i"(mEflagsTf) : "memory", "cc");
}

VOID CaseTraceEnd() {
  __asm__ __volatile__("pushfl\n\tandl %0, (%%esp)\n\tpopfl" : : "i"(~mEflagsTf) : "memory", "cc");
  for (UINTN Index = 0; Index < mOpCount; ++Index) PrintOp(&mOps[Index]);
  mCaseModuleInstructions += mModuleInstructions;
  RECORD("count").Dec("module_instructions", mModuleInstructions).Dec("other_instructions", mOtherInstructions)
      .Dec("ops_lost", mOpsLost).End();
}

UINT64 CaseReadMsr(UINT32 Index) { return Rdmsr(Index); }
VOID CaseWriteMsr(UINT32 Index, UINT64 Value) { Wrmsr(Index, Value); }

VOID CaseCpuid(UINT32 Leaf, UINT32 Subleaf, UINT32 Registers[4]) {
  __asm__ __volatile__("cpuid"
                       : "=a"(Registers[0]), "=b"(Registers[1]), "=c"(Registers[2]), "=d"(Registers[3])
                       : "a"(Leaf), "c"(Subleaf));
}

UINT64 CaseReadTsc() {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return (UINT64{High} << 32) | Low;
}

UINT32 CaseReadPmTimer() { return In32(mAcpiBase + 8); }

UINT32 CasePciRead32(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  const UINT32 Address = 0xF0000000u + (Bus << 20) + (Device << 15) + (Function << 12) + Register;
  return *reinterpret_cast<volatile const UINT32 *>(Address);
}

UINT32 CaseReadCr(UINT32 Number) {
  UINT32 Value = 0;
  if (Number == 0) __asm__ __volatile__("mov %%cr0, %0" : "=r"(Value));
  if (Number == 3) __asm__ __volatile__("mov %%cr3, %0" : "=r"(Value));
  if (Number == 4) __asm__ __volatile__("mov %%cr4, %0" : "=r"(Value));
  return Value;
}

BOOLEAN CaseInterruptsEnabled() { return (Eflags() & mEflagsIf) != 0 ? TRUE : FALSE; }
EFI_BOOT_MODE CaseBootMode() { return PeiCoreBootMode(); }

const VOID *CaseHobList() {
  const EFI_PEI_SERVICES **Services = PeiCoreServices();
  VOID *List = nullptr;
  return EFI_ERROR((*Services)->GetHobList(Services, &List)) ? nullptr : List;
}

VOID *CaseLocatePpi(const EFI_GUID *Guid) {
  const EFI_PEI_SERVICES **Services = PeiCoreServices();
  VOID *Ppi = nullptr;
  return EFI_ERROR((*Services)->LocatePpi(Services, Guid, 0, nullptr, &Ppi)) ? nullptr : Ppi;
}

constexpr CASE_ENV mQemuEnv = {
    CaseTraceBegin,  CaseTraceEnd,     CaseReadMsr,           CaseWriteMsr, CaseCpuid,
    CaseReadTsc,     CaseReadPmTimer,  CasePciRead32,         CaseReadCr,   CaseInterruptsEnabled,
    CaseBootMode,    CaseHobList,      CaseLocatePpi,
};

// --- What earlier modules leave for a case, made through the PEI services as they would.

VOID ZeroBytes(VOID *Buffer, UINTN Length) {
  auto *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) Bytes[Index] = 0;
}

VOID CopyBytes(VOID *Destination, const VOID *Source, UINTN Length) {
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; ++Index) To[Index] = From[Index];
}

// The core keeps the descriptor by pointer.
EFI_PEI_PPI_DESCRIPTOR mPreMemPolicyPpi;

// The SMRAM regions HOB: the GUID HOB header, RegionCount, padding, the descriptors.
BOOLEAN AddSmramRegionsHob(const EFI_PEI_SERVICES **Services, const CASE_PEI_INPUTS &Inputs) {
  const UINTN Length = sizeof(SMRAM_REGIONS_HOB) + Inputs.SmramRegionCount * sizeof(EFI_SMRAM_DESCRIPTOR);
  VOID *Hob = nullptr;
  if (Length > 0xFFF8 ||
      EFI_ERROR((*Services)->CreateHob(Services, EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(Length), &Hob))) {
    return FALSE;
  }
  auto *Regions = static_cast<SMRAM_REGIONS_HOB *>(Hob);
  CopyBytes(&Regions->Header.Name, &gSmramRegionsHobGuid, sizeof(EFI_GUID));
  Regions->RegionCount = Inputs.SmramRegionCount;
  Regions->Reserved = 0;
  CopyBytes(Regions + 1, Inputs.SmramRegions, Inputs.SmramRegionCount * sizeof(EFI_SMRAM_DESCRIPTOR));
  return TRUE;
}

// The pre-memory policy: a container holding the misc block alone, with no free bytes.
BOOLEAN InstallPreMemPolicy(const EFI_PEI_SERVICES **Services, const CASE_PEI_INPUTS &Inputs) {
  const UINT16 Size = sizeof(CONFIG_BLOCK_TABLE_HEADER) + mCasePreMemMiscBlockSize;
  VOID *Buffer = nullptr;
  if (EFI_ERROR((*Services)->AllocatePool(Services, Size, &Buffer))) return FALSE;
  ZeroBytes(Buffer, Size);
  auto *Table = static_cast<CONFIG_BLOCK_TABLE_HEADER *>(Buffer);
  Table->Header.Size = Size;
  Table->Header.Revision = 1;
  Table->BlockCount = 1;
  Table->FreeBytes = 0;
  auto *Misc = reinterpret_cast<CONFIG_BLOCK_HEADER *>(Table + 1);
  Misc->Size = mCasePreMemMiscBlockSize;
  CopyBytes(&Misc->Guid, &gPreMemMiscConfigGuid, sizeof(EFI_GUID));
  Misc->Revision = 1;
  CopyBytes(reinterpret_cast<UINT8 *>(Misc) + mPreMemMiscReservedAboveSmramSize, &Inputs.ReservedAboveSmramSize,
            sizeof Inputs.ReservedAboveSmramSize);
  mPreMemPolicyPpi = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                      &gSiliconPreMemPolicyPpiGuid, Table};
  return EFI_ERROR((*Services)->InstallPpi(Services, &mPreMemPolicyPpi)) ? FALSE : TRUE;
}

BOOLEAN ProvideCaseInputs(const CASE_PEI_INPUTS &Inputs) {
  const EFI_PEI_SERVICES **Services = PeiCoreServices();
  if (Inputs.SmramRegions != nullptr && !AddSmramRegionsHob(Services, Inputs)) return FALSE;
  return !Inputs.PreMemPolicy || InstallPreMemPolicy(Services, Inputs) ? TRUE : FALSE;
}

}  // namespace

namespace {

// --- The multiboot command line: "case=NAME" selects the case.

constexpr UINT32 mMultibootLoaderMagic = 0x2BADB002;
constexpr UINT32 mMultibootInfoCommandLine = 1u << 2;
constexpr UINTN mMaxCaseName = 32;

struct MULTIBOOT_INFO {
  UINT32 Flags;
  UINT32 MemoryLower;
  UINT32 MemoryUpper;
  UINT32 BootDevice;
  UINT32 CommandLine;
};

// Copies the value of "case=" into Name; FALSE when there is none or it is too long.
BOOLEAN CaseName(const CHAR8 *CommandLine, CHAR8 *Name) {
  const CHAR8 Key[] = "case=";
  for (const CHAR8 *At = CommandLine; *At != '\0'; ++At) {
    if (At != CommandLine && At[-1] != ' ') continue;
    UINTN Match = 0;
    while (Match + 1 < sizeof Key && At[Match] == Key[Match]) ++Match;
    if (Match + 1 != sizeof Key) continue;
    const CHAR8 *Value = At + Match;
    UINTN Length = 0;
    while (Value[Length] != '\0' && Value[Length] != ' ') {
      if (Length + 1 == mMaxCaseName) return FALSE;
      Name[Length] = Value[Length];
      ++Length;
    }
    Name[Length] = '\0';
    return Length > 0 ? TRUE : FALSE;
  }
  return FALSE;
}

UINTN Span(const UINT8 *Start, const UINT8 *End) { return static_cast<UINTN>(End - Start); }

}  // namespace

extern "C" [[noreturn]] VOID HarnessMain(UINT32 Magic, const MULTIBOOT_INFO *Info) {
  SerialInitialize();
  RecordSetWriter(SerialWrite);
  RECORD("size").Dec("module_text", Span(gModuleTextStart, gModuleTextEnd))
      .Dec("module_rodata", Span(gModuleRodataStart, gModuleRodataEnd))
      .Dec("module_data", Span(gModuleDataStart, gModuleDataEnd))
      .Dec("module_bss", Span(gModuleBssStart, gModuleBssEnd)).End();
  CHAR8 Name[mMaxCaseName];
  if (Magic != mMultibootLoaderMagic || (Info->Flags & mMultibootInfoCommandLine) == 0 ||
      !CaseName(reinterpret_cast<const CHAR8 *>(Info->CommandLine), Name)) {
    RECORD("error").Word("what", "no_case").End();
    Exit(mExitBadCase);
  }

  const CASE_PEI_INPUTS *Inputs = CasePeiInputs(Name);
  PeiCoreInitialize(Inputs != nullptr ? Inputs->BootMode : BOOT_WITH_FULL_CONFIGURATION);
  if (Inputs != nullptr && !ProvideCaseInputs(*Inputs)) {
    RECORD("error").Word("what", "case_inputs").Word("case", Name).End();
    Exit(mExitBadCase);
  }
  LoadIdt();
  MaskLegacyInterrupts();
  PlacePlatformBlocks();
  __asm__ __volatile__("sti");

  // For the launcher's own test: a case that never ends.
  if (TextEqual(Name, "hang")) {
    for (;;) __asm__ __volatile__("pause");
  }
  mCaseModuleInstructions = 0;
  const BOOLEAN Known = RunCase(mQemuEnv, Name);
  RECORD("total").Dec("module_instructions", mCaseModuleInstructions).End();
  Exit(Known ? mExitDone : mExitBadCase);
}
