// PCH policy: the platform's choices for SATA, PCIe root ports, USB, eMMC HS400 tuning and
// the single-word PCH blocks, from "PciePwrMgmt", "Hs400TuningData", two PCDs and the boot
// mode; and the address of the PCIe device override table.
#include "pei/pei_services.h"
#include "policy/pcie_device_override.h"
#include "policy/policy_access.h"
#include "policy/policy_variables.h"
#include "policy/silicon_policy.h"
#include "silicon/pch_info.h"

using namespace policy;

namespace {

constexpr UINT32 RootPortEntry(UINT32 Port) { return 0x1C + 0x2C * Port; }
constexpr UINT32 Usb2Entry(UINT32 Port) { return 0x20 + 16 * Port; }
constexpr UINT32 Usb3Entry(UINT32 Port) { return 0x120 + 16 * Port; }

VOID UpdateSata(UINT8 *Sata) {
  Modify32(Sata, 0x1C, 0, 1u << 0);
  Set32(Sata, 0x20, 0);
  const UINT8 Count = GetPchMaxSataPortCount();
  for (UINT32 Port = 0; Port < Count; ++Port) Set32(Sata, 0x28 + 4 * Port, (Get32(Sata, 0x28 + 4 * Port) & 0xFFD0FF0D) | 0x0010FF01);
  Set32(Sata, 0x48, (Get32(Sata, 0x48) & 0xFFFE1E7F) | 0x1E7E);
  Modify32(Sata, 0x1C, 0, 1u << 2);
  for (UINT32 Entry = 0; Entry < 3; ++Entry) Modify32(Sata, 0x4C + 12 * Entry, 1u << 0, 0);
}

VOID UpdateRootPorts(UINT8 *RootPorts, UINT8 PowerManagement) {
  // Port 4 carries its own link settings.
  const UINT32 Port4 = RootPortEntry(4);
  Modify32(RootPorts, Port4, (1u << 25) | (1u << 26), 0);
  Modify32(RootPorts, Port4 + 0x20, 1u << 22, 0);
  Set16(RootPorts, Port4 + 0x18, 0x0202);
  Set16(RootPorts, Port4 + 0x1A, 0x0055);
  Set16(RootPorts, Port4 + 0x1C, 0x0202);
  Set16(RootPorts, Port4 + 0x1E, 0x0055);

  Modify32(RootPorts, 0x4BC, (1u << 6) | (1u << 7) | (1u << 9), 1u << 10);

  const UINT8 Count = GetPchMaxRootPortCount();
  for (UINT32 Port = 0; Port < Count; ++Port) {
    const UINT32 E = RootPortEntry(Port);
    Modify32(RootPorts, E, 1u << 16, 0);
    // Bits 15:11 and 31 written from the board data survive.
    Set32(RootPorts, E, (Get32(RootPorts, E) & 0xFE03FFED) | 0x00020024);
    Set8(RootPorts, E + 0x10, PowerManagement);
    Set8(RootPorts, E + 0x11, 3);
    Set8(RootPorts, E + 0x12, 1);
    Set8(RootPorts, E + 0x04, 0);
    Set8(RootPorts, E + 0x05, 2);
    Set32(RootPorts, E + 0x20, (Get32(RootPorts, E + 0x20) & 0xFFDD7FFF) | 0x001D4000);
    Set8(RootPorts, E + 0x13, 0);
    Set16(RootPorts, E + 0x24, 0);
  }
  for (UINT32 Port = 0; Port < Count; ++Port) Set16(RootPorts, 0x43C + 4 * Port, 0x0206);
  Set16(RootPorts, 0x49C, 0x0206);
  Set16(RootPorts, 0x4A0, 0x0204);
  Set16(RootPorts, 0x4A4, 0x0208);
  Set16(RootPorts, 0x4A8, 0x0202);
  Set16(RootPorts, 0x4AC, 0x020A);
  // The clock-request numbers in 15:12 stay; only their valid bit goes.
  for (UINT32 Port = 0; Port < Count; ++Port) Modify32(RootPorts, RootPortEntry(Port), 1u << 11, 0);
  Set32(RootPorts, 0x4C4, static_cast<UINT32>(reinterpret_cast<UINTN>(mPcieDeviceOverrideTable)));
}

VOID UpdateUsb(UINT8 *Usb) {
  Modify32(Usb, 0x1C, 0, 1u << 0);
  const UINT8 Usb2Count = GetPchMaxUsb2PortCount();
  const UINT8 Usb3Count = GetPchMaxUsb3PortCount();
  for (UINT32 Port = 0; Port < Usb2Count; ++Port) Modify32(Usb, Usb2Entry(Port), 0, 1u << 0);
  for (UINT32 Port = 0; Port < Usb3Count; ++Port) Modify32(Usb, Usb3Entry(Port), 0, 1u << 0);
  Modify32(Usb, 0x1C4, 0, 1u << 0);
  Modify32(Usb, 0x1C8, 0, 1u << 0);

  UINT8 DisabledUsb2Port = 0;
  if (EFI_ERROR(PcdGet8(mPcdDisabledUsb2PortToken, &DisabledUsb2Port))) DisabledUsb2Port = 0;
  if (DisabledUsb2Port != 0 && DisabledUsb2Port <= Usb2Count) Modify32(Usb, Usb2Entry(DisabledUsb2Port - 1u), 1u << 0, 0);

  BOOLEAN DisableUsb3Port2 = FALSE;
  if (EFI_ERROR(PcdGetBool(mPcdDisableUsb3Port2Token, &DisableUsb3Port2))) DisableUsb3Port2 = FALSE;
  if (DisableUsb3Port2 != FALSE) Modify32(Usb, Usb3Entry(2), 1u << 0, 0);
}

// W bits: 0 enable, 3 tuning requested, 4 stored result valid, 11:5 and 18:12 the two
// delay values, 21:19 the setting the tuning was made with.
VOID UpdateHs400(UINT8 *Emmc) {
  UINT32 W = Get32(Emmc, 0x1C);
  W = (W & ~((1u << 1) | (1u << 22) | (1u << 24))) | (1u << 0) | (1u << 2) | (1u << 23);
  W &= ~(7u << 19);

  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);
  if (BootMode == BOOT_WITH_DEFAULT_SETTINGS) {
    W |= 1u << 3;
  } else {
    UINT8 Tuning[mHs400TuningDataSize];
    if (EFI_ERROR(ReadVariable(mHs400TuningDataVariable, &gHs400TuningDataVariableGuid, sizeof Tuning, Tuning))) {
      W |= 1u << 3;
    } else {
      W = (W & ~(1u << 3)) | (Tuning[3] != ((W >> 19) & 7) ? 1u << 3 : 0);
      W = (W & ~(1u << 4)) | (static_cast<UINT32>(Tuning[0] & 1u) << 4);
      W = (W & ~(0x7Fu << 5)) | (static_cast<UINT32>(Tuning[1] & 0x7Fu) << 5);
      W = (W & ~(0x7Fu << 12)) | (static_cast<UINT32>(Tuning[2] & 0x7Fu) << 12);
    }
  }
  Set32(Emmc, 0x1C, W);
}

}  // namespace

