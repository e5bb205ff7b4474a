// Creation of the post-memory silicon policy: the five creation tables, the default loader
// of every block type, the microcode copy and the power-delivery domain table.
#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "hw/hw.h"
#include "policy/policy_access.h"
#include "policy/silicon_policy.h"
#include "silicon/cpu_info.h"
#include "silicon/pch_info.h"

#ifndef PEI_POLICY_PLATFORM_CONSTANT
#error "PEI_POLICY_PLATFORM_CONSTANT (eight 32-bit words) is a build setting; see docs/policy.md"
#endif

using namespace policy;

namespace {

// --- Processor inputs --------------------------------------------------------------------
constexpr UINT32 mMsrPlatformInfo = 0xCE;         // bit 57: the part's low-power variant
constexpr UINT64 mPlatformInfoBit57 = 1ull << 57;
constexpr UINT32 mMsrTurboRatioLimit = 0x1AD;
constexpr UINT32 mMsrPackagePowerSkuUnit = 0x606; // bits 3:0 power unit
constexpr UINT32 mMsrPackagePowerSku = 0x614;     // bits 14:0 TDP in power units

bool PlatformInfoBit57() { return (hw::ReadMsr(mMsrPlatformInfo) & mPlatformInfoBit57) != 0; }

VOID WriteProgressCode(UINT16 Code) {
  hw::IoWrite8(0x81, static_cast<UINT8>(Code >> 8));
  hw::IoWrite8(0x80, static_cast<UINT8>(Code));
}

// --- Shared loaders ----------------------------------------------------------------------
VOID LoadNoDefaults(VOID *) {}
VOID LoadEnableBit0(VOID *Block) { Set32(Block, 0x1C, 0x00000001); }

// --- PCH blocks ----------------------------------------------------------------------------
VOID Load6ED94C8C(VOID *Block) { Set32(Block, 0x1C, 0x72708086); }

constexpr UINT32 mRootPortEntryBase = 0x1C;
constexpr UINT32 mRootPortEntrySize = 0x2C;
constexpr UINT32 RootPortEntry(UINT32 Port) { return mRootPortEntryBase + mRootPortEntrySize * Port; }

VOID LoadPcieRootPorts(VOID *Block) {
  const PchSeries Series = GetPchSeries();
  const UINT32 PerPortWord = Series == PchLp ? 0x10031003 : Series == PchH ? 0x08460846 : 0;
  const UINT8 Count = GetPchMaxRootPortCount();
  for (UINT32 Port = 0; Port < Count; ++Port) {
    const UINT32 E = RootPortEntry(Port);
    Set32(Block, E + 0x00, 0x0A000024);
    Set8(Block, E + 0x06, static_cast<UINT8>(Port));
    Set8(Block, E + 0x10, 4);
    Set8(Block, E + 0x11, 3);
    Set8(Block, E + 0x12, 1);
    Set32(Block, E + 0x14, PerPortWord);
    Set16(Block, E + 0x18, 0x0202);
    Set16(Block, E + 0x1A, 0x003C);
    Set16(Block, E + 0x1C, 0x0202);
    Set16(Block, E + 0x1E, 0x003C);
    Set32(Block, E + 0x20, 0x009D4000);
    Set16(Block, 0x43C + 4 * Port, 0x0206);
  }
  Set16(Block, 0x49C, 0x0206);
  Set16(Block, 0x4A0, 0x0204);
  Set16(Block, 0x4A4, 0x0208);
  Set16(Block, 0x4A8, 0x0202);
  Set16(Block, 0x4AC, 0x020A);
  Set32(Block, 0x4BC, 0x00000400);
}

VOID LoadSata(VOID *Block) {
  Set32(Block, 0x1C, 0x0000000D);
  Set32(Block, 0x20, 0);
  const UINT8 Count = GetPchMaxSataPortCount();
  for (UINT32 Port = 0; Port < Count; ++Port) Set32(Block, 0x28 + 4 * Port, 0x00271F01);
  Set32(Block, 0x48, 0x00011E7E);
  for (UINT32 Entry = 0; Entry < 3; ++Entry) Set8(Block, 0x4D + 12 * Entry, 100);
}

VOID Load2873D0F1(VOID *Block) {
  Set32(Block, 0x1C, 0x01000000);
  Set8(Block, 0x20, 2);
}

VOID LoadFBC4C192(VOID *Block) {
  Set32(Block, 0x1C, 0x00000001);
  Set32(Block, 0x20, 0x0000007F);
  Set32(Block, 0x24, 0x035ADEEE);
  Set16(Block, 0x28, 0xA9AA);
  Set32(Block, 0x2A, 0xBBBBBBBB);
  Set16(Block, 0x2E, 0xCCCC);
}

VOID Load7EB3CE7E(VOID *Block) {
  Set32(Block, 0x1C, 0x00004206);
  Set32(Block, 0x20, 0x00000002);
  Set16(Block, 0x2C, 600);
}

// {device, function, interrupt pin (1 = INTA), IRQ}
struct INTERRUPT_ENTRY {
  UINT8 Device;
  UINT8 Function;
  UINT8 Pin;
  UINT8 Irq;
};
static_assert(sizeof(INTERRUPT_ENTRY) == 4);
constexpr INTERRUPT_ENTRY mCommonInterrupts[] = {
    // Dev Fn Pin IRQ
    {31, 3, 1, 16}, {31, 4, 1, 16}, {31, 6, 1, 16}, {31, 7, 1, 16},
    {30, 0, 1, 20}, {30, 1, 2, 21}, {30, 2, 3, 22}, {30, 3, 4, 23}, {30, 4, 2, 21}, {30, 5, 3, 22}, {30, 6, 4, 23},
    {29, 0, 1, 16}, {29, 1, 2, 17}, {29, 2, 3, 18}, {29, 3, 4, 19}, {29, 4, 1, 16}, {29, 5, 2, 17}, {29, 6, 3, 18}, {29, 7, 4, 19},
    {28, 0, 1, 16}, {28, 1, 2, 17}, {28, 2, 3, 18}, {28, 3, 4, 19}, {28, 4, 1, 16}, {28, 5, 2, 17}, {28, 6, 3, 18}, {28, 7, 4, 19},
    {27, 0, 1, 16}, {27, 1, 2, 17}, {27, 2, 3, 18}, {27, 3, 4, 19}, {27, 4, 1, 16}, {27, 5, 2, 17}, {27, 6, 3, 18}, {27, 7, 4, 19},
    {25, 0, 1, 32},
    {23, 0, 1, 16},
    {22, 0, 1, 16}, {22, 1, 2, 17}, {22, 2, 3, 18}, {22, 3, 4, 19}, {22, 4, 1, 16},
    {21, 0, 1, 16}, {21, 1, 2, 17}, {21, 2, 3, 18}, {21, 3, 4, 19},
    {20, 0, 1, 16}, {20, 1, 2, 17}, {20, 2, 3, 18}, {20, 3, 1, 16},
    {19, 0, 1, 20},
};
static_assert(sizeof mCommonInterrupts / sizeof mCommonInterrupts[0] == 51);
constexpr INTERRUPT_ENTRY mPchLpInterrupts[] = {{25, 1, 2, 33}, {25, 2, 3, 34}};
constexpr UINT8 mLegacyIrqOfLine[8] = {11, 10, 11, 11, 11, 11, 11, 11};  // PIRQ A..H

VOID LoadInterrupts(VOID *Block) {
  const bool Lp = GetPchSeries() == PchLp;
  Set8(Block, 0x1C, Lp ? 53 : 51);
  MemCopy(At(Block, 0x20), mCommonInterrupts, sizeof mCommonInterrupts);
  if (Lp) MemCopy(At(Block, 0xEC), mPchLpInterrupts, sizeof mPchLpInterrupts);
  MemCopy(At(Block, 0x120), mLegacyIrqOfLine, sizeof mLegacyIrqOfLine);
  Set8(Block, 0x128, 14);
  Set8(Block, 0x129, 9);
  Set8(Block, 0x12A, 9);
}

VOID Load4B2DE99E(VOID *Block) { Set32(Block, 0x1C, 0x00000003); }
VOID Load8A838E0A(VOID *Block) { Set32(Block, 0x1C, 0x0000001F); }

VOID Load93826157(VOID *Block) {
  Set32(Block, 0x1C, 0x00000022);
  Set32(Block, 0x20, 0x00033420);
  Set32(Block, 0x24, 0x0000B905);
}

VOID LoadHs400(VOID *Block) { Set32(Block, 0x1C, 0x00880001); }

VOID Load6CC06EBF(VOID *Block) {
  for (UINT32 Offset = 0x1C; Offset <= 0x26; ++Offset) Set8(Block, Offset, 2);
  Set8(Block, 0x27, 1);
  Set32(Block, 0x34, 0x00000002);
}

VOID Load251701E7(VOID *Block) { Set32(Block, 0x1C, 0x00000001); }

VOID Load4416506D(VOID *Block) {
  Set32(Block, 0x1C, 0x5);
  Set32(Block, 0x20, 0xC0000000);
  Set32(Block, 0x28, 0x2);
  Set32(Block, 0x2C, 0x00400000);
  Set32(Block, 0x34, 0x3);
  Set32(Block, 0x38, 0x3);
}

constexpr UINT32 mUsb2EntryBase = 0x20;
constexpr UINT32 mUsb3EntryBase = 0x120;
constexpr UINT32 mUsbEntrySize = 16;
constexpr UINT32 mUsb2EntryCount = 16;
constexpr UINT32 mUsb3EntryCount = 10;
constexpr UINT8 mUsb2OverCurrentPin[mUsb2EntryCount] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 0, 0};
constexpr UINT8 mUsb3OverCurrentPin[mUsb3EntryCount] = {0, 0, 1, 1, 2, 2, 0, 0, 0, 0};
constexpr UINT8 mUsb2Tuning[4] = {3, 2, 1, 1};

