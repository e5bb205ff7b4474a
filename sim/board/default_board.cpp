// The built-in board: a desktop with a quad-core family 6, model 0x9E processor on a
// second-generation PCH-H, ME host-interface functions, and an EC. Every later feature of the
// module adds what it needs here, so that the default boot exercises all of them.
#include "core/end_of_pei.h"
#include "core/platform_init.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/scenario.h"
#include "thunderbolt/thunderbolt.h"

namespace sim {

Scenario DefaultScenario() {
  Scenario s;
  s.name = "desktop-pch-h-gen2";
  s.description =
      "Desktop board: quad-core family 6 model 0x9E processor (stepping 9, 3.6 GHz TSC), "
      "second-generation PCH-H, ME host-interface functions 0, 1 and 4, embedded controller, "
      "discrete Thunderbolt controller behind PCH root port 5, two I2C master PPIs";

  s.me.functions = {
      {0, 0x8086, 0xA2BA},  // ME host-interface function 0
      {1, 0x8086, 0xA2BB},  // function 1
      {4, 0x8086, 0xA2BE},  // function 4; the redirection functions 2 and 3 are off on this consumer board
  };

  s.pcds = {
      {mPcdPchSataPortCountToken, std::nullopt, PcdType::kUint8, 0, {}, "PcdPchSataPortCount"},
      {mPcdTokenFc, std::nullopt, PcdType::kUint32, 0xFFFFFFFF, {}, "PcdTokenFc"},
      {mPcdSmmBiosWriteProtect, gBoardPcdTokenSpaceGuid, PcdType::kBool, 1, {}, "PcdSmmBiosWriteProtect"},
      {mPcdI2cCommandTaskEnable, std::nullopt, PcdType::kBool, 1, {}, "PcdI2cCommandTaskEnable"},
      {mPcdI2cScriptTaskEnable, std::nullopt, PcdType::kBool, 1, {}, "PcdI2cScriptTaskEnable"},
      {mPcdI2cScriptController, std::nullopt, PcdType::kUint8, 0, {}, "PcdI2cScriptController"},
  };

  // PCH root port 5 at 0:28.4, where the Thunderbolt controller sits.
  s.pch.pcie_controllers[1].port_numbering = 0x00007654;

  // SMRAM: 8 MiB at 0x8B000000, and the legacy SMRAM in the first MiB, which does not count.
  s.smram_hobs = {{"SmramRegions",
                   {{0x000A0000, 0x000A0000, 0x00020000, 0x1A}, {0x8B000000, 0x8B000000, 0x00800000, 0x1A}},
                   0}};
  s.silicon_settings_hob = {true, 0x568, 0x00000001};

  // Thunderbolt enabled, command 0x30 requested, USB ports not factory-configured.
  std::vector<uint8_t> tbt(mTbtVariableSize, 0);
  tbt[0x00] = 1;
  s.variables = {
      {u"Thunderbolt", gSetupOptionsVendorGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, tbt},
      {u"UsbPortsFactoryConfigFlags", gUsbPortsFactoryConfigGuid,
       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {0, 0}},
  };

  PolicyBlockScenario misc;
  misc.name = "PreMemMiscConfig";
  misc.guid = gPreMemMiscConfigGuid;
  misc.revision = 1;
  misc.size = 0x60;
  misc.fields = {
      {0x40, 4, 0x04800000},  // ReservedAboveSmramSize: 72 MiB between SMRAM and the uncached range
  };
  s.pre_mem_policy.blocks = {misc};

  // A discrete TPM 2.0 on the FIFO interface; index 0x01800004 holds the trusted-execution
  // security version in its first byte.
  s.tpm.nv_indices = {{0x01800004, 8, true, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0}};
  return s;
}

}  // namespace sim
