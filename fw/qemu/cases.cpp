// The real-processor cases (cases.h). Freestanding: the same file is built into the QEMU image
// and into the host's replay on the simulated machine.
#include "cases.h"

#include "cache/mtrr.h"
#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "hw/hw.h"
#include "pi/hob.h"
#include "policy/config_block.h"
#include "policy/silicon_pre_mem_policy.h"
#include "record.h"
#include "silicon/cpu_info.h"
#include "silicon/tsc_timer.h"

namespace {

// The side the running case is on (RunCase).
const CASE_ENV *mEnv;

constexpr UINT32 mCpuidMtrrBit = 1u << 12;  // CPUID.1:EDX
constexpr UINT64 mFourGiB = 0x100000000ull;

// --- Inputs: the machine as the harness finds it; the host builds the simulated one from them.

VOID PrintCpuidInput(UINT32 Leaf) {
  UINT32 R[4];
  mEnv->Cpuid(Leaf, 0, R);
  RECORD("input").Word("what", "cpuid").Hex("leaf", Leaf).Hex("subleaf", 0).Hex("eax", R[0]).Hex("ebx", R[1])
      .Hex("ecx", R[2]).Hex("edx", R[3]).End();
}

VOID PrintMsrInput(UINT32 Index) {
  RECORD("input").Word("what", "msr").Hex("index", Index).Hex("value", mEnv->ReadMsr(Index)).End();
}

BOOLEAN CpuidReportsMtrrs() {
  UINT32 R[4];
  mEnv->Cpuid(1, 0, R);
  return (R[3] & mCpuidMtrrBit) != 0 ? TRUE : FALSE;
}

// CPUID leaves the module reads, control registers and the interrupt flag, and the MTRRs
// when CPUID reports them (reading them otherwise would raise #GP on a real processor).
VOID PrintProcessorInputs() {
  UINT32 R[4];
  PrintCpuidInput(0);
  PrintCpuidInput(1);
  mEnv->Cpuid(0x80000000, 0, R);
  PrintCpuidInput(0x80000000);
  if (R[0] >= 0x80000008) PrintCpuidInput(0x80000008);
  RECORD("input").Word("what", "cr").Hex("cr0", mEnv->ReadCr(0)).Hex("cr3", mEnv->ReadCr(3)).Hex("cr4", mEnv->ReadCr(4))
      .Dec("if", mEnv->InterruptsEnabled()).End();
  if (!CpuidReportsMtrrs()) return;
  const UINT64 Cap = mEnv->ReadMsr(mMsrMtrrCap);
  PrintMsrInput(mMsrMtrrCap);
  PrintMsrInput(mMsrMtrrDefType);
  if ((Cap & mMtrrCapFix) != 0) {
    for (const FIXED_RANGE_MSR &Row : mFixedRangeMsrs) PrintMsrInput(Row.Msr);
  }
  UINT32 Pairs = static_cast<UINT32>(Cap & mMtrrCapVcnt);
  if (Pairs > MTRR_NUMBER_OF_VARIABLE_MTRR) Pairs = MTRR_NUMBER_OF_VARIABLE_MTRR;
  for (UINT32 Index = 0; Index < Pairs; ++Index) {
    PrintMsrInput(mMsrMtrrPhysBase0 + 2 * Index);
    PrintMsrInput(mMsrMtrrPhysMask0 + 2 * Index);
  }
}

// --- identify: family, model, stepping and class through the module's functions.

VOID IdentifyCase() {
  PrintProcessorInputs();
  RECORD("input").Word("what", "pci").Dec("bus", 0).Dec("device", 0).Dec("function", 0).Hex("register", 0)
      .Hex("value", mEnv->PciRead32(0, 0, 0, 0)).End();

  mEnv->TraceBegin();
  const UINT32 Signature = GetCpuSignature();
  const UINT32 FamilyModel = GetCpuFamilyModel();
  const UINT32 Stepping = GetCpuStepping();
  const UINT16 HostBridge = GetHostBridgeDeviceId();
  const CPU_SKU Sku = GetCpuSku();
  const BOOLEAN Smx = IsSmxSupported();
  const UINT32 SmxCapabilities = GetSmxCapabilities();
  mEnv->TraceEnd();

  RECORD("result").Word("what", "identity").Hex("signature", Signature).Hex("family_model", FamilyModel)
      .Dec("stepping", Stepping).Hex("host_bridge", HostBridge).Dec("sku", Sku).End();
  RECORD("result").Word("what", "smx").Dec("supported", Smx).Hex("capabilities", SmxCapabilities)
      .Hex("cr4_after", mEnv->ReadCr(4)).End();
}

// --- mtrr: support detection, image computation and the write sequence, read back.

struct MTRR_REQUEST {
  UINT32 Type;
  UINT64 Base;
  UINT64 Length;
};

// The legacy areas below 1 MiB, in the fixed-range registers.
constexpr MTRR_REQUEST mLegacyRequests[] = {
    // Type            Base      Length
    {mMemoryTypeWb, 0x00000, 0xA0000},
    {mMemoryTypeUc, 0xA0000, 0x20000},
    {mMemoryTypeWp, 0xC0000, 0x40000},
};

// Uncached pieces from 4 GiB down to this bottom, largest first, one pair each: the distance
// has twelve set bits, more than the firmware pairs of an eight-pair processor, so the last
// pieces find no pair and stay write-back.
constexpr UINT64 mUncachedBottom = 0x8A5A5000;

// Uncached default: a range from 0 over the first megabyte, a subtractive layout, an allowed
// and a refused overlap, and requests until the firmware pairs run out.
constexpr MTRR_REQUEST mUncachedDefaultRequests[] = {
    // Type            Base         Length
    {mMemoryTypeWb, 0x00000000, 0x80000000},  // fixed ranges, then one pair from 0
    {mMemoryTypeWb, 0x80000000, 0x38000000},  // 1 GiB write-back less 128 MiB uncached: 2 pairs
    {mMemoryTypeWt, 0x40000000, 0x10000000},  // WT inside WB may overlap: 1 pair
    {mMemoryTypeWp, 0x000C0000, 0x00040000},  // fixed ranges only
    {mMemoryTypeWp, 0x48000000, 0x01000000},  // WP over WT: ACCESS_DENIED, image unchanged
    {mMemoryTypeWb, 0xF0000000, 0x00001000},  // 1 pair
    {mMemoryTypeWt, 0xE0000000, 0x00002000},  // 1 pair: the sixth and last firmware pair
    {mMemoryTypeWb, 0xD0000000, 0x00003000},  // 2 pairs more: OUT_OF_RESOURCES
};

UINT64 LargestPowerOfTwoAtMost(UINT64 Value) {
  UINT64 Power = 1ull << 63;
  while (Power > Value) Power >>= 1;
  return Power;
}

VOID PrintRequestResult(const CHAR8 *Layout, UINT32 Index, const MTRR_REQUEST &Request, EFI_STATUS Status) {
  RECORD("result").Word("what", "request").Word("layout", Layout).Dec("index", Index).Dec("type", Request.Type)
      .Hex("base", Request.Base).Hex("length", Request.Length).Hex("status", Status).End();
}

VOID PrintImage(const CHAR8 *Layout, const MTRR_IMAGE &Image, UINT32 Pairs) {
  for (UINT32 Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; ++Index) {
    RECORD("image").Word("layout", Layout).Hex("msr", mFixedRangeMsrs[Index].Msr).Hex("value", Image.Fixed[Index])
        .End();
  }
  for (UINT32 Index = 0; Index < Pairs; ++Index) {
    RECORD("image").Word("layout", Layout).Hex("msr", mMsrMtrrPhysBase0 + 2 * Index)
        .Hex("value", Image.Variable[Index].PhysBase).End();
    RECORD("image").Word("layout", Layout).Hex("msr", mMsrMtrrPhysMask0 + 2 * Index)
        .Hex("value", Image.Variable[Index].PhysMask).End();
  }
  RECORD("image").Word("layout", Layout).Hex("msr", mMsrMtrrDefType).Hex("value", Image.DefType).End();
}

VOID PrintReadback(const CHAR8 *Layout, UINT32 Pairs) {
  for (const FIXED_RANGE_MSR &Row : mFixedRangeMsrs) {
    RECORD("readback").Word("layout", Layout).Hex("msr", Row.Msr).Hex("value", mEnv->ReadMsr(Row.Msr)).End();
  }
  for (UINT32 Index = 0; Index < Pairs; ++Index) {
    const UINT32 Base = mMsrMtrrPhysBase0 + 2 * Index;
    const UINT32 Mask = mMsrMtrrPhysMask0 + 2 * Index;
    RECORD("readback").Word("layout", Layout).Hex("msr", Base).Hex("value", mEnv->ReadMsr(Base)).End();
    RECORD("readback").Word("layout", Layout).Hex("msr", Mask).Hex("value", mEnv->ReadMsr(Mask)).End();
  }
  RECORD("readback").Word("layout", Layout).Hex("msr", mMsrMtrrDefType).Hex("value", mEnv->ReadMsr(mMsrMtrrDefType))
      .End();
}

// The caller's part of the write, in the order the End-of-PEI reprogramming uses: only on a
// processor with MTRRs, caches off around the register writes, DefType last.
VOID WriteImage(const CHAR8 *Layout, const MTRR_IMAGE &Image, BOOLEAN Supported, UINT32 Pairs) {
  mEnv->TraceBegin();
  if (Supported) {
    CACHE_DISABLE_CONTEXT Context;
    CacheDisableForMtrrWrite(&Context);
    MtrrWriteFixedFromImage(&Image);
    MtrrWriteVariableFromImage(&Image);
    hw::WriteMsr(mMsrMtrrDefType, Image.DefType);
    CacheEnableAfterMtrrWrite(&Context);
  }
  mEnv->TraceEnd();
  if (!Supported) return;
  RECORD("result").Word("what", "after_write").Word("layout", Layout).Dec("if", mEnv->InterruptsEnabled())
      .Hex("cr0", mEnv->ReadCr(0)).Hex("cr4", mEnv->ReadCr(4)).End();
  PrintReadback(Layout, Pairs);
}

VOID MtrrCase() {
  PrintProcessorInputs();

  mEnv->TraceBegin();
  const BOOLEAN Supported = MtrrHardwareSupported();
  // The counts read IA32_MTRRCAP, which a processor without MTRRs does not have.
  const UINT32 Pairs = Supported ? MtrrVariableCount() : 0;
  const UINT32 FirmwarePairs = Supported ? MtrrFirmwareVariableCount() : 0;
  mEnv->TraceEnd();
  RECORD("result").Word("what", "support").Dec("supported", Supported).Dec("pairs", Pairs)
      .Dec("firmware_pairs", FirmwarePairs).End();

  MTRR_IMAGE Image;
  MemZero(&Image, sizeof Image);
  Image.DefType = mMemoryTypeWb;
  mEnv->TraceBegin();
  EFI_STATUS Status[sizeof mLegacyRequests / sizeof mLegacyRequests[0] + 64];
  UINT32 Count = 0;
  for (const MTRR_REQUEST &Request : mLegacyRequests) {
    Status[Count++] = MtrrImageSetRange(&Image, Request.Type, Request.Base, Request.Length);
  }
  MTRR_REQUEST Pieces[64];
  UINT32 PieceCount = 0;
  for (UINT64 Remaining = mFourGiB - mUncachedBottom, Top = mFourGiB; Remaining != 0;) {
    const UINT64 Piece = LargestPowerOfTwoAtMost(Remaining);
    Top -= Piece;
    Pieces[PieceCount] = {mMemoryTypeUc, Top, Piece};
    Status[Count++] = MtrrImageSetRange(&Image, mMemoryTypeUc, Top, Piece);
    ++PieceCount;
    Remaining -= Piece;
  }
  mEnv->TraceEnd();
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const UINT32 Legacy = sizeof mLegacyRequests / sizeof mLegacyRequests[0];
    PrintRequestResult("wb", Index, Index < Legacy ? mLegacyRequests[Index] : Pieces[Index - Legacy], Status[Index]);
  }
  PrintImage("wb", Image, Pairs);
  WriteImage("wb", Image, Supported, Pairs);

