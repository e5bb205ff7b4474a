// Base types of the UEFI and PI specifications as this module uses them on IA-32:
// fixed-width integers, EFI_STATUS and its codes, EFI_GUID, boot modes.
#pragma once

#include <cstddef>
#include <cstdint>

using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT8 = int8_t;
using INT16 = int16_t;
using INT32 = int32_t;
using INT64 = int64_t;
using UINTN = uint32_t;  // IA-32: the native width is 32 bits
using INTN = int32_t;
using BOOLEAN = uint8_t;
using CHAR8 = char;
using CHAR16 = char16_t;
using VOID = void;

static_assert(sizeof(void *) == sizeof(UINTN), "the module is built for IA-32 only");

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

// IA-32 firmware calls use the C calling convention.
#define EFIAPI __attribute__((cdecl))

using EFI_STATUS = UINTN;
using EFI_PHYSICAL_ADDRESS = UINT64;

constexpr EFI_STATUS EFI_SUCCESS = 0x00000000;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = 0x80000004;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005;
constexpr EFI_STATUS EFI_NOT_READY = 0x80000006;
constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000E;
constexpr EFI_STATUS EFI_ACCESS_DENIED = 0x8000000F;
constexpr EFI_STATUS EFI_TIMEOUT = 0x80000012;
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = 0x8000001A;

constexpr bool EFI_ERROR(EFI_STATUS Status) { return (Status & 0x80000000u) != 0; }

#pragma pack(push, 1)
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
#pragma pack(pop)
static_assert(sizeof(EFI_GUID) == 16);

using EFI_BOOT_MODE = UINT32;
constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION = 0x00;
constexpr EFI_BOOT_MODE BOOT_WITH_MINIMAL_CONFIGURATION = 0x01;
constexpr EFI_BOOT_MODE BOOT_ASSUMING_NO_CONFIGURATION_CHANGES = 0x02;
constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS = 0x03;
constexpr EFI_BOOT_MODE BOOT_WITH_DEFAULT_SETTINGS = 0x04;
constexpr EFI_BOOT_MODE BOOT_ON_S4_RESUME = 0x05;
constexpr EFI_BOOT_MODE BOOT_ON_S5_RESUME = 0x06;
constexpr EFI_BOOT_MODE BOOT_WITH_MFG_MODE_SETTINGS = 0x07;
constexpr EFI_BOOT_MODE BOOT_ON_S2_RESUME = 0x10;
constexpr EFI_BOOT_MODE BOOT_ON_S3_RESUME = 0x11;
constexpr EFI_BOOT_MODE BOOT_ON_FLASH_UPDATE = 0x12;
constexpr EFI_BOOT_MODE BOOT_IN_RECOVERY_MODE = 0x20;

// UEFI memory types used by page allocations.
using EFI_MEMORY_TYPE = UINT32;
constexpr EFI_MEMORY_TYPE EfiBootServicesData = 4;

// Mutable module state that loading the image would reset. The host build gathers it in
// one section so that the simulator can restore the load-time bytes before every boot.
#if defined(PEI_HOSTED)
#define MODULE_STATE __attribute__((section("pei_module_state"), used))
#else
#define MODULE_STATE
#endif

// Constant data whose address the module hands to other firmware (the board GPIO tables it
// records in the board-information block). The host build links it at one fixed address, as
// loading the image at its place would, so that every program built from this source shows
// the same addresses in its reports.
#if defined(PEI_HOSTED)
#define MODULE_FIXED_DATA __attribute__((section("pei_fixed_data")))
#else
#define MODULE_FIXED_DATA
#endif
