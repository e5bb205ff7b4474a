// The board device's I2C script and its interpreter.
#include "i2c/i2c_device_script.h"

#include "pei/utilities.h"
#include "i2c/serial_io_i2c.h"
#include "silicon/tsc_timer.h"

// One record a line: opcode, operand, data. W = write, R = read, D = delay.
#define W mI2cScriptWrite
#define R mI2cScriptRead
#define D mI2cScriptDelay
constexpr UINT8 mI2cDeviceScript[mI2cDeviceScriptSize] = {
    W, 6, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00,  //   0
    W, 6, 0x10, 0x00, 0xA8, 0x61, 0x00, 0x00,  //   1
    W, 6, 0x10, 0x04, 0x0D, 0x05, 0x04, 0x00,  //   2
    W, 6, 0x10, 0x08, 0x0B, 0x00, 0x3E, 0x03,  //   3
    W, 6, 0x10, 0x0C, 0x16, 0x03, 0x00, 0x03,  //   4
    W, 6, 0x10, 0x10, 0x20, 0x00, 0x3C, 0x00,  //   5
    W, 6, 0x10, 0x14, 0x03, 0x00, 0x00, 0x00,  //   6
    D, 1,                                      //   7
    W, 2, 0x10, 0x18,                          //   8
    R, 4,                                      //   9
    W, 3, 0x80, 0x03, 0x41,                    //  10
    W, 3, 0xB4, 0x00, 0x0D,                    //  11
    W, 3, 0xB6, 0x32, 0x12,                    //  12
    W, 3, 0xB8, 0x8E, 0xFF,                    //  13
    W, 3, 0xB8, 0x8F, 0xFF,                    //  14
    W, 3, 0xB8, 0x9A, 0xFF,                    //  15
    W, 3, 0xB8, 0x9B, 0xFF,                    //  16
    W, 3, 0xB8, 0x00, 0x0E,                    //  17
    W, 3, 0xBB, 0x26, 0x02,                    //  18
    W, 3, 0xBB, 0x01, 0x20,                    //  19
    W, 3, 0xB8, 0xC0, 0xF1,                    //  20
    W, 3, 0xB8, 0xC1, 0xF1,                    //  21
    W, 3, 0xB8, 0xC2, 0xF0,                    //  22
    W, 3, 0xB8, 0xC3, 0xF0,                    //  23
    W, 3, 0xB8, 0xC4, 0xF0,                    //  24
    W, 3, 0xB8, 0xC5, 0xF0,                    //  25
    W, 3, 0xB8, 0xC6, 0xF0,                    //  26
    W, 3, 0xB8, 0xC7, 0xF0,                    //  27
    W, 3, 0xB8, 0x0B, 0x00,                    //  28
    W, 3, 0xB8, 0x33, 0x00,                    //  29
    W, 3, 0xB8, 0x5B, 0x00,                    //  30
    W, 3, 0xB8, 0x10, 0x00,                    //  31
    W, 3, 0xB8, 0x38, 0x00,                    //  32
    W, 3, 0xB8, 0x60, 0x00,                    //  33
    W, 3, 0xB8, 0x15, 0x00,                    //  34
    W, 3, 0xB8, 0x3D, 0x00,                    //  35
    W, 3, 0xB8, 0x65, 0x00,                    //  36
    W, 3, 0xB8, 0x1A, 0x00,                    //  37
    W, 3, 0xB8, 0x42, 0x00,                    //  38
    W, 3, 0xB8, 0x6A, 0x00,                    //  39
    W, 3, 0xB8, 0x1F, 0x00,                    //  40
    W, 3, 0xB8, 0x47, 0x00,                    //  41
    W, 3, 0xB8, 0x6F, 0x00,                    //  42
    W, 3, 0xB8, 0x24, 0x00,                    //  43
    W, 3, 0xB8, 0x4C, 0x00,                    //  44
    W, 3, 0xB8, 0x74, 0x00,                    //  45
    W, 3, 0xB8, 0x29, 0x00,                    //  46
    W, 3, 0xB8, 0x51, 0x00,                    //  47
    W, 3, 0xB8, 0x79, 0x00,                    //  48
    W, 3, 0xB8, 0x2E, 0x00,                    //  49
    W, 3, 0xB8, 0x56, 0x00,                    //  50
    W, 3, 0xB8, 0x7E, 0x00,                    //  51
    W, 3, 0xBB, 0x90, 0x10,                    //  52
    W, 3, 0xBB, 0x91, 0x0F,                    //  53
    W, 3, 0xBB, 0x92, 0xF6,                    //  54
    W, 3, 0xBB, 0x93, 0x10,                    //  55
    W, 3, 0xBB, 0x94, 0x0F,                    //  56
    W, 3, 0xBB, 0x95, 0xF6,                    //  57
    W, 3, 0xBB, 0x96, 0x10,                    //  58
    W, 3, 0xBB, 0x97, 0x0F,                    //  59
    W, 3, 0xBB, 0x98, 0xF6,                    //  60
    W, 3, 0xBB, 0x99, 0x10,                    //  61
    W, 3, 0xBB, 0x9A, 0x0F,                    //  62
    W, 3, 0xBB, 0x9B, 0xF6,                    //  63
    W, 3, 0xB8, 0x8A, 0x03,                    //  64
    W, 3, 0xB8, 0x96, 0x03,                    //  65
    W, 3, 0xBB, 0xD1, 0x07,                    //  66
    W, 3, 0xBB, 0xB0, 0x07,                    //  67
    W, 3, 0xB8, 0x8B, 0x04,                    //  68
    W, 3, 0xB8, 0x8C, 0x45,                    //  69
    W, 3, 0xB8, 0x8D, 0x05,                    //  70
    W, 3, 0xB8, 0x97, 0x04,                    //  71
    W, 3, 0xB8, 0x98, 0xE0,                    //  72
    W, 3, 0xB8, 0x99, 0x2E,                    //  73
    W, 3, 0x80, 0x0E, 0x00,                    //  74
    W, 3, 0xB8, 0x30, 0xA4,                    //  75
    W, 3, 0xB8, 0x31, 0x09,                    //  76
    W, 3, 0xB8, 0x35, 0xA4,                    //  77
    W, 3, 0xB8, 0x36, 0x0C,                    //  78
    W, 3, 0xB8, 0x3F, 0x84,                    //  79
    W, 3, 0xB8, 0x40, 0x12,                    //  80
    W, 3, 0xB8, 0x44, 0xA0,                    //  81
    W, 3, 0xB8, 0x45, 0x09,                    //  82
    W, 3, 0xB8, 0x49, 0xA0,                    //  83
    W, 3, 0xB8, 0x4A, 0x0C,                    //  84
    W, 3, 0xB8, 0x53, 0x80,                    //  85
    W, 3, 0xB8, 0x54, 0x12,                    //  86
    W, 3, 0xBB, 0xC5, 0x00,                    //  87
    W, 3, 0xBB, 0xCB, 0x09,                    //  88
    W, 3, 0xBB, 0xC0, 0xDD,                    //  89
    W, 3, 0xBB, 0xC1, 0xCD,                    //  90
    W, 3, 0xBB, 0xC2, 0x70,                    //  91
    W, 3, 0xBB, 0xC5, 0x04,                    //  92
    W, 3, 0xBB, 0xCB, 0x0C,                    //  93
    W, 3, 0xBB, 0xC0, 0xA6,                    //  94
    W, 3, 0xBB, 0xC1, 0xD3,                    //  95
    W, 3, 0xBB, 0xC2, 0x70,                    //  96
    W, 3, 0xBB, 0xC5, 0x0C,                    //  97
    W, 3, 0xBB, 0xCB, 0x12,                    //  98
    W, 3, 0xBB, 0xC0, 0x6E,                    //  99
    W, 3, 0xBB, 0xC1, 0xCD,                    // 100
    W, 3, 0xBB, 0xC2, 0x70,                    // 101
    W, 6, 0x10, 0x14, 0x07, 0x00, 0x00, 0x00,  // 102
    D, 1,                                      // 103
    W, 2, 0x10, 0x18,                          // 104
    R, 4,                                      // 105
    W, 2, 0xB6, 0x31,                          // 106
    R, 1,                                      // 107
    W, 3, 0x80, 0x01, 0x06,                    // 108
    W, 3, 0x80, 0x02, 0x04,                    // 109
    W, 3, 0xB6, 0x08, 0x0B,                    // 110
    W, 3, 0xB8, 0x00, 0x1E,                    // 111
    W, 3, 0x07, 0x00, 0x00,                    // 112
};
#undef W
#undef R
#undef D