VOID LoadUsb(VOID *Block) {
  const UINT8 Usb2Count = GetPchMaxUsb2PortCount();
  for (UINT32 Port = 0; Port < mUsb2EntryCount; ++Port) {
    const UINT32 E = mUsb2EntryBase + mUsbEntrySize * Port;
    if (Port < Usb2Count) Set32(Block, E, 1);
    Set8(Block, E + 0x04, mUsb2OverCurrentPin[Port]);
    MemCopy(At(Block, E + 0x08), mUsb2Tuning, sizeof mUsb2Tuning);
  }
  const UINT8 Usb3Count = GetPchMaxUsb3PortCount();
  for (UINT32 Port = 0; Port < mUsb3EntryCount; ++Port) {
    const UINT32 E = mUsb3EntryBase + mUsbEntrySize * Port;
    if (Port < Usb3Count) Set32(Block, E, 1);
    Set8(Block, E + 0x04, mUsb3OverCurrentPin[Port]);
  }
}

// --- ME and auxiliary ------------------------------------------------------------------------
VOID LoadMe(VOID *Block) { Set32(Block, 0x1C, 0x00000015); }
VOID LoadMeAux(VOID *Block) { Set32(Block, 0x1C, 0x00000032); }

// --- System agent --------------------------------------------------------------------------
VOID Load01DEF8E6(VOID *Block) {
  Set32(Block, 0x1C, 0x00000020);
  Set32(Block, 0x20, 0x20158086);
}

