// Both sides on purpose: the module's PI definitions (module/pi) against the simulator's
// (sim/pi), written apart. Every member the module reaches sits at the same offset, every
// function it calls through a table takes as many arguments of the same sizes and returns
// the same size, and the constants and GUIDs are the same bits. A definition that is wrong
// on one side stops the build here instead of agreeing with itself at run time.
#include <gtest/gtest.h>

#include <cstddef>

#include "pi/firmware_volume_ppi.h"
#include "pi/hob.h"
#include "pi/i2c_master_ppi.h"
#include "pi/pcd_ppi.h"
#include "pi/pei_services.h"
#include "pi/read_only_variable2_ppi.h"
#include "sim/pi/firmware_volume_ppi.h"
#include "sim/pi/hob.h"
#include "sim/pi/i2c_master_ppi.h"
#include "sim/pi/pcd_ppi.h"
#include "sim/pi/pei_services.h"
#include "sim/pi/read_only_variable2_ppi.h"

namespace pi_agreement {

namespace spi = sim::pi;

template <typename T>
constexpr size_t SizeOf() {
  if constexpr (std::is_void_v<T>) {
    return 0;
  } else {
    return sizeof(T);
  }
}

// What the calling convention sees of a function: its argument sizes in order, its result's.
template <typename F>
struct Shape {
  static constexpr bool kFunction = false;
};
template <typename R, typename... A>
struct Shape<R (*)(A...)> {
  static constexpr bool kFunction = true;
  static constexpr size_t kArity = sizeof...(A);
  static constexpr size_t kSizes[sizeof...(A) + 1] = {SizeOf<R>(), sizeof(A)...};
};

template <typename M, typename S>
constexpr bool SameShape() {
  if constexpr (Shape<M>::kFunction != Shape<S>::kFunction) {
    return false;
  } else if constexpr (!Shape<M>::kFunction) {
    return sizeof(M) == sizeof(S);
  } else if constexpr (Shape<M>::kArity != Shape<S>::kArity) {
    return false;
  } else {
    for (size_t i = 0; i <= Shape<M>::kArity; ++i) {
      if (Shape<M>::kSizes[i] != Shape<S>::kSizes[i]) return false;
    }
    return true;
  }
}

template <typename A, typename B>
constexpr bool SameGuid(const A &a, const B &b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// A member the module reaches: same offset, same shape.
#define SAME_MEMBER(Type, Member)                                                                       \
  static_assert(offsetof(::Type, Member) == offsetof(spi::Type, Member), #Type "::" #Member " offset"); \
  static_assert(SameShape<decltype(::Type::Member), decltype(spi::Type::Member)>(), #Type "::" #Member " shape")
// A slot the module keeps for its layout only: same offset.
#define SAME_OFFSET(Type, Member) \
  static_assert(offsetof(::Type, Member) == offsetof(spi::Type, Member), #Type "::" #Member " offset")
#define SAME_SIZE(Type) static_assert(sizeof(::Type) == sizeof(spi::Type), #Type " size")
#define SAME_VALUE(Name) static_assert(::Name == spi::Name, #Name)
#define SAME_GUID(Name) static_assert(SameGuid(::Name, spi::Name), #Name)

// The services table: the services the module calls, and the slots it keeps.
SAME_SIZE(EFI_TABLE_HEADER);
SAME_MEMBER(EFI_TABLE_HEADER, Signature);
SAME_MEMBER(EFI_TABLE_HEADER, HeaderSize);
SAME_SIZE(EFI_PEI_SERVICES);
SAME_MEMBER(EFI_PEI_SERVICES, InstallPpi);
SAME_MEMBER(EFI_PEI_SERVICES, ReInstallPpi);
SAME_MEMBER(EFI_PEI_SERVICES, LocatePpi);
SAME_MEMBER(EFI_PEI_SERVICES, NotifyPpi);
SAME_MEMBER(EFI_PEI_SERVICES, GetBootMode);
SAME_MEMBER(EFI_PEI_SERVICES, SetBootMode);
SAME_MEMBER(EFI_PEI_SERVICES, GetHobList);
SAME_MEMBER(EFI_PEI_SERVICES, CreateHob);
SAME_OFFSET(EFI_PEI_SERVICES, FfsFindNextVolume);
SAME_OFFSET(EFI_PEI_SERVICES, FfsFindNextFile);
SAME_OFFSET(EFI_PEI_SERVICES, FfsFindSectionData);
SAME_OFFSET(EFI_PEI_SERVICES, InstallPeiMemory);
SAME_MEMBER(EFI_PEI_SERVICES, AllocatePages);
SAME_MEMBER(EFI_PEI_SERVICES, AllocatePool);
SAME_MEMBER(EFI_PEI_SERVICES, CopyMem);
SAME_MEMBER(EFI_PEI_SERVICES, SetMem);
SAME_MEMBER(EFI_PEI_SERVICES, ReportStatusCode);
SAME_OFFSET(EFI_PEI_SERVICES, ResetSystem);
SAME_OFFSET(EFI_PEI_SERVICES, CpuIo);
SAME_OFFSET(EFI_PEI_SERVICES, PciCfg);
SAME_OFFSET(EFI_PEI_SERVICES, FfsFindFileByName);
SAME_OFFSET(EFI_PEI_SERVICES, FfsGetFileInfo);
SAME_OFFSET(EFI_PEI_SERVICES, FfsGetVolumeInfo);
SAME_OFFSET(EFI_PEI_SERVICES, RegisterForShadow);
SAME_OFFSET(EFI_PEI_SERVICES, FindSectionData3);
SAME_OFFSET(EFI_PEI_SERVICES, FfsGetFileInfo2);
SAME_OFFSET(EFI_PEI_SERVICES, ResetSystem2);
SAME_OFFSET(EFI_PEI_SERVICES, FreePages);
SAME_VALUE(PEI_SERVICES_SIGNATURE);

// Descriptors, notifications and status codes.
SAME_SIZE(EFI_PEI_PPI_DESCRIPTOR);
SAME_MEMBER(EFI_PEI_PPI_DESCRIPTOR, Flags);
SAME_MEMBER(EFI_PEI_PPI_DESCRIPTOR, Guid);
SAME_MEMBER(EFI_PEI_PPI_DESCRIPTOR, Ppi);
SAME_SIZE(EFI_PEI_NOTIFY_DESCRIPTOR);
SAME_MEMBER(EFI_PEI_NOTIFY_DESCRIPTOR, Flags);
SAME_MEMBER(EFI_PEI_NOTIFY_DESCRIPTOR, Guid);
SAME_MEMBER(EFI_PEI_NOTIFY_DESCRIPTOR, Notify);
SAME_VALUE(EFI_PEI_PPI_DESCRIPTOR_PIC);
SAME_VALUE(EFI_PEI_PPI_DESCRIPTOR_PPI);
SAME_VALUE(EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK);
SAME_VALUE(EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH);
SAME_VALUE(EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES);
SAME_VALUE(EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST);
SAME_SIZE(EFI_STATUS_CODE_DATA);
SAME_MEMBER(EFI_STATUS_CODE_DATA, HeaderSize);
SAME_MEMBER(EFI_STATUS_CODE_DATA, Size);
SAME_MEMBER(EFI_STATUS_CODE_DATA, Type);
SAME_VALUE(EFI_PROGRESS_CODE);
SAME_VALUE(EFI_ERROR_CODE);
SAME_VALUE(EFI_DEBUG_CODE);
SAME_VALUE(EFI_ERROR_MINOR);
SAME_VALUE(EFI_ERROR_MAJOR);
SAME_VALUE(EFI_ERROR_UNRECOVERED);
SAME_GUID(gEfiEndOfPeiSignalPpiGuid);
static_assert(SameShape<::EFI_PEIM_NOTIFY_ENTRY_POINT, spi::EFI_PEIM_NOTIFY_ENTRY_POINT>());

// Status values, boot modes, memory types.
SAME_VALUE(EFI_SUCCESS);
SAME_VALUE(EFI_INVALID_PARAMETER);
SAME_VALUE(EFI_UNSUPPORTED);
SAME_VALUE(EFI_BAD_BUFFER_SIZE);
SAME_VALUE(EFI_BUFFER_TOO_SMALL);
SAME_VALUE(EFI_NOT_READY);
SAME_VALUE(EFI_DEVICE_ERROR);
SAME_VALUE(EFI_OUT_OF_RESOURCES);
SAME_VALUE(EFI_NOT_FOUND);
SAME_VALUE(EFI_ACCESS_DENIED);
SAME_VALUE(EFI_TIMEOUT);
SAME_VALUE(EFI_SECURITY_VIOLATION);
SAME_VALUE(BOOT_WITH_FULL_CONFIGURATION);
SAME_VALUE(BOOT_WITH_MINIMAL_CONFIGURATION);
SAME_VALUE(BOOT_ASSUMING_NO_CONFIGURATION_CHANGES);
SAME_VALUE(BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS);
SAME_VALUE(BOOT_WITH_DEFAULT_SETTINGS);
SAME_VALUE(BOOT_ON_S4_RESUME);
SAME_VALUE(BOOT_ON_S5_RESUME);
SAME_VALUE(BOOT_WITH_MFG_MODE_SETTINGS);
SAME_VALUE(BOOT_ON_S2_RESUME);
SAME_VALUE(BOOT_ON_S3_RESUME);
SAME_VALUE(BOOT_ON_FLASH_UPDATE);
SAME_VALUE(BOOT_IN_RECOVERY_MODE);
SAME_VALUE(EfiBootServicesData);
static_assert(sizeof(::EFI_GUID) == sizeof(spi::EFI_GUID));

// HOBs.
SAME_SIZE(EFI_HOB_GENERIC_HEADER);
SAME_MEMBER(EFI_HOB_GENERIC_HEADER, HobType);
SAME_MEMBER(EFI_HOB_GENERIC_HEADER, HobLength);
SAME_MEMBER(EFI_HOB_GENERIC_HEADER, Reserved);
SAME_SIZE(EFI_HOB_GUID_TYPE);
SAME_MEMBER(EFI_HOB_GUID_TYPE, Name);
SAME_SIZE(EFI_HOB_HANDOFF_INFO_TABLE);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, Version);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, BootMode);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryTop);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryBottom);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, EfiFreeMemoryTop);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, EfiFreeMemoryBottom);
SAME_MEMBER(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList);
SAME_SIZE(EFI_HOB_MEMORY_ALLOCATION);
SAME_MEMBER(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor);
SAME_MEMBER(EFI_HOB_MEMORY_ALLOCATION_HEADER, MemoryBaseAddress);
SAME_MEMBER(EFI_HOB_MEMORY_ALLOCATION_HEADER, MemoryLength);
SAME_MEMBER(EFI_HOB_MEMORY_ALLOCATION_HEADER, MemoryType);
SAME_VALUE(EFI_HOB_TYPE_HANDOFF);
SAME_VALUE(EFI_HOB_TYPE_MEMORY_ALLOCATION);
SAME_VALUE(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR);
SAME_VALUE(EFI_HOB_TYPE_GUID_EXTENSION);
SAME_VALUE(EFI_HOB_TYPE_MEMORY_POOL);
SAME_VALUE(EFI_HOB_TYPE_UNUSED);
SAME_VALUE(EFI_HOB_TYPE_END_OF_HOB_LIST);
SAME_VALUE(EFI_HOB_HANDOFF_TABLE_VERSION);

