// The firmware-volume PPI of PEI: the driver of one firmware-file-system format, installed
// under that format's GUID (here FFS2). File and volume handles are opaque to the PEIM;
// sections are found by type and handed out as a pointer to the section's data.
#pragma once

#include "pei_services.h"

namespace sim::pi {

// The FFS2 file-system GUID, which also names the PPI that serves it.
inline constexpr EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};

constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW = 0x01;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEIM = 0x06;

constexpr EFI_SECTION_TYPE EFI_SECTION_COMPRESSION = 0x01;
constexpr EFI_SECTION_TYPE EFI_SECTION_GUID_DEFINED = 0x02;
constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
constexpr EFI_SECTION_TYPE EFI_SECTION_TE = 0x12;
constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION = 0x14;
constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;
constexpr EFI_SECTION_TYPE EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;
constexpr EFI_SECTION_TYPE EFI_SECTION_PEI_DEPEX = 0x1B;

constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_ALIGNMENT = 0x0000001F;
constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_FIXED = 0x00000100;
constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_MEMORY_MAPPED = 0x00000200;

// A section starts with a 24-bit size (header included) and its type. A size of 0xFFFFFF
// means the extended header, whose 32-bit size follows the type.
#pragma pack(push, 1)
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
constexpr UINT32 kSectionSizeExtended = 0x00FFFFFF;

// Buffer: the file's data (after the file header), its first section header first, when the
// volume is memory-mapped; BufferSize: the bytes of that data.
struct EFI_FV_FILE_INFO {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
};
struct EFI_FV_FILE_INFO2 {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FV_FILE_ATTRIBUTES FileAttributes;
  VOID *Buffer;
  UINT32 BufferSize;
  UINT32 AuthenticationStatus;
};
using EFI_FVB_ATTRIBUTES_2 = UINT32;
struct EFI_FV_INFO {
  EFI_FVB_ATTRIBUTES_2 FvAttributes;
  EFI_GUID FvFormat;
  EFI_GUID FvName;
  VOID *FvStart;
  UINT64 FvSize;
};
static_assert(offsetof(EFI_FV_FILE_INFO, FileType) == 0x10);
static_assert(offsetof(EFI_FV_FILE_INFO, FileAttributes) == 0x14);
static_assert(offsetof(EFI_FV_FILE_INFO, Buffer) == 0x18);
static_assert(offsetof(EFI_FV_FILE_INFO, BufferSize) == 0x1C);
static_assert(sizeof(EFI_FV_FILE_INFO) == 0x20);
static_assert(offsetof(EFI_FV_FILE_INFO2, AuthenticationStatus) == 0x20);
static_assert(offsetof(EFI_FV_INFO, FvStart) == 0x24);
static_assert(offsetof(EFI_FV_INFO, FvSize) == 0x28);

struct EFI_PEI_FIRMWARE_VOLUME_PPI;

using EFI_PEI_FV_PROCESS_FV = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, VOID *Buffer,
                                                   UINTN BufferSize, EFI_PEI_FV_HANDLE *FvHandle);
// *FileHandle: null to start, else the file after which the search goes on.
using EFI_PEI_FV_FIND_FILE_TYPE = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This,
                                                       EFI_FV_FILETYPE SearchType, EFI_PEI_FV_HANDLE FvHandle,
                                                       EFI_PEI_FILE_HANDLE *FileHandle);
// No This: the name alone. *FvHandle on entry: the volume to search, or null for every volume
// this PPI serves; on success the volume the file was found in.
using EFI_PEI_FV_FIND_FILE_NAME = EFI_STATUS(EFIAPI *)(const EFI_GUID *FileName, EFI_PEI_FV_HANDLE *FvHandle,
                                                       EFI_PEI_FILE_HANDLE *FileHandle);
using EFI_PEI_FV_GET_FILE_INFO = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This,
                                                      EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO *FileInfo);
using EFI_PEI_FV_GET_INFO = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This, EFI_PEI_FV_HANDLE FvHandle,
                                                 EFI_FV_INFO *VolumeInfo);
// *SectionData: the data of the first section of SearchType, after that section's header.
using EFI_PEI_FV_FIND_SECTION = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This,
                                                     EFI_SECTION_TYPE SearchType, EFI_PEI_FILE_HANDLE FileHandle,
                                                     VOID **SectionData);
using EFI_PEI_FV_GET_FILE_INFO2 = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This,
                                                       EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO2 *FileInfo);
using EFI_PEI_FV_FIND_SECTION2 = EFI_STATUS(EFIAPI *)(const EFI_PEI_FIRMWARE_VOLUME_PPI *This,
                                                      EFI_SECTION_TYPE SearchType, UINTN SearchInstance,
                                                      EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData,
                                                      UINT32 *AuthenticationStatus);

constexpr UINT32 EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE = 0x32564650;  // "PFV2"
constexpr UINT32 EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION = 0x00010030;

struct EFI_PEI_FIRMWARE_VOLUME_PPI {
  EFI_PEI_FV_PROCESS_FV ProcessVolume;
  EFI_PEI_FV_FIND_FILE_TYPE FindFileByType;
  EFI_PEI_FV_FIND_FILE_NAME FindFileByName;
  EFI_PEI_FV_GET_FILE_INFO GetFileInfo;
  EFI_PEI_FV_GET_INFO GetVolumeInfo;
  EFI_PEI_FV_FIND_SECTION FindSectionByType;
  EFI_PEI_FV_GET_FILE_INFO2 GetFileInfo2;
  EFI_PEI_FV_FIND_SECTION2 FindSectionByType2;
  UINT32 Signature;
  UINT32 Revision;
};
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, FindFileByType) == 0x04);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, FindFileByName) == 0x08);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, GetFileInfo) == 0x0C);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, GetVolumeInfo) == 0x10);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, FindSectionByType) == 0x14);
static_assert(offsetof(EFI_PEI_FIRMWARE_VOLUME_PPI, Signature) == 0x20);
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_PPI) == 0x28);

}  // namespace sim::pi