VOID LoadPcieGraphicsPorts(VOID *Block) {
  for (UINT32 Port = 0; Port < 3; ++Port) {
    Set8(Block, 0x21 + Port, 1);
    Set8(Block, 0x24 + Port, 0xFF);
    Set8(Block, 0x27 + Port, 75);
    Set16(Block, 0x2E + 2 * Port, static_cast<UINT16>(Port + 1));
  }
}

VOID LoadSaFirmwareFiles(VOID *Block) { Set32(Block, 0x1C, 0x0000FF9F); }

VOID LoadDmaRemapping(VOID *Block) {
  Set32(Block, 0x20, 0xFED90000);
  Set32(Block, 0x24, 0xFED91000);
}

// --- CPU -----------------------------------------------------------------------------------
VOID LoadMicrocode(VOID *Block) {
  Set32(Block, 0x1C, 0x00001549);
  Set64(Block, 0x20, CopyMatchingMicrocodeUpdate());
}

constexpr UINT32 mPlatformConstant[8] = {PEI_POLICY_PLATFORM_CONSTANT};
VOID LoadPlatformConstant(VOID *Block) { MemCopy(At(Block, 0x20), mPlatformConstant, sizeof mPlatformConstant); }

VOID LoadBD674F09(VOID *Block) {
  const bool MobileY = GetCpuSku() == CpuSkuMobileY;
  Set32(Block, 0x1C, MobileY ? 0x002A00A8 : 0x002200A8);
  if (MobileY) {
    Set8(Block, 0x25, 10);
    Set32(Block, 0x38, 5000);
  }
  const UINT64 Ratios = hw::ReadMsr(mMsrTurboRatioLimit);
  for (UINT32 Byte = 0; Byte < 4; ++Byte) {
    Set8(Block, 0x20 + Byte, static_cast<UINT8>(Ratios >> (8 * Byte)));
    Set8(Block, 0x3C + Byte, static_cast<UINT8>(Ratios >> (8 * (Byte + 4))));
  }
}