// The firmware-volume PPI: the three members the module calls, the slots, the file
// information and the section headers it reads.
SAME_GUID(gEfiFirmwareFileSystem2Guid);
SAME_SIZE(EFI_PEI_FIRMWARE_VOLUME_PPI);
SAME_OFFSET(EFI_PEI_FIRMWARE_VOLUME_PPI, ProcessVolume);
SAME_OFFSET(EFI_PEI_FIRMWARE_VOLUME_PPI, FindFileByType);
SAME_MEMBER(EFI_PEI_FIRMWARE_VOLUME_PPI, FindFileByName);
SAME_MEMBER(EFI_PEI_FIRMWARE_VOLUME_PPI, GetFileInfo);
SAME_OFFSET(EFI_PEI_FIRMWARE_VOLUME_PPI, GetVolumeInfo);
SAME_MEMBER(EFI_PEI_FIRMWARE_VOLUME_PPI, FindSectionByType);
SAME_OFFSET(EFI_PEI_FIRMWARE_VOLUME_PPI, GetFileInfo2);
SAME_OFFSET(EFI_PEI_FIRMWARE_VOLUME_PPI, FindSectionByType2);
SAME_MEMBER(EFI_PEI_FIRMWARE_VOLUME_PPI, Signature);
SAME_MEMBER(EFI_PEI_FIRMWARE_VOLUME_PPI, Revision);
SAME_SIZE(EFI_FV_FILE_INFO);
SAME_MEMBER(EFI_FV_FILE_INFO, FileName);
SAME_MEMBER(EFI_FV_FILE_INFO, FileType);
SAME_MEMBER(EFI_FV_FILE_INFO, FileAttributes);
SAME_MEMBER(EFI_FV_FILE_INFO, Buffer);
SAME_MEMBER(EFI_FV_FILE_INFO, BufferSize);
SAME_SIZE(EFI_COMMON_SECTION_HEADER);
SAME_SIZE(EFI_COMMON_SECTION_HEADER2);
SAME_MEMBER(EFI_COMMON_SECTION_HEADER2, Type);
SAME_MEMBER(EFI_COMMON_SECTION_HEADER2, ExtendedSize);
SAME_VALUE(EFI_SECTION_RAW);
static_assert(::mSectionSizeExtended == spi::kSectionSizeExtended);

