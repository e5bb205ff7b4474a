// The board GPIO tables of the three board variants the straps tell apart. They list the
// same pads in the same order; only 35 configuration pairs occur, numbered by frequency.
#include "board/board_gpio.h"

namespace {

struct BOARD_GPIO_CONFIG {
  UINT32 Config0;
  UINT32 Config1;
};

// Code n is row n - 1.
//   Config0     Config1         code: mode, ownership, direction, output, interrupt, trigger, reset, termination
constexpr BOARD_GPIO_CONFIG mBoardGpioConfigs[] = {
    {0x0D0083E1, 0x00000001},  //  1  GPIO, GPIO driver, none, unchanged, none, unchanged, GPIO reset, none
    {0x0D000583, 0x00000001},  //  2  native 1, unchanged, input, unchanged, unchanged, unchanged, GPIO reset, none
    {0x09008283, 0x00000001},  //  3  native 1, unchanged, output, unchanged, none, unchanged, power-good, none
    {0x0D00E2E1, 0x00000001},  //  4  GPIO, GPIO driver, output, high, none, unchanged, GPIO reset, none
    {0x0B000583, 0x00000001},  //  5  native 1, unchanged, input, unchanged, unchanged, unchanged, deep, none
    {0x0D0085E1, 0x00000001},  //  6  GPIO, GPIO driver, input, unchanged, none, unchanged, GPIO reset, none
    {0x0D00A2E1, 0x00000001},  //  7  GPIO, GPIO driver, output, low, none, unchanged, GPIO reset, none
    {0x0B0085E1, 0x00000001},  //  8  GPIO, GPIO driver, input, unchanged, none, unchanged, deep, none
    {0x0B000283, 0x00000001},  //  9  native 1, unchanged, output, unchanged, unchanged, unchanged, deep, none
    {0x0D0005E1, 0x00000001},  // 10  GPIO, GPIO driver, input, unchanged, unchanged, unchanged, GPIO reset, none
    {0x0B008063, 0x00000001},  // 11  native 1, GPIO driver, unchanged, unchanged, none, unchanged, deep, none
    {0x0D008283, 0x00000001},  // 12  native 1, unchanged, output, unchanged, none, unchanged, GPIO reset, none
    {0x0D008383, 0x00000001},  // 13  native 1, unchanged, none, unchanged, none, unchanged, GPIO reset, none
    {0x0B00E2E1, 0x00000001},  // 14  GPIO, GPIO driver, output, high, none, unchanged, deep, none
    {0x0D0003E1, 0x00000001},  // 15  GPIO, GPIO driver, none, unchanged, unchanged, unchanged, GPIO reset, none
    {0x09000283, 0x00000001},  // 16  native 1, unchanged, output, unchanged, unchanged, unchanged, power-good, none
    {0x09000583, 0x00000001},  // 17  native 1, unchanged, input, unchanged, unchanged, unchanged, power-good, none
    {0x091485A3, 0x00000001},  // 18  native 1, ACPI, input, unchanged, SCI, level, power-good, none
    {0x0B0005E1, 0x00000001},  // 19  GPIO, GPIO driver, input, unchanged, unchanged, unchanged, deep, none
    {0x0B008283, 0x00000001},  // 20  native 1, unchanged, output, unchanged, none, unchanged, deep, none
    {0x0B3185A1, 0x00000001},  // 21  GPIO, ACPI, input, unchanged, NMI, edge, deep, none
    {0x0D000283, 0x00000001},  // 22  native 1, unchanged, output, unchanged, unchanged, unchanged, GPIO reset, none
    {0x0D128DA1, 0x00000001},  // 23  GPIO, ACPI, input inverted, unchanged, SMI, level, GPIO reset, none
    {0x0D328DA1, 0x00000001},  // 24  GPIO, ACPI, input inverted, unchanged, SMI, edge, GPIO reset, none
    {0x0D348DA1, 0x00000001},  // 25  GPIO, ACPI, input inverted, unchanged, SCI, edge, GPIO reset, none
    {0x0D3885A1, 0x00000001},  // 26  GPIO, ACPI, input, unchanged, IOxAPIC, edge, GPIO reset, none
    {0x0D7485A1, 0x00000001},  // 27  GPIO, ACPI, input, unchanged, SCI, both edges, GPIO reset, none
    {0x0000E2E1, 0x00000001},  // 28  GPIO, GPIO driver, output, high, none, unchanged, unchanged, none
    {0x0B000381, 0x00000001},  // 29  GPIO, unchanged, none, unchanged, unchanged, unchanged, deep, none
    {0x0B008381, 0x00000001},  // 30  GPIO, unchanged, none, unchanged, none, unchanged, deep, none
    {0x0D000381, 0x00000001},  // 31  GPIO, unchanged, none, unchanged, unchanged, unchanged, GPIO reset, none
    {0x0D008381, 0x00000009},  // 32  GPIO, unchanged, none, unchanged, none, unchanged, GPIO reset, 20k pull-down
    {0x09002283, 0x00000001},  // 33  native 1, unchanged, output, low, unchanged, unchanged, power-good, none
    {0x09002381, 0x00000001},  // 34  GPIO, unchanged, none, low, unchanged, unchanged, power-good, none
    {0x0D1885E1, 0x00000001},  // 35  GPIO, GPIO driver, input, unchanged, IOxAPIC, level, GPIO reset, none
};
static_assert(sizeof mBoardGpioConfigs / sizeof mBoardGpioConfigs[0] == 35);

constexpr UINT8 GppA = 0, GppB = 1, GppC = 2, GppD = 3, GppE = 4, GppF = 5, GppG = 6, GppH = 7, GppI = 8, Gpd = 9;

constexpr BOARD_GPIO_ENTRY Row(UINT8 Group, UINT8 Pad, UINT8 Code) {
  return {GpioPad(1, Group, Pad), mBoardGpioConfigs[Code - 1].Config0, mBoardGpioConfigs[Code - 1].Config1};
}

}  // namespace

