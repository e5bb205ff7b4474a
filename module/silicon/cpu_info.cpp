// CPU identification.
#include "silicon/cpu_info.h"

#include "pei/utilities.h"
#include "hw/hw.h"
#include "silicon/pci_express.h"

// Not defined, and not constexpr: a row that the byte cannot hold does not compile.
UINT8 FamilyModelOutsideTheTable();

namespace {

// Every family/model of the table ends in 0x6E0: a row keeps the bits above in a byte.
constexpr UINT32 mCpuSkuFamilyModelLow = 0x6E0;
constexpr UINT32 mCpuSkuFamilyModelShift = 12;

struct CPU_SKU_ENTRY {
  UINT8 FamilyModelHigh;
  CPU_SKU Sku;
  UINT16 HostBridgeDeviceId;
  constexpr CPU_SKU_ENTRY(UINT32 FamilyModel, UINT16 DeviceId, CPU_SKU SkuOfRow)
      : FamilyModelHigh((FamilyModel & 0xFFF) == mCpuSkuFamilyModelLow && (FamilyModel >> 20) == 0
                            ? static_cast<UINT8>(FamilyModel >> mCpuSkuFamilyModelShift)
                            : FamilyModelOutsideTheTable()),
        Sku(SkuOfRow),
        HostBridgeDeviceId(DeviceId) {}
  constexpr UINT32 FamilyModel() const {
    return (static_cast<UINT32>(FamilyModelHigh) << mCpuSkuFamilyModelShift) | mCpuSkuFamilyModelLow;
  }
};
static_assert(sizeof(CPU_SKU_ENTRY) == 4);

// Both values must match a row exactly. Device 0x5914, for example, is listed for 0x806E0 but not
// for 0x406E0, where it yields CpuSkuUnknown. No pair occurs twice, so the order of rows does not
// affect the result.
constexpr CPU_SKU_ENTRY mCpuSkuTable[] = {
    // Family/model 0x406E0
    {0x406E0, 0x1904, CpuSkuMobileU}, {0x406E0, 0x5904, CpuSkuMobileU},
    {0x406E0, 0x190C, CpuSkuMobileY}, {0x406E0, 0x1924, CpuSkuMobileY}, {0x406E0, 0x590C, CpuSkuMobileY},
    // Family/model 0x506E0
    {0x506E0, 0x190F, CpuSkuDesktop}, {0x506E0, 0x191F, CpuSkuDesktop}, {0x506E0, 0x3E1F, CpuSkuDesktop},
    {0x506E0, 0x3EC2, CpuSkuDesktop}, {0x506E0, 0x3EC6, CpuSkuDesktop}, {0x506E0, 0x3ECA, CpuSkuDesktop},
    {0x506E0, 0x590F, CpuSkuDesktop}, {0x506E0, 0x591F, CpuSkuDesktop},
    {0x506E0, 0x1900, CpuSkuMobileH}, {0x506E0, 0x1908, CpuSkuMobileH}, {0x506E0, 0x1910, CpuSkuMobileH},
    {0x506E0, 0x1918, CpuSkuMobileH}, {0x506E0, 0x5900, CpuSkuMobileH}, {0x506E0, 0x5908, CpuSkuMobileH},
    {0x506E0, 0x5910, CpuSkuMobileH}, {0x506E0, 0x5918, CpuSkuMobileH},
    // Family/model 0x806E0
    {0x806E0, 0x5904, CpuSkuMobileU}, {0x806E0, 0x5914, CpuSkuMobileU},
    {0x806E0, 0x590C, CpuSkuMobileY},
    // Family/model 0x906E0
    {0x906E0, 0x3E1F, CpuSkuDesktop}, {0x906E0, 0x3EC2, CpuSkuDesktop}, {0x906E0, 0x3EC6, CpuSkuDesktop},
    {0x906E0, 0x3ECA, CpuSkuDesktop}, {0x906E0, 0x590F, CpuSkuDesktop}, {0x906E0, 0x591F, CpuSkuDesktop},
    {0x906E0, 0x5900, CpuSkuMobileH}, {0x906E0, 0x5908, CpuSkuMobileH}, {0x906E0, 0x5910, CpuSkuMobileH},
    {0x906E0, 0x5918, CpuSkuMobileH},
};

constexpr UINT32 mMicrocodeHeaderVersion = 1;
constexpr UINT32 mPlatformIdShift = 50;

// Turns the 3-bit platform ID (0 to 7) into a mask comparable with an update's flags: ID 1 gives
// 0x02, ID 7 gives 0x80.
UINT32 PlatformBit() { return 1u << ((hw::ReadMsr(mMsrPlatformId) >> mPlatformIdShift) & 7); }

// The signature must be equal in full, stepping included, while one shared platform bit is enough.
// Flags of 0 therefore match no platform.
BOOLEAN Names(UINT32 EntrySignature, UINT32 EntryFlags, UINT32 Signature, UINT32 Platform) {
  return EntrySignature == Signature && (EntryFlags & Platform) != 0 ? TRUE : FALSE;
}

}  // namespace

UINT32 GetCpuSignature() { return hw::Cpuid(1, 0).Eax; }
// Example: 0x000906E9 becomes 0x906E0, the form used in the class table.
UINT32 GetCpuFamilyModel() { return GetCpuSignature() & mCpuFamilyModelMask; }
UINT32 GetCpuStepping() { return GetCpuSignature() & mCpuSteppingMask; }
UINT16 GetHostBridgeDeviceId() { return PciRead16(0, 0, 0, 0x02); }