EFI_STATUS UpdatePchPolicy(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock6ED94C8CGuid)) {
    Set32(B, 0x1C, 0x72708086);
    Modify32(B, 0x20, 0, 1u << 0);
  }
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock4B2DE99EGuid)) Modify32(B, 0x1C, 0, (1u << 0) | (1u << 2));
  if (UINT8 *B = FindBlock(Policy, &gConfigBlockF5F87B4FGuid)) UpdateSata(B);

  UINT8 PciePowerManagement = 0;
  const bool PowerManagementOff =
      !EFI_ERROR(ReadVariable(mPciePwrMgmtVariable, &gPlatformSetupVariableGuid, mPciePwrMgmtSize, &PciePowerManagement)) &&
      PciePowerManagement == 0;
  if (UINT8 *B = FindBlock(Policy, &gConfigBlockB3A61210Guid)) Modify32(B, 0x1C, PowerManagementOff ? 1u : 0, PowerManagementOff ? 0 : 1u);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock0A53B507Guid)) UpdateRootPorts(B, PowerManagementOff ? 0 : 4);

  if (UINT8 *B = FindBlock(Policy, &gConfigBlock7EB3CE7EGuid)) {
    Set32(B, 0x1C, (Get32(B, 0x1C) & 0xFFF84284) | 0x4204);
    Modify32(B, 0x20, 0xF, 0x2);
  }
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock8A838E0AGuid)) Modify32(B, 0x1C, (1u << 3) | (1u << 4), 0);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock4416506DGuid)) Modify32(B, 0x30, 1u << 0, 0);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock2873D0F1Guid)) {
    Modify32(B, 0x1C, 0, (1u << 0) | (1u << 24));
    Set8(B, 0x1D, 0xF0);
    Modify32(B, 0x1C, 0xFFu << 16, 0x1Fu << 16);
  }
  const PchSeries Series = GetPchSeries();
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock6CC06EBFGuid)) {
    Set32(B, 0x1C, 0x00000101);
    Set32(B, 0x20, 3);
    Set32(B, 0x24, 0x01040002);
    Set32(B, 0x28, 0);
    Set32(B, 0x2A, 0x00000101);  // overlaps the store at 0x28: bytes 0x28-0x2D end as 00 00 01 01 00 00
    Set32(B, 0x2E, 0x01010001);
    Set8(B, 0x32, 1);
    if (Series == PchH) Set16(B, 0x20, 0);
  }
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock09A2B815Guid)) Set8(B, 0x128, 14);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock93826157Guid)) {
    Modify32(B, 0x24, 1u << 0, 0);
    Modify32(B, 0x20, 0xF, 0);
    Modify32(B, 0x1C, (1u << 3) | (1u << 4), (1u << 1) | (1u << 5));
    Set32(B, 0x24, (Get32(B, 0x24) & 0xFFFF3F47) | 4);
  }
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock4416506DGuid)) {
    Modify32(B, 0x30, 1u << 0, 0);
    Modify32(B, 0x1C, 1u << 1, 1u << 0);
    Set32(B, 0x20, 0xC0000000);
    Set32(B, 0x28, (Get32(B, 0x28) & 0xFFFF00FE) | 2);
    Set32(B, 0x2C, (Get32(B, 0x2C) & 0xFFC03939) | 0x00403939);
  }
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock251701E7Guid)) Modify32(B, 0x1C, (1u << 1) | (1u << 2), 0);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock59913475Guid)) Modify32(B, 0x1C, 0, 1u << 0);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlockB2DA9CCDGuid)) UpdateUsb(B);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlockFBC4C192Guid)) Modify32(B, 0x20, 0, 7u << 4);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlockF4DE6D52Guid)) UpdateHs400(B);
  if (UINT8 *B = FindBlock(Policy, &gConfigBlock433AE2AAGuid)) Modify32(B, 0x1C, 1u << 0, 0);
  return EFI_SUCCESS;
}