  MemZero(&Image, sizeof Image);
  Image.DefType = mMemoryTypeUc;
  mEnv->TraceBegin();
  Count = 0;
  for (const MTRR_REQUEST &Request : mUncachedDefaultRequests) {
    Status[Count++] = MtrrImageSetRange(&Image, Request.Type, Request.Base, Request.Length);
  }
  mEnv->TraceEnd();
  for (UINT32 Index = 0; Index < Count; ++Index) {
    PrintRequestResult("uc", Index, mUncachedDefaultRequests[Index], Status[Index]);
  }
  PrintImage("uc", Image, Pairs);
  WriteImage("uc", Image, Supported, Pairs);
}

// --- tsc: the first stall measures the frequency against the PM timer and publishes it.

constexpr UINT32 mPmTimerMask = 0xFFFFFF;
constexpr UINT32 mPmTimerWaitTicks = 0x100000;  // a bound on waiting for the timer to move
constexpr UINT32 mReferenceTicks = 71591;        // 20 ms of the 3.579545 MHz timer
constexpr UINT32 mReferences = 3;
constexpr UINT32 mLongStallMicroseconds = 10000;
constexpr UINT32 mMeasurements = 5;

UINT32 PmTicksSince(UINT32 Start) { return (mEnv->ReadPmTimer() - Start) & mPmTimerMask; }

