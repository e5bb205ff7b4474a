// The built-in board: a desktop with a quad-core family 6, model 0x9E processor on a
// second-generation PCH-H, ME host-interface functions, and an EC. Every later feature of the
// module adds what it needs here, so that the default boot exercises all of them.
#include "core/end_of_pei.h"
#include "core/platform_init.h"
#include "policy/board_pcie_usb.h"
#include "policy/policy_variables.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/scenario.h"
#include "thunderbolt/thunderbolt.h"

#include <utility>

namespace sim {
namespace {

// The board-information PCDs of this board, in the order of the block's fields.
struct BoardPcd {
  uint32_t token;
  PcdType type;
  uint64_t value;
  const char *name;
};
constexpr PcdType B = PcdType::kBool, U8 = PcdType::kUint8, U16 = PcdType::kUint16, U32 = PcdType::kUint32;
constexpr BoardPcd kBoardInfoPcds[] = {
    // Board flags: the Setup-chosen expander output (bit 0), and bits 2 and 4.
    {0x2D, B, 1, "PcdBoardFlagSetupExpanderOutput"}, {0x33, B, 0, "PcdBoardFlag1"}, {0x2E, B, 1, "PcdBoardFlag2"},
    {0x2F, B, 0, "PcdBoardFlag3"}, {0x32, B, 1, "PcdBoardFlag4"}, {0x30, B, 0, "PcdBoardFlag5"},
    {0x31, B, 0, "PcdBoardFlag6"},
    // No GPIO or expander tables of its own: the straps choose the GPIO table.
    {0x27, U32, 0, "PcdBoardGpioTable"}, {0x28, U16, 0, "PcdBoardGpioTableCount"},
    {0x29, U32, 0, "PcdBoardGpioTable2"}, {0x2A, U16, 0, "PcdBoardGpioTable2Count"},
    {0x1C, U32, 0, "PcdBoardExpanderTable1"}, {0x1D, U16, 0, "PcdBoardExpanderTable1Count"},
    {0x1E, U32, 0, "PcdBoardExpanderTable2"}, {0x1F, U16, 0, "PcdBoardExpanderTable2Count"},
    {0x2B, U32, 1, "PcdBoardSetting2B"}, {0x2C, U32, 0, "PcdBoardSetting2C"},
    // One Thunderbolt controller behind root port 5, its power pin on expander 0 pin 13,
    // its GPE on pad GPP_H 22 (bit 22 of the GPE block at 0x1880).
    {0xBA, U32, 1, "PcdTbt1Setting00"}, {0xBB, U8, 5, "PcdTbt1RootPortNumber"}, {0xBC, U8, 2, "PcdTbt1OutputPinKind"},
    {0xBD, U8, 0, "PcdTbt1OutputExpander"}, {0xBE, U32, 13, "PcdTbt1OutputPin"}, {0xBF, B, 1, "PcdTbt1Setting0B"},
    {0xC0, B, 1, "PcdTbt1OutputLevel"}, {0xC1, U32, 0, "PcdTbt1Setting0D"}, {0xC2, U16, 0, "PcdTbt1Setting11"},
    {0xC3, U8, 0, "PcdTbt1Setting13"}, {0xC4, U32, 0, "PcdTbt1Setting14"}, {0xC5, B, 0, "PcdTbt1Setting18"},
    {0xC6, U8, 1, "PcdTbt1Setting19"}, {0xC7, U8, 0, "PcdTbt1Setting1A"}, {0xC8, U32, 0x01070016, "PcdTbt1GpePad"},
    {0xC9, B, 1, "PcdTbt1Setting1F"}, {0xCA, B, 0, "PcdTbt1Setting20"}, {0xCB, U32, 0, "PcdTbt1Setting21"},
    {0xCC, U16, 0x1880, "PcdTbt1GpeStatusPort"}, {0xCD, U8, 22, "PcdTbt1GpeStatusBit"},
    {0xCE, U32, 0, "PcdTbt1Setting28"}, {0xCF, B, 0, "PcdTbt1Setting2C"},
    {0x26, U32, 0, "PcdBoardSetting6D"}, {0x23, U32, 0, "PcdBoardSetting71"}, {0x24, U32, 0, "PcdBoardSetting75"},
    {0x25, U32, 0, "PcdBoardSetting79"}, {0x20, U32, 0, "PcdBoardSetting7D"}, {0x21, U32, 0, "PcdBoardSetting81"},
    {0x22, U32, 0, "PcdBoardSetting89"},
    // No second controller.
    {0xD0, U32, 0, "PcdTbt2Setting00"}, {0xD1, U8, 0, "PcdTbt2RootPortNumber"}, {0xD2, U8, 0, "PcdTbt2OutputPinKind"},
    {0xD3, U8, 0, "PcdTbt2OutputExpander"}, {0xD4, U32, 0, "PcdTbt2OutputPin"}, {0xD5, B, 0, "PcdTbt2Setting0B"},
    {0xD6, B, 0, "PcdTbt2OutputLevel"}, {0xD7, U32, 0, "PcdTbt2Setting0D"}, {0xD8, U16, 0, "PcdTbt2Setting11"},
    {0xD9, U8, 0, "PcdTbt2Setting13"}, {0xDA, U32, 0, "PcdTbt2Setting14"}, {0xDB, B, 0, "PcdTbt2Setting18"},
    {0xDC, U8, 0, "PcdTbt2Setting19"}, {0xDD, U8, 0, "PcdTbt2Setting1A"}, {0xDE, U32, 0, "PcdTbt2GpePad"},
    {0xDF, B, 0, "PcdTbt2Setting1F"}, {0xE0, B, 0, "PcdTbt2Setting20"}, {0xE1, U32, 0, "PcdTbt2Setting21"},
    {0xE2, U16, 0, "PcdTbt2GpeStatusPort"}, {0xE3, U8, 0, "PcdTbt2GpeStatusBit"}, {0xE4, U32, 0, "PcdTbt2Setting28"},
    {0xE5, B, 0, "PcdTbt2Setting2C"},
    {0xE6, B, 1, "PcdBoardSettingC2"}, {0xE7, U8, 2, "PcdBoardSettingC3"}, {0xE8, U8, 0, "PcdBoardSettingC4"},
};

Scenario BuildDefaultScenario() {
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
      {mPcdPolicyToken7, std::nullopt, PcdType::kUint8, 0, {}, "PcdPolicyToken7"},
      {mPcdDisabledUsb2PortToken, std::nullopt, PcdType::kUint8, 0, {}, "PcdDisabledUsb2Port"},
      {mPcdDisableUsb3Port2Token, std::nullopt, PcdType::kBool, 0, {}, "PcdDisableUsb3Port2"},
      {mPcdSkipFirstSaFirmwareFileToken, std::nullopt, PcdType::kBool, 0, {}, "PcdSkipFirstSaFirmwareFile"},
      {mPcdTpmDeviceTypeToken, gPcdTpmDeviceTypeTokenSpaceGuid, PcdType::kPointer, 0,
       std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(&gTpm20DeviceGuid),
                            reinterpret_cast<const uint8_t *>(&gTpm20DeviceGuid) + sizeof(EFI_GUID)),
       "PcdTpmDeviceType"},
      {mPcdSmmBiosWriteProtect, gBoardPcdTokenSpaceGuid, PcdType::kBool, 1, {}, "PcdSmmBiosWriteProtect"},
      {mPcdI2cCommandTaskEnable, std::nullopt, PcdType::kBool, 1, {}, "PcdI2cCommandTaskEnable"},
      {mPcdI2cScriptTaskEnable, std::nullopt, PcdType::kBool, 1, {}, "PcdI2cScriptTaskEnable"},
      {mPcdI2cScriptController, std::nullopt, PcdType::kUint8, 4, {}, "PcdI2cScriptController"},  // I2C4
  };

