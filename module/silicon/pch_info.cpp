// PCH identification and SKU limits.
#include "silicon/pch_info.h"

#include "hw/hw.h"
#include "silicon/pci_express.h"

// Rows in root-port order; the sixth controller exists on second-generation PCH-H only.
const PCH_PCIE_CONTROLLER mPchPcieControllers[mPchPcieControllerCount] = {
    // Device  PortId  FirstPortIndex
    {28,       0xE0,   0},
    {28,       0xE1,   4},
    {29,       0xE2,   8},
    {29,       0xE3,   12},
    {27,       0xE4,   16},
    {27,       0xC9,   20},
};

namespace {

// Series and generation in a byte each: the table is a word a row.
struct PCH_DEVICE_ID_CLASS {
  UINT16 DeviceId;
  UINT8 Series;
  UINT8 Generation;
};
static_assert(sizeof(PCH_DEVICE_ID_CLASS) == 4);

// Exact lists: an ID between listed ones is not recognised. 0xA2C0 and 0xA2D0 are first
// generation although their neighbours are second.
constexpr PCH_DEVICE_ID_CLASS mPchDeviceIds[] = {
    {0x9D41, PchLp, PchGen1}, {0x9D42, PchLp, PchGen1}, {0x9D43, PchLp, PchGen1}, {0x9D46, PchLp, PchGen1},
    {0x9D48, PchLp, PchGen1}, {0x9D4B, PchLp, PchGen1}, {0x9D4E, PchLp, PchGen1}, {0x9D50, PchLp, PchGen1},
    {0x9D51, PchLp, PchGen1}, {0x9D52, PchLp, PchGen1}, {0x9D53, PchLp, PchGen1}, {0x9D56, PchLp, PchGen1},
    {0x9D58, PchLp, PchGen1},
    {0xA141, PchH, PchGen1},  {0xA142, PchH, PchGen1},  {0xA143, PchH, PchGen1},  {0xA144, PchH, PchGen1},
    {0xA145, PchH, PchGen1},  {0xA146, PchH, PchGen1},  {0xA147, PchH, PchGen1},  {0xA148, PchH, PchGen1},
    {0xA149, PchH, PchGen1},  {0xA14A, PchH, PchGen1},  {0xA14B, PchH, PchGen1},  {0xA14D, PchH, PchGen1},
    {0xA14E, PchH, PchGen1},  {0xA150, PchH, PchGen1},  {0xA151, PchH, PchGen1},  {0xA152, PchH, PchGen1},
    {0xA153, PchH, PchGen1},  {0xA154, PchH, PchGen1},  {0xA156, PchH, PchGen1},  {0xA2C0, PchH, PchGen1},
    {0xA2D0, PchH, PchGen1},
    {0xA2C1, PchH, PchGen2},  {0xA2C3, PchH, PchGen2},  {0xA2C4, PchH, PchGen2},  {0xA2C5, PchH, PchGen2},
    {0xA2C6, PchH, PchGen2},  {0xA2C7, PchH, PchGen2},  {0xA2C8, PchH, PchGen2},  {0xA2C9, PchH, PchGen2},
    {0xA2CE, PchH, PchGen2},  {0xA2CF, PchH, PchGen2},  {0xA2D1, PchH, PchGen2},  {0xA2D2, PchH, PchGen2},
    {0xA2D3, PchH, PchGen2},  {0xA2D4, PchH, PchGen2},
};

// Returns a pointer into the constant table, valid for as long as the module, or null for an
// unlisted ID. The callers turn null into their own unknown value.
const PCH_DEVICE_ID_CLASS *FindDeviceId(UINT16 DeviceId) {
  for (const PCH_DEVICE_ID_CLASS &Entry : mPchDeviceIds) {
    if (Entry.DeviceId == DeviceId) return &Entry;
  }
  return nullptr;
}

// The unknown value doubles as "not read yet". A recognised PCH is read once, while an unlisted
// one is read again on each call.
MODULE_STATE PchSeries mPchSeriesCache = PchUnknownSeries;
// Kept apart from the series, so either query can be made first or without the other.
MODULE_STATE PchGeneration mPchGenerationCache = PchUnknownGeneration;

}  // namespace

UINT16 PchLpcDeviceId() { return PciRead16(0, mPchLpcDevice, mPchLpcFunction, mPciDeviceIdRegister); }

// Works on a given ID without touching hardware or the cache, unlike GetPchSeries.
PchSeries PchSeriesOfDeviceId(UINT16 DeviceId) {
  const PCH_DEVICE_ID_CLASS *Entry = FindDeviceId(DeviceId);
  return Entry == nullptr ? PchUnknownSeries : Entry->Series;
}

PchGeneration PchGenerationOfDeviceId(UINT16 DeviceId) {
  const PCH_DEVICE_ID_CLASS *Entry = FindDeviceId(DeviceId);
  return Entry == nullptr ? PchUnknownGeneration : Entry->Generation;
}