using POWER_DOMAIN_ROW = POWER_DOMAIN_VALUES[4];
//                                          V1    V2    V3   V4   V5
constexpr POWER_DOMAIN_ROW mPowerMobileHF0 = {{1000, 1000, 0, 0, 0}, {180, 180, 0, 0, 0}, {270, 270, 0, 0, 0}, {270, 270, 0, 0, 0}};
constexpr POWER_DOMAIN_ROW mPowerMobileHF1 = {{600, 600, 0, 0, 0}, {160, 160, 0, 0, 0}, {600, 600, 0, 0, 0}, {140, 140, 0, 0, 0}};
constexpr POWER_DOMAIN_ROW mPowerMobileYF0 = {{1790, 1400, 0, 0, 0}, {590, 470, 0, 0, 0}, {570, 420, 0, 0, 0}, {570, 420, 0, 0, 0}};
constexpr POWER_DOMAIN_ROW mPowerDesktopF0 = {{0, 0, 0, 0, 0}, {210, 210, 0, 0, 0}, {310, 310, 0, 0, 0}, {310, 310, 0, 0, 0}};
constexpr POWER_DOMAIN_ROW mPowerDesktop35W = {{1000, 1000, 80, 44, 1}, {210, 210, 592, 416, 1}, {310, 310, 200, 140, 1}, {310, 310, 200, 140, 1}};
constexpr POWER_DOMAIN_ROW mPowerDesktop65W = {{1000, 1000, 80, 44, 1}, {210, 210, 640, 532, 1}, {310, 310, 240, 180, 1}, {310, 310, 240, 180, 1}};
constexpr POWER_DOMAIN_ROW mPowerDesktop77W = {{1000, 1000, 80, 44, 1}, {210, 210, 712, 532, 1}, {310, 310, 240, 180, 1}, {310, 310, 240, 180, 1}};
constexpr POWER_DOMAIN_ROW mPowerDesktopOther = {{1000, 1000, 80, 44, 1}, {210, 210, 800, 552, 1}, {310, 310, 240, 180, 1}, {310, 310, 240, 180, 1}};
constexpr POWER_DOMAIN_ROW mPowerMobileUF0 = {{1030, 1030, 0, 0, 0}, {240, 240, 0, 0, 0}, {310, 310, 0, 0, 0}, {310, 310, 0, 0, 0}};
constexpr POWER_DOMAIN_ROW mPowerMobileUF1 = {{1030, 1030, 0, 0, 0}, {240, 240, 0, 0, 0}, {600, 600, 0, 0, 0}, {200, 200, 0, 0, 0}};
constexpr POWER_DOMAIN_ROW mPowerMobileU5904 = {{1030, 1030, 0, 18, 0}, {240, 240, 168, 128, 1}, {310, 310, 144, 124, 1}, {310, 310, 144, 124, 1}};
constexpr POWER_DOMAIN_ROW mPowerMobileU5914 = {{1030, 1030, 0, 24, 0}, {240, 240, 336, 256, 1}, {310, 310, 144, 124, 1}, {310, 310, 144, 124, 1}};

// The row of this processor, or null for the classes and conditions that get no per-class
// fields.
const POWER_DOMAIN_ROW *SelectPowerDomainRow() {
  const UINT16 HostBridge = GetHostBridgeDeviceId();
  switch (GetCpuSkuOf(GetCpuFamilyModel(), HostBridge)) {
    case CpuSkuMobileH:
      return PlatformInfoBit57() ? &mPowerMobileHF1 : &mPowerMobileHF0;
    case CpuSkuMobileY:
      return PlatformInfoBit57() ? nullptr : &mPowerMobileYF0;
    case CpuSkuDesktop: {
      if (PlatformInfoBit57()) return nullptr;
      if (HostBridge != 0x3EC2 && HostBridge != 0x3E1F) return &mPowerDesktopF0;
      const UINT16 Tdp = ReadPackageTdp();
      if (Tdp == 3500) return &mPowerDesktop35W;
      if (Tdp == 6500) return &mPowerDesktop65W;
      if (Tdp == 7700) return &mPowerDesktop77W;
      return &mPowerDesktopOther;
    }
    case CpuSkuMobileU:
      if (GetCpuStepping() < 10) return PlatformInfoBit57() ? &mPowerMobileUF1 : &mPowerMobileUF0;
      if (HostBridge == 0x5904) return &mPowerMobileU5904;
      if (HostBridge == 0x5914) return &mPowerMobileU5914;
      return nullptr;
    default:
      return nullptr;
  }
}