VOID TscCase() {
  PrintProcessorInputs();
  const UINT32 First = mEnv->ReadPmTimer();
  UINT32 Reads = 0;
  while (mEnv->ReadPmTimer() == First && Reads < mPmTimerWaitTicks) ++Reads;
  const BOOLEAN Counting = Reads < mPmTimerWaitTicks ? TRUE : FALSE;
  RECORD("input").Word("what", "pm_timer").Hex("port", mAcpiPmTimerPort).Dec("counting", Counting).End();
  // The module's measurement would wait for a stopped timer forever.
  if (!Counting) return;

  // The first timing call of the boot measures the frequency and publishes it; the next
  // one finds the HOB and touches no port.
  const UINT32 Returned = MicroSecondStall(1000);
  const EFI_HOB_GUID_TYPE *Hob = FirstGuidHob(&gTscFrequencyHobGuid);
  const UINT64 HobFrequency = Hob != nullptr ? reinterpret_cast<const TSC_FREQUENCY_HOB *>(Hob)->TscFrequency : 0;
  mEnv->TraceBegin();
  const UINT32 SecondReturned = MicroSecondStall(1000);
  mEnv->TraceEnd();
  const UINT64 Frequency = GetTscFrequency();
  const BOOLEAN SecondHob =
      Hob != nullptr &&
      NextGuidHob(&gTscFrequencyHobGuid, reinterpret_cast<const UINT8 *>(Hob) + Hob->Header.HobLength) != nullptr;
  RECORD("result").Word("what", "stall").Dec("returned", Returned).Dec("second_returned", SecondReturned)
      .Dec("hob_found", Hob != nullptr).Hex("hob_length", Hob != nullptr ? Hob->Header.HobLength : 0)
      .Dec("hob_reused", Frequency == HobFrequency).Dec("second_hob", SecondHob).End();
  RECORD("result").Word("what", "time").Dec("ns_of_one_second", GetTimeInNanoseconds(Frequency))
      .Dec("ns_of_zero", GetTimeInNanoseconds(0)).Dec("zero_stall_returned", MicroSecondStall(0)).End();
  RECORD("measure").Word("what", "hob_frequency").Dec("hz", HobFrequency).End();

  for (UINT32 Index = 0; Index < mMeasurements; ++Index) {
    RECORD("measure").Word("what", "module_frequency").Dec("index", Index).Dec("hz", MeasureTscFrequency()).End();
  }

  // The harness's own, longer measurements; the host divides and takes the median, since a
  // host that deschedules an emulated processor between a timer read and the TSC read
  // beside it spoils one of them.
  for (UINT32 Index = 0; Index < mReferences; ++Index) {
    const UINT32 Start = mEnv->ReadPmTimer();
    const UINT64 TscStart = mEnv->ReadTsc();
    UINT32 Ticks = 0;
    while ((Ticks = PmTicksSince(Start)) < mReferenceTicks) {
    }
    const UINT64 TscEnd = mEnv->ReadTsc();
    RECORD("measure").Word("what", "reference").Dec("index", Index).Dec("pm_ticks", Ticks)
        .Dec("tsc_ticks", TscEnd - TscStart).End();
  }

  const UINT32 StallStart = mEnv->ReadPmTimer();
  const UINT64 StallTscStart = mEnv->ReadTsc();
  const UINT32 LongReturned = MicroSecondStall(mLongStallMicroseconds);
  const UINT64 StallTscEnd = mEnv->ReadTsc();
  RECORD("measure").Word("what", "stall").Dec("microseconds", LongReturned).Dec("pm_ticks", PmTicksSince(StallStart))
      .Dec("tsc_ticks", StallTscEnd - StallTscStart).End();
}

