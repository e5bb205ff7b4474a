// The two dynamic-PCD PPIs of a PCD database module: PCD_PPI, by token number in the default
// token space (with Ex forms taking the space's GUID), and EFI_PEI_PCD_PPI, always by token
// space GUID and token number. Every member in its published order.
#pragma once

#include "uefi_base.h"

namespace sim::pi {

inline constexpr EFI_GUID gPcdPpiGuid = {
    0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};
inline constexpr EFI_GUID gEfiPeiPcdPpiGuid = {
    0x01F34D25, 0x4DE2, 0x23AD, {0x3F, 0xF3, 0x36, 0x35, 0x3F, 0xF3, 0x23, 0xF1}};

// Called after a set: the token space (null for the default one), the token, the new value.
using PCD_PPI_CALLBACK = VOID(EFIAPI *)(const EFI_GUID *CallBackGuid, UINTN CallBackToken, VOID *TokenData,
                                        UINTN TokenDataSize);

struct PCD_PPI {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
  UINT8(EFIAPI *Get8Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT16(EFIAPI *Get16Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT32(EFIAPI *Get32Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT64(EFIAPI *Get64Ex)(const EFI_GUID *Guid, UINTN TokenNumber);
  VOID *(EFIAPI *GetPtrEx)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBoolEx)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSizeEx)(const EFI_GUID *Guid, UINTN TokenNumber);
  EFI_STATUS(EFIAPI *Set8)(UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtr)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *Set8Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64Ex)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtrEx)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBoolEx)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *CallbackOnSet)(UINTN TokenNumber, const EFI_GUID *Guid, PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *CancelCallback)(UINTN TokenNumber, const EFI_GUID *Guid, PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};

using EFI_PEI_PCD_PPI_CALLBACK = VOID(EFIAPI *)(const EFI_GUID *Guid, UINTN CallBackToken, VOID *TokenData,
                                                UINTN TokenDataSize);

struct EFI_PEI_PCD_PPI {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(const EFI_GUID *Guid, UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(const EFI_GUID *Guid, UINTN TokenNumber);
  EFI_STATUS(EFIAPI *Set8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtr)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *CallbackOnSet)(const EFI_GUID *Guid, UINTN CallBackToken,
                                    EFI_PEI_PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *CancelCallback)(const EFI_GUID *Guid, UINTN CallBackToken,
                                     EFI_PEI_PCD_PPI_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};

static_assert(offsetof(PCD_PPI, Get8) == 0x04);
static_assert(offsetof(PCD_PPI, Get16) == 0x08);
static_assert(offsetof(PCD_PPI, Get32) == 0x0C);
static_assert(offsetof(PCD_PPI, Get64) == 0x10);
static_assert(offsetof(PCD_PPI, GetPtr) == 0x14);
static_assert(offsetof(PCD_PPI, GetBool) == 0x18);
static_assert(offsetof(PCD_PPI, GetSize) == 0x1C);
static_assert(offsetof(PCD_PPI, Get8Ex) == 0x20);
static_assert(offsetof(PCD_PPI, GetSizeEx) == 0x38);
static_assert(offsetof(PCD_PPI, Set8) == 0x3C);
static_assert(offsetof(PCD_PPI, Set16) == 0x40);
static_assert(offsetof(PCD_PPI, Set32) == 0x44);
static_assert(offsetof(PCD_PPI, Set64) == 0x48);
static_assert(offsetof(PCD_PPI, SetPtr) == 0x4C);
static_assert(offsetof(PCD_PPI, SetBool) == 0x50);
static_assert(offsetof(PCD_PPI, SetBoolEx) == 0x68);
static_assert(sizeof(PCD_PPI) == 0x7C);
static_assert(offsetof(EFI_PEI_PCD_PPI, Get8) == 0x04);
static_assert(offsetof(EFI_PEI_PCD_PPI, Get32) == 0x0C);
static_assert(offsetof(EFI_PEI_PCD_PPI, GetPtr) == 0x14);
static_assert(offsetof(EFI_PEI_PCD_PPI, GetBool) == 0x18);
static_assert(offsetof(EFI_PEI_PCD_PPI, Set8) == 0x20);
static_assert(offsetof(EFI_PEI_PCD_PPI, SetBool) == 0x34);
static_assert(sizeof(EFI_PEI_PCD_PPI) == 0x48);

}  // namespace sim::pi
