// Base types of UEFI and PI firmware on IA-32, as the simulator's side of the firmware
// interfaces sees them: fixed-width integers, EFI_STATUS and its codes, EFI_GUID, boot modes
// and memory types. Everything lives in sim::pi, apart from the module's own definitions,
// so that a wrong definition on either side shows as a disagreement at run time instead of
// being shared. Freestanding: the QEMU image's PEI core includes these headers too.
#pragma once

#include <stddef.h>
#include <stdint.h>

// IA-32 firmware calls use the C calling convention (the same tokens as the module's).
#define EFIAPI __attribute__((cdecl))

namespace sim::pi {

using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT32 = int32_t;
using UINTN = uint32_t;  // IA-32: the native width is 32 bits
using INTN = int32_t;
using BOOLEAN = uint8_t;
using CHAR8 = char;
using CHAR16 = char16_t;
using VOID = void;

static_assert(sizeof(void *) == 4, "the firmware interfaces are those of IA-32");

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

using EFI_STATUS = UINTN;
using EFI_PHYSICAL_ADDRESS = UINT64;

// Errors have the top bit of the native width set; warnings do not.
constexpr EFI_STATUS kEfiErrorBit = 0x80000000u;
constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = kEfiErrorBit | 1;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = kEfiErrorBit | 2;
constexpr EFI_STATUS EFI_UNSUPPORTED = kEfiErrorBit | 3;
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = kEfiErrorBit | 4;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = kEfiErrorBit | 5;
constexpr EFI_STATUS EFI_NOT_READY = kEfiErrorBit | 6;
constexpr EFI_STATUS EFI_DEVICE_ERROR = kEfiErrorBit | 7;
constexpr EFI_STATUS EFI_WRITE_PROTECTED = kEfiErrorBit | 8;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = kEfiErrorBit | 9;
constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = kEfiErrorBit | 10;
constexpr EFI_STATUS EFI_NOT_FOUND = kEfiErrorBit | 14;
constexpr EFI_STATUS EFI_ACCESS_DENIED = kEfiErrorBit | 15;
constexpr EFI_STATUS EFI_TIMEOUT = kEfiErrorBit | 18;
constexpr EFI_STATUS EFI_ABORTED = kEfiErrorBit | 21;
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = kEfiErrorBit | 26;

constexpr bool EFI_ERROR(EFI_STATUS status) { return (status & kEfiErrorBit) != 0; }

#pragma pack(push, 1)
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];

  constexpr EFI_GUID() : Data1(0), Data2(0), Data3(0), Data4{} {}
  constexpr EFI_GUID(UINT32 d1, UINT16 d2, UINT16 d3, const UINT8 (&d4)[8])
      : Data1(d1), Data2(d2), Data3(d3), Data4{d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]} {}
  // The same 128 bits from a GUID of another definition: the module's formats (policy
  // blocks, its HOBs and variables) are named by GUIDs of its own headers.
  template <typename Guid, typename = decltype(Guid::Data4)>
  constexpr EFI_GUID(const Guid &g) : EFI_GUID(g.Data1, g.Data2, g.Data3, g.Data4) {
    static_assert(sizeof(Guid) == 16);
  }
};
#pragma pack(pop)
static_assert(sizeof(EFI_GUID) == 16);

// Explicit form of the conversion, where a constant is wanted.
template <typename Guid>
constexpr EFI_GUID GuidOf(const Guid &g) {
  return EFI_GUID(g);
}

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

// Memory types, in their enumeration order.
using EFI_MEMORY_TYPE = UINT32;
constexpr EFI_MEMORY_TYPE EfiReservedMemoryType = 0;
constexpr EFI_MEMORY_TYPE EfiLoaderCode = 1;
constexpr EFI_MEMORY_TYPE EfiLoaderData = 2;
constexpr EFI_MEMORY_TYPE EfiBootServicesCode = 3;
constexpr EFI_MEMORY_TYPE EfiBootServicesData = 4;
constexpr EFI_MEMORY_TYPE EfiRuntimeServicesCode = 5;
constexpr EFI_MEMORY_TYPE EfiRuntimeServicesData = 6;
constexpr EFI_MEMORY_TYPE EfiConventionalMemory = 7;

}  // namespace sim::pi

// Inside the simulator these are the PI definitions; the module's own (global) ones are only
// seen where a name is qualified with ::.
namespace sim {
using namespace pi;
}  // namespace sim