MODULE_FIXED_DATA constexpr BOARD_GPIO_ENTRY mBoardGpioTableStrap5[mBoardGpioTableRows] = {
    // Group Pad Code      row
    Row(GppA,  0,  1),  //   0 GPP_A 0
    Row(GppA,  6, 31),  //   1 GPP_A 6
    Row(GppA,  7,  1),  //   2 GPP_A 7
    Row(GppA,  8,  1),  //   3 GPP_A 8
    Row(GppA, 10, 32),  //   4 GPP_A 10
    Row(GppA, 11,  1),  //   5 GPP_A 11
    Row(GppA, 12,  1),  //   6 GPP_A 12
    Row(GppA, 13, 30),  //   7 GPP_A 13
    Row(GppA, 15, 29),  //   8 GPP_A 15
    Row(GppA, 16,  1),  //   9 GPP_A 16
    Row(GppA, 17,  1),  //  10 GPP_A 17
    Row(GppA, 18,  1),  //  11 GPP_A 18
    Row(GppA, 19,  1),  //  12 GPP_A 19
    Row(GppA, 20,  1),  //  13 GPP_A 20
    Row(GppA, 21,  1),  //  14 GPP_A 21
    Row(GppA, 22,  1),  //  15 GPP_A 22
    Row(GppA, 23,  1),  //  16 GPP_A 23
    Row(GppB,  0,  1),  //  17 GPP_B 0
    Row(GppB,  1,  1),  //  18 GPP_B 1
    Row(GppB,  2, 10),  //  19 GPP_B 2
    Row(GppB,  3, 19),  //  20 GPP_B 3
    Row(GppB,  4, 28),  //  21 GPP_B 4
    Row(GppB,  5,  2),  //  22 GPP_B 5
    Row(GppB,  6,  2),  //  23 GPP_B 6
    Row(GppB,  7,  2),  //  24 GPP_B 7
    Row(GppB,  8,  2),  //  25 GPP_B 8
    Row(GppB,  9,  2),  //  26 GPP_B 9
    Row(GppB, 10,  2),  //  27 GPP_B 10
    Row(GppB, 11,  1),  //  28 GPP_B 11
    Row(GppB, 12,  1),  //  29 GPP_B 12
    Row(GppB, 13, 20),  //  30 GPP_B 13
    Row(GppB, 14, 12),  //  31 GPP_B 14
    Row(GppB, 15,  1),  //  32 GPP_B 15
    Row(GppB, 16,  1),  //  33 GPP_B 16
    Row(GppB, 17,  1),  //  34 GPP_B 17
    Row(GppB, 18,  6),  //  35 GPP_B 18
    Row(GppB, 19,  4),  //  36 GPP_B 19
    Row(GppB, 20, 21),  //  37 GPP_B 20
    Row(GppB, 21,  1),  //  38 GPP_B 21
    Row(GppB, 22,  6),  //  39 GPP_B 22
    Row(GppB, 23,  6),  //  40 GPP_B 23
    Row(GppC,  0,  5),  //  41 GPP_C 0
    Row(GppC,  1,  5),  //  42 GPP_C 1
    Row(GppC,  2,  8),  //  43 GPP_C 2
    Row(GppC,  3,  5),  //  44 GPP_C 3
    Row(GppC,  4,  5),  //  45 GPP_C 4
    Row(GppC,  5,  8),  //  46 GPP_C 5
    Row(GppC,  6,  1),  //  47 GPP_C 6
    Row(GppC,  7,  1),  //  48 GPP_C 7
    Row(GppC,  8,  2),  //  49 GPP_C 8
    Row(GppC,  9, 22),  //  50 GPP_C 9
    Row(GppC, 10,  6),  //  51 GPP_C 10
    Row(GppC, 11,  1),  //  52 GPP_C 11
    Row(GppC, 12,  1),  //  53 GPP_C 12
    Row(GppC, 13,  1),  //  54 GPP_C 13
    Row(GppC, 14,  1),  //  55 GPP_C 14
    Row(GppC, 15, 27),  //  56 GPP_C 15
    Row(GppC, 16, 11),  //  57 GPP_C 16
    Row(GppC, 17, 11),  //  58 GPP_C 17
    Row(GppC, 18,  1),  //  59 GPP_C 18
    Row(GppC, 19,  4),  //  60 GPP_C 19
    Row(GppC, 20,  7),  //  61 GPP_C 20
    Row(GppC, 21,  7),  //  62 GPP_C 21
    Row(GppC, 22, 26),  //  63 GPP_C 22
    Row(GppC, 23,  1),  //  64 GPP_C 23
    Row(GppD,  0, 24),  //  65 GPP_D 0
    Row(GppD,  1,  1),  //  66 GPP_D 1
    Row(GppD,  2,  1),  //  67 GPP_D 2
    Row(GppD,  3,  1),  //  68 GPP_D 3
    Row(GppD,  4, 23),  //  69 GPP_D 4
    Row(GppD,  5,  1),  //  70 GPP_D 5
    Row(GppD,  6,  1),  //  71 GPP_D 6
    Row(GppD,  7,  1),  //  72 GPP_D 7
    Row(GppD,  8,  1),  //  73 GPP_D 8
    Row(GppD,  9, 14),  //  74 GPP_D 9
    Row(GppD, 10,  1),  //  75 GPP_D 10
    Row(GppD, 11,  1),  //  76 GPP_D 11
    Row(GppD, 12,  1),  //  77 GPP_D 12
    Row(GppD, 13,  7),  //  78 GPP_D 13
    Row(GppD, 14,  1),  //  79 GPP_D 14
    Row(GppD, 15, 14),  //  80 GPP_D 15
    Row(GppD, 16,  1),  //  81 GPP_D 16
    Row(GppD, 17,  1),  //  82 GPP_D 17
    Row(GppD, 18,  1),  //  83 GPP_D 18
    Row(GppD, 19,  1),  //  84 GPP_D 19
    Row(GppD, 20,  1),  //  85 GPP_D 20
    Row(GppD, 21,  1),  //  86 GPP_D 21
    Row(GppD, 22,  1),  //  87 GPP_D 22
    Row(GppD, 23,  1),  //  88 GPP_D 23
    Row(GppE,  0, 13),  //  89 GPP_E 0
    Row(GppE,  1,  7),  //  90 GPP_E 1
    Row(GppE,  2,  1),  //  91 GPP_E 2
    Row(GppE,  3,  8),  //  92 GPP_E 3
    Row(GppE,  4,  3),  //  93 GPP_E 4
    Row(GppE,  5,  3),  //  94 GPP_E 5
    Row(GppE,  6,  1),  //  95 GPP_E 6
    Row(GppE,  7,  1),  //  96 GPP_E 7
    Row(GppE,  8, 12),  //  97 GPP_E 8
    Row(GppE,  9,  4),  //  98 GPP_E 9
    Row(GppE, 10,  8),  //  99 GPP_E 10
    Row(GppE, 11,  4),  // 100 GPP_E 11
    Row(GppE, 12, 10),  // 101 GPP_E 12
    Row(GppF,  0,  4),  // 102 GPP_F 0
    Row(GppF,  1, 13),  // 103 GPP_F 1
    Row(GppF,  2,  1),  // 104 GPP_F 2
    Row(GppF,  3,  1),  // 105 GPP_F 3
    Row(GppF,  4,  4),  // 106 GPP_F 4
    Row(GppF,  5, 34),  // 107 GPP_F 5
    Row(GppF,  6, 16),  // 108 GPP_F 6
    Row(GppF,  7,  1),  // 109 GPP_F 7
    Row(GppF,  8,  4),  // 110 GPP_F 8
    Row(GppF,  9,  4),  // 111 GPP_F 9
    Row(GppF, 10,  1),  // 112 GPP_F 10
    Row(GppF, 11,  1),  // 113 GPP_F 11
    Row(GppF, 12,  6),  // 114 GPP_F 12
    Row(GppF, 13,  6),  // 115 GPP_F 13
    Row(GppF, 14,  1),  // 116 GPP_F 14
    Row(GppF, 15,  1),  // 117 GPP_F 15
    Row(GppF, 16,  1),  // 118 GPP_F 16
    Row(GppF, 17,  1),  // 119 GPP_F 17
    Row(GppF, 18,  1),  // 120 GPP_F 18
    Row(GppF, 19,  9),  // 121 GPP_F 19
    Row(GppF, 20,  9),  // 122 GPP_F 20
    Row(GppF, 21,  9),  // 123 GPP_F 21
    Row(GppF, 22,  1),  // 124 GPP_F 22
    Row(GppF, 23,  1),  // 125 GPP_F 23
    Row(GppG,  0,  1),  // 126 GPP_G 0
    Row(GppG,  1,  1),  // 127 GPP_G 1
    Row(GppG,  2,  1),  // 128 GPP_G 2
    Row(GppG,  3,  1),  // 129 GPP_G 3
    Row(GppG,  4,  1),  // 130 GPP_G 4
    Row(GppG,  5,  1),  // 131 GPP_G 5
    Row(GppG,  6,  1),  // 132 GPP_G 6
    Row(GppG,  7,  1),  // 133 GPP_G 7
    Row(GppG,  8,  1),  // 134 GPP_G 8
    Row(GppG,  9,  1),  // 135 GPP_G 9
    Row(GppG, 10,  1),  // 136 GPP_G 10
    Row(GppG, 11,  1),  // 137 GPP_G 11
    Row(GppG, 12, 25),  // 138 GPP_G 12
    Row(GppG, 13,  1),  // 139 GPP_G 13
    Row(GppG, 14,  1),  // 140 GPP_G 14
    Row(GppG, 15,  1),  // 141 GPP_G 15
    Row(GppG, 16,  7),  // 142 GPP_G 16
    Row(GppG, 17,  1),  // 143 GPP_G 17
    Row(GppG, 18,  1),  // 144 GPP_G 18
    Row(GppG, 19,  1),  // 145 GPP_G 19
    Row(GppG, 20,  1),  // 146 GPP_G 20
    Row(GppG, 21,  8),  // 147 GPP_G 21
    Row(GppG, 22,  1),  // 148 GPP_G 22
    Row(GppG, 23,  7),  // 149 GPP_G 23
    Row(GppH,  0,  2),  // 150 GPP_H 0
    Row(GppH,  1,  1),  // 151 GPP_H 1
    Row(GppH,  2,  1),  // 152 GPP_H 2
    Row(GppH,  3,  1),  // 153 GPP_H 3
    Row(GppH,  4,  1),  // 154 GPP_H 4
    Row(GppH,  5,  1),  // 155 GPP_H 5
    Row(GppH,  6,  1),  // 156 GPP_H 6
    Row(GppH,  7,  1),  // 157 GPP_H 7
    Row(GppH,  8,  1),  // 158 GPP_H 8
    Row(GppH,  9,  1),  // 159 GPP_H 9
    Row(GppH, 10,  1),  // 160 GPP_H 10
    Row(GppH, 11,  1),  // 161 GPP_H 11
    Row(GppH, 12,  1),  // 162 GPP_H 12
    Row(GppH, 13,  1),  // 163 GPP_H 13
    Row(GppH, 14,  1),  // 164 GPP_H 14
    Row(GppH, 15,  1),  // 165 GPP_H 15
    Row(GppH, 16,  1),  // 166 GPP_H 16
    Row(GppH, 17,  1),  // 167 GPP_H 17
    Row(GppH, 18,  1),  // 168 GPP_H 18
    Row(GppH, 19,  1),  // 169 GPP_H 19
    Row(GppH, 20,  1),  // 170 GPP_H 20
    Row(GppH, 21,  1),  // 171 GPP_H 21
    Row(GppH, 22,  1),  // 172 GPP_H 22
    Row(GppH, 23,  1),  // 173 GPP_H 23
    Row(GppI,  0,  2),  // 174 GPP_I 0
    Row(GppI,  1,  2),  // 175 GPP_I 1
    Row(GppI,  2,  2),  // 176 GPP_I 2
    Row(GppI,  3,  1),  // 177 GPP_I 3
    Row(GppI,  4,  2),  // 178 GPP_I 4
    Row(GppI,  5,  2),  // 179 GPP_I 5
    Row(GppI,  6,  2),  // 180 GPP_I 6
    Row(GppI,  7,  2),  // 181 GPP_I 7
    Row(GppI,  8,  2),  // 182 GPP_I 8
    Row(GppI,  9,  1),  // 183 GPP_I 9
    Row(GppI, 10, 10),  // 184 GPP_I 10
    Row(Gpd,   0,  5),  // 185 GPD 0
    Row(Gpd,   1,  5),  // 186 GPD 1
    Row(Gpd,   2, 18),  // 187 GPD 2
    Row(Gpd,   3, 17),  // 188 GPD 3
    Row(Gpd,   4,  3),  // 189 GPD 4
    Row(Gpd,   5,  3),  // 190 GPD 5
    Row(Gpd,   6,  3),  // 191 GPD 6
    Row(Gpd,   7,  1),  // 192 GPD 7
    Row(Gpd,   8,  3),  // 193 GPD 8
    Row(Gpd,   9,  3),  // 194 GPD 9
    Row(Gpd,  10,  3),  // 195 GPD 10
    Row(Gpd,  11,  3),  // 196 GPD 11
};

