// EFI_PEI_I2C_MASTER_PPI of the PI specification (volume 5): one instance per I2C
// controller, told apart by its Identifier GUID.
#pragma once

#include "pi/uefi_base.h"

inline constexpr EFI_GUID gEfiPeiI2cMasterPpiGuid = {
    0xB3BFAB9B, 0x9F9C, 0x4E8B, {0xAD, 0x37, 0x7F, 0x8C, 0x51, 0xFC, 0x62, 0x80}};

constexpr UINT32 I2C_FLAG_READ = 0x00000001;

#pragma pack(push, 1)
struct EFI_I2C_OPERATION {
  UINT32 Flags;
  UINT32 LengthInBytes;
  UINT8 *Buffer;
};
// OperationCount operations follow; the declared array holds the first.
struct EFI_I2C_REQUEST_PACKET {
  UINTN OperationCount;
  EFI_I2C_OPERATION Operation[1];
};
struct EFI_I2C_CONTROLLER_CAPABILITIES {
  UINT32 StructureSizeInBytes;
  UINT32 MaximumReceiveBytes;
  UINT32 MaximumTransmitBytes;
  UINT32 MaximumTotalBytes;
};
struct EFI_PEI_I2C_MASTER_PPI {
  EFI_STATUS(EFIAPI *SetBusFrequency)(EFI_PEI_I2C_MASTER_PPI *This, UINTN *BusClockHertz);
  EFI_STATUS(EFIAPI *Reset)(EFI_PEI_I2C_MASTER_PPI *This);
  EFI_STATUS(EFIAPI *StartRequest)(EFI_PEI_I2C_MASTER_PPI *This, UINTN SlaveAddress,
                                   EFI_I2C_REQUEST_PACKET *RequestPacket);
  const EFI_I2C_CONTROLLER_CAPABILITIES *I2cControllerCapabilities;
  EFI_GUID Identifier;
};
#pragma pack(pop)
static_assert(sizeof(EFI_I2C_OPERATION) == 12);
static_assert(sizeof(EFI_I2C_REQUEST_PACKET) == 16);
static_assert(offsetof(EFI_PEI_I2C_MASTER_PPI, StartRequest) == 8);
static_assert(offsetof(EFI_PEI_I2C_MASTER_PPI, Identifier) == 16);