// --- services: the module's PEI services layer over the side's PEI core, found through SIDT.

constexpr EFI_GUID mCaseFirstPpiGuid = {0x5B0C3D1E, 0x7A42, 0x4E8F, {0x9C, 0x13, 0x2D, 0x64, 0xA1, 0x0B, 0x77, 0xE5}};
constexpr EFI_GUID mCaseSecondPpiGuid = {0xC41F82A7, 0x0D39, 0x4B6E, {0xA5, 0x58, 0x6E, 0x90, 0x21, 0xC3, 0x4F, 0x1A}};
constexpr EFI_GUID mCaseHobGuid = {0x9E27D6B4, 0x3C81, 0x47A0, {0x8B, 0xF2, 0x15, 0x4D, 0x6A, 0x90, 0xC8, 0x3E}};

UINT32 mFirstToken = 0x1111;
UINT32 mSecondToken = 0x2222;
UINT32 mNotified;
VOID *mNotifiedPpi;

EFI_STATUS EFIAPI CaseNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *Ppi) {
  ++mNotified;
  mNotifiedPpi = Ppi;
  return EFI_SUCCESS;
}

// The core keeps pointers to descriptors: they live for the whole run.
const EFI_PEI_PPI_DESCRIPTOR mFirstPpi = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                          &mCaseFirstPpiGuid, &mFirstToken};
const EFI_PEI_PPI_DESCRIPTOR mTwoPpis[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &mCaseSecondPpiGuid, &mSecondToken},
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &mCaseFirstPpiGuid, &mSecondToken},
};
const EFI_PEI_PPI_DESCRIPTOR mNotAPpi = {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                         &mCaseFirstPpiGuid, &mFirstToken};
const EFI_PEI_NOTIFY_DESCRIPTOR mFirstNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &mCaseFirstPpiGuid, CaseNotify};