MODULE_FIXED_DATA constexpr BOARD_GPIO_ENTRY mBoardGpioTableStrap6[mBoardGpioTableRows] = {
    // Group Pad Code      row
    Row(GppA,  0,  1),  //   0 GPP_A 0
    Row(GppA,  6, 31),  //   1 GPP_A 6
    Row(GppA,  7,  1),  //   2 GPP_A 7
    Row(GppA,  8,  1),  //   3 GPP_A 8
    Row(GppA, 10, 32),  //   4 GPP_A 10
    Row(GppA, 11,  1),  //   5 GPP_A 11
    Row(GppA, 12,  1),  //   6 GPP_A 12
    Row(GppA, 13, 30),  //   7 GPP_A 13
    Row(GppA, 15, 29),  //   8 GPP_A 15
    Row(GppA, 16,  1),  //   9 GPP_A 16
    Row(GppA, 17,  1),  //  10 GPP_A 17
    Row(GppA, 18,  1),  //  11 GPP_A 18
    Row(GppA, 19,  1),  //  12 GPP_A 19
    Row(GppA, 20,  1),  //  13 GPP_A 20
    Row(GppA, 21,  1),  //  14 GPP_A 21
    Row(GppA, 22,  1),  //  15 GPP_A 22
    Row(GppA, 23,  1),  //  16 GPP_A 23
    Row(GppB,  0,  1),  //  17 GPP_B 0
    Row(GppB,  1,  1),  //  18 GPP_B 1
    Row(GppB,  2, 10),  //  19 GPP_B 2
    Row(GppB,  3, 19),  //  20 GPP_B 3
    Row(GppB,  4, 28),  //  21 GPP_B 4
    Row(GppB,  5,  2),  //  22 GPP_B 5
    Row(GppB,  6,  2),  //  23 GPP_B 6
    Row(GppB,  7,  2),  //  24 GPP_B 7
    Row(GppB,  8,  2),  //  25 GPP_B 8
    Row(GppB,  9,  2),  //  26 GPP_B 9
    Row(GppB, 10,  2),  //  27 GPP_B 10
    Row(GppB, 11,  1),  //  28 GPP_B 11
    Row(GppB, 12,  1),  //  29 GPP_B 12
    Row(GppB, 13, 20),  //  30 GPP_B 13
    Row(GppB, 14, 12),  //  31 GPP_B 14
    Row(GppB, 15,  1),  //  32 GPP_B 15
    Row(GppB, 16,  1),  //  33 GPP_B 16
    Row(GppB, 17,  1),  //  34 GPP_B 17
    Row(GppB, 18,  6),  //  35 GPP_B 18
    Row(GppB, 19,  4),  //  36 GPP_B 19
    Row(GppB, 20, 21),  //  37 GPP_B 20
    Row(GppB, 21,  1),  //  38 GPP_B 21
    Row(GppB, 22,  6),  //  39 GPP_B 22
    Row(GppB, 23,  6),  //  40 GPP_B 23
    Row(GppC,  0,  5),  //  41 GPP_C 0
    Row(GppC,  1,  5),  //  42 GPP_C 1
    Row(GppC,  2,  8),  //  43 GPP_C 2
    Row(GppC,  3,  5),  //  44 GPP_C 3
    Row(GppC,  4,  5),  //  45 GPP_C 4
    Row(GppC,  5,  8),  //  46 GPP_C 5
    Row(GppC,  6,  1),  //  47 GPP_C 6
    Row(GppC,  7,  1),  //  48 GPP_C 7
    Row(GppC,  8,  2),  //  49 GPP_C 8
    Row(GppC,  9, 22),  //  50 GPP_C 9
    Row(GppC, 10,  6),  //  51 GPP_C 10
    Row(GppC, 11,  1),  //  52 GPP_C 11
    Row(GppC, 12,  1),  //  53 GPP_C 12
    Row(GppC, 13,  1),  //  54 GPP_C 13
    Row(GppC, 14,  1),  //  55 GPP_C 14
    Row(GppC, 15, 27),  //  56 GPP_C 15
    Row(GppC, 16, 11),  //  57 GPP_C 16
    Row(GppC, 17, 11),  //  58 GPP_C 17
    Row(GppC, 18,  1),  //  59 GPP_C 18
    Row(GppC, 19,  4),  //  60 GPP_C 19
    Row(GppC, 20,  7),  //  61 GPP_C 20
    Row(GppC, 21,  7),  //  62 GPP_C 21
    Row(GppC, 22, 26),  //  63 GPP_C 22
    Row(GppC, 23,  1),  //  64 GPP_C 23
    Row(GppD,  0, 24),  //  65 GPP_D 0
    Row(GppD,  1,  1),  //  66 GPP_D 1
    Row(GppD,  2,  1),  //  67 GPP_D 2
    Row(GppD,  3,  1),  //  68 GPP_D 3
    Row(GppD,  4, 23),  //  69 GPP_D 4
    Row(GppD,  5,  1),  //  70 GPP_D 5
    Row(GppD,  6,  1),  //  71 GPP_D 6
    Row(GppD,  7,  1),  //  72 GPP_D 7
    Row(GppD,  8,  1),  //  73 GPP_D 8
    Row(GppD,  9, 14),  //  74 GPP_D 9
    Row(GppD, 10,  1),  //  75 GPP_D 10
    Row(GppD, 11,  1),  //  76 GPP_D 11
    Row(GppD, 12,  1),  //  77 GPP_D 12
    Row(GppD, 13,  7),  //  78 GPP_D 13
    Row(GppD, 14,  1),  //  79 GPP_D 14
    Row(GppD, 15, 14),  //  80 GPP_D 15
    Row(GppD, 16,  1),  //  81 GPP_D 16
    Row(GppD, 17,  1),  //  82 GPP_D 17
    Row(GppD, 18,  1),  //  83 GPP_D 18
    Row(GppD, 19,  1),  //  84 GPP_D 19
    Row(GppD, 20,  1),  //  85 GPP_D 20
    Row(GppD, 21,  1),  //  86 GPP_D 21
    Row(GppD, 22,  1),  //  87 GPP_D 22
    Row(GppD, 23,  1),  //  88 GPP_D 23
    Row(GppE,  0, 13),  //  89 GPP_E 0
    Row(GppE,  1,  7),  //  90 GPP_E 1
    Row(GppE,  2,  1),  //  91 GPP_E 2
    Row(GppE,  3,  8),  //  92 GPP_E 3
    Row(GppE,  4,  3),  //  93 GPP_E 4
    Row(GppE,  5,  3),  //  94 GPP_E 5
    Row(GppE,  6,  1),  //  95 GPP_E 6
    Row(GppE,  7,  1),  //  96 GPP_E 7
    Row(GppE,  8, 12),  //  97 GPP_E 8
    Row(GppE,  9,  4),  //  98 GPP_E 9
    Row(GppE, 10,  8),  //  99 GPP_E 10
    Row(GppE, 11,  4),  // 100 GPP_E 11
    Row(GppE, 12, 10),  // 101 GPP_E 12
    Row(GppF,  0,  4),  // 102 GPP_F 0
    Row(GppF,  1, 13),  // 103 GPP_F 1
    Row(GppF,  2,  1),  // 104 GPP_F 2
    Row(GppF,  3,  1),  // 105 GPP_F 3
    Row(GppF,  4,  4),  // 106 GPP_F 4
    Row(GppF,  5, 33),  // 107 GPP_F 5  differs from strap 5
    Row(GppF,  6, 16),  // 108 GPP_F 6
    Row(GppF,  7,  1),  // 109 GPP_F 7
    Row(GppF,  8,  4),  // 110 GPP_F 8
    Row(GppF,  9,  4),  // 111 GPP_F 9
    Row(GppF, 10,  1),  // 112 GPP_F 10
    Row(GppF, 11,  1),  // 113 GPP_F 11
    Row(GppF, 12,  6),  // 114 GPP_F 12
    Row(GppF, 13,  6),  // 115 GPP_F 13
    Row(GppF, 14,  1),  // 116 GPP_F 14
    Row(GppF, 15,  1),  // 117 GPP_F 15
    Row(GppF, 16,  1),  // 118 GPP_F 16
    Row(GppF, 17,  1),  // 119 GPP_F 17
    Row(GppF, 18,  1),  // 120 GPP_F 18
    Row(GppF, 19,  9),  // 121 GPP_F 19
    Row(GppF, 20,  9),  // 122 GPP_F 20
    Row(GppF, 21,  9),  // 123 GPP_F 21
    Row(GppF, 22,  1),  // 124 GPP_F 22
    Row(GppF, 23,  1),  // 125 GPP_F 23
    Row(GppG,  0,  1),  // 126 GPP_G 0
    Row(GppG,  1,  1),  // 127 GPP_G 1
    Row(GppG,  2,  1),  // 128 GPP_G 2
    Row(GppG,  3,  1),  // 129 GPP_G 3
    Row(GppG,  4,  1),  // 130 GPP_G 4
    Row(GppG,  5,  1),  // 131 GPP_G 5
    Row(GppG,  6,  1),  // 132 GPP_G 6
    Row(GppG,  7,  1),  // 133 GPP_G 7
    Row(GppG,  8,  1),  // 134 GPP_G 8
    Row(GppG,  9,  1),  // 135 GPP_G 9
    Row(GppG, 10,  1),  // 136 GPP_G 10
    Row(GppG, 11,  1),  // 137 GPP_G 11
    Row(GppG, 12, 25),  // 138 GPP_G 12
    Row(GppG, 13,  1),  // 139 GPP_G 13
    Row(GppG, 14,  1),  // 140 GPP_G 14
    Row(GppG, 15,  1),  // 141 GPP_G 15
    Row(GppG, 16,  7),  // 142 GPP_G 16
    Row(GppG, 17,  1),  // 143 GPP_G 17
    Row(GppG, 18,  1),  // 144 GPP_G 18
    Row(GppG, 19,  1),  // 145 GPP_G 19
    Row(GppG, 20,  1),  // 146 GPP_G 20
    Row(GppG, 21,  8),  // 147 GPP_G 21
    Row(GppG, 22,  1),  // 148 GPP_G 22
    Row(GppG, 23,  7),  // 149 GPP_G 23
    Row(GppH,  0,  2),  // 150 GPP_H 0
    Row(GppH,  1,  1),  // 151 GPP_H 1
    Row(GppH,  2,  1),  // 152 GPP_H 2
    Row(GppH,  3,  1),  // 153 GPP_H 3
    Row(GppH,  4,  1),  // 154 GPP_H 4
    Row(GppH,  5,  1),  // 155 GPP_H 5
    Row(GppH,  6,  1),  // 156 GPP_H 6
    Row(GppH,  7,  1),  // 157 GPP_H 7
    Row(GppH,  8,  1),  // 158 GPP_H 8
    Row(GppH,  9,  1),  // 159 GPP_H 9
    Row(GppH, 10,  1),  // 160 GPP_H 10
    Row(GppH, 11,  1),  // 161 GPP_H 11
    Row(GppH, 12,  1),  // 162 GPP_H 12
    Row(GppH, 13,  1),  // 163 GPP_H 13
    Row(GppH, 14,  1),  // 164 GPP_H 14
    Row(GppH, 15,  1),  // 165 GPP_H 15
    Row(GppH, 16,  1),  // 166 GPP_H 16
    Row(GppH, 17,  1),  // 167 GPP_H 17
    Row(GppH, 18,  1),  // 168 GPP_H 18
    Row(GppH, 19,  1),  // 169 GPP_H 19
    Row(GppH, 20,  1),  // 170 GPP_H 20
    Row(GppH, 21,  1),  // 171 GPP_H 21
    Row(GppH, 22,  1),  // 172 GPP_H 22
    Row(GppH, 23,  1),  // 173 GPP_H 23
    Row(GppI,  0,  2),  // 174 GPP_I 0
    Row(GppI,  1,  2),  // 175 GPP_I 1
    Row(GppI,  2,  2),  // 176 GPP_I 2
    Row(GppI,  3,  1),  // 177 GPP_I 3
    Row(GppI,  4,  2),  // 178 GPP_I 4
    Row(GppI,  5,  2),  // 179 GPP_I 5
    Row(GppI,  6,  2),  // 180 GPP_I 6
    Row(GppI,  7,  2),  // 181 GPP_I 7
    Row(GppI,  8,  2),  // 182 GPP_I 8
    Row(GppI,  9,  2),  // 183 GPP_I 9  differs from strap 5
    Row(GppI, 10,  2),  // 184 GPP_I 10  differs from strap 5
    Row(Gpd,   0,  5),  // 185 GPD 0
    Row(Gpd,   1,  5),  // 186 GPD 1
    Row(Gpd,   2, 18),  // 187 GPD 2
    Row(Gpd,   3, 17),  // 188 GPD 3
    Row(Gpd,   4,  3),  // 189 GPD 4
    Row(Gpd,   5,  3),  // 190 GPD 5
    Row(Gpd,   6,  3),  // 191 GPD 6
    Row(Gpd,   7,  1),  // 192 GPD 7
    Row(Gpd,   8,  3),  // 193 GPD 8
    Row(Gpd,   9,  3),  // 194 GPD 9
    Row(Gpd,  10,  3),  // 195 GPD 10
    Row(Gpd,  11,  3),  // 196 GPD 11
};

