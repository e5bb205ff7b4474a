// The built-in board: a desktop with a quad-core family 6, model 0x9E processor on a
// second-generation PCH-H, ME host-interface functions, and an EC. Every later feature of the
// module adds what it needs here, so that the default boot exercises all of them.
#include "core/platform_init.h"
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
  // Serial-IO I2C0 on its fixed address, with nothing on its bus, and I2C4 at an assigned
  // BAR with the board's GPIO expander 1 and the device the end-of-PEI script programs.
  SerialIoI2cScenario i2c0;
  i2c0.index = 0;
  SerialIoI2cScenario i2c4;
  i2c4.index = 4;
  i2c4.bar0 = 0xDF20A004;
  I2cTargetScenario expander;
  expander.name = "expander-1";
  expander.kind = I2cTargetKind::kExpander;
  expander.address = 0x23;
  I2cTargetScenario device;
  device.name = "board-device";
  device.address = 0x68;
  i2c4.targets = {expander, device};
  s.i2c.controllers = {i2c0, i2c4};
  return s;
}

}  // namespace sim