VOID ServicesCase() {
  PrintProcessorInputs();
  RECORD("input").Word("what", "boot").Hex("mode", mEnv->BootMode()).End();
  mNotified = 0;
  mNotifiedPpi = nullptr;

  mEnv->TraceBegin();
  const EFI_PEI_SERVICES **Services = GetPeiServicesTable();
  const BOOLEAN Signed = (*Services)->Hdr.Signature == PEI_SERVICES_SIGNATURE;
  EFI_BOOT_MODE BootMode = 0xFFFFFFFF;
  const EFI_STATUS BootStatus = PeiGetBootMode(&BootMode);
  const EFI_STATUS Install = PeiInstallPpi(&mFirstPpi);
  const EFI_STATUS Refused = PeiInstallPpi(&mNotAPpi);
  VOID *Found = nullptr;
  VOID *Second = nullptr;
  const EFI_STATUS Locate = PeiLocatePpi(&mCaseFirstPpiGuid, 0, &Found);
  const EFI_STATUS Missing = PeiLocatePpi(&mCaseFirstPpiGuid, 1, &Second);
  const EFI_STATUS Notify = PeiNotifyPpi(&mFirstNotify);
  const UINT32 NotifiedAtOnce = mNotified;
  const BOOLEAN AtOnceWithFirst = mNotifiedPpi == &mFirstToken;
  const EFI_STATUS InstallTwo = PeiInstallPpi(mTwoPpis);
  const EFI_STATUS LocateSecond = PeiLocatePpi(&mCaseFirstPpiGuid, 1, &Second);
  EFI_HOB_GUID_TYPE *Hob = PeiCreateGuidHob(0x1C);
  if (Hob != nullptr) MemCopy(&Hob->Name, &mCaseHobGuid, sizeof(EFI_GUID));
  const EFI_HOB_GUID_TYPE *FoundHob = FirstGuidHob(&mCaseHobGuid);
  const UINTN Pool = reinterpret_cast<UINTN>(PeiAllocatePool(100));
  const UINT32 Pages = PeiAllocatePages(2);
  mEnv->TraceEnd();

  RECORD("result").Word("what", "table").Dec("signature_ok", Signed).Hex("boot_status", BootStatus)
      .Hex("boot_mode", BootMode).End();
  RECORD("result").Word("what", "ppi").Hex("install", Install).Hex("install_not_a_ppi", Refused).Hex("locate", Locate)
      .Dec("located_first", Found == &mFirstToken).Hex("locate_instance_1_before", Missing).Hex("install_two", InstallTwo)
      .Hex("locate_instance_1_after", LocateSecond).Dec("located_second", Second == &mSecondToken).End();
  RECORD("result").Word("what", "notify").Hex("status", Notify).Dec("at_once", NotifiedAtOnce)
      .Dec("at_once_with_first", AtOnceWithFirst).Dec("after_second_install", mNotified)
      .Dec("last_with_second", mNotifiedPpi == &mSecondToken).End();
  RECORD("result").Word("what", "hob").Dec("created", Hob != nullptr)
      .Hex("length", Hob != nullptr ? Hob->Header.HobLength : 0).Dec("found_is_created", FoundHob == Hob).End();
  RECORD("result").Word("what", "memory").Dec("pool", Pool != 0).Dec("pool_aligned_8", (Pool & 7) == 0)
      .Dec("pages", Pages != 0).Dec("pages_aligned_4k", (Pages & 0xFFF) == 0).End();
}

