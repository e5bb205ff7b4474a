// The two dynamic-PCD PPIs of the PCD database module: PCD_PPI (token numbers only) and
// the PI specification's EFI_PEI_PCD_PPI (token space GUID and token number).
#pragma once

#include "pi/uefi_base.h"

// Declares two interfaces for reading and writing platform configuration values, each a table of
// function pointers found by its GUID. A caller picks the member for the value's width and passes
// a token number, preceded by a token space GUID in the second interface and in the Ex members of
// the first. A slot's position is the binary contract, so members the module never calls must stay
// in place.
inline constexpr EFI_GUID gPcdPpiGuid = {
    0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};
inline constexpr EFI_GUID gEfiPeiPcdPpiGuid = {
    0x01F34D25, 0x4DE2, 0x23AD, {0x3F, 0xF3, 0x36, 0x35, 0x3F, 0xF3, 0x23, 0xF1}};

#pragma pack(push, 1)
// The functions take no interface pointer. The struct stops before the real table ends, so use it
// only through the located pointer; a copy or a sizeof would miss the tail.
struct PCD_PPI {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  // The returned pointer carries no length; GetSize with the same token supplies it.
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
  // Fifteen slots precede this one (SetSku, seven getters, seven Ex getters), hence offset 15 * 4
  // = 0x3C.
  EFI_STATUS(EFIAPI *Set8)(UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(UINTN TokenNumber, UINT64 Value);
  // The size is passed by address because the service can write back the size the token allows
  // when the request does not fit.
  EFI_STATUS(EFIAPI *SetPtr)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(UINTN TokenNumber, BOOLEAN Value);
  // The Ex setters, callbacks and token enumeration follow; the module does not use them.
};

// Get8 to GetSize have the same offsets as in PCD_PPI but take one more argument. Calling through
// the wrong type would therefore reach a real function that reads the token number as a GUID
// pointer.
struct EFI_PEI_PCD_PPI {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(const EFI_GUID *Guid, UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(const EFI_GUID *Guid, UINTN TokenNumber);
  // With no Ex getters in between, the setters start at 8 * 4 = 0x20 here, not at 0x3C.
  EFI_STATUS(EFIAPI *Set8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtr)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer,
                             VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  // CallbackOnSet, CancelCallback and token enumeration follow; not used.
};
#pragma pack(pop)

// These offsets assume 4-byte pointers; inserting, dropping or resizing an earlier slot breaks the
// build here instead of sending calls to the wrong function.
static_assert(offsetof(PCD_PPI, Get8) == 0x04);
static_assert(offsetof(PCD_PPI, Get16) == 0x08);
static_assert(offsetof(PCD_PPI, Get32) == 0x0C);
static_assert(offsetof(PCD_PPI, Get64) == 0x10);
static_assert(offsetof(PCD_PPI, GetBool) == 0x18);
static_assert(offsetof(PCD_PPI, Set8) == 0x3C);
static_assert(offsetof(PCD_PPI, Set32) == 0x44);
static_assert(offsetof(EFI_PEI_PCD_PPI, GetPtr) == 0x14);
static_assert(offsetof(EFI_PEI_PCD_PPI, GetBool) == 0x18);
