// The post-memory silicon policy: one config-block container of 41 blocks, created with
// defaults, updated from variables, board data, PCDs, the TPM and the hardware, and
// installed as a PPI for the silicon initialisation code of later modules. Blocks are
// named here by the first group of their GUID, as their readers name them.
#pragma once

#include "pi/uefi_base.h"
#include "policy/config_block.h"

#define POLICY_GUID(Name, D1, D2, D3, B0, B1, B2, B3, B4, B5, B6, B7) \
  inline constexpr EFI_GUID Name = {D1, D2, D3, {B0, B1, B2, B3, B4, B5, B6, B7}}

POLICY_GUID(gSiliconPolicyPpiGuid, 0xAEBFFA01, 0x7EDC, 0x49FF, 0x8D, 0x88, 0xCB, 0x84, 0x8C, 0x5E, 0x86, 0x70);
POLICY_GUID(gCpuPolicyReadyPpiGuid, 0xEB6A4F34, 0x1F79, 0x4C99, 0x97, 0x9C, 0x5B, 0xDF, 0x2E, 0x94, 0xAF, 0x99);
POLICY_GUID(gMeDataHobGuid, 0xACC8E1E4, 0x9F9F, 0x4E40, 0xA5, 0x7E, 0xF9, 0x9E, 0x52, 0xF3, 0x4C, 0xA5);