MODULE_FIXED_DATA constexpr BOARD_GPIO_ENTRY mBoardGpioTableStrap7[mBoardGpioTableRows] = {
    // Group Pad Code      row
    Row(GppA,  0,  1),  //   0 GPP_A 0
    Row(GppA,  6, 15),  //   1 GPP_A 6  differs from strap 5
    Row(GppA,  7,  1),  //   2 GPP_A 7
    Row(GppA,  8,  1),  //   3 GPP_A 8
    Row(GppA, 10, 15),  //   4 GPP_A 10  differs from strap 5
    Row(GppA, 11,  1),  //   5 GPP_A 11
    Row(GppA, 12,  1),  //   6 GPP_A 12
    Row(GppA, 13, 15),  //   7 GPP_A 13  differs from strap 5
    Row(GppA, 15, 15),  //   8 GPP_A 15  differs from strap 5
    Row(GppA, 16,  1),  //   9 GPP_A 16
    Row(GppA, 17,  1),  //  10 GPP_A 17
    Row(GppA, 18,  1),  //  11 GPP_A 18
    Row(GppA, 19,  1),  //  12 GPP_A 19
    Row(GppA, 20,  1),  //  13 GPP_A 20
    Row(GppA, 21,  1),  //  14 GPP_A 21
    Row(GppA, 22,  1),  //  15 GPP_A 22
    Row(GppA, 23,  1),  //  16 GPP_A 23
    Row(GppB,  0,  1),  //  17 GPP_B 0
    Row(GppB,  1,  1),  //  18 GPP_B 1
    Row(GppB,  2, 10),  //  19 GPP_B 2
    Row(GppB,  3, 19),  //  20 GPP_B 3
    Row(GppB,  4, 15),  //  21 GPP_B 4  differs from strap 5
    Row(GppB,  5,  2),  //  22 GPP_B 5
    Row(GppB,  6,  2),  //  23 GPP_B 6
    Row(GppB,  7,  2),  //  24 GPP_B 7
    Row(GppB,  8,  2),  //  25 GPP_B 8
    Row(GppB,  9,  2),  //  26 GPP_B 9
    Row(GppB, 10,  2),  //  27 GPP_B 10
    Row(GppB, 11,  1),  //  28 GPP_B 11
    Row(GppB, 12,  1),  //  29 GPP_B 12
    Row(GppB, 13, 20),  //  30 GPP_B 13
    Row(GppB, 14, 12),  //  31 GPP_B 14
    Row(GppB, 15,  1),  //  32 GPP_B 15
    Row(GppB, 16,  1),  //  33 GPP_B 16
    Row(GppB, 17,  1),  //  34 GPP_B 17
    Row(GppB, 18,  6),  //  35 GPP_B 18
    Row(GppB, 19,  4),  //  36 GPP_B 19
    Row(GppB, 20, 21),  //  37 GPP_B 20
    Row(GppB, 21,  1),  //  38 GPP_B 21
    Row(GppB, 22,  6),  //  39 GPP_B 22
    Row(GppB, 23,  6),  //  40 GPP_B 23
    Row(GppC,  0,  5),  //  41 GPP_C 0
    Row(GppC,  1,  5),  //  42 GPP_C 1
    Row(GppC,  2,  8),  //  43 GPP_C 2
    Row(GppC,  3,  5),  //  44 GPP_C 3
    Row(GppC,  4,  5),  //  45 GPP_C 4
    Row(GppC,  5,  8),  //  46 GPP_C 5
    Row(GppC,  6,  1),  //  47 GPP_C 6
    Row(GppC,  7,  1),  //  48 GPP_C 7
    Row(GppC,  8,  2),  //  49 GPP_C 8
    Row(GppC,  9, 22),  //  50 GPP_C 9
    Row(GppC, 10,  6),  //  51 GPP_C 10
    Row(GppC, 11,  1),  //  52 GPP_C 11
    Row(GppC, 12,  1),  //  53 GPP_C 12
    Row(GppC, 13,  1),  //  54 GPP_C 13
    Row(GppC, 14, 35),  //  55 GPP_C 14  differs from strap 5
    Row(GppC, 15, 27),  //  56 GPP_C 15
    Row(GppC, 16, 11),  //  57 GPP_C 16
    Row(GppC, 17, 11),  //  58 GPP_C 17
    Row(GppC, 18,  1),  //  59 GPP_C 18
    Row(GppC, 19,  4),  //  60 GPP_C 19
    Row(GppC, 20,  7),  //  61 GPP_C 20
    Row(GppC, 21,  7),  //  62 GPP_C 21
    Row(GppC, 22, 26),  //  63 GPP_C 22
    Row(GppC, 23,  1),  //  64 GPP_C 23
    Row(GppD,  0, 24),  //  65 GPP_D 0
    Row(GppD,  1,  1),  //  66 GPP_D 1
    Row(GppD,  2,  1),  //  67 GPP_D 2
    Row(GppD,  3,  1),  //  68 GPP_D 3
    Row(GppD,  4, 23),  //  69 GPP_D 4
    Row(GppD,  5,  1),  //  70 GPP_D 5
    Row(GppD,  6,  1),  //  71 GPP_D 6
    Row(GppD,  7,  1),  //  72 GPP_D 7
    Row(GppD,  8,  1),  //  73 GPP_D 8
    Row(GppD,  9,  1),  //  74 GPP_D 9  differs from strap 5
    Row(GppD, 10,  1),  //  75 GPP_D 10
    Row(GppD, 11,  1),  //  76 GPP_D 11
    Row(GppD, 12,  1),  //  77 GPP_D 12
    Row(GppD, 13,  7),  //  78 GPP_D 13
    Row(GppD, 14,  1),  //  79 GPP_D 14
    Row(GppD, 15, 14),  //  80 GPP_D 15
    Row(GppD, 16,  1),  //  81 GPP_D 16
    Row(GppD, 17,  1),  //  82 GPP_D 17
    Row(GppD, 18,  1),  //  83 GPP_D 18
    Row(GppD, 19,  1),  //  84 GPP_D 19
    Row(GppD, 20,  1),  //  85 GPP_D 20
    Row(GppD, 21,  1),  //  86 GPP_D 21
    Row(GppD, 22,  1),  //  87 GPP_D 22
    Row(GppD, 23,  1),  //  88 GPP_D 23
    Row(GppE,  0, 13),  //  89 GPP_E 0
    Row(GppE,  1,  1),  //  90 GPP_E 1  differs from strap 5
    Row(GppE,  2,  1),  //  91 GPP_E 2
    Row(GppE,  3,  8),  //  92 GPP_E 3
    Row(GppE,  4,  3),  //  93 GPP_E 4
    Row(GppE,  5,  3),  //  94 GPP_E 5
    Row(GppE,  6,  1),  //  95 GPP_E 6
    Row(GppE,  7,  1),  //  96 GPP_E 7
    Row(GppE,  8, 12),  //  97 GPP_E 8
    Row(GppE,  9,  4),  //  98 GPP_E 9
    Row(GppE, 10,  8),  //  99 GPP_E 10
    Row(GppE, 11,  4),  // 100 GPP_E 11
    Row(GppE, 12, 10),  // 101 GPP_E 12
    Row(GppF,  0,  4),  // 102 GPP_F 0
    Row(GppF,  1, 13),  // 103 GPP_F 1
    Row(GppF,  2,  1),  // 104 GPP_F 2
    Row(GppF,  3,  1),  // 105 GPP_F 3
    Row(GppF,  4,  4),  // 106 GPP_F 4
    Row(GppF,  5,  1),  // 107 GPP_F 5  differs from strap 5
    Row(GppF,  6, 16),  // 108 GPP_F 6
    Row(GppF,  7,  1),  // 109 GPP_F 7
    Row(GppF,  8,  4),  // 110 GPP_F 8
    Row(GppF,  9,  1),  // 111 GPP_F 9  differs from strap 5
    Row(GppF, 10,  1),  // 112 GPP_F 10
    Row(GppF, 11,  1),  // 113 GPP_F 11
    Row(GppF, 12,  6),  // 114 GPP_F 12
    Row(GppF, 13,  6),  // 115 GPP_F 13
    Row(GppF, 14,  1),  // 116 GPP_F 14
    Row(GppF, 15,  1),  // 117 GPP_F 15
    Row(GppF, 16,  1),  // 118 GPP_F 16
    Row(GppF, 17,  1),  // 119 GPP_F 17
    Row(GppF, 18,  1),  // 120 GPP_F 18
    Row(GppF, 19,  9),  // 121 GPP_F 19
    Row(GppF, 20,  9),  // 122 GPP_F 20
    Row(GppF, 21,  9),  // 123 GPP_F 21
    Row(GppF, 22,  1),  // 124 GPP_F 22
    Row(GppF, 23,  1),  // 125 GPP_F 23
    Row(GppG,  0,  1),  // 126 GPP_G 0
    Row(GppG,  1,  1),  // 127 GPP_G 1
    Row(GppG,  2,  1),  // 128 GPP_G 2
    Row(GppG,  3,  1),  // 129 GPP_G 3
    Row(GppG,  4,  1),  // 130 GPP_G 4
    Row(GppG,  5,  1),  // 131 GPP_G 5
    Row(GppG,  6,  1),  // 132 GPP_G 6
    Row(GppG,  7,  1),  // 133 GPP_G 7
    Row(GppG,  8,  1),  // 134 GPP_G 8
    Row(GppG,  9,  1),  // 135 GPP_G 9
    Row(GppG, 10,  1),  // 136 GPP_G 10
    Row(GppG, 11,  1),  // 137 GPP_G 11
    Row(GppG, 12, 25),  // 138 GPP_G 12
    Row(GppG, 13,  1),  // 139 GPP_G 13
    Row(GppG, 14,  1),  // 140 GPP_G 14
    Row(GppG, 15,  1),  // 141 GPP_G 15
    Row(GppG, 16,  7),  // 142 GPP_G 16
    Row(GppG, 17,  1),  // 143 GPP_G 17
    Row(GppG, 18,  1),  // 144 GPP_G 18
    Row(GppG, 19,  1),  // 145 GPP_G 19
    Row(GppG, 20,  1),  // 146 GPP_G 20
    Row(GppG, 21,  8),  // 147 GPP_G 21
    Row(GppG, 22,  1),  // 148 GPP_G 22
    Row(GppG, 23,  7),  // 149 GPP_G 23
    Row(GppH,  0,  2),  // 150 GPP_H 0
    Row(GppH,  1,  1),  // 151 GPP_H 1
    Row(GppH,  2,  1),  // 152 GPP_H 2
    Row(GppH,  3,  1),  // 153 GPP_H 3
    Row(GppH,  4,  1),  // 154 GPP_H 4
    Row(GppH,  5,  1),  // 155 GPP_H 5
    Row(GppH,  6,  1),  // 156 GPP_H 6
    Row(GppH,  7,  1),  // 157 GPP_H 7
    Row(GppH,  8,  1),  // 158 GPP_H 8
    Row(GppH,  9,  1),  // 159 GPP_H 9
    Row(GppH, 10,  1),  // 160 GPP_H 10
    Row(GppH, 11,  1),  // 161 GPP_H 11
    Row(GppH, 12,  1),  // 162 GPP_H 12
    Row(GppH, 13,  1),  // 163 GPP_H 13
    Row(GppH, 14,  1),  // 164 GPP_H 14
    Row(GppH, 15,  1),  // 165 GPP_H 15
    Row(GppH, 16,  1),  // 166 GPP_H 16
    Row(GppH, 17,  1),  // 167 GPP_H 17
    Row(GppH, 18,  1),  // 168 GPP_H 18
    Row(GppH, 19,  1),  // 169 GPP_H 19
    Row(GppH, 20,  1),  // 170 GPP_H 20
    Row(GppH, 21,  1),  // 171 GPP_H 21
    Row(GppH, 22,  1),  // 172 GPP_H 22
    Row(GppH, 23,  1),  // 173 GPP_H 23
    Row(GppI,  0,  2),  // 174 GPP_I 0
    Row(GppI,  1,  2),  // 175 GPP_I 1
    Row(GppI,  2,  1),  // 176 GPP_I 2  differs from strap 5
    Row(GppI,  3,  1),  // 177 GPP_I 3
    Row(GppI,  4,  2),  // 178 GPP_I 4
    Row(GppI,  5,  2),  // 179 GPP_I 5
    Row(GppI,  6,  2),  // 180 GPP_I 6
    Row(GppI,  7,  2),  // 181 GPP_I 7
    Row(GppI,  8,  2),  // 182 GPP_I 8
    Row(GppI,  9,  1),  // 183 GPP_I 9
    Row(GppI, 10,  1),  // 184 GPP_I 10  differs from strap 5
    Row(Gpd,   0,  5),  // 185 GPD 0
    Row(Gpd,   1,  5),  // 186 GPD 1
    Row(Gpd,   2, 18),  // 187 GPD 2
    Row(Gpd,   3, 17),  // 188 GPD 3
    Row(Gpd,   4,  3),  // 189 GPD 4
    Row(Gpd,   5,  3),  // 190 GPD 5
    Row(Gpd,   6,  3),  // 191 GPD 6
    Row(Gpd,   7,  1),  // 192 GPD 7
    Row(Gpd,   8,  3),  // 193 GPD 8
    Row(Gpd,   9,  3),  // 194 GPD 9
    Row(Gpd,  10,  3),  // 195 GPD 10
    Row(Gpd,  11,  3),  // 196 GPD 11
};
