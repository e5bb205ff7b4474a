// EFI_PEI_FIRMWARE_VOLUME_PPI of the PI specification (volume 3): the file-system driver of
// one firmware-volume format, here the FFS2 file system. Only the members this module calls
// carry their signatures; the others keep their slots.
#pragma once

#include "pi/uefi_base.h"

// The FFS2 file-system GUID, which also names the firmware-volume PPI that serves it.
inline constexpr EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};

using EFI_PEI_FV_HANDLE = VOID *;
using EFI_PEI_FV_FILE_HANDLE = VOID *;
using EFI_SECTION_TYPE = UINT8;
using EFI_FV_FILETYPE = UINT8;
using EFI_FV_FILE_ATTRIBUTES = UINT32;

constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;

#pragma pack(push, 1)
// A section header: a 24-bit size (header included) and the type. A size of 0xFFFFFF means
// the extended form, whose UINT32 size follows the type.
struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
};
struct EFI_COMMON_SECTION_HEADER2 {
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
  UINT32 ExtendedSize;
};
#pragma pack(pop)
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8);
constexpr UINT32 mSectionSizeExtended = 0xFFFFFF;

// Natural alignment, as the PI specification declares it (no packing).
struct EFI_FV_FILE_INFO {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;  // the file's data: its first section header
  UINT32 BufferSize;
};
static_assert(offsetof(EFI_FV_FILE_INFO, FileAttributes) == 0x14);
static_assert(offsetof(EFI_FV_FILE_INFO, Buffer) == 0x18);
static_assert(offsetof(EFI_FV_FILE_INFO, BufferSize) == 0x1C);

struct EFI_PEI_FIRMWARE_VOLUME_PPI;
using EFI_PEI_FV_UNUSED = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This);

struct EFI_PEI_FIRMWARE_VOLUME_PPI {
  EFI_PEI_FV_UNUSED ProcessVolume;
  EFI_PEI_FV_UNUSED FindFileByType;
  // The one member without This. *FvHandle: the volume to search, or null for every volume;
  // on success the volume the file was found in.
  EFI_STATUS(EFIAPI *FindFileByName)(const EFI_GUID *FileName, EFI_PEI_FV_HANDLE *FvHandle,
                                     EFI_PEI_FV_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *GetFileInfo)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FV_FILE_HANDLE FileHandle,
                                  EFI_FV_FILE_INFO *FileInfo);
  EFI_PEI_FV_UNUSED GetVolumeInfo;
  // *SectionData: the data of the first section of SearchType (after its header).
  EFI_STATUS(EFIAPI *FindSectionByType)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_SECTION_TYPE SearchType,
                                        EFI_PEI_FV_FILE_HANDLE FileHandle, VOID **SectionData);
  EFI_PEI_FV_UNUSED GetFileInfo2;
  EFI_PEI_FV_UNUSED FindSectionByType2;
  UINT32 Signature;
  UINT32 Revision;
};
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, FindFileByName) == 0x08);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, GetFileInfo) == 0x0C);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, FindSectionByType) == 0x14);
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_PPI) == 0x28);