// General block, appended by hand.
POLICY_GUID(gConfigBlock4ED6D282Guid, 0x4ED6D282, 0x22F3, 0x4FE1, 0xA6, 0x61, 0x06, 0x1A, 0x97, 0x38, 0x59, 0xD8);
// PCH blocks.
POLICY_GUID(gConfigBlock6ED94C8CGuid, 0x6ED94C8C, 0x25F7, 0x4686, 0xB2, 0x46, 0xCA, 0x4D, 0xE2, 0x95, 0x4B, 0x5D);
POLICY_GUID(gConfigBlock0A53B507Guid, 0x0A53B507, 0x988B, 0x475C, 0xBF, 0x76, 0x33, 0xDE, 0x10, 0x6D, 0x94, 0x84);
POLICY_GUID(gConfigBlockF5F87B4FGuid, 0xF5F87B4F, 0xCC3C, 0x408D, 0x89, 0xE3, 0x61, 0xC5, 0x9C, 0x54, 0x07, 0xC4);
POLICY_GUID(gConfigBlock2873D0F1Guid, 0x2873D0F1, 0x00F6, 0x40AB, 0xAC, 0x36, 0x9A, 0x68, 0xBA, 0x87, 0x3E, 0x6C);
POLICY_GUID(gConfigBlockFBC4C192Guid, 0xFBC4C192, 0x789D, 0x4038, 0x90, 0xE1, 0x5E, 0x6D, 0xFD, 0x52, 0xAF, 0x8A);
POLICY_GUID(gConfigBlockB3A61210Guid, 0xB3A61210, 0x1CD3, 0x4797, 0x8E, 0xE6, 0xD3, 0x42, 0x9C, 0x4F, 0x17, 0xBD);
POLICY_GUID(gConfigBlockD0F71512Guid, 0xD0F71512, 0x9E32, 0x4CC9, 0xA5, 0xA3, 0xAD, 0x67, 0x9A, 0x06, 0x67, 0xB8);
POLICY_GUID(gConfigBlock7EB3CE7EGuid, 0x7EB3CE7E, 0x82E0, 0x4CD7, 0xBD, 0xE5, 0xB2, 0xBF, 0x4E, 0x91, 0xC3, 0x4C);
POLICY_GUID(gConfigBlock09A2B815Guid, 0x09A2B815, 0xBE29, 0x45EF, 0xBF, 0xBF, 0x58, 0xEA, 0xAC, 0x5E, 0x29, 0x78);
POLICY_GUID(gConfigBlock433AE2AAGuid, 0x433AE2AA, 0xC5A6, 0x46ED, 0x94, 0x19, 0x1E, 0x5D, 0xB8, 0x1C, 0x57, 0x40);
POLICY_GUID(gConfigBlock4B2DE99EGuid, 0x4B2DE99E, 0x7517, 0x4D04, 0x8C, 0x02, 0xF1, 0x1A, 0x59, 0x2B, 0x14, 0x2F);
POLICY_GUID(gConfigBlock8A838E0AGuid, 0x8A838E0A, 0xA639, 0x46F0, 0xA9, 0xCE, 0x70, 0xC4, 0x85, 0xFB, 0xA8, 0x0D);
POLICY_GUID(gConfigBlock2474DCB8Guid, 0x2474DCB8, 0x4BB4, 0x49DA, 0x87, 0x83, 0x7C, 0xD3, 0xD3, 0x85, 0xFF, 0x07);
POLICY_GUID(gConfigBlock93826157Guid, 0x93826157, 0xDC85, 0x4E34, 0xAE, 0xD9, 0x6E, 0xA1, 0x0D, 0xF9, 0xE3, 0xA7);
POLICY_GUID(gConfigBlock59913475Guid, 0x59913475, 0x1960, 0x4099, 0x80, 0xEC, 0xAF, 0xC7, 0xCF, 0x5F, 0x9F, 0xAC);
POLICY_GUID(gConfigBlockF4DE6D52Guid, 0xF4DE6D52, 0xB5C9, 0x48C0, 0xA0, 0x4A, 0x68, 0x54, 0x20, 0x94, 0x05, 0xD0);
POLICY_GUID(gConfigBlock6CC06EBFGuid, 0x6CC06EBF, 0x0D34, 0x4340, 0xBC, 0x16, 0xDA, 0x09, 0xE5, 0x78, 0x3A, 0xDB);
POLICY_GUID(gConfigBlock251701E7Guid, 0x251701E7, 0xE266, 0x4623, 0x99, 0x68, 0x73, 0x8C, 0xD2, 0x23, 0x10, 0x96);
POLICY_GUID(gConfigBlock150360EFGuid, 0x150360EF, 0x99BE, 0x4E43, 0x94, 0xBB, 0xBD, 0x40, 0x26, 0xCA, 0x34, 0x57);
POLICY_GUID(gConfigBlock4416506DGuid, 0x4416506D, 0x1197, 0x4722, 0xA5, 0xB4, 0x46, 0x11, 0xF9, 0x23, 0x9E, 0xAE);
POLICY_GUID(gConfigBlockB2DA9CCDGuid, 0xB2DA9CCD, 0x6A8C, 0x4BB6, 0xB3, 0xE6, 0xCD, 0xFB, 0xB7, 0x66, 0x8B, 0xDE);
POLICY_GUID(gConfigBlock398D5D32Guid, 0x398D5D32, 0x2285, 0x4207, 0x80, 0xA2, 0xD4, 0x49, 0xBD, 0x9C, 0x79, 0x93);
// ME and auxiliary blocks.
POLICY_GUID(gConfigBlock7254546AGuid, 0x7254546A, 0xACE3, 0x4A32, 0x9A, 0xC2, 0xF0, 0xCC, 0x28, 0x4E, 0x1E, 0x4D);
POLICY_GUID(gConfigBlock9BAD5628Guid, 0x9BAD5628, 0x657B, 0x48E3, 0xB1, 0x11, 0xC3, 0xB9, 0xEB, 0xEA, 0xEE, 0x17);
// System-agent blocks.
POLICY_GUID(gConfigBlock01DEF8E6Guid, 0x01DEF8E6, 0xE998, 0x4E27, 0x89, 0x98, 0x9C, 0xFA, 0xB2, 0x92, 0xBC, 0x50);
POLICY_GUID(gConfigBlockDAA929A9Guid, 0xDAA929A9, 0x5EC9, 0x486A, 0xB0, 0xF7, 0x82, 0x3A, 0x55, 0xC7, 0xB5, 0xB3);
POLICY_GUID(gConfigBlock04249AC0Guid, 0x04249AC0, 0x0088, 0x439F, 0xA7, 0x4E, 0xA7, 0x04, 0x2A, 0x06, 0x2F, 0x5D);
POLICY_GUID(gConfigBlock67EEEFD0Guid, 0x67EEEFD0, 0x9E42, 0x48C8, 0xBD, 0xAB, 0xFD, 0x0D, 0x23, 0x69, 0x88, 0x0B);
POLICY_GUID(gConfigBlock53E0EF18Guid, 0x53E0EF18, 0xB8A8, 0x4795, 0xA6, 0x6D, 0xE4, 0x77, 0x2C, 0xC3, 0xAE, 0x82);
POLICY_GUID(gConfigBlock03E5CF63Guid, 0x03E5CF63, 0xBEBB, 0x4041, 0xB7, 0xE7, 0xBF, 0x54, 0x61, 0x20, 0xF1, 0xC5);
// CPU blocks.
POLICY_GUID(gConfigBlockAAB70E04Guid, 0xAAB70E04, 0x4358, 0x46BE, 0xBA, 0x2C, 0xBF, 0x2F, 0x54, 0x7B, 0xD9, 0xC4);
POLICY_GUID(gConfigBlockAAE1A623Guid, 0xAAE1A623, 0xDE54, 0x4A03, 0xAB, 0x10, 0x9F, 0x80, 0x8D, 0x9C, 0x40, 0xA1);
POLICY_GUID(gConfigBlockC4EA0516Guid, 0xC4EA0516, 0x3F6F, 0x4136, 0x93, 0x64, 0xF3, 0x36, 0xF2, 0xB1, 0xA6, 0xE9);
POLICY_GUID(gConfigBlockBD674F09Guid, 0xBD674F09, 0x0434, 0x4E46, 0xBD, 0xF9, 0x22, 0x4D, 0x07, 0xBB, 0x3F, 0x06);
POLICY_GUID(gConfigBlock75F14A61Guid, 0x75F14A61, 0x0E01, 0x4402, 0x93, 0x05, 0x0F, 0x74, 0xA9, 0x60, 0x7D, 0x87);
POLICY_GUID(gConfigBlock33A6F481Guid, 0x33A6F481, 0x00FD, 0x47ED, 0x99, 0xE6, 0x1B, 0x9F, 0x57, 0x27, 0xB5, 0x36);
POLICY_GUID(gConfigBlock0CEA87A5Guid, 0x0CEA87A5, 0xE257, 0x4CA9, 0xAE, 0xC4, 0x69, 0x56, 0xF3, 0x09, 0x99, 0x56);
POLICY_GUID(gConfigBlock6BCD6887Guid, 0x6BCD6887, 0x2FA6, 0x4E28, 0xBA, 0x40, 0x69, 0x3E, 0xED, 0x31, 0x94, 0x79);
POLICY_GUID(gConfigBlockA15C988FGuid, 0xA15C988F, 0xBB10, 0x4F55, 0x82, 0x84, 0xEA, 0xE3, 0x2B, 0x8E, 0xEB, 0x40);
POLICY_GUID(gConfigBlock8A0FCB5FGuid, 0x8A0FCB5F, 0x3890, 0x40B8, 0x82, 0x0D, 0xBB, 0x03, 0xD7, 0x13, 0xF2, 0x32);