namespace {

// The script's shape, walked at compile time: a slip in the table above fails the build.
struct SCRIPT_SHAPE {
  UINT32 Records;
  UINT32 DelayMs;
  UINT32 End;
  bool WellFormed;
};

constexpr SCRIPT_SHAPE ShapeOf(const UINT8 *Script, UINT32 Length) {
  SCRIPT_SHAPE Shape = {0, 0, 0, true};
  UINT32 P = 0;
  while (P + 2 <= Length) {
    const UINT8 Opcode = Script[P];
    const UINT8 Count = Script[P + 1];
    P += 2;
    ++Shape.Records;
    if (Opcode == mI2cScriptDelay) {
      Shape.DelayMs += Count;
    } else if (Opcode == mI2cScriptRead || Opcode == mI2cScriptWrite) {
      if (Count == 0 || Count > mI2cScriptMaxCount) Shape.WellFormed = false;
      if (Opcode == mI2cScriptWrite) P += Count;
    } else {
      Shape.WellFormed = false;
    }
  }
  Shape.End = P;
  return Shape;
}

constexpr SCRIPT_SHAPE mScriptShape = ShapeOf(mI2cDeviceScript, mI2cDeviceScriptSize);
static_assert(mScriptShape.WellFormed);
static_assert(mScriptShape.Records == mI2cDeviceScriptRecords);
static_assert(mScriptShape.End == mI2cDeviceScriptSize);
static_assert(mScriptShape.DelayMs == 2);

}  // namespace

