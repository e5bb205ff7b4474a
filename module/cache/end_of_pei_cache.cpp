// End-of-PEI cache layout: one image, three legacy requests, the uncached pieces below 4 GiB
// largest first, written in one step with caches off.
#include "cache/end_of_pei_cache.h"

#include "cache/mtrr.h"
#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "hw/hw.h"
#include "policy/config_block.h"
#include "policy/silicon_pre_mem_policy.h"

namespace {

struct LEGACY_RANGE {
  UINT32 Base;
  UINT32 Length;
  UINT32 Type;
};

constexpr LEGACY_RANGE mLegacyRanges[] = {
  // Base     Length   Type
  {  0x00000, 0xA0000, mMemoryTypeWb },  // conventional memory
  {  0xA0000, 0x20000, mMemoryTypeUc },  // legacy video
  {  0xC0000, 0x40000, mMemoryTypeWp },  // option ROMs and the BIOS area
};

constexpr UINT64 mFourGiB = 0x100000000ull;
constexpr UINT64 mFirstMiB = 0x100000;

UINT64 ReservedAboveSmram() {
  VOID *Policy = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gSiliconPreMemPolicyPpiGuid, 0, &Policy)) || Policy == nullptr) return 0;
  UINT8 *Block = nullptr;
  if (EFI_ERROR(FindConfigBlock(static_cast<CONFIG_BLOCK_TABLE_HEADER *>(Policy), &gPreMemMiscConfigGuid, &Block))) {
    return 0;
  }
  // Another module's block: a block too small for the field does not have it.
  if (reinterpret_cast<const CONFIG_BLOCK_HEADER *>(Block)->Size < mPreMemMiscReservedAboveSmramSize + 4) return 0;
  UINT32 Size = 0;
  MemCopy(&Size, Block + mPreMemMiscReservedAboveSmramSize, sizeof Size);
  return Size;
}

// Lowest CpuStart plus the total size of the descriptors above the first MiB, in the first
// SMRAM regions HOB. Only descriptors that lie whole inside the HOB's length are read.
struct SMRAM_EXTENT {
  UINT64 Lowest;
  UINT64 Total;
  BOOLEAN Overflow;  // the sizes add up past 2^64
};

SMRAM_EXTENT SmramExtent(const EFI_HOB_GUID_TYPE *Hob) {
  SMRAM_EXTENT Extent = {0, 0, FALSE};
  if (Hob == nullptr || Hob->Header.HobLength < sizeof(SMRAM_REGIONS_HOB)) return Extent;
  const auto *Regions = reinterpret_cast<const SMRAM_REGIONS_HOB *>(Hob);
  const UINT32 Room = (Hob->Header.HobLength - sizeof(SMRAM_REGIONS_HOB)) / sizeof(EFI_SMRAM_DESCRIPTOR);
  const UINT32 Count = Regions->RegionCount < Room ? Regions->RegionCount : Room;
  const auto *Descriptors = reinterpret_cast<const EFI_SMRAM_DESCRIPTOR *>(Regions + 1);
  for (UINT32 Index = 0; Index < Count; ++Index) {
    const EFI_SMRAM_DESCRIPTOR &D = Descriptors[Index];
    if (D.PhysicalStart <= mFirstMiB) continue;
    if (D.PhysicalSize > ~0ull - Extent.Total) Extent.Overflow = TRUE;
    Extent.Total += D.PhysicalSize;
    if (Extent.Lowest == 0 || D.CpuStart < Extent.Lowest) Extent.Lowest = D.CpuStart;
  }
  return Extent;
}

VOID WriteImage(const MTRR_IMAGE *Image) {
  CACHE_DISABLE_CONTEXT Context;
  CacheDisableForMtrrWrite(&Context);
  MtrrWriteFixedFromImage(Image);
  MtrrWriteVariableFromImage(Image);
  hw::WriteMsr(mMsrMtrrDefType, Image->DefType);  // MTRRs back on
  CacheEnableAfterMtrrWrite(&Context);
}

}  // namespace

EFI_STATUS ReprogramCacheAtEndOfPei() {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);
  if (BootMode == BOOT_ON_S3_RESUME) return EFI_SUCCESS;

  const UINT64 Extra = ReservedAboveSmram();

  MTRR_IMAGE Image;
  MemZero(&Image, sizeof Image);
  Image.DefType = mMemoryTypeWb;
  for (const LEGACY_RANGE &Range : mLegacyRanges) {
    (void)MtrrImageSetRange(&Image, Range.Type, Range.Base, Range.Length);  // a failure leaves the part WB
  }

  VOID *List = nullptr;
  EFI_STATUS Status = PeiGetHobList(&List);
  const EFI_HOB_GUID_TYPE *Hob = EFI_ERROR(Status) || List == nullptr ? nullptr : NextGuidHob(&gSmramRegionsHobGuid, List);
  const SMRAM_EXTENT Extent = SmramExtent(Hob);

  // Regions or a reserved size reaching past 4 GiB would make the remaining size wrap around
  // and uncache nothing sensible: no uncached range is requested then.
  UINT64 Bottom = Extent.Lowest;
  BOOLEAN Beyond = Extent.Overflow || Extent.Total > ~0ull - Bottom;
  Bottom += Extent.Total;
  Beyond = Beyond || Extra > ~0ull - Bottom;
  Bottom += Extra;
  UINT64 Remaining = Beyond || Bottom > mFourGiB ? 0 : mFourGiB - Bottom;
  UINT64 Top = mFourGiB;
  while (Remaining != 0) {
    const UINT64 Piece = 1ull << HighestSetBit64(Remaining);
    Top -= Piece;
    Status = MtrrImageSetRange(&Image, mMemoryTypeUc, Top, Piece);  // a piece that fails stays WB
    Remaining -= Piece;
  }

  if (MtrrHardwareSupported()) WriteImage(&Image);
  return Status;
}