// The variable PPI.
SAME_GUID(gEfiPeiReadOnlyVariable2PpiGuid);
SAME_SIZE(EFI_PEI_READ_ONLY_VARIABLE2_PPI);
SAME_MEMBER(EFI_PEI_READ_ONLY_VARIABLE2_PPI, GetVariable);
SAME_MEMBER(EFI_PEI_READ_ONLY_VARIABLE2_PPI, NextVariableName);
SAME_VALUE(EFI_VARIABLE_NON_VOLATILE);
SAME_VALUE(EFI_VARIABLE_BOOTSERVICE_ACCESS);
SAME_VALUE(EFI_VARIABLE_RUNTIME_ACCESS);

// The PCD PPIs: every member the module declares, in order.
SAME_GUID(gPcdPpiGuid);
SAME_GUID(gEfiPeiPcdPpiGuid);
SAME_MEMBER(PCD_PPI, SetSku);
SAME_MEMBER(PCD_PPI, Get8);
SAME_MEMBER(PCD_PPI, Get16);
SAME_MEMBER(PCD_PPI, Get32);
SAME_MEMBER(PCD_PPI, Get64);
SAME_MEMBER(PCD_PPI, GetPtr);
SAME_MEMBER(PCD_PPI, GetBool);
SAME_MEMBER(PCD_PPI, GetSize);
SAME_MEMBER(PCD_PPI, Get8Ex);
SAME_MEMBER(PCD_PPI, Get16Ex);
SAME_MEMBER(PCD_PPI, Get32Ex);
SAME_MEMBER(PCD_PPI, Get64Ex);
SAME_MEMBER(PCD_PPI, GetPtrEx);
SAME_MEMBER(PCD_PPI, GetBoolEx);
SAME_MEMBER(PCD_PPI, GetSizeEx);
SAME_MEMBER(PCD_PPI, Set8);
SAME_MEMBER(PCD_PPI, Set16);
SAME_MEMBER(PCD_PPI, Set32);
SAME_MEMBER(PCD_PPI, Set64);
SAME_MEMBER(PCD_PPI, SetPtr);
SAME_MEMBER(PCD_PPI, SetBool);
SAME_MEMBER(EFI_PEI_PCD_PPI, SetSku);
SAME_MEMBER(EFI_PEI_PCD_PPI, Get8);
SAME_MEMBER(EFI_PEI_PCD_PPI, Get16);
SAME_MEMBER(EFI_PEI_PCD_PPI, Get32);
SAME_MEMBER(EFI_PEI_PCD_PPI, Get64);
SAME_MEMBER(EFI_PEI_PCD_PPI, GetPtr);
SAME_MEMBER(EFI_PEI_PCD_PPI, GetBool);
SAME_MEMBER(EFI_PEI_PCD_PPI, GetSize);
SAME_MEMBER(EFI_PEI_PCD_PPI, Set8);
SAME_MEMBER(EFI_PEI_PCD_PPI, Set16);
SAME_MEMBER(EFI_PEI_PCD_PPI, Set32);
SAME_MEMBER(EFI_PEI_PCD_PPI, Set64);
SAME_MEMBER(EFI_PEI_PCD_PPI, SetPtr);
SAME_MEMBER(EFI_PEI_PCD_PPI, SetBool);