// Pre-memory policy block read for the SGX epoch switch (its misc block is in
// silicon_pre_mem_policy.h).
POLICY_GUID(gPreMemConfigBlock371D96B3Guid, 0x371D96B3, 0x4B33, 0x4E6D, 0xAC, 0x1E, 0xF2, 0xBF, 0x65, 0x84, 0xF1, 0xFE);
#undef POLICY_GUID

// The container: table header, the general block, then the five creation tables.
constexpr UINT16 mSiliconPolicySize = 0xFB8;
constexpr UINT16 mGeneralBlockSize = 0x30;
constexpr UINT16 mPchBlockCount = 22;
constexpr UINT16 mMeBlockCount = 1;
constexpr UINT16 mAuxBlockCount = 1;
constexpr UINT16 mSaBlockCount = 6;
constexpr UINT16 mCpuBlockCount = 10;
constexpr UINT16 mSiliconPolicyBlockCount = 1 + mPchBlockCount + mMeBlockCount + mAuxBlockCount + mSaBlockCount +
                                            mCpuBlockCount;
static_assert(mSiliconPolicyBlockCount == 41);

extern const COMPONENT_BLOCK_ENTRY mPchBlockTable[mPchBlockCount];
extern const COMPONENT_BLOCK_ENTRY mMeBlockTable[mMeBlockCount];
extern const COMPONENT_BLOCK_ENTRY mAuxBlockTable[mAuxBlockCount];
extern const COMPONENT_BLOCK_ENTRY mSaBlockTable[mSaBlockCount];
extern const COMPONENT_BLOCK_ENTRY mCpuBlockTable[mCpuBlockCount];

// Progress codes written around the CPU table (high byte to port 0x81, then low to 0x80).
constexpr UINT16 mProgressCodePolicyCpuStart = 0x0C00;
constexpr UINT16 mProgressCodePolicyCpuDone = 0x0C09;
constexpr UINTN mPcdPolicyToken7 = 0x07;  // 8 bits, set to 2 by the default loader of block 6BCD6887

// Builds the container with every block at its defaults; the progress codes are written.
// Returns: EFI_SUCCESS or the status of the CPU table's last append; *Policy holds the container.
//          the status of NewConfigBlockContainer when the pool is exhausted; *Policy untouched.
[[nodiscard]] EFI_STATUS CreateSiliconPolicy(CONFIG_BLOCK_TABLE_HEADER **Policy);

