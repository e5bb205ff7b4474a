// I2C GPIO expander pin access.
#include "board/io_expander.h"

#include "i2c/serial_io_i2c.h"

const UINT8 mIoExpanderRegisterMap[mIoExpanderKindCount][4] = {
    // Port 0  Port 1  Port 2         kind
    {0x04, 0x05, 0x06, 0x00},  // output level
    {0x0C, 0x0D, 0x0E, 0x00},  // configuration
    {0x00, 0x01, 0x02, 0x00},  // input level
    {0x08, 0x09, 0x0A, 0x00},  // polarity inversion
};

UINT8 IoExpanderPinAccess(UINT8 ControllerIndex, UINT8 Expander, UINT8 Pin, UINT8 Value, UINT8 Kind) {
  if (Kind >= mIoExpanderKindCount || Pin >= mIoExpanderPinCount) return 0;
  const UINT8 Register = mIoExpanderRegisterMap[Kind][Pin / mIoExpanderPinsPerPort];
  const UINT8 Bit = static_cast<UINT8>(1u << (Pin % mIoExpanderPinsPerPort));
  const UINT8 Address = static_cast<UINT8>(mIoExpanderBaseAddress + Expander);

  UINT8 Current = 0;
  // A register that could not be read has no known value: writing one made up from 0
  // would change the port's other seven pins as well.
  if (EFI_ERROR(I2cWriteRead(SerialIoGetBar(ControllerIndex), Address, 1, &Register, 1, &Current))) return 0;
  if (Kind == IoExpanderInputLevel) return (Current & Bit) != 0 ? 1 : 0;

  const UINT8 New = static_cast<UINT8>(Value != 0 ? Current | Bit : Current & ~Bit);
  if (New == Current) return 0;  // a pin already at the requested setting costs no bus write
  const UINT8 Data[2] = {Register, New};
  (void)I2cWriteRead(SerialIoGetBar(ControllerIndex), Address, 2, Data, 0, nullptr);  // not reported, by contract
  return 0;
}
