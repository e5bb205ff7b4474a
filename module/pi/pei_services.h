// The 32-bit PEI services table, PPI and notify descriptors and status-code types of the
// PI specification (volume 1), as the module calls them.
#pragma once

#include "pi/uefi_base.h"

// Gives the module a typed view of the table through which a PEIM reaches the PEI core. Code
// receives a pointer to the table pointer, calls a service through its slot and generally passes
// that same double pointer back as the first argument. PPIs are published and awaited through
// descriptor lists handed to InstallPpi and NotifyPpi, and the core later calls the Notify
// function of a matching entry. Slot order and sizes are fixed by the specification and checked by
// the assertions.
struct EFI_PEI_SERVICES;
// Declared ahead because the callback type takes a pointer to this struct, which itself holds such
// a callback.
struct EFI_PEI_NOTIFY_DESCRIPTOR;

constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PIC = 0x00000001;
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
// Mask of the two notify kinds: 0x20 | 0x40 = 0x60.
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x00000060;
// Descriptor lists carry no count, so the last entry must have this bit or the core reads past the
// array. A list of one callback uses 0x80000020.
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

#pragma pack(push, 1)
// The core keeps pointers to installed descriptors rather than copies, so a descriptor must
// outlive the call and cannot be a local variable.
struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  // Can be null for a PPI that only signals an event and has no interface.
  VOID *Ppi;
};

using EFI_PEIM_NOTIFY_ENTRY_POINT = EFI_STATUS(EFIAPI *)(EFI_PEI_SERVICES **PeiServices,
                                                         EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                                         VOID *Ppi);

// Has the same lifetime rule and list termination as the PPI descriptor; Flags selects callback or
// dispatch delivery.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID *Guid;
  // Receives this descriptor as its second argument and the installed interface as its third, so
  // one function can serve several entries.
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};

// Its 24 bytes put the first service at offset 0x18.
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};

using EFI_STATUS_CODE_TYPE = UINT32;
using EFI_STATUS_CODE_VALUE = UINT32;

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  // Counts only the data after this header; HeaderSize covers the 20 bytes of the header itself.
  UINT16 Size;
  EFI_GUID Type;
};
#pragma pack(pop)

static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// Status code types (bits 7:0 of EFI_STATUS_CODE_TYPE) and severities (bits 31:24).
constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
// The types are numbers, not flags: 3 equals 1 | 2, so compare the whole low byte. A type and a
// severity are combined with OR, for example EFI_ERROR_CODE | EFI_ERROR_MAJOR = 0x80000002.
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 0x00000003;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MINOR = 0x40000000;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MAJOR = 0x80000000;
// Contains the bit of EFI_ERROR_MAJOR, so severities must be compared as a whole byte and not
// tested bit by bit.
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_UNRECOVERED = 0x90000000;

// Little-endian storage puts the low byte 0x50, 'P', first in memory.
constexpr UINT64 PEI_SERVICES_SIGNATURE = 0x5652455320494550ull;  // "PEI SERV"

using EFI_PEI_INSTALL_PPI = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                 const EFI_PEI_PPI_DESCRIPTOR *PpiList);
using EFI_PEI_REINSTALL_PPI = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                   const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                                   const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
using EFI_PEI_LOCATE_PPI = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                const EFI_GUID *Guid, UINTN Instance,
                                                EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor,
                                                VOID **Ppi);
using EFI_PEI_NOTIFY_PPI = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
using EFI_PEI_GET_BOOT_MODE = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                   EFI_BOOT_MODE *BootMode);
using EFI_PEI_SET_BOOT_MODE = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                   EFI_BOOT_MODE BootMode);
using EFI_PEI_GET_HOB_LIST = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                  VOID **HobList);
using EFI_PEI_CREATE_HOB = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices, UINT16 Type,
                                                UINT16 Length, VOID **Hob);
using EFI_PEI_ALLOCATE_PAGES = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                    EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                    EFI_PHYSICAL_ADDRESS *Memory);
using EFI_PEI_ALLOCATE_POOL = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices, UINTN Size,
                                                   VOID **Buffer);
