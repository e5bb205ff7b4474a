// Processor queries the policy code branches on: family/model and stepping, the processor
// class from the model and the host bridge, microcode update applicability, and SMX
// support and capabilities. Stateless: every call reads the hardware.
#pragma once

#include "pi/uefi_base.h"

using CPU_SKU = UINT8;
constexpr CPU_SKU CpuSkuMobileU = 0;
constexpr CPU_SKU CpuSkuDesktop = 1;
constexpr CPU_SKU CpuSkuMobileY = 2;
constexpr CPU_SKU CpuSkuMobileH = 3;
constexpr CPU_SKU CpuSkuUnknown = 4;

constexpr UINT32 mCpuFamilyModelMask = 0x0FFF0FF0;  // stepping and processor type removed
constexpr UINT32 mCpuSteppingMask = 0xF;
constexpr UINT32 mCpuidSmxBit = 1u << 6;            // CPUID.1:ECX
constexpr UINT32 mMsrPlatformId = 0x17;             // IA32_PLATFORM_ID, platform in 52:50
constexpr UINT32 mMsrBiosSignId = 0x8B;             // IA32_BIOS_SIGN_ID
constexpr UINT32 mCr4Smxe = 1u << 14;

#pragma pack(push, 1)
// The processor's microcode update header; data follows at 0x30.
struct CPU_MICROCODE_HEADER {
  UINT32 HeaderVersion;
  UINT32 UpdateRevision;
  UINT32 Date;
  UINT32 ProcessorSignature;
  UINT32 Checksum;
  UINT32 LoaderRevision;
  UINT32 ProcessorFlags;  // one bit per platform ID
  UINT32 DataSize;        // 0: 2000 bytes of data and no extended table
  UINT32 TotalSize;
  UINT8 Reserved[12];
};
struct CPU_MICROCODE_EXTENDED_TABLE_HEADER {
  UINT32 ExtendedSignatureCount;
  UINT32 ExtendedChecksum;
  UINT8 Reserved[12];
};
struct CPU_MICROCODE_EXTENDED_TABLE {
  UINT32 ProcessorSignature;
  UINT32 ProcessorFlags;
  UINT32 Checksum;
};
#pragma pack(pop)
static_assert(sizeof(CPU_MICROCODE_HEADER) == 0x30);
static_assert(offsetof(CPU_MICROCODE_HEADER, ProcessorSignature) == 0x0C);
static_assert(offsetof(CPU_MICROCODE_HEADER, ProcessorFlags) == 0x18);
static_assert(offsetof(CPU_MICROCODE_HEADER, DataSize) == 0x1C);
static_assert(offsetof(CPU_MICROCODE_HEADER, TotalSize) == 0x20);
static_assert(sizeof(CPU_MICROCODE_EXTENDED_TABLE_HEADER) == 20);
static_assert(sizeof(CPU_MICROCODE_EXTENDED_TABLE) == 12);

UINT32 GetCpuSignature();     // CPUID.1:EAX
UINT32 GetCpuFamilyModel();   // signature AND 0x0FFF0FF0
UINT32 GetCpuStepping();      // signature AND 0xF
UINT16 GetHostBridgeDeviceId();
// The class of the pair (family/model, host bridge device ID); CpuSkuUnknown when unlisted.
CPU_SKU GetCpuSkuOf(UINT32 FamilyModel, UINT16 HostBridgeDeviceId);
CPU_SKU GetCpuSku();

// TRUE when Update is a version-1 update newer than *CurrentRevision (or any update when
// that is 0, or a debug update with a negative revision) whose header or extended signature
// table names Signature with this platform's bit. No checksum is verified.
BOOLEAN IsMicrocodePatchApplicable(UINT32 Signature, const VOID *Update, const UINT32 *CurrentRevision);
// The same test for an update read in place from memory-mapped flash at Address, through
// the register-access interface; nothing beyond Length bytes from Address is read (FALSE
// when the update's total size claims more).
BOOLEAN IsMicrocodeUpdateInFlashApplicable(UINT32 Signature, UINT32 Address, UINT32 Length,
                                           const UINT32 *CurrentRevision);

BOOLEAN IsSmxSupported();
// GETSEC[CAPABILITIES] with CR4.SMXE set for the instruction only; 0 without SMX.
UINT32 GetSmxCapabilities();