// The I2C master PPI and its request.
SAME_GUID(gEfiPeiI2cMasterPpiGuid);
SAME_SIZE(EFI_PEI_I2C_MASTER_PPI);
SAME_MEMBER(EFI_PEI_I2C_MASTER_PPI, SetBusFrequency);
SAME_MEMBER(EFI_PEI_I2C_MASTER_PPI, Reset);
SAME_MEMBER(EFI_PEI_I2C_MASTER_PPI, StartRequest);
SAME_MEMBER(EFI_PEI_I2C_MASTER_PPI, I2cControllerCapabilities);
SAME_MEMBER(EFI_PEI_I2C_MASTER_PPI, Identifier);
SAME_SIZE(EFI_I2C_OPERATION);
SAME_MEMBER(EFI_I2C_OPERATION, Flags);
SAME_MEMBER(EFI_I2C_OPERATION, LengthInBytes);
SAME_MEMBER(EFI_I2C_OPERATION, Buffer);
SAME_SIZE(EFI_I2C_REQUEST_PACKET);
SAME_MEMBER(EFI_I2C_REQUEST_PACKET, OperationCount);
SAME_OFFSET(EFI_I2C_REQUEST_PACKET, Operation);
SAME_SIZE(EFI_I2C_CONTROLLER_CAPABILITIES);
SAME_VALUE(I2C_FLAG_READ);

#undef SAME_MEMBER
#undef SAME_OFFSET
#undef SAME_SIZE
#undef SAME_VALUE
#undef SAME_GUID

// The checks above run as the file compiles; the shape test itself is checked here, on the
// signature that once differed (the volume PPI's FindFileByName with and without This).
TEST(PiAgreement, ShapesTellAnExtraArgumentApart) {
  using WithThis = EFI_STATUS (*)(const VOID *, const EFI_GUID *, VOID **, VOID **);
  using WithoutThis = EFI_STATUS (*)(const EFI_GUID *, VOID **, VOID **);
  EXPECT_FALSE((SameShape<WithThis, WithoutThis>()));
  EXPECT_TRUE((SameShape<WithoutThis, decltype(spi::EFI_PEI_FIRMWARE_VOLUME_PPI::FindFileByName)>()));
  EXPECT_FALSE((SameShape<UINT64 (*)(UINTN), UINT32 (*)(UINTN)>()));  // Get64 read as Get32
}

}  // namespace pi_agreement