// Checks its arguments before any access, so a refused call leaves *Data as it was and does not
// touch the register space.
EFI_STATUS PchPcrRead(UINT8 PortId, UINT16 Offset, UINT32 Size, UINT32 *Data) {
  // Has to precede the alignment test, whose mask Size - 1 works only for powers of two.
  if (Size != 1 && Size != 2 && Size != 4) return EFI_INVALID_PARAMETER;
  // Example: offset 0x0A with size 4 gives 0x0A & 3 = 2 and is refused, while size 2 gives 0 and
  // is accepted.
  if ((Offset & (Size - 1)) != 0) return EFI_INVALID_PARAMETER;
  const UINT32 Address = PchPcrAddress(PortId, Offset);
  // The access width on the bus matches Size. Narrower results are zero-extended, so all 32 bits
  // of *Data are written in each case.
  switch (Size) {
    case 1: *Data = hw::MmioRead8(Address); break;
    case 2: *Data = hw::MmioRead16(Address); break;
    default: *Data = hw::MmioRead32(Address); break;
  }
  return EFI_SUCCESS;
}

// Later calls return the cached series without a PCI read, provided the first one recognised the
// device.
PchSeries GetPchSeries() {
  if (mPchSeriesCache != PchUnknownSeries) return mPchSeriesCache;
  mPchSeriesCache = PchSeriesOfDeviceId(PchLpcDeviceId());
  return mPchSeriesCache;
}

PchGeneration GetPchGeneration() {
  if (mPchGenerationCache != PchUnknownGeneration) return mPchGenerationCache;
  mPchGenerationCache = PchGenerationOfDeviceId(PchLpcDeviceId());
  return mPchGenerationCache;
}

// PchLp has 12 ports whatever the generation. For PchH, 20 and 24 ports correspond to five and six
// controllers of four ports each. Anything unknown gives 0, which makes callers that compare an
// index with the count refuse every index.
UINT8 PchMaxRootPortCountOf(PchSeries Series, PchGeneration Generation) {
  switch (Series) {
    case PchLp:
      return 12;
    case PchH:
      switch (Generation) {
        case PchGen1: return 20;
        case PchGen2: return 24;
        default: return 0;
      }
    default:
      return 0;
  }
}

// As with root ports, an unknown series has no ports, so a loop up to this count does nothing.
UINT8 PchMaxSataPortCountOf(PchSeries Series) { return Series == PchH ? 8 : Series == PchLp ? 3 : 0; }
UINT8 PchMaxUsb2PortCountOf(PchSeries Series) { return Series == PchH ? 16 : Series == PchLp ? 12 : 0; }
UINT8 PchMaxUsb3PortCountOf(PchSeries Series) { return Series == PchH ? 10 : Series == PchLp ? 6 : 0; }

UINT8 GetPchMaxRootPortCount() {
  // The generation matters on a PCH-H only, and is read only there.
  const PchSeries Series = GetPchSeries();
  // Passing the unknown generation is harmless on a PchLp, where the count does not depend on it,
  // and it saves a device ID read.
  return PchMaxRootPortCountOf(Series, Series == PchH ? GetPchGeneration() : PchUnknownGeneration);
}

UINT8 GetPchMaxSataPortCount() { return PchMaxSataPortCountOf(GetPchSeries()); }
UINT8 GetPchMaxUsb2PortCount() { return PchMaxUsb2PortCountOf(GetPchSeries()); }
UINT8 GetPchMaxUsb3PortCount() { return PchMaxUsb3PortCountOf(GetPchSeries()); }

// Combines a fixed device number from the controller table with a function number read from the
// controller at run time, so the result follows the port numbering in force at the moment of the
// call. Both outputs stay untouched when an error is returned.
EFI_STATUS GetPchRootPortDevFun(UINT32 RootPortIndex, UINT32 *Device, UINT32 *Function) {
  // Also bounds the table index below: the highest accepted index is 23, and 23 / 4 = 5 is the
  // last row. On an unrecognised PCH the count is 0 and every index is refused.
  if (RootPortIndex >= GetPchMaxRootPortCount()) return EFI_INVALID_PARAMETER;
  // Each controller serves four consecutive ports. Index 6 selects row 1, whose first port is 4,
  // so the port is number 2 within its controller and its function sits in the register's bits
  // 10:8.
  const PCH_PCIE_CONTROLLER &Controller = mPchPcieControllers[RootPortIndex / 4];
  UINT32 Numbering = 0;
  if (EFI_ERROR(PchPcrRead(Controller.PortId, mPcieControllerPortNumbering, 4, &Numbering))) {
    return EFI_INVALID_PARAMETER;  // not reached: the offset is aligned
  }
  *Device = Controller.Device;
  *Function = (Numbering >> (4 * (RootPortIndex - Controller.FirstPortIndex))) & 7;
  return EFI_SUCCESS;
}

// Accepts one index range for both kinds of root port. Indexes from mFirstProcessorRootPortIndex
// up are resolved by arithmetic alone, without reading the PCH; lower ones go through the PCH
// lookup and can fail there.
EFI_STATUS GetRootPortDevFun(UINT32 RootPortIndex, UINT32 *Device, UINT32 *Function) {
  if (RootPortIndex >= mFirstProcessorRootPortIndex) {
    *Device = mProcessorRootPortDevice;
    *Function = RootPortIndex - mFirstProcessorRootPortIndex;
    return EFI_SUCCESS;
  }
  return GetPchRootPortDevFun(RootPortIndex, Device, Function);
}