VOID LoadPowerDomains(VOID *Block) {
  for (UINT32 Domain = 0; Domain < 4; ++Domain) {
    Set16(Block, 0x3C + 2 * Domain, 80);
    Set16(Block, 0x44 + 2 * Domain, 20);
    Set16(Block, 0x4C + 2 * Domain, 4);
    Set8(Block, 0x54 + Domain, 1);
    Set8(Block, 0x58 + Domain, 1);
    Set8(Block, 0x78 + Domain, 1);
    Set8(Block, 0x80 + Domain, 1);
  }
  const POWER_DOMAIN_ROW *Row = SelectPowerDomainRow();
  if (Row == nullptr) return;
  for (UINT32 Domain = 0; Domain < 4; ++Domain) {
    const POWER_DOMAIN_VALUES &V = (*Row)[Domain];
    Set16(Block, 0x2C + 2 * Domain, V.V1);
    Set16(Block, 0x34 + 2 * Domain, V.V2);
    Set16(Block, 0x24 + 2 * Domain, V.V3);
    Set16(Block, 0x68 + 2 * Domain, V.V4);
    Set8(Block, 0x7C + Domain, V.V5);
  }
}

VOID Load33A6F481(VOID *Block) { Set32(Block, 0x20, GetCpuSignature() & 0xFFF); }

VOID Load0CEA87A5(VOID *Block) {
  UINT16 Value = 0;
  switch (GetCpuSku()) {
    case CpuSkuMobileU:
      Value = PlatformInfoBit57() ? 0x380 : 0x220;
      break;
    case CpuSkuMobileY:
      if (!PlatformInfoBit57()) Value = 0x118;
      break;
    default:
      break;
  }
  Set16(Block, 0x24, Value);
}

VOID Load6BCD6887(VOID *Block) {
  const CPU_SKU Sku = GetCpuSku();
  Set32(Block, 0x1C, Sku == CpuSkuMobileU || Sku == CpuSkuMobileY ? 0x08400ABC : 0x00400ABC);
  (void)PcdSet8(mPcdPolicyToken7, 2);  // read by other firmware only
}

constexpr UINT16 mPmCurrentLimits[6] = {78, 118, 148, 250, 332, 1010};
VOID Load8A0FCB5F(VOID *Block) {
  const UINT32 FamilyModel = GetCpuFamilyModel();
  Set32(Block, 0x1C, FamilyModel == 0x806E0 || FamilyModel == 0x906E0 ? 0x008DFF37 : 0x008FFF37);
  for (UINT32 Index = 0; Index < 6; ++Index) {
    Set16(Block, 0x20 + 2 * Index, mPmCurrentLimits[Index]);
    Set32(Block, 0x30 + 4 * Index, 2);
  }
  Set32(Block, 0x2C, 0xFF);
  Set32(Block, 0x48, 1);
  Set32(Block, 0x4C, 4);
}

}  // namespace