CPU_SKU GetCpuSkuOf(UINT32 FamilyModel, UINT16 HostBridgeDeviceId) {
  for (const CPU_SKU_ENTRY &Entry : mCpuSkuTable) {
    if (Entry.FamilyModel() == FamilyModel && Entry.HostBridgeDeviceId == HostBridgeDeviceId) return Entry.Sku;
  }
  return CpuSkuUnknown;
}

CPU_SKU GetCpuSku() { return GetCpuSkuOf(GetCpuFamilyModel(), GetHostBridgeDeviceId()); }

namespace {

// The applicability test over an update reached through Read32 (byte offset from the
// update's start): memory for a copy, the memory-mapped flash for one read in place.
template <typename READ32>
BOOLEAN MicrocodeApplicable(UINT32 Signature, const CPU_MICROCODE_HEADER &Header, READ32 Read32,
                            const UINT32 *CurrentRevision) {
  const UINT32 Platform = PlatformBit();
  if (Header.HeaderVersion != mMicrocodeHeaderVersion) return FALSE;

  // A negative (debug) revision always loads; otherwise only a newer one, or any when no
  // update is loaded yet.
  const UINT32 Current = CurrentRevision == nullptr ? 0 : *CurrentRevision;
  const BOOLEAN Newer = static_cast<INT32>(Header.UpdateRevision) < 0 || Header.UpdateRevision > Current ||
                        Current == 0;
  if (!Newer) return FALSE;

  if (Names(Header.ProcessorSignature, Header.ProcessorFlags, Signature, Platform)) return TRUE;

  if (Header.DataSize == 0) return FALSE;
  // The sizes come from flash: the walk stays inside the update's own total size, so a
  // damaged header or count cannot send it past the end of the region.
  const UINT64 Used = UINT64{Header.DataSize} + sizeof(CPU_MICROCODE_HEADER);
  if (Header.TotalSize <= Used) return FALSE;
  const UINT32 ExtendedSize = Header.TotalSize - static_cast<UINT32>(Used);
  if ((ExtendedSize & 3) != 0 || ExtendedSize < sizeof(CPU_MICROCODE_EXTENDED_TABLE_HEADER)) return FALSE;
  const UINT32 Table = static_cast<UINT32>(Used);
  const UINT32 Room =
      (ExtendedSize - sizeof(CPU_MICROCODE_EXTENDED_TABLE_HEADER)) / sizeof(CPU_MICROCODE_EXTENDED_TABLE);
  const UINT32 Declared = Read32(Table + offsetof(CPU_MICROCODE_EXTENDED_TABLE_HEADER, ExtendedSignatureCount));
  const UINT32 Count = Declared < Room ? Declared : Room;
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const UINT32 Entry = Table + sizeof(CPU_MICROCODE_EXTENDED_TABLE_HEADER) + Index * sizeof(CPU_MICROCODE_EXTENDED_TABLE);
    if (Names(Read32(Entry + offsetof(CPU_MICROCODE_EXTENDED_TABLE, ProcessorSignature)),
              Read32(Entry + offsetof(CPU_MICROCODE_EXTENDED_TABLE, ProcessorFlags)), Signature, Platform)) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN IsMicrocodePatchApplicable(UINT32 Signature, const VOID *Update, const UINT32 *CurrentRevision) {
  if (Update == nullptr) return FALSE;
  const auto *Bytes = static_cast<const UINT8 *>(Update);
  CPU_MICROCODE_HEADER Header;
  MemCopy(&Header, Bytes, sizeof Header);
  return MicrocodeApplicable(
      Signature, Header,
      [Bytes](UINT32 Offset) {
        UINT32 Value;
        MemCopy(&Value, Bytes + Offset, sizeof Value);
        return Value;
      },
      CurrentRevision);
}

BOOLEAN IsMicrocodeUpdateInFlashApplicable(UINT32 Signature, UINT32 Address, UINT32 Length,
                                           const UINT32 *CurrentRevision) {
  if (Length < sizeof(CPU_MICROCODE_HEADER)) return FALSE;
  CPU_MICROCODE_HEADER Header;
  hw::MmioReadBuffer(Address, &Header, sizeof Header);
  // The extended table is looked for only inside the Length bytes the caller vouches for.
  if (Header.TotalSize > Length) return FALSE;
  return MicrocodeApplicable(
      Signature, Header, [Address](UINT32 Offset) { return hw::MmioRead32(Address + Offset); }, CurrentRevision);
}

BOOLEAN IsSmxSupported() { return (hw::Cpuid(1, 0).Ecx & mCpuidSmxBit) != 0 ? TRUE : FALSE; }

UINT32 GetSmxCapabilities() {
  // Must come before the CR4 write: setting SMXE on a processor without SMX faults.
  if (!IsSmxSupported()) return 0;
  const UINT32 SavedCr4 = hw::ReadCr4();
  // GETSEC raises an invalid-opcode fault while SMXE is clear.
  hw::WriteCr4(SavedCr4 | mCr4Smxe);
  const UINT32 Capabilities = hw::GetsecCapabilities();
  // Restores the saved value rather than clearing the bit, so SMXE stays set if it was set on
  // entry.
  hw::WriteCr4(SavedCr4);
  return Capabilities;
}