// --- eop_cache: the End-of-PEI cache layout, from the SMRAM regions HOB and the pre-memory
// policy the PEI core holds.

// The variable pairs IA32_MTRRCAP reports, as many as the image holds.
UINT32 VariablePairs() {
  UINT32 Pairs = static_cast<UINT32>(mEnv->ReadMsr(mMsrMtrrCap) & mMtrrCapVcnt);
  return Pairs > MTRR_NUMBER_OF_VARIABLE_MTRR ? MTRR_NUMBER_OF_VARIABLE_MTRR : Pairs;
}

UINT64 AddressMask() {
  UINT32 R[4];
  mEnv->Cpuid(mCpuidExtendedMax, 0, R);
  UINT32 Bits = mDefaultPhysicalAddressBits;
  if (R[0] >= mCpuidAddressSizes) {
    mEnv->Cpuid(mCpuidAddressSizes, 0, R);
    Bits = R[0] & 0xFF;
  }
  return ((1ull << Bits) - 1) & ~mMtrrPageMask;
}

struct EARLIER_RANGE {
  UINT32 Pair;  // from the top when FromTop
  BOOLEAN FromTop;
  UINT64 Base;
  UINT64 Size;
  UINT32 Type;
};

// What an earlier boot phase leaves: MTRRs on with an uncached default and the fixed ranges
// off and zero, write-back memory below 2 GiB, write-protected flash below 4 GiB, and a pair
// in the operating system's part. Every register the final layout writes holds something
// else before it, so that the read-back shows each write.
constexpr EARLIER_RANGE mEarlierRanges[] = {
    // Pair FromTop  Base        Size        Type
    {0, FALSE, 0x00000000, 0x80000000, mMemoryTypeWb},
    {1, FALSE, 0xFF000000, 0x01000000, mMemoryTypeWp},
    {1, TRUE, 0xFEC00000, 0x00100000, mMemoryTypeUc},  // the last pair
};

// The harness's own writes, before the inputs are recorded. TCG models no caches, so the
// write needs no cache-disable sequence; the MTRRs are off while they change all the same.
VOID LeaveEarlierPhaseMtrrs() {
  const UINT32 Pairs = VariablePairs();
  const UINT64 Mask = AddressMask();
  mEnv->WriteMsr(mMsrMtrrDefType, 0);
  for (const FIXED_RANGE_MSR &Row : mFixedRangeMsrs) mEnv->WriteMsr(Row.Msr, 0);
  for (UINT32 Index = 0; Index < Pairs; ++Index) {
    mEnv->WriteMsr(mMsrMtrrPhysBase0 + 2 * Index, 0);
    mEnv->WriteMsr(mMsrMtrrPhysMask0 + 2 * Index, 0);
  }
  for (const EARLIER_RANGE &Range : mEarlierRanges) {
    if (Range.Pair >= Pairs) continue;
    const UINT32 Pair = Range.FromTop ? Pairs - Range.Pair : Range.Pair;
    mEnv->WriteMsr(mMsrMtrrPhysBase0 + 2 * Pair, Range.Base | Range.Type);
    mEnv->WriteMsr(mMsrMtrrPhysMask0 + 2 * Pair, (~(Range.Size - 1) & Mask) | mMtrrPhysMaskValid);
  }
  mEnv->WriteMsr(mMsrMtrrDefType, mMtrrDefTypeE | mMemoryTypeUc);
}

constexpr UINTN mMaxHobs = 4096;  // a bound on the walk; the cores' lists are far shorter

