// The built-in board: a desktop with a quad-core family 6, model 0x9E processor on a
// second-generation PCH-H, ME host-interface functions, and an EC. Every later feature of the
// module adds what it needs here, so that the default boot exercises all of them.
#include "core/platform_init.h"
#include "policy/policy_variables.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/scenario.h"

namespace sim {

Scenario DefaultScenario() {
  Scenario s;
  s.name = "desktop-pch-h-gen2";
  s.description =
      "Desktop board: quad-core family 6 model 0x9E processor (stepping 9, 3.6 GHz TSC), "
      "second-generation PCH-H, ME host-interface functions 0, 1 and 4, embedded controller";

  s.me.functions = {
      {0, 0x8086, 0xA2BA},  // ME host-interface function 0
      {1, 0x8086, 0xA2BB},  // function 1
      {4, 0x8086, 0xA2BE},  // function 4; the redirection functions 2 and 3 are off on this consumer board
  };

  s.pcds = {
      {mPcdPchSataPortCountToken, std::nullopt, PcdType::kUint8, 0, {}, "PcdPchSataPortCount"},
      {mPcdTokenFc, std::nullopt, PcdType::kUint32, 0xFFFFFFFF, {}, "PcdTokenFc"},
      {mPcdPolicyToken7, std::nullopt, PcdType::kUint8, 0, {}, "PcdPolicyToken7"},
      {mPcdDisabledUsb2PortToken, std::nullopt, PcdType::kUint8, 0, {}, "PcdDisabledUsb2Port"},
      {mPcdDisableUsb3Port2Token, std::nullopt, PcdType::kBool, 0, {}, "PcdDisableUsb3Port2"},
      {mPcdSkipFirstSaFirmwareFileToken, std::nullopt, PcdType::kBool, 0, {}, "PcdSkipFirstSaFirmwareFile"},
      {mPcdTpmDeviceTypeToken, gPcdTpmDeviceTypeTokenSpaceGuid, PcdType::kPointer, 0,
       std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(&gTpm20DeviceGuid),
                            reinterpret_cast<const uint8_t *>(&gTpm20DeviceGuid) + sizeof(EFI_GUID)),
       "PcdTpmDeviceType"},
  };

  // What the setup front end stored: every variable the silicon policy reads.
  auto variable = [](const char16_t *name, const EFI_GUID &guid, std::vector<uint8_t> data) {
    Variable v;
    v.name = name;
    v.guid = guid;
    v.attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    v.data = std::move(data);
    return v;
  };
  std::vector<uint8_t> me_options(mMeOptionsSize, 0);
  me_options[0] = 1;   // ME enabled
  me_options[2] = 1;
  me_options[6] = 1;
  me_options[9] = 1;   // ME firmware enabled
  me_options[10] = 1;
  me_options[12] = 1;  // first time-out code: 600
  me_options[13] = 2;  // second time-out code: 900
  std::vector<uint8_t> extension(mMeBiosExtensionSetupSize, 0);
  extension[8] = 1;
  extension[10] = 1;
  s.variables = {
      variable(mSinitSvnVariable, gSinitSvnVariableGuid, {0x02}),
      variable(mSgxEpochValueVariable, gSgxEpochValueVariableGuid,
               {0x5E, 0x1B, 0xC4, 0x7A, 0x90, 0x3D, 0xE2, 0x68, 0x0F, 0xA7, 0x31, 0xD9, 0x4C, 0x86, 0x2B, 0xF5}),
      variable(mPciePwrMgmtVariable, gPlatformSetupVariableGuid, {0x01}),
      variable(mHs400TuningDataVariable, gHs400TuningDataVariableGuid, {0x01, 0x25, 0x40, 0x00}),
      // DMA remapping on (byte 1), trusted execution requested (byte 2).
      variable(mIntelTechnologiesOptionsVariable, gPlatformSetupVariableGuid,
               {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
      variable(mMeOptionsVariable, gPlatformSetupVariableGuid, me_options),
      variable(mMeBiosExtensionSetupVariable, gMeBiosExtensionSetupVariableGuid, extension),
  };

  PolicyBlockScenario misc;
  misc.name = "PreMemMiscConfig";
  misc.guid = gPreMemMiscConfigGuid;
  misc.revision = 1;
  misc.size = 0x60;
  misc.fields = {
      {0x40, 4, 0x04800000},  // ReservedAboveSmramSize: 72 MiB between SMRAM and the uncached range
      {0x4C, 1, 0x04},        // bit 2: the trusted-execution security version comes from the TPM
  };
  PolicyBlockScenario sgx;
  sgx.name = "PreMemSgxConfig";
  sgx.guid = gPreMemConfigBlock371D96B3Guid;
  sgx.revision = 1;
  sgx.size = 0x28;
  sgx.fields = {{0x24, 1, 0x02}};  // bit 1: the stored SGX epoch is handed on
  s.pre_mem_policy.blocks = {misc, sgx};

  // Flash: an update for another stepping, then the one for this processor (newer than the
  // 0xF0 the processor runs), and the two system-agent firmware files.
  MicrocodeUpdateScenario other;
  other.revision = 0xB4;
  other.signature = 0x000806EA;
  other.platform_flags = 0xC0;
  MicrocodeUpdateScenario ours;
  ours.revision = 0xF4;
  ours.signature = 0x000906E9;
  ours.platform_flags = 0x2A;
  s.flash.microcode.updates = {other, ours};
  FirmwareFileScenario first;
  first.name = "SaFirstFirmwareFile";
  first.guid = gFirstSaFirmwareFileGuid;
  first.data.resize(0x400);
  for (size_t i = 0; i < first.data.size(); ++i) first.data[i] = static_cast<uint8_t>(i * 3);
  FirmwareFileScenario second;
  second.name = "SaSecondFirmwareFile";
  second.guid = gSecondSaFirmwareFileGuid;
  second.data.resize(0x1800);
  for (size_t i = 0; i < second.data.size(); ++i) second.data[i] = static_cast<uint8_t>(i * 5 + 1);
  s.flash.volume.files = {first, second};

  // A discrete TPM 2.0 on the FIFO interface; index 0x01800004 holds the trusted-execution
  // security version in its first byte.
  s.tpm.nv_indices = {{0x01800004, 8, true, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0}};
  return s;
}

}  // namespace sim
