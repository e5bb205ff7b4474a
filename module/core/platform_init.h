// Module entry point and main flow: the order of the module's work at dispatch, what an
// S3 resume skips, and the notifications that defer the rest.
#pragma once

#include "pi/hob.h"
#include "pi/pei_services.h"

using EFI_PEI_FILE_HANDLE = VOID *;

inline constexpr EFI_GUID gPostMemFlagsHobGuid = {
    0x38B8E214, 0x1468, 0x4BB7, {0x95, 0xB1, 0x74, 0x59, 0x1E, 0x4C, 0x6E, 0x1D}};

#pragma pack(push, 1)
// Read by later firmware phases.
struct POST_MEM_FLAGS_HOB {
  EFI_HOB_GUID_TYPE Header;
  UINT16 PostMemFlags;
};
#pragma pack(pop)
static_assert(sizeof(POST_MEM_FLAGS_HOB) == 0x1A);
static_assert(offsetof(POST_MEM_FLAGS_HOB, PostMemFlags) == 0x18);

// Dynamic PCDs the main flow writes.
constexpr UINTN mPcdPchSataPortCountToken = 0xFA;  // 8 bits
constexpr UINTN mPcdTokenFc = 0xFC;                // 32 bits, cleared for other firmware

// ME host-interface functions: bus 0, device 22, functions 0..4.
constexpr UINT32 mMeDevice = 22;
constexpr UINT32 mMeFunctionCount = 5;
constexpr UINT32 mMeSubsystemIdRegister = 0x2C;
constexpr UINT32 mMeSubsystemId = 0x19998086;  // subsystem ID 0x1999, subsystem vendor 0x8086

// The PEI core keeps pointers to these: constant data lives for the rest of PEI.
extern const EFI_PEI_NOTIFY_DESCRIPTOR mEndOfPeiNotifyDescriptor;
extern const EFI_PEI_NOTIFY_DESCRIPTOR mEcAccessNotifyDescriptor;

// The PI entry point; both arguments are ignored (the services are found through the IDT).
extern "C" EFI_STATUS EFIAPI PlatformInitEntryPoint(EFI_PEI_FILE_HANDLE FileHandle,
                                                    const EFI_PEI_SERVICES **PeiServices);

// Returns the status of the End-of-PEI notification registration; every other step's
// status is ignored.
EFI_STATUS PlatformInitMain();

// Always EFI_SUCCESS; no HOB when the core has no room.
EFI_STATUS PublishPostMemFlagsHob();

// Registers the EC access notification (not on S3 resume) and writes the SPD address table.
// Returns: EFI_SUCCESS            also when the pre-memory policy has no misc block, or one too
//                                 short for the table (it is left alone then).
//          EFI_INVALID_PARAMETER  the pre-memory policy PPI is not installed.
EFI_STATUS SetSpdAddressesAndEcNotify();