BOOLEAN SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  const auto *X = reinterpret_cast<const UINT8 *>(&A);
  const auto *Y = reinterpret_cast<const UINT8 *>(&B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); ++Index) {
    if (X[Index] != Y[Index]) return FALSE;
  }
  return TRUE;
}

// The first SMRAM regions HOB of the core's list, found by the harness's own walk.
const EFI_HOB_GUID_TYPE *FirstSmramRegionsHob() {
  const auto *At = static_cast<const UINT8 *>(mEnv->HobList());
  for (UINTN Count = 0; At != nullptr && Count < mMaxHobs; ++Count) {
    const auto *Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(At);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof *Header) return nullptr;
    const auto *Guid = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(At);
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof *Guid &&
        SameGuid(Guid->Name, gSmramRegionsHobGuid)) {
      return Guid;
    }
    At += Header->HobLength;
  }
  return nullptr;
}

// The misc block of the pre-memory policy, by the harness's own walk of the container.
const CONFIG_BLOCK_HEADER *PreMemMiscBlock(const CONFIG_BLOCK_TABLE_HEADER *Policy) {
  const UINT32 Used = Policy->Header.Size - (Policy->FreeBytes < Policy->Header.Size ? Policy->FreeBytes : 0);
  UINT32 Offset = sizeof *Policy;
  for (UINT32 Index = 0; Index < Policy->BlockCount; ++Index) {
    if (Offset + sizeof(CONFIG_BLOCK_HEADER) > Used) return nullptr;
    const auto *Block = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(reinterpret_cast<const UINT8 *>(Policy) + Offset);
    if (Block->Size < sizeof *Block || Offset + Block->Size > Used) return nullptr;
    if (SameGuid(Block->Guid, gPreMemMiscConfigGuid)) return Block;
    Offset += Block->Size;
  }
  return nullptr;
}

// The boot mode, the SMRAM regions HOB and the pre-memory policy as the PEI core holds them.
VOID PrintPeiInputs() {
  RECORD("input").Word("what", "boot").Hex("mode", mEnv->BootMode()).End();
  const EFI_HOB_GUID_TYPE *Hob = FirstSmramRegionsHob();
  if (Hob == nullptr || Hob->Header.HobLength < sizeof(SMRAM_REGIONS_HOB)) {
    RECORD("input").Word("what", "smram_hob").Dec("present", 0).End();
  } else {
    const auto *Regions = reinterpret_cast<const SMRAM_REGIONS_HOB *>(Hob);
    RECORD("input").Word("what", "smram_hob").Dec("present", 1).Hex("length", Hob->Header.HobLength)
        .Dec("region_count", Regions->RegionCount).End();
    const UINT32 Room = (Hob->Header.HobLength - sizeof *Regions) / sizeof(EFI_SMRAM_DESCRIPTOR);
    const auto *Descriptors = reinterpret_cast<const EFI_SMRAM_DESCRIPTOR *>(Regions + 1);
    for (UINT32 Index = 0; Index < Room; ++Index) {
      RECORD("input").Word("what", "smram_region").Dec("index", Index)
          .Hex("physical_start", Descriptors[Index].PhysicalStart).Hex("cpu_start", Descriptors[Index].CpuStart)
          .Hex("size", Descriptors[Index].PhysicalSize).Hex("state", Descriptors[Index].RegionState).End();
    }
  }
  const auto *Policy = static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(mEnv->LocatePpi(&gSiliconPreMemPolicyPpiGuid));
  if (Policy == nullptr) {
    RECORD("input").Word("what", "pre_mem_policy").Dec("installed", 0).End();
    return;
  }
  const CONFIG_BLOCK_HEADER *Misc = PreMemMiscBlock(Policy);
  UINT32 Reserved = 0;
  if (Misc != nullptr && Misc->Size >= mPreMemMiscReservedAboveSmramSize + sizeof Reserved) {
    MemCopy(&Reserved, reinterpret_cast<const UINT8 *>(Misc) + mPreMemMiscReservedAboveSmramSize, sizeof Reserved);
  }
  RECORD("input").Word("what", "pre_mem_policy").Dec("installed", 1).Dec("blocks", Policy->BlockCount)
      .Hex("misc_size", Misc != nullptr ? Misc->Size : 0).Hex("reserved_above_smram", Reserved).End();
}

