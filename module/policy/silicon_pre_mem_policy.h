// The pre-memory silicon policy an earlier module installs: a config-block container. This
// module writes the SPD address table of its miscellaneous block and reads a few fields.
#pragma once

#include "pi/uefi_base.h"

inline constexpr EFI_GUID gSiliconPreMemPolicyPpiGuid = {
    0xC133FE57, 0x17C7, 0x4B09, {0x8B, 0x3C, 0x97, 0xC1, 0x89, 0xD0, 0xAB, 0x8D}};
inline constexpr EFI_GUID gPreMemMiscConfigGuid = {
    0x4A525577, 0x3469, 0x4F11, {0x99, 0xCF, 0xFB, 0xCD, 0x5E, 0xF1, 0x84, 0xE4}};

// Offsets in the gPreMemMiscConfigGuid block, counted from the block's header.
constexpr UINT32 mPreMemMiscSpdAddressTable = 0x1C;  // UINT8[4]: SMBus address per memory slot
