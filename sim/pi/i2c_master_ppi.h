// The I2C master PPI of PEI: one instance per I2C controller, told apart by its Identifier.
#pragma once

#include "uefi_base.h"

namespace sim::pi {

inline constexpr EFI_GUID gEfiPeiI2cMasterPpiGuid = {
    0xB3BFAB9B, 0x9F9C, 0x4E8B, {0xAD, 0x37, 0x7F, 0x8C, 0x51, 0xFC, 0x62, 0x80}};

constexpr UINT32 I2C_FLAG_READ = 0x00000001;
constexpr UINT32 I2C_FLAG_SMBUS_OPERATION = 0x00010000;
constexpr UINT32 I2C_FLAG_SMBUS_BLOCK = 0x00020000;
constexpr UINT32 I2C_FLAG_SMBUS_PROCESS_CALL = 0x00040000;
constexpr UINT32 I2C_FLAG_SMBUS_PEC = 0x00080000;
constexpr UINT32 I2C_ADDRESSING_10_BIT = 0x80000000;

struct EFI_I2C_OPERATION {
  UINT32 Flags;
  UINT32 LengthInBytes;
  UINT8 *Buffer;
};

// OperationCount operations follow the count; the declared array holds the first.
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

struct EFI_PEI_I2C_MASTER_PPI;
using EFI_PEI_I2C_MASTER_PPI_SET_BUS_FREQUENCY = EFI_STATUS(EFIAPI *)(EFI_PEI_I2C_MASTER_PPI *This,
                                                                      UINTN *BusClockHertz);
using EFI_PEI_I2C_MASTER_PPI_RESET = EFI_STATUS(EFIAPI *)(const EFI_PEI_I2C_MASTER_PPI *This);
using EFI_PEI_I2C_MASTER_PPI_START_REQUEST = EFI_STATUS(EFIAPI *)(const EFI_PEI_I2C_MASTER_PPI *This,
                                                                  UINTN SlaveAddress,
                                                                  EFI_I2C_REQUEST_PACKET *RequestPacket);

struct EFI_PEI_I2C_MASTER_PPI {
  EFI_PEI_I2C_MASTER_PPI_SET_BUS_FREQUENCY SetBusFrequency;
  EFI_PEI_I2C_MASTER_PPI_RESET Reset;
  EFI_PEI_I2C_MASTER_PPI_START_REQUEST StartRequest;
  const EFI_I2C_CONTROLLER_CAPABILITIES *I2cControllerCapabilities;
  EFI_GUID Identifier;
};

static_assert(sizeof(EFI_I2C_OPERATION) == 12);
static_assert(offsetof(EFI_I2C_REQUEST_PACKET, Operation) == 4);
static_assert(sizeof(EFI_I2C_REQUEST_PACKET) == 16);
static_assert(sizeof(EFI_I2C_CONTROLLER_CAPABILITIES) == 16);
static_assert(offsetof(EFI_PEI_I2C_MASTER_PPI, Reset) == 4);
static_assert(offsetof(EFI_PEI_I2C_MASTER_PPI, StartRequest) == 8);
static_assert(offsetof(EFI_PEI_I2C_MASTER_PPI, I2cControllerCapabilities) == 12);
static_assert(offsetof(EFI_PEI_I2C_MASTER_PPI, Identifier) == 16);
static_assert(sizeof(EFI_PEI_I2C_MASTER_PPI) == 32);

}  // namespace sim::pi