using EFI_PEI_COPY_MEM = VOID(EFIAPI *)(VOID *Destination, VOID *Source, UINTN Length);
using EFI_PEI_SET_MEM = VOID(EFIAPI *)(VOID *Buffer, UINTN Size, UINT8 Value);
using EFI_PEI_REPORT_STATUS_CODE = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                        EFI_STATUS_CODE_TYPE Type,
                                                        EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                        const EFI_GUID *CallerId,
                                                        const EFI_STATUS_CODE_DATA *Data);
// Services the module never calls keep their slots; the table's layout is what matters.
using EFI_PEI_UNUSED_SERVICE = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices);

// Needs no packing, since only 4-byte pointers follow the 24-byte header. Services take a pointer
// to a const table pointer while notify callbacks receive a non-const one; C++ does not convert
// between these implicitly, so a callback needs a cast to call a service.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  // Instance counts from 0 among PPIs with the same GUID; PpiDescriptor may be null when only the
  // interface is wanted.
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  EFI_PEI_SET_BOOT_MODE SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  // Length includes the HOB header and is 16 bits wide, so a single HOB stays below 64 KiB.
  EFI_PEI_CREATE_HOB CreateHob;
  // The placeholder type has the wrong parameters for the real service; give the slot its proper
  // signature before calling it.
  EFI_PEI_UNUSED_SERVICE FfsFindNextVolume;
  EFI_PEI_UNUSED_SERVICE FfsFindNextFile;
  EFI_PEI_UNUSED_SERVICE FfsFindSectionData;
  EFI_PEI_UNUSED_SERVICE InstallPeiMemory;
  // Pages are 4 KiB units. The address comes back through a 64-bit variable; passing a cast
  // pointer to a UINTN would let the service overwrite the four bytes after it.
  EFI_PEI_ALLOCATE_PAGES AllocatePages;
  // The table has no matching call to free pool, so a buffer stays allocated for the rest of PEI.
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  // CopyMem and SetMem are the exceptions that take no services pointer and return no status.
  EFI_PEI_COPY_MEM CopyMem;
  EFI_PEI_SET_MEM SetMem;
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  EFI_PEI_UNUSED_SERVICE ResetSystem;
  // These two slots hold interface pointers, not functions, but occupy the same four bytes.
  VOID *CpuIo;
  VOID *PciCfg;
  EFI_PEI_UNUSED_SERVICE FfsFindFileByName;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo;
  EFI_PEI_UNUSED_SERVICE FfsGetVolumeInfo;
  EFI_PEI_UNUSED_SERVICE RegisterForShadow;
  EFI_PEI_UNUSED_SERVICE FindSectionData3;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo2;
  EFI_PEI_UNUSED_SERVICE ResetSystem2;
  EFI_PEI_UNUSED_SERVICE FreePages;
};

static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == 0x18);
static_assert(offsetof(EFI_PEI_SERVICES, LocatePpi) == 0x20);
static_assert(offsetof(EFI_PEI_SERVICES, NotifyPpi) == 0x24);
static_assert(offsetof(EFI_PEI_SERVICES, GetBootMode) == 0x28);
static_assert(offsetof(EFI_PEI_SERVICES, GetHobList) == 0x30);
static_assert(offsetof(EFI_PEI_SERVICES, CreateHob) == 0x34);
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePages) == 0x48);
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePool) == 0x4C);
static_assert(offsetof(EFI_PEI_SERVICES, ReportStatusCode) == 0x58);
// 0x18 + 28 slots * 4 = 0x88. This catches a slot lost after ReportStatusCode, but not two swapped
// ones.
static_assert(sizeof(EFI_PEI_SERVICES) == 0x88);

// The End-of-PEI signal PPI of the PI specification: interface-less, installed by the PEI
// core when the PEI phase ends.
inline constexpr EFI_GUID gEfiEndOfPeiSignalPpiGuid = {
    0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};