// The microcode firmware volume in flash; only this range is ever read.
constexpr UINT32 mMicrocodeRegionBase = 0xFFDE3000;
constexpr UINT32 mMicrocodeRegionEnd = 0xFFE13000;
constexpr UINT32 mMicrocodeVolumeHeaderLengthOffset = 0x30;  // UINT16 in the volume header
constexpr UINT32 mFfsFileHeaderSize = 24;
constexpr UINT32 mMicrocodeMaxCopySize = 0x20000;
constexpr UINT32 mMicrocodeDefaultTotalSize = 2048;  // a total size field of 0

// The first update in the microcode region that applies to this processor, copied to fresh
// pages: the copy's address, or 0 when none applies, the match is larger than 128 KiB, an
// update runs past the region or the pages cannot be had.
UINT32 CopyMatchingMicrocodeUpdate();

// The power-delivery domain values of one processor class and condition.
struct POWER_DOMAIN_VALUES {
  UINT16 V1;  // UINT16 0x2C + 2i
  UINT16 V2;  // UINT16 0x34 + 2i
  UINT16 V3;  // UINT16 0x24 + 2i
  UINT16 V4;  // UINT16 0x68 + 2i
  UINT8 V5;   // UINT8 0x7C + i
};
// TDP in hundredths of a watt from MSRs 0x606 and 0x614, kept to 16 bits.
UINT16 ReadPackageTdp();

// Update steps, in the order BuildSiliconPolicy runs them.
EFI_STATUS UpdatePolicyFromBoardData(CONFIG_BLOCK_TABLE_HEADER *Policy);  // always EFI_SUCCESS
VOID UpdateSecurityVersions(CONFIG_BLOCK_TABLE_HEADER *Policy);
EFI_STATUS UpdatePchPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy);  // always EFI_SUCCESS
EFI_STATUS UpdateSaPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy);   // always EFI_SUCCESS
EFI_STATUS UpdateCpuPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy);  // always EFI_SUCCESS
// Returns the status of the "MeBiosExtensionSetup" read; EFI_SUCCESS without a variable service.
EFI_STATUS UpdateMePolicy(CONFIG_BLOCK_TABLE_HEADER *Policy);
EFI_STATUS BuildMeDataHob();  // always EFI_SUCCESS; no HOB when the core has no room
// Returns the status of locating the variable service or finding block 9BAD5628, else EFI_SUCCESS.
EFI_STATUS UpdateMeAuxPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy);

// The update steps as a table, in their fixed order; the simulator's report walks the same
// table to attribute each field to the step that last changed it.
struct POLICY_UPDATE_STEP {
  const char *Name;
  EFI_STATUS (*Run)(CONFIG_BLOCK_TABLE_HEADER *Policy);
};
constexpr UINT32 mPolicyUpdateStepCount = 7;
extern const POLICY_UPDATE_STEP mPolicyUpdateSteps[mPolicyUpdateStepCount];
#if defined(PEI_HOSTED)
// Host build only: the simulator keeps the container as it stands after creation (Done 0)
// and after each step (Done n), so that its report attributes fields to the steps of the
// boot it ran rather than booting the scenario again.
using POLICY_STEP_OBSERVER = VOID (*)(VOID *Context, const CONFIG_BLOCK_TABLE_HEADER *Policy, UINT32 Done);
extern POLICY_STEP_OBSERVER mPolicyStepObserver;
extern VOID *mPolicyStepObserverContext;
#endif

// Creates the policy, runs the update steps and installs the container as the policy PPI.
// Returns: the status of CreateSiliconPolicy when it failed (nothing else is done);
//          EFI_SUCCESS without installing when no descriptor memory was left;
//          else the status of InstallPpi.
EFI_STATUS BuildSiliconPolicy();

// Firmware files read in place by the system-agent step.
inline constexpr EFI_GUID gFirstSaFirmwareFileGuid = {
    0x4AD46122, 0xFFEB, 0x4A52, {0xBF, 0xB0, 0x51, 0x8C, 0xFC, 0xA0, 0x2D, 0xB0}};
inline constexpr EFI_GUID gSecondSaFirmwareFileGuid = {
    0x7BB28B99, 0x61BB, 0x11D5, {0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// A file's data in the firmware volumes of the FFS2 PPI: the body of the first section of
// the file's data as GetFileInfo gives it, once the file is known to hold a raw section (the
// files this is used for hold that one section alone). Always EFI_SUCCESS; *Address and
// *Size are written only when the file and a raw section exist and the first section,
// header and data, lies inside the file's data.
EFI_STATUS FindFirmwareFileData(const EFI_GUID *FileGuid, UINT32 *Address, UINT32 *Size);
