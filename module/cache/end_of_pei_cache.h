// The final cache layout written at the End-of-PEI signal: write-back by default, the legacy
// areas below 1 MiB in the fixed-range registers, and everything from the top of low memory
// (the SMRAM regions plus the reserved area above them) up to 4 GiB uncached.
#pragma once

#include "pi/hob.h"
#include "pi/uefi_base.h"

inline constexpr EFI_GUID gSmramRegionsHobGuid = {
    0x6DADF1D1, 0xD4CC, 0x4910, {0xBB, 0x6E, 0x82, 0xB1, 0xFD, 0x80, 0xFF, 0x3D}};

#pragma pack(push, 1)
// EFI_SMRAM_DESCRIPTOR of the PI specification.
struct EFI_SMRAM_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_PHYSICAL_ADDRESS CpuStart;
  UINT64 PhysicalSize;
  UINT64 RegionState;
};
// The SMRAM regions HOB another module leaves; RegionCount descriptors follow, 8-byte aligned.
struct SMRAM_REGIONS_HOB {
  EFI_HOB_GUID_TYPE Header;
  UINT32 RegionCount;
  UINT32 Reserved;
  // EFI_SMRAM_DESCRIPTOR Descriptor[RegionCount];
};
#pragma pack(pop)
static_assert(sizeof(EFI_SMRAM_DESCRIPTOR) == 32);
static_assert(offsetof(EFI_SMRAM_DESCRIPTOR, CpuStart) == 8);
static_assert(offsetof(EFI_SMRAM_DESCRIPTOR, PhysicalSize) == 16);
static_assert(offsetof(SMRAM_REGIONS_HOB, RegionCount) == 0x18);
static_assert(sizeof(SMRAM_REGIONS_HOB) == 0x20);

// Offset of ReservedAboveSmramSize (UINT32) in the pre-memory miscellaneous config block.
constexpr UINT32 mPreMemMiscReservedAboveSmramSize = 0x40;

// Computes the final MTRR image and writes it (only on a processor with MTRRs). Nothing on
// S3 resume. Descriptors in the first MiB do not count; descriptors beyond the HOB's length
// are not read.
// Returns the status of the last uncached-range request; the HOB-list retrieval's status
// when no such request was made; EFI_SUCCESS on S3 resume. The caller ignores it.
EFI_STATUS ReprogramCacheAtEndOfPei();