// --- Creation tables -----------------------------------------------------------------------
const COMPONENT_BLOCK_ENTRY mPchBlockTable[mPchBlockCount] = {
    // GUID                       Size   Rev  LoadDefault
    {&gConfigBlock6ED94C8CGuid, 0x024, 1, Load6ED94C8C},
    {&gConfigBlock0A53B507Guid, 0x4C8, 4, LoadPcieRootPorts},
    {&gConfigBlockF5F87B4FGuid, 0x070, 4, LoadSata},
    {&gConfigBlock2873D0F1Guid, 0x024, 1, Load2873D0F1},
    {&gConfigBlockFBC4C192Guid, 0x030, 1, LoadFBC4C192},
    {&gConfigBlockB3A61210Guid, 0x020, 2, LoadEnableBit0},
    {&gConfigBlockD0F71512Guid, 0x044, 1, LoadNoDefaults},
    {&gConfigBlock7EB3CE7EGuid, 0x034, 2, Load7EB3CE7E},
    {&gConfigBlock09A2B815Guid, 0x12C, 1, LoadInterrupts},
    {&gConfigBlock433AE2AAGuid, 0x020, 1, LoadEnableBit0},
    {&gConfigBlock4B2DE99EGuid, 0x020, 1, Load4B2DE99E},
    {&gConfigBlock8A838E0AGuid, 0x020, 1, Load8A838E0A},
    {&gConfigBlock2474DCB8Guid, 0x020, 2, LoadNoDefaults},
    {&gConfigBlock93826157Guid, 0x02C, 4, Load93826157},
    {&gConfigBlock59913475Guid, 0x020, 1, LoadEnableBit0},
    {&gConfigBlockF4DE6D52Guid, 0x024, 1, LoadHs400},
    {&gConfigBlock6CC06EBFGuid, 0x038, 1, Load6CC06EBF},
    {&gConfigBlock251701E7Guid, 0x020, 1, Load251701E7},
    {&gConfigBlock150360EFGuid, 0x020, 1, LoadNoDefaults},
    {&gConfigBlock4416506DGuid, 0x044, 1, Load4416506D},
    {&gConfigBlockB2DA9CCDGuid, 0x1CC, 2, LoadUsb},
    {&gConfigBlock398D5D32Guid, 0x020, 1, LoadEnableBit0},
};
const COMPONENT_BLOCK_ENTRY mMeBlockTable[mMeBlockCount] = {
    {&gConfigBlock7254546AGuid, 0x024, 1, LoadMe},
};
const COMPONENT_BLOCK_ENTRY mAuxBlockTable[mAuxBlockCount] = {
    {&gConfigBlock9BAD5628Guid, 0x020, 3, LoadMeAux},
};
const COMPONENT_BLOCK_ENTRY mSaBlockTable[mSaBlockCount] = {
    {&gConfigBlock01DEF8E6Guid, 0x024, 1, Load01DEF8E6},
    {&gConfigBlockDAA929A9Guid, 0x034, 1, LoadPcieGraphicsPorts},
    {&gConfigBlock04249AC0Guid, 0x02C, 1, LoadSaFirmwareFiles},
    {&gConfigBlock67EEEFD0Guid, 0x020, 1, LoadEnableBit0},
    {&gConfigBlock53E0EF18Guid, 0x020, 1, LoadEnableBit0},
    {&gConfigBlock03E5CF63Guid, 0x028, 1, LoadDmaRemapping},
};
const COMPONENT_BLOCK_ENTRY mCpuBlockTable[mCpuBlockCount] = {
    {&gConfigBlockAAB70E04Guid, 0x028, 3, LoadMicrocode},
    {&gConfigBlockAAE1A623Guid, 0x054, 1, LoadPlatformConstant},
    {&gConfigBlockC4EA0516Guid, 0x030, 1, LoadNoDefaults},
    {&gConfigBlockBD674F09Guid, 0x040, 3, LoadBD674F09},
    {&gConfigBlock75F14A61Guid, 0x088, 2, LoadPowerDomains},
    {&gConfigBlock33A6F481Guid, 0x090, 1, Load33A6F481},
    {&gConfigBlock0CEA87A5Guid, 0x028, 1, Load0CEA87A5},
    {&gConfigBlock6BCD6887Guid, 0x024, 2, Load6BCD6887},
    {&gConfigBlockA15C988FGuid, 0x084, 1, LoadNoDefaults},
    {&gConfigBlock8A0FCB5FGuid, 0x054, 1, Load8A0FCB5F},
};

UINT16 ReadPackageTdp() {
  const UINT32 PowerUnit = static_cast<UINT32>(hw::ReadMsr(mMsrPackagePowerSkuUnit)) & 0xF;
  // A 32-bit divisor: a power unit of 8 or more must not wrap it to zero.
  const UINT32 Divisor = 1u << PowerUnit;
  const UINT32 TdpUnits = static_cast<UINT32>(hw::ReadMsr(mMsrPackagePowerSku)) & 0x7FFF;
  return static_cast<UINT16>(TdpUnits * 100 / Divisor);
}