EFI_STATUS RunI2cDeviceScript(UINT8 ControllerIndex) {
  return RunI2cScript(ControllerIndex, mI2cDeviceScript, mI2cDeviceScriptSize);
}

EFI_STATUS RunI2cScript(UINT8 ControllerIndex, const UINT8 *Script, UINT32 Length) {
  const UINT32 Base = SerialIoGetBar(ControllerIndex);
  UINT8 Scratch[mI2cScriptMaxCount];  // read bytes land here and are dropped
  UINT32 P = 0;
  while (P + 2 <= Length) {
    const UINT8 Opcode = Script[P];
    const UINT8 Count = Script[P + 1];
    P += 2;
    EFI_STATUS Status = EFI_SUCCESS;
    switch (Opcode) {
      case mI2cScriptDelay:
        (void)MicroSecondStall(Count * 1000u);  // returns its argument
        break;
      case mI2cScriptRead:
        if (Count == 0 || Count > mI2cScriptMaxCount) return EFI_INVALID_PARAMETER;
        Status = I2cWriteRead(Base, mI2cScriptDeviceAddress, 0, nullptr, Count, Scratch);
        break;
      case mI2cScriptWrite:
        if (Count == 0 || Count > mI2cScriptMaxCount) return EFI_INVALID_PARAMETER;
        if (P + Count > Length) return EFI_BUFFER_TOO_SMALL;
        MemCopy(Scratch, Script + P, Count);
        P += Count;
        Status = I2cWriteRead(Base, mI2cScriptDeviceAddress, Count, Scratch, 0, nullptr);
        break;
      default:
        return EFI_INVALID_PARAMETER;
    }
    if (EFI_ERROR(Status)) return Status;
  }
  return P == Length ? EFI_SUCCESS : EFI_BAD_BUFFER_SIZE;
}
