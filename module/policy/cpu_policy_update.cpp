// CPU security policy: the security versions from the "SinitSvn" variable and the TPM, the
// fixed CPU overrides, the SGX epoch, and the signal that the CPU policy is ready.
#include "pei/pei_services.h"
#include "pi/pei_services.h"
#include "policy/policy_access.h"
#include "policy/policy_variables.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "tpm/tpm_nv.h"

using namespace policy;

namespace {

constexpr UINT32 mSinitSvn = 0x1C;   // UINT8, block C4EA0516
constexpr UINT32 mTpmNvSvn = 0x1D;   // UINT8
constexpr UINT32 mSgxEpoch = 0x20;   // 16 bytes
constexpr UINT32 mSgxEpochSize = 16;

constexpr UINT32 mPreMemTpmReadByte = 0x4C;  // misc block, bit 2
constexpr UINT32 mPreMemTpmReadBit = 2;
constexpr UINT32 mPreMemEpochByte = 0x24;    // block 371D96B3, bit 1
constexpr UINT32 mPreMemEpochBit = 1;

constexpr EFI_PEI_PPI_DESCRIPTOR mCpuPolicyReadyPpi = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gCpuPolicyReadyPpiGuid, nullptr};

// Whether PcdTpmDeviceType names Device. A pointer PCD shorter than a GUID names none.
bool TpmDeviceTypeIs(const EFI_GUID *Device) {
  UINTN Size = 0;
  if (EFI_ERROR(PcdGetExSize(&gPcdTpmDeviceTypeTokenSpaceGuid, mPcdTpmDeviceTypeToken, &Size))) return false;
  if (Size < sizeof(EFI_GUID)) return false;
  VOID *Value = nullptr;
  if (EFI_ERROR(PcdGetExPtr(&gPcdTpmDeviceTypeTokenSpaceGuid, mPcdTpmDeviceTypeToken, &Value)) || Value == nullptr) {
    return false;
  }
  return GuidEqual(static_cast<const EFI_GUID *>(Value), Device) != 0;
}

}  // namespace

VOID UpdateSecurityVersions(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  UINT8 *Security = FindBlock(Policy, &gConfigBlockC4EA0516Guid);
  const UINT8 *Misc = FindPreMemBlock(&gPreMemMiscConfigGuid);

  if (Security != nullptr && ForeignBit(Misc, mPreMemTpmReadByte, mPreMemTpmReadBit)) {
    if (TpmDeviceTypeIs(&gTpm20DeviceGuid)) {
      TPM2B_NV_DATA Data;
      // A success that carries no data byte leaves the field as it was.
      if (!EFI_ERROR(ReadTpm20NvData(&Data)) && Data.Size >= 1) Set8(Security, mTpmNvSvn, Data.Buffer[0]);
      MemZero(&Data, sizeof Data);
    }
    if (TpmDeviceTypeIs(&gTpm12DeviceGuid)) {
      UINT8 Data[8];
      UINT32 Count = sizeof Data;
      if (!EFI_ERROR(ReadTpm12NvData(&Count, Data)) && Count >= 1) Set8(Security, mTpmNvSvn, Data[0]);
      MemZero(Data, sizeof Data);
    }
  }

  UINT8 SinitSvn = 0;
  if (EFI_ERROR(ReadVariable(mSinitSvnVariable, &gSinitSvnVariableGuid, 1, &SinitSvn))) SinitSvn = 0;
  if (Security != nullptr) Set8(Security, mSinitSvn, SinitSvn);
}

EFI_STATUS UpdateCpuPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  UINT8 *Microcode = FindBlock(Policy, &gConfigBlockAAB70E04Guid);
  UINT8 *Power = FindBlock(Policy, &gConfigBlockBD674F09Guid);
  UINT8 *Security = FindBlock(Policy, &gConfigBlockC4EA0516Guid);
  UINT8 *Block33A6F481 = FindBlock(Policy, &gConfigBlock33A6F481Guid);
  UINT8 *Domains = FindBlock(Policy, &gConfigBlock75F14A61Guid);
  const UINT8 *Epoch = FindPreMemBlock(&gPreMemConfigBlock371D96B3Guid);

  if (Microcode != nullptr) Modify32(Microcode, 0x1C, (1u << 4) | (1u << 5), (1u << 0) | (1u << 3));
  if (Power != nullptr) {
    Set8(Power, 0x25, 0);
    Set32(Power, 0x38, 0);
    Modify32(Power, 0x1C, (1u << 19) | (1u << 20), (1u << 7) | (1u << 21));
  }
  if (Block33A6F481 != nullptr) Modify32(Block33A6F481, 0x8C, 1u << 0, 1u << 1);
  if (Domains != nullptr) {
    Set8(Domains, 0x54, 1);
    Set8(Domains, 0x58, 1);
    Set16(Domains, 0x60, 0);
    Modify32(Domains, 0x1C, 0x1Fu << 12, 0);
  }

  if (Security != nullptr && ForeignBit(Epoch, mPreMemEpochByte, mPreMemEpochBit)) {
    UINT8 Value[mSgxEpochSize];
    if (EFI_ERROR(ReadVariable(mSgxEpochValueVariable, &gSgxEpochValueVariableGuid, sizeof Value, Value))) {
      MemZero(Value, sizeof Value);
    }
    MemCopy(At(Security, mSgxEpoch), Value, sizeof Value);
    MemZero(Value, sizeof Value);  // the epoch lives in the policy block only
    Set8(Security, mSinitSvn, 0);
  }

  (void)PeiInstallPpi(&mCpuPolicyReadyPpi);  // nothing waits on the outcome here
  return EFI_SUCCESS;
}
