// The variables, PCDs and device-type GUIDs the policy update steps read. Names are the
// variables' own, as their producers store them.
#pragma once

#include "pi/uefi_base.h"

inline constexpr EFI_GUID gSinitSvnVariableGuid = {
    0xACDC5EEE, 0x9014, 0x4DA4, {0x82, 0x0F, 0xD4, 0x3B, 0x78, 0x01, 0x0E, 0xC3}};
// The vendor GUID shared by "SgxEpochValue", "PciePwrMgmt", "IntelTechnologiesOptions" and
// "MeOptions".
inline constexpr EFI_GUID gPlatformSetupVariableGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
inline constexpr EFI_GUID gSgxEpochValueVariableGuid = gPlatformSetupVariableGuid;
inline constexpr EFI_GUID gHs400TuningDataVariableGuid = {
    0xB0AE3E81, 0xC6B0, 0x4D35, {0xAD, 0x51, 0x91, 0x17, 0xE0, 0x65, 0x1E, 0xA3}};
inline constexpr EFI_GUID gMeBiosExtensionSetupVariableGuid = {
    0xAF013532, 0xC828, 0x4FBD, {0x20, 0xAE, 0xFE, 0xE6, 0xAF, 0xBE, 0xDD, 0x4E}};

inline constexpr CHAR16 mSinitSvnVariable[] = u"SinitSvn";
inline constexpr CHAR16 mSgxEpochValueVariable[] = u"SgxEpochValue";
inline constexpr CHAR16 mPciePwrMgmtVariable[] = u"PciePwrMgmt";
inline constexpr CHAR16 mHs400TuningDataVariable[] = u"Hs400TuningData";
inline constexpr CHAR16 mIntelTechnologiesOptionsVariable[] = u"IntelTechnologiesOptions";
inline constexpr CHAR16 mMeOptionsVariable[] = u"MeOptions";
inline constexpr CHAR16 mMeBiosExtensionSetupVariable[] = u"MeBiosExtensionSetup";

constexpr UINTN mSinitSvnSize = 1;
constexpr UINTN mSgxEpochValueSize = 16;
constexpr UINTN mPciePwrMgmtSize = 1;
constexpr UINTN mHs400TuningDataSize = 4;
constexpr UINTN mIntelTechnologiesOptionsSize = 12;
constexpr UINTN mMeOptionsSize = 42;
constexpr UINTN mMeBiosExtensionSetupSize = 26;

// PcdTpmDeviceType: a pointer PCD naming the TPM device type by GUID.
inline constexpr EFI_GUID gPcdTpmDeviceTypeTokenSpaceGuid = {
    0x0D3FB176, 0x9569, 0x4D51, {0xA3, 0xEF, 0x7D, 0x61, 0xC6, 0x4F, 0xEA, 0xBA}};
constexpr UINTN mPcdTpmDeviceTypeToken = 0x1000F;
inline constexpr EFI_GUID gTpm20DeviceGuid = {
    0x286BF25A, 0xC2C3, 0x408C, {0xB3, 0xB4, 0x25, 0xE6, 0x75, 0x8B, 0x73, 0x17}};
inline constexpr EFI_GUID gTpm12DeviceGuid = {
    0x8B01E5B6, 0x4F19, 0x46E8, {0xAB, 0x93, 0x1C, 0x53, 0x67, 0x1B, 0x90, 0xCC}};

// PCD_PPI tokens.
constexpr UINTN mPcdDisabledUsb2PortToken = 0xEE;        // 8 bits: 1-based USB2 port, 0 none
constexpr UINTN mPcdDisableUsb3Port2Token = 0xF0;        // bool
constexpr UINTN mPcdSkipFirstSaFirmwareFileToken = 0xEC; // bool