  // PCH root port 5 at 0:28.4, where the Thunderbolt controller sits.
  s.pch.pcie_controllers[1].port_numbering = 0x00007654;

  // SMRAM: 8 MiB at 0x8B000000, and the legacy SMRAM in the first MiB, which does not count.
  s.smram_hobs = {{"SmramRegions",
                   {{0x000A0000, 0x000A0000, 0x00020000, 0x1A}, {0x8B000000, 0x8B000000, 0x00800000, 0x1A}},
                   0}};
  s.silicon_settings_hob = {true, 0x568, 0x00000001};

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
      // Thunderbolt enabled with command 0x30 requested; USB ports not factory-configured.
      Variable{u"Thunderbolt", gSetupOptionsVendorGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
               {}, mTbtVariableSize, {{"Enabled", VariableField::kUnset, 0, 1}}},
      Variable{u"UsbPortsFactoryConfigFlags", gUsbPortsFactoryConfigGuid,
               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, {}, 2, {}},
  };
  for (const BoardPcd &p : kBoardInfoPcds) s.pcds.push_back({p.token, std::nullopt, p.type, p.value, {}, p.name});

  // The earlier board module's HOB (its data is the board's identity, handed to the board
  // routine), and the Setup choices this module reads.
  s.board.hob.data = {0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};
  s.variables.push_back(Variable{u"Setup",
                                 {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}},
                                 EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                 {},
                                 0x51A,
                                 {{"IoExpanderPin10Level", VariableField::kUnset, 0, 1},
                                  {"EndOfPeiI2cCommandDelay", VariableField::kUnset, 0, 1},
                                  {"EndOfPeiI2cCommandEnable", VariableField::kUnset, 0, 1}}});

  // Two I2C controllers published by another module; the board device hangs off the second.
  s.i2c_masters = {
      {"SerialIoI2c1", {0x7E2A7B6D, 0x1D4B, 0x4C86, {0x9B, 0x51, 0x5E, 0x2F, 0x1A, 0x33, 0x8C, 0x04}}, EFI_SUCCESS, EFI_SUCCESS},
      {"BoardI2cController", gBoardI2cControllerGuid, EFI_SUCCESS, EFI_SUCCESS},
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

  // The board module's PCIe/USB block, ready for a scenario to install (board.config_ppi.
  // installed): clock requests of root ports 0 to 7 (port 4 with its
  // per-port value), the clock request of block 4B2DE99E, tuning of USB2 ports 0 and 1,
  // over-current pins left at their defaults (9).
  PolicyBlockScenario pcie_usb;
  pcie_usb.name = "BoardPcieUsbConfig";
  pcie_usb.guid = gBoardPcieUsbConfigGuid;
  pcie_usb.size = 0x3A0;
  pcie_usb.data.assign(0x3A0 - 0x1C, 0);
  auto body = [&](uint32_t offset) -> uint8_t & { return pcie_usb.data[offset - 0x1C]; };
  for (uint32_t k = 0; k < 8; ++k) body(0x2A0 + 5 * k) = static_cast<uint8_t>(0x10 | k);
  body(0x2A0 + 5 * 4) |= 0x20;
  body(0x2A0 + 5 * 4 + 1) = 0x40;  // port 4's value: 0x00000040
  body(0x340) = 0x10 | 0x5;
  for (uint32_t k = 0; k < 2; ++k) {
    body(0x345 + 4 * k) = 5, body(0x346 + 4 * k) = 4, body(0x347 + 4 * k) = 2, body(0x348 + 4 * k) = 1;
  }
  for (uint32_t k = 0; k < 16; ++k) body(0x385 + k) = 9;
  for (uint32_t k = 0; k < 10; ++k) body(0x395 + k) = 9;
  s.board.config_ppi.blocks = {pcie_usb};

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

}  // namespace

// Every scenario file is read onto the built-in board: it is built once and copied.
Scenario DefaultScenario() {
  static const Scenario board = BuildDefaultScenario();
  return board;
}

}  // namespace sim