EFI_STATUS CreateSiliconPolicy(CONFIG_BLOCK_TABLE_HEADER **Policy) {
  const UINT16 Total = static_cast<UINT16>(
      SumComponentBlockSizes(mPchBlockTable, mPchBlockCount) + SumComponentBlockSizes(mCpuBlockTable, mCpuBlockCount) +
      SumComponentBlockSizes(mSaBlockTable, mSaBlockCount) + SumComponentBlockSizes(mMeBlockTable, mMeBlockCount) +
      SumComponentBlockSizes(mAuxBlockTable, mAuxBlockCount) + sizeof(CONFIG_BLOCK_TABLE_HEADER) + mGeneralBlockSize);
  CONFIG_BLOCK_TABLE_HEADER *Container = nullptr;
  EFI_STATUS Status = NewConfigBlockContainer(Total, &Container);
  if (EFI_ERROR(Status)) return Status;
  Container->Header.Revision = 1;

  CONFIG_BLOCK_HEADER Template;
  MemZero(&Template, sizeof Template);
  Template.Size = mGeneralBlockSize;
  Template.Revision = 1;
  MemCopy(&Template.Guid, &gConfigBlock4ED6D282Guid, sizeof(EFI_GUID));
  CONFIG_BLOCK_HEADER *General = &Template;
  if (!EFI_ERROR(AppendConfigBlock(Container, &General))) {
    Set8(General, 0x1C, 2);
    Set8(General, 0x1D, 10);
    Set32(General, 0x20, 0xFE600000);
    Set32(General, 0x24, 0x00200000);
    Set16(General, 0x28, 0xD000);
    Set16(General, 0x2A, 0x0010);
    Set32(General, 0x2C, 0x00000001);
  }

  (void)AppendComponentBlocks(Container, mPchBlockTable, mPchBlockCount);  // only the CPU table's status counts
  (void)AppendComponentBlocks(Container, mMeBlockTable, mMeBlockCount);
  (void)AppendComponentBlocks(Container, mAuxBlockTable, mAuxBlockCount);
  (void)AppendComponentBlocks(Container, mSaBlockTable, mSaBlockCount);
  WriteProgressCode(mProgressCodePolicyCpuStart);
  Status = AppendComponentBlocks(Container, mCpuBlockTable, mCpuBlockCount);
  WriteProgressCode(mProgressCodePolicyCpuDone);
  *Policy = Container;
  return Status;
}

// --- Microcode -------------------------------------------------------------------------------
UINT32 CopyMatchingMicrocodeUpdate() {
  // The revision loaded now: clear the MSR, let CPUID latch it, read it back.
  hw::WriteMsr(mMsrBiosSignId, 0);
  const UINT32 Signature = hw::Cpuid(1, 0).Eax;
  const UINT32 CurrentRevision = static_cast<UINT32>(hw::ReadMsr(mMsrBiosSignId) >> 32);

  const UINT64 First = UINT64{mMicrocodeRegionBase} +
                       hw::MmioRead16(mMicrocodeRegionBase + mMicrocodeVolumeHeaderLengthOffset) + mFfsFileHeaderSize;
  UINT64 Address = First;
  // Every step moves forward (a total size of 0 counts as 2048, any other is at least 1),
  // so the region bounds the walk.
  while (Address + sizeof(CPU_MICROCODE_HEADER) <= mMicrocodeRegionEnd) {
    const UINT32 Update = static_cast<UINT32>(Address);
    const UINT32 TotalSizeField = hw::MmioRead32(Update + offsetof(CPU_MICROCODE_HEADER, TotalSize));
    if (TotalSizeField == 0xFFFFFFFF) return 0;  // erased flash: no more updates
    const UINT32 TotalSize = TotalSizeField == 0 ? mMicrocodeDefaultTotalSize : TotalSizeField;
    // An update that does not fit in what is left of the region is damaged: nothing past
    // the region is read, and nothing is copied.
    if (Address + TotalSize > mMicrocodeRegionEnd) return 0;
    if (IsMicrocodeUpdateInFlashApplicable(Signature, Update, TotalSize, &CurrentRevision)) {
      if (TotalSize > mMicrocodeMaxCopySize) return 0;
      const UINT32 Copy = PeiAllocatePages((TotalSize + 0xFFF) / 0x1000);
      if (Copy == 0) return 0;
      hw::MmioReadBuffer(Update, reinterpret_cast<VOID *>(static_cast<UINTN>(Copy)), TotalSize);
      return Copy;
    }
    Address += TotalSize;
  }
  return 0;
}