VOID EndOfPeiCacheCase() {
  // Without MTRRs there is nothing to leave or read back (and RDMSR of them would fault).
  const BOOLEAN Mtrrs = CpuidReportsMtrrs();
  if (Mtrrs) LeaveEarlierPhaseMtrrs();
  PrintProcessorInputs();
  PrintPeiInputs();

  mEnv->TraceBegin();
  const EFI_STATUS Status = ReprogramCacheAtEndOfPei();
  mEnv->TraceEnd();
  RECORD("result").Word("what", "end_of_pei_cache").Hex("status", Status).Dec("if", mEnv->InterruptsEnabled())
      .Hex("cr0", mEnv->ReadCr(0)).Hex("cr4", mEnv->ReadCr(4)).End();
  if (Mtrrs) PrintReadback("eop", VariablePairs());
}

// The inputs of the three End-of-PEI cases. Descriptors in the first MiB do not count; the
// lowest CpuStart of the others, their sizes and the reserved size give the bottom of the
// uncached range: 0x8B000000 + 0x800000 + 0x4800000 = 0x90000000, three pieces.
constexpr EFI_SMRAM_DESCRIPTOR mEopSmramRegions[] = {
    // PhysicalStart CpuStart    PhysicalSize RegionState
    {0x000A0000, 0x000A0000, 0x00020000, 0x1A},  // legacy SMRAM: ignored
    {0x8B400000, 0x8B400000, 0x00400000, 0x1A},
    {0x8B000000, 0x8B000000, 0x00400000, 0x1A},  // the lowest, listed last
};
// Without the policy the reserved size is 0: 4 GiB - 0x7A5A5000 = 0x85A5B000 has ten set
// bits, more than the six firmware pairs of an eight-pair processor.
constexpr EFI_SMRAM_DESCRIPTOR mEopSmramRegionsWithoutPolicy[] = {
    {0x7A000000, 0x7A000000, 0x005A5000, 0x1A},
};
constexpr UINT32 mEopReservedAboveSmram = 0x04800000;

constexpr CASE_PEI_INPUTS mEopInputs = {BOOT_WITH_FULL_CONFIGURATION, mEopSmramRegions,
                                        sizeof mEopSmramRegions / sizeof mEopSmramRegions[0], TRUE,
                                        mEopReservedAboveSmram};
constexpr CASE_PEI_INPUTS mEopInputsWithoutPolicy = {BOOT_WITH_FULL_CONFIGURATION, mEopSmramRegionsWithoutPolicy, 1,
                                                     FALSE, 0};
// S3 resume with the inputs of a normal boot: none of them may be used.
constexpr CASE_PEI_INPUTS mEopInputsS3 = {BOOT_ON_S3_RESUME, mEopSmramRegions,
                                          sizeof mEopSmramRegions / sizeof mEopSmramRegions[0], TRUE,
                                          mEopReservedAboveSmram};

struct CASE_ENTRY {
  const CHAR8 *Name;
  VOID (*Run)();
  const CASE_PEI_INPUTS *Inputs;
};

constexpr CASE_ENTRY mCases[] = {
    {"identify", IdentifyCase, nullptr},
    {"mtrr", MtrrCase, nullptr},
    {"tsc", TscCase, nullptr},
    {"services", ServicesCase, nullptr},
    {"eop_cache", EndOfPeiCacheCase, &mEopInputs},
    {"eop_cache_no_policy", EndOfPeiCacheCase, &mEopInputsWithoutPolicy},
    {"eop_cache_s3", EndOfPeiCacheCase, &mEopInputsS3},
};

}  // namespace

const CASE_PEI_INPUTS *CasePeiInputs(const CHAR8 *Name) {
  for (const CASE_ENTRY &Entry : mCases) {
    if (TextEqual(Entry.Name, Name)) return Entry.Inputs;
  }
  return nullptr;
}

BOOLEAN RunCase(const CASE_ENV &Env, const CHAR8 *Name) {
  for (const CASE_ENTRY &Entry : mCases) {
    if (!TextEqual(Entry.Name, Name)) continue;
    mEnv = &Env;
    RECORD("begin").Word("case", Name).End();
    Entry.Run();
    RECORD("end").Word("case", Name).End();
    mEnv = nullptr;
    return TRUE;
  }
  RECORD("error").Word("what", "unknown_case").Word("case", Name).End();
  return FALSE;
}
