// ME policy: the management engine's setup choices from "MeOptions" and
// "MeBiosExtensionSetup", the ME data HOB, and the auxiliary block with the RTC power check.
#include "pei/pei_services.h"
#include "policy/policy_access.h"
#include "policy/policy_variables.h"
#include "policy/silicon_policy.h"
#include "silicon/pci_express.h"

using namespace policy;

namespace {

constexpr UINT32 mMeFlags = 0x1C;     // UINT32, bits 0-5
constexpr UINT32 mMeTimeoutA = 0x20;  // UINT16
constexpr UINT32 mMeTimeoutB = 0x22;  // UINT16

// The PMC's GEN_PMCON_B, bit 2: RTC power was lost.
constexpr UINT32 mPmcDevice = 31;
constexpr UINT32 mPmcFunction = 2;
constexpr UINT32 mPmcGenPmconB = 0xA4;
constexpr UINT32 mPmcRtcPowerStatus = 1u << 2;

constexpr UINT16 mMeTimeouts[] = {300, 600, 900, 1200, 1500};
UINT16 TimeoutOfCode(UINT8 Code) { return Code < sizeof mMeTimeouts / sizeof mMeTimeouts[0] ? mMeTimeouts[Code] : 0; }

UINT32 WithBit(UINT32 Word, UINT32 Bit, bool On) { return On ? Word | (1u << Bit) : Word & ~(1u << Bit); }

#pragma pack(push, 1)
struct ME_DATA_HOB {
  EFI_HOB_GUID_TYPE Header;
  UINT32 Values[3];
};
#pragma pack(pop)
static_assert(sizeof(ME_DATA_HOB) == 0x24);
constexpr UINT32 mMeDataHobValues[3] = {0x45, 0x31, 0x32};

}  // namespace

EFI_STATUS BuildMeDataHob() {
  auto *Hob = reinterpret_cast<ME_DATA_HOB *>(PeiCreateGuidHob(sizeof(ME_DATA_HOB)));
  if (Hob == nullptr) return EFI_SUCCESS;
  MemCopy(&Hob->Header.Name, &gMeDataHobGuid, sizeof(EFI_GUID));
  MemCopy(Hob->Values, mMeDataHobValues, sizeof mMeDataHobValues);
  return EFI_SUCCESS;
}

EFI_STATUS UpdateMePolicy(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  UINT8 *Me = FindBlock(Policy, &gConfigBlock7254546AGuid);
  if (!VariableServicePresent()) return EFI_SUCCESS;

  UINT8 O[mMeOptionsSize];
  const bool OptionsRead = !EFI_ERROR(ReadVariable(mMeOptionsVariable, &gPlatformSetupVariableGuid, sizeof O, O));
  const bool MeOn = OptionsRead && O[0] != 0 && O[9] != 0;
  UINT8 E[mMeBiosExtensionSetupSize];
  const EFI_STATUS ExtensionStatus =
      ReadVariable(mMeBiosExtensionSetupVariable, &gMeBiosExtensionSetupVariableGuid, sizeof E, E);

  if (Me != nullptr) {
    UINT32 Flags = Get32(Me, mMeFlags);
    if (!OptionsRead) {
      Flags = WithBit(WithBit(WithBit(WithBit(Flags, 0, true), 1, false), 2, true), 4, true);
      Set32(Me, mMeTimeoutA, 0);  // both time-outs in one store
    } else if (!MeOn) {
      Flags &= ~((1u << 0) | (1u << 1) | (1u << 2) | (1u << 4));
    } else {
      Flags = WithBit(Flags, 0, (O[6] & 1) != 0);
      Flags = WithBit(Flags, 1, (O[15] & 1) != 0);
      Set16(Me, mMeTimeoutB, TimeoutOfCode(O[13]));
      Set16(Me, mMeTimeoutA, TimeoutOfCode(O[12]));
      Flags = WithBit(Flags, 2, (O[10] & 1) != 0);
      Flags = WithBit(Flags, 4, (O[2] & 1) != 0);
    }
    if (EFI_ERROR(ExtensionStatus)) {
      Flags &= ~((1u << 3) | (1u << 5));
    } else {
      Flags = WithBit(Flags, 3, (E[8] & 1) != 0);
      Flags = WithBit(Flags, 5, (E[10] & 1) != 0 && (!OptionsRead || MeOn));
    }
    Set32(Me, mMeFlags, Flags);
  }

  (void)BuildMeDataHob();  // always succeeds
  return ExtensionStatus;
}

EFI_STATUS UpdateMeAuxPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  if (!VariableServicePresent()) return EFI_NOT_FOUND;  // what locating the service returned
  UINT8 *Aux = FindBlock(Policy, &gConfigBlock9BAD5628Guid);
  if (Aux == nullptr) return EFI_NOT_FOUND;
  UINT32 Word = (Get32(Aux, 0x1C) & ~((1u << 0) | (1u << 2))) | (1u << 1) | (1u << 4);
  // A PMC that reads all ones is hidden or absent: that says nothing about the RTC.
  const UINT32 GenPmconB = PciRead32(0, mPmcDevice, mPmcFunction, mPmcGenPmconB);
  if (GenPmconB != 0xFFFFFFFF && (GenPmconB & mPmcRtcPowerStatus) != 0) Word &= ~(1u << 5);
  Set32(Aux, 0x1C, Word);
  return EFI_SUCCESS;
}
