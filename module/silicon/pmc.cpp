// PMC and ACPI access; power-management status clearing.
#include "silicon/pmc.h"

#include "board/gpio.h"
#include "pei/pei_services.h"
#include "hw/hw.h"
#include "silicon/pch_info.h"
#include "silicon/pci_express.h"
#include "silicon/pmc_regs.h"

namespace {

constexpr UINT16 mGpe0Bit10DeviceIds[] = {
    0x9D41, 0x9D42, 0x9D43, 0x9D46, 0x9D48, 0x9D4B, 0x9D4E, 0x9D50, 0x9D51, 0x9D52, 0x9D53,
    0x9D56, 0x9D58, 0xA141, 0xA14D, 0xA14E, 0xA151, 0xA152, 0xA153, 0xA154, 0xA156,
};

// A hidden function reads as all ones. Without this test, ABASE 0xFFFF would be masked to 0xFFFC
// and taken for a real base.
BOOLEAN PmcHidden() { return PciRead16(0, mPmcDevice, mPmcFunction, mPmcVendorId) == 0xFFFF ? TRUE : FALSE; }

}  // namespace

EFI_STATUS GetAcpiIoBase(UINT16 *Base) {
  if (Base == nullptr) return EFI_INVALID_PARAMETER;
  if (PmcHidden()) return EFI_UNSUPPORTED;
  const UINT16 Abase = PciRead16(0, mPmcDevice, mPmcFunction, mPmcAbase);
  // All ones is no base: its block would wrap to the legacy ports at the bottom.
  if (Abase == 0xFFFF) return EFI_DEVICE_ERROR;
  *Base = Abase & mPmcAbaseMask;
  return EFI_SUCCESS;
}

EFI_STATUS GetPwrmBase(UINT32 *Base) {
  if (Base == nullptr) return EFI_INVALID_PARAMETER;
  if (PmcHidden()) return EFI_UNSUPPORTED;
  const UINT32 Pwrmbase = PciRead32(0, mPmcDevice, mPmcFunction, mPmcPwrmBase);
  // All ones is no base: its window would be the top 64 KiB of the boot flash.
  if (Pwrmbase == 0xFFFFFFFF) return EFI_DEVICE_ERROR;
  *Base = Pwrmbase & mPmcPwrmBaseMask;
  return EFI_SUCCESS;
}

BOOLEAN PchClearsGpe0Bit10(UINT16 DeviceId) {
  for (UINT16 Listed : mGpe0Bit10DeviceIds) {
    if (Listed == DeviceId) return TRUE;
  }
  return FALSE;
}

EFI_STATUS ClearPowerManagementStatus() {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);  // a failed read clears: a stale wake status is the worse outcome
  if (BootMode == BOOT_ON_S3_RESUME) return EFI_SUCCESS;

  UINT16 AcpiBase = 0;
  if (EFI_ERROR(GetAcpiIoBase(&AcpiBase))) return EFI_SUCCESS;

  UINT32 TcoBase = 0;
  (void)PchPcrRead(mPidDmi, mDmiTcoBase, 2, &TcoBase);  // aligned: cannot fail
  // All ones: no TCO base to clear at (its registers would be ports 0xFFE4 and 0xFFE6).
  const BOOLEAN HasTco = TcoBase != 0xFFFF;
  TcoBase &= mDmiTcoBaseMask;

  UINT16 Pm1Sts = hw::IoRead16(AcpiBase + mAcpiPm1Sts);
  UINT32 Gpe0Sts = hw::IoRead32(AcpiBase + mAcpiGpe0Sts127To96);
  const UINT32 SmiSts = hw::IoRead32(AcpiBase + mAcpiSmiSts);

  if ((Gpe0Sts & mAcpiGpe0LanWakeSts) != 0 &&
      (PciRead16(0, mLanDevice, mLanFunction, mLanPmcsr) & mLanPmcsrPmeStatus) != 0) {
    // Read again: write back the current enable and power-state bits with PME status set.
    const UINT16 Pmcsr = PciRead16(0, mLanDevice, mLanFunction, mLanPmcsr);
    PciWrite16(0, mLanDevice, mLanFunction, mLanPmcsr, Pmcsr | mLanPmcsrPmeStatus);
  }

  Pm1Sts |= mPm1StsClear;
  Gpe0Sts |= mGpe0StsClear;
  if (PchClearsGpe0Bit10(PchLpcDeviceId())) Gpe0Sts |= mGpe0StsClearListed;
  hw::IoWrite16(AcpiBase + mAcpiPm1Sts, Pm1Sts);
  hw::IoWrite32(AcpiBase + mAcpiGpe0Sts127To96, Gpe0Sts);
  hw::IoWrite32(AcpiBase + mAcpiSmiSts, SmiSts | mSmiStsClear);

  const UINT16 DevActSts = hw::IoRead16(AcpiBase + mAcpiDevActSts);
  const UINT16 Tco1Sts = HasTco ? hw::IoRead16(static_cast<UINT16>(TcoBase + mTco1Sts)) : 0;

  (void)GpioClearAllGpiSmiStatus();  // always succeeds

  if (HasTco) {
    hw::IoWrite16(static_cast<UINT16>(TcoBase + mTco1Sts), Tco1Sts | mTco1StsClear);
    hw::IoWrite16(static_cast<UINT16>(TcoBase + mTco2Sts), mTco2StsValue);
  }
  hw::IoWrite16(AcpiBase + mAcpiDevActSts, DevActSts | mDevActStsClear);
  return EFI_SUCCESS;
}
