// MTRR programming: the complete register set of the processor is computed in an image, one
// cacheability request at a time, and written to the processor in one step with caches off.
// Requests never touch the hardware; only the write operations do.
#pragma once

#include "cache/mtrr_regs.h"
#include "pi/uefi_base.h"

constexpr UINT32 MTRR_NUMBER_OF_FIXED_MTRR = 11;
constexpr UINT32 MTRR_NUMBER_OF_VARIABLE_MTRR = 32;  // the image's capacity; more are not used

// One fixed-range register: eight type bytes, the lowest unit in the lowest byte, covering
// 8 x UnitSize bytes from Base.
struct FIXED_RANGE_MSR {
  UINT32 Msr;
  UINT32 Base;
  UINT32 UnitSize;
};

constexpr FIXED_RANGE_MSR mFixedRangeMsrs[MTRR_NUMBER_OF_FIXED_MTRR] = {
  // Msr    Base     UnitSize
  {  0x250, 0x00000, 0x10000 },  // IA32_MTRR_FIX64K_00000
  {  0x258, 0x80000, 0x4000  },  // IA32_MTRR_FIX16K_80000
  {  0x259, 0xA0000, 0x4000  },  // IA32_MTRR_FIX16K_A0000
  {  0x268, 0xC0000, 0x1000  },  // IA32_MTRR_FIX4K_C0000
  {  0x269, 0xC8000, 0x1000  },  // IA32_MTRR_FIX4K_C8000
  {  0x26A, 0xD0000, 0x1000  },  // IA32_MTRR_FIX4K_D0000
  {  0x26B, 0xD8000, 0x1000  },  // IA32_MTRR_FIX4K_D8000
  {  0x26C, 0xE0000, 0x1000  },  // IA32_MTRR_FIX4K_E0000
  {  0x26D, 0xE8000, 0x1000  },  // IA32_MTRR_FIX4K_E8000
  {  0x26E, 0xF0000, 0x1000  },  // IA32_MTRR_FIX4K_F0000
  {  0x26F, 0xF8000, 0x1000  },  // IA32_MTRR_FIX4K_F8000
};

constexpr UINT64 mFixedRangeLimit = 0x100000;  // the fixed registers cover the first megabyte

struct MTRR_VARIABLE_SETTING {
  UINT64 PhysBase;  // IA32_MTRR_PHYSBASEn
  UINT64 PhysMask;  // IA32_MTRR_PHYSMASKn; the pair is free while its valid bit is clear
};

// Owned by the caller, zero-filled before use; DefType's type is set by the caller.
struct MTRR_IMAGE {
  UINT64 Fixed[MTRR_NUMBER_OF_FIXED_MTRR];  // in the order of mFixedRangeMsrs
  MTRR_VARIABLE_SETTING Variable[MTRR_NUMBER_OF_VARIABLE_MTRR];
  UINT64 DefType;  // IA32_MTRR_DEF_TYPE
};

struct CACHE_DISABLE_CONTEXT {
  UINTN SavedCr4;
  BOOLEAN InterruptsWereEnabled;
};

// True only when CPUID reports MTRRs and IA32_MTRRCAP reports variable pairs and the fixed
// ranges. IA32_MTRRCAP is not read on a processor without MTRRs (it would raise #GP there).
BOOLEAN MtrrHardwareSupported();
// VCNT, limited to the 32 pairs an image holds.
UINT32 MtrrVariableCount();
// The pairs requests may use: the variable count less the two left for the operating
// system, 0 below two.
UINT32 MtrrFirmwareVariableCount();

// Makes [Base, Base + Length) of memory type Type in Image. Reads CPUID and IA32_MTRRCAP only.
// Returns: EFI_SUCCESS            done; E is set in DefType.
//          EFI_UNSUPPORTED        no MTRRs; Base or Length not 4 KiB multiples or beyond the
//                                 physical address width (the end included); or a part below
//                                 1 MiB that the fixed registers' units cannot express (what
//                                 the earlier fixed registers of this request got stays, FE
//                                 with it).
//          EFI_INVALID_PARAMETER  Length 0, or Type not UC, WC, WT, WP or WB.
//          EFI_ACCESS_DENIED      the range overlaps a pair of a type it cannot share memory with.
//          EFI_OUT_OF_RESOURCES   not enough free pairs.
//          After EFI_INVALID_PARAMETER, EFI_ACCESS_DENIED and EFI_OUT_OF_RESOURCES the image is
//          exactly as it was; only a success sets E.
[[nodiscard]] EFI_STATUS MtrrImageSetRange(MTRR_IMAGE *Image, UINT32 Type, UINT64 Base, UINT64 Length);

// Writes the eleven fixed-range registers from the image, in table order.
VOID MtrrWriteFixedFromImage(const MTRR_IMAGE *Image);
// Writes every variable pair the processor has, base then mask, free ones included (which
// clears them); pairs beyond the image's 32 are written free.
VOID MtrrWriteVariableFromImage(const MTRR_IMAGE *Image);

// Interrupts off, caches off and flushed, global pages and TLB flushed, MTRRs disabled: the
// state in which MTRRs may be rewritten. The caller turns MTRRs back on by writing DefType.
VOID CacheDisableForMtrrWrite(CACHE_DISABLE_CONTEXT *Context);
// Undoes CacheDisableForMtrrWrite: TLB and caches flushed, caches on, CR4 restored, and
// interrupts enabled again only if they were enabled before.
VOID CacheEnableAfterMtrrWrite(const CACHE_DISABLE_CONTEXT *Context);
