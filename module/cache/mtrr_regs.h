// Memory-type range registers of the processor (the processor manual's MTRR chapter):
// register numbers, fields and memory-type codes, nothing else.
#pragma once

#include "pi/uefi_base.h"

constexpr UINT32 mMsrMtrrCap = 0xFE;                // IA32_MTRRCAP
constexpr UINT64 mMtrrCapVcnt = 0xFF;               //   7:0   VCNT  variable pairs
constexpr UINT64 mMtrrCapFix = 1ull << 8;           //   8     FIX   fixed-range registers present

constexpr UINT32 mMsrMtrrDefType = 0x2FF;           // IA32_MTRR_DEF_TYPE
constexpr UINT64 mMtrrDefTypeType = 0x7;            //   2:0   default memory type (7:0 is the field)
constexpr UINT64 mMtrrDefTypeFe = 1ull << 10;       //   10    FE    fixed ranges enabled
constexpr UINT64 mMtrrDefTypeE = 1ull << 11;        //   11    E     MTRRs enabled

constexpr UINT32 mMsrMtrrPhysBase0 = 0x200;         // IA32_MTRR_PHYSBASEn = 0x200 + 2n
constexpr UINT32 mMsrMtrrPhysMask0 = 0x201;         // IA32_MTRR_PHYSMASKn = 0x201 + 2n
constexpr UINT64 mMtrrPhysMaskValid = 1ull << 11;   //   11    V     pair in use

constexpr UINT64 mMtrrPageMask = 0xFFF;             // bases, masks and sizes are in 4 KiB units

// Memory types.
constexpr UINT32 mMemoryTypeUc = 0;
constexpr UINT32 mMemoryTypeWc = 1;
constexpr UINT32 mMemoryTypeWt = 4;
constexpr UINT32 mMemoryTypeWp = 5;
constexpr UINT32 mMemoryTypeWb = 6;

// CPUID.1:EDX[12] MTRR; CPUID.80000008:EAX[7:0] physical address width.
constexpr UINT32 mCpuidFeatureEdxMtrr = 1u << 12;
constexpr UINT32 mCpuidExtendedMax = 0x80000000;
constexpr UINT32 mCpuidAddressSizes = 0x80000008;
constexpr UINT32 mDefaultPhysicalAddressBits = 36;  // when the processor does not say

// Control-register bits the cache-disable sequence touches.
constexpr UINT32 mCr0Nw = 1u << 29;
constexpr UINT32 mCr0Cd = 1u << 30;
constexpr UINT32 mCr4Pge = 1u << 7;
