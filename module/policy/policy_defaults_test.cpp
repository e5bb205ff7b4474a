// The policy as created: every block in catalogue order with its size and revision, and
// every byte of every block equal to the default tables, on each PCH series and generation
// and each processor class the defaults depend on. Expected images are built here from the
// tables, independently of the module's loaders.
#include <gtest/gtest.h>

#include <map>

#include "policy/policy_test_support.h"
#include "sim/board/board.h"

namespace {

using namespace policy_test;

// Each parameter row goes two ways: ScenarioOf turns its inputs into a simulated board, and RowsOf
// turns its expected values into field rows. The main test calls CreateSiliconPolicy on that
// board, lays the catalogue out as an empty container, patches the rows into it and compares the
// two images byte by byte. Only creation is run, not the update steps, so what is compared is the
// defaults alone. Further tests cover the progress codes, an exhausted pool and the choice of
// values by TDP. Every test builds its own board, so no state passes from one to the next.
struct CatalogueRow {
  const EFI_GUID *guid;
  // Size of the whole block including its 0x1C-byte header, so a block of size 0x20 has one 32-bit
  // word of body.
  uint16_t size;
  uint8_t revision;
};
// The order is part of the expectation: a block's offset is the 0x24-byte container header plus
// the sizes of all rows before it. The second block therefore starts at 0x24 + 0x30 = 0x54. Moving
// a row or changing a size shifts every later block.
const CatalogueRow kCatalogue[] = {
    {&gConfigBlock4ED6D282Guid, 0x30, 1},  {&gConfigBlock6ED94C8CGuid, 0x24, 1},  {&gConfigBlock0A53B507Guid, 0x4C8, 4},
    {&gConfigBlockF5F87B4FGuid, 0x70, 4},  {&gConfigBlock2873D0F1Guid, 0x24, 1},  {&gConfigBlockFBC4C192Guid, 0x30, 1},
    {&gConfigBlockB3A61210Guid, 0x20, 2},  {&gConfigBlockD0F71512Guid, 0x44, 1},  {&gConfigBlock7EB3CE7EGuid, 0x34, 2},
    {&gConfigBlock09A2B815Guid, 0x12C, 1}, {&gConfigBlock433AE2AAGuid, 0x20, 1},  {&gConfigBlock4B2DE99EGuid, 0x20, 1},
    {&gConfigBlock8A838E0AGuid, 0x20, 1},  {&gConfigBlock2474DCB8Guid, 0x20, 2},  {&gConfigBlock93826157Guid, 0x2C, 4},
    {&gConfigBlock59913475Guid, 0x20, 1},  {&gConfigBlockF4DE6D52Guid, 0x24, 1},  {&gConfigBlock6CC06EBFGuid, 0x38, 1},
    {&gConfigBlock251701E7Guid, 0x20, 1},  {&gConfigBlock150360EFGuid, 0x20, 1},  {&gConfigBlock4416506DGuid, 0x44, 1},
    {&gConfigBlockB2DA9CCDGuid, 0x1CC, 2}, {&gConfigBlock398D5D32Guid, 0x20, 1},  {&gConfigBlock7254546AGuid, 0x24, 1},
    {&gConfigBlock9BAD5628Guid, 0x20, 3},  {&gConfigBlock01DEF8E6Guid, 0x24, 1},  {&gConfigBlockDAA929A9Guid, 0x34, 1},
    {&gConfigBlock04249AC0Guid, 0x2C, 1},  {&gConfigBlock67EEEFD0Guid, 0x20, 1},  {&gConfigBlock53E0EF18Guid, 0x20, 1},
    {&gConfigBlock03E5CF63Guid, 0x28, 1},  {&gConfigBlockAAB70E04Guid, 0x28, 3},  {&gConfigBlockAAE1A623Guid, 0x54, 1},
    {&gConfigBlockC4EA0516Guid, 0x30, 1},  {&gConfigBlockBD674F09Guid, 0x40, 3},  {&gConfigBlock75F14A61Guid, 0x88, 2},
    {&gConfigBlock33A6F481Guid, 0x90, 1},  {&gConfigBlock0CEA87A5Guid, 0x28, 1},  {&gConfigBlock6BCD6887Guid, 0x24, 2},
    {&gConfigBlockA15C988FGuid, 0x84, 1},  {&gConfigBlock8A0FCB5FGuid, 0x54, 1},
};

// Default rows that hold on every board.
const Row kCommonDefaults[] = {
    {&gConfigBlock4ED6D282Guid, 0x1C, 1, 2},          {&gConfigBlock4ED6D282Guid, 0x1D, 1, 10},
    {&gConfigBlock4ED6D282Guid, 0x20, 4, 0xFE600000}, {&gConfigBlock4ED6D282Guid, 0x24, 4, 0x00200000},
    {&gConfigBlock4ED6D282Guid, 0x28, 2, 0xD000},     {&gConfigBlock4ED6D282Guid, 0x2A, 2, 0x0010},
    {&gConfigBlock4ED6D282Guid, 0x2C, 4, 1},
    {&gConfigBlock6ED94C8CGuid, 0x1C, 4, 0x72708086},
    {&gConfigBlock2873D0F1Guid, 0x1C, 4, 0x01000000}, {&gConfigBlock2873D0F1Guid, 0x20, 1, 2},
    {&gConfigBlockFBC4C192Guid, 0x1C, 4, 1},          {&gConfigBlockFBC4C192Guid, 0x20, 4, 0x7F},
    {&gConfigBlockFBC4C192Guid, 0x24, 4, 0x035ADEEE}, {&gConfigBlockFBC4C192Guid, 0x28, 2, 0xA9AA},
    {&gConfigBlockFBC4C192Guid, 0x2A, 4, 0xBBBBBBBB}, {&gConfigBlockFBC4C192Guid, 0x2E, 2, 0xCCCC},
    {&gConfigBlockB3A61210Guid, 0x1C, 4, 1},          {&gConfigBlock433AE2AAGuid, 0x1C, 4, 1},
    {&gConfigBlock59913475Guid, 0x1C, 4, 1},          {&gConfigBlock398D5D32Guid, 0x1C, 4, 1},
    {&gConfigBlock7EB3CE7EGuid, 0x1C, 4, 0x4206},     {&gConfigBlock7EB3CE7EGuid, 0x20, 4, 2},
    {&gConfigBlock7EB3CE7EGuid, 0x2C, 2, 600},
    {&gConfigBlock4B2DE99EGuid, 0x1C, 4, 3},          {&gConfigBlock8A838E0AGuid, 0x1C, 4, 0x1F},
    {&gConfigBlock93826157Guid, 0x1C, 4, 0x22},       {&gConfigBlock93826157Guid, 0x20, 4, 0x00033420},
    {&gConfigBlock93826157Guid, 0x24, 4, 0xB905},     {&gConfigBlockF4DE6D52Guid, 0x1C, 4, 0x00880001},
    {&gConfigBlock6CC06EBFGuid, 0x27, 1, 1},          {&gConfigBlock6CC06EBFGuid, 0x34, 4, 2},
    {&gConfigBlock251701E7Guid, 0x1C, 4, 1},
    {&gConfigBlock4416506DGuid, 0x1C, 4, 5},          {&gConfigBlock4416506DGuid, 0x20, 4, 0xC0000000},
    {&gConfigBlock4416506DGuid, 0x28, 4, 2},          {&gConfigBlock4416506DGuid, 0x2C, 4, 0x00400000},
    {&gConfigBlock4416506DGuid, 0x34, 4, 3},          {&gConfigBlock4416506DGuid, 0x38, 4, 3},
    {&gConfigBlock0A53B507Guid, 0x49C, 2, 0x0206},    {&gConfigBlock0A53B507Guid, 0x4A0, 2, 0x0204},
    {&gConfigBlock0A53B507Guid, 0x4A4, 2, 0x0208},    {&gConfigBlock0A53B507Guid, 0x4A8, 2, 0x0202},
    {&gConfigBlock0A53B507Guid, 0x4AC, 2, 0x020A},    {&gConfigBlock0A53B507Guid, 0x4BC, 4, 0x400},
    {&gConfigBlockF5F87B4FGuid, 0x1C, 4, 0x0D},       {&gConfigBlockF5F87B4FGuid, 0x48, 4, 0x00011E7E},
    {&gConfigBlockF5F87B4FGuid, 0x4D, 1, 100},        {&gConfigBlockF5F87B4FGuid, 0x59, 1, 100},
    {&gConfigBlockF5F87B4FGuid, 0x65, 1, 100},
    {&gConfigBlock09A2B815Guid, 0x128, 1, 14},        {&gConfigBlock09A2B815Guid, 0x129, 1, 9},
    {&gConfigBlock09A2B815Guid, 0x12A, 1, 9},
    {&gConfigBlock7254546AGuid, 0x1C, 4, 0x15},       {&gConfigBlock9BAD5628Guid, 0x1C, 4, 0x32},
    {&gConfigBlock01DEF8E6Guid, 0x1C, 4, 0x20},       {&gConfigBlock01DEF8E6Guid, 0x20, 4, 0x20158086},
    {&gConfigBlockDAA929A9Guid, 0x2E, 2, 1},          {&gConfigBlockDAA929A9Guid, 0x30, 2, 2},
    {&gConfigBlockDAA929A9Guid, 0x32, 2, 3},
    {&gConfigBlock04249AC0Guid, 0x1C, 4, 0xFF9F},     {&gConfigBlock67EEEFD0Guid, 0x1C, 4, 1},
    {&gConfigBlock53E0EF18Guid, 0x1C, 4, 1},          {&gConfigBlock03E5CF63Guid, 0x20, 4, 0xFED90000},
    {&gConfigBlock03E5CF63Guid, 0x24, 4, 0xFED91000}, {&gConfigBlockAAB70E04Guid, 0x1C, 4, 0x1549},
    {&gConfigBlock8A0FCB5FGuid, 0x20, 2, 78},         {&gConfigBlock8A0FCB5FGuid, 0x22, 2, 118},
    {&gConfigBlock8A0FCB5FGuid, 0x24, 2, 148},        {&gConfigBlock8A0FCB5FGuid, 0x26, 2, 250},
    {&gConfigBlock8A0FCB5FGuid, 0x28, 2, 332},        {&gConfigBlock8A0FCB5FGuid, 0x2A, 2, 1010},
    {&gConfigBlock8A0FCB5FGuid, 0x2C, 4, 0xFF},       {&gConfigBlock8A0FCB5FGuid, 0x48, 4, 1},
    {&gConfigBlock8A0FCB5FGuid, 0x4C, 4, 4},
};

// The 51 interrupt entries {device, function, pin, IRQ}, then the PCH-LP pair.
const uint8_t kInterrupts[51][4] = {
    {31, 3, 1, 16}, {31, 4, 1, 16}, {31, 6, 1, 16}, {31, 7, 1, 16}, {30, 0, 1, 20}, {30, 1, 2, 21}, {30, 2, 3, 22},
    {30, 3, 4, 23}, {30, 4, 2, 21}, {30, 5, 3, 22}, {30, 6, 4, 23}, {29, 0, 1, 16}, {29, 1, 2, 17}, {29, 2, 3, 18},
    {29, 3, 4, 19}, {29, 4, 1, 16}, {29, 5, 2, 17}, {29, 6, 3, 18}, {29, 7, 4, 19}, {28, 0, 1, 16}, {28, 1, 2, 17},
    {28, 2, 3, 18}, {28, 3, 4, 19}, {28, 4, 1, 16}, {28, 5, 2, 17}, {28, 6, 3, 18}, {28, 7, 4, 19}, {27, 0, 1, 16},
    {27, 1, 2, 17}, {27, 2, 3, 18}, {27, 3, 4, 19}, {27, 4, 1, 16}, {27, 5, 2, 17}, {27, 6, 3, 18}, {27, 7, 4, 19},
    {25, 0, 1, 32}, {23, 0, 1, 16}, {22, 0, 1, 16}, {22, 1, 2, 17}, {22, 2, 3, 18}, {22, 3, 4, 19}, {22, 4, 1, 16},
    {21, 0, 1, 16}, {21, 1, 2, 17}, {21, 2, 3, 18}, {21, 3, 4, 19}, {20, 0, 1, 16}, {20, 1, 2, 17}, {20, 2, 3, 18},
    {20, 3, 1, 16}, {19, 0, 1, 20},
};
// These two follow the 51 common entries directly: 0x20 + 4 * 51 = 0xEC is where RowsOf places
// them.
const uint8_t kLpInterrupts[2][4] = {{25, 1, 2, 33}, {25, 2, 3, 34}};

// Per-domain values {V1, V2, V3, V4, V5} of block 75F14A61.
using Domains = std::array<std::array<uint16_t, 5>, 4>;
// All twenty values zero, for boards on which no row of the power-delivery table applies.
constexpr Domains kNoDomainValues{};

// The fields up to power_sku are inputs that ScenarioOf feeds to the board. Those from lp onwards
// are the results expected from them, written out by hand so that the test does not repeat the
// module's own decisions.
struct DefaultsCase {
  const char *name;
  // The LPC device ID stands for the PCH: in the table it alone goes with the port counts, for
  // example 24 root ports for 0xA2C5, 20 for 0xA145 and 12 for 0x9D48. An ID that is not
  // recognised, 0xA14C, gives zero ports of each kind.
  uint16_t lpc;
  // Family, model and stepping in one value. The stepping matters: 0x806E9 and 0x806EA on host
  // bridge 0x5904 expect different V3, V4 and V5.
  uint32_t signature;
  uint16_t host_bridge;
  bool bit57;  // MSR 0xCE
  uint64_t power_sku;  // MSR 0x614 (power unit 3)
  bool lp;
  // Number of entries that receive per-port defaults. Entries beyond the count stay zero, except
  // for the USB fields that RowsOf fills for every entry.
  unsigned root_ports, sata, usb2, usb3;
  uint32_t per_port_word;
  bool mobile_y, mobile_u_or_y;
  uint16_t block0cea87a5;
  // One row per domain, in the order V1 to V5. RowsOf scatters them over five separate arrays of
  // the block.
  Domains domains;
};

// Several cases differ in one input to show what that input decides.
// DesktopLowPowerGetsNoDomainValues is SecondGenHDesktop with bit 57 set, and its domain values
// drop to zero. LpMobileYLowPower is LpMobileY with the same bit set, which also turns 0x118 into
// 0. Power is in eighths of a watt, so 520 is 65 W, 280 is 35 W and 36 is 4.5 W.
const DefaultsCase kDefaultsCases[] = {
    {"SecondGenHDesktop", 0xA2C5, 0x906E9, 0x591F, false, 520, false, 24, 8, 16, 10, 0x08460846, false, false, 0,
     {{{0, 0, 0, 0, 0}, {210, 210, 0, 0, 0}, {310, 310, 0, 0, 0}, {310, 310, 0, 0, 0}}}},
    {"FirstGenHDesktop35W", 0xA145, 0x906EA, 0x3EC2, false, 280, false, 20, 8, 16, 10, 0x08460846, false, false, 0,
     {{{1000, 1000, 80, 44, 1}, {210, 210, 592, 416, 1}, {310, 310, 200, 140, 1}, {310, 310, 200, 140, 1}}}},
    {"LpMobileU5904", 0x9D48, 0x806EA, 0x5904, false, 120, true, 12, 3, 12, 6, 0x10031003, false, true, 0x220,
     {{{1030, 1030, 0, 18, 0}, {240, 240, 168, 128, 1}, {310, 310, 144, 124, 1}, {310, 310, 144, 124, 1}}}},
    {"LpMobileY", 0x9D50, 0x806E9, 0x590C, false, 36, true, 12, 3, 12, 6, 0x10031003, true, true, 0x118,
     {{{1790, 1400, 0, 0, 0}, {590, 470, 0, 0, 0}, {570, 420, 0, 0, 0}, {570, 420, 0, 0, 0}}}},
    {"HMobileHLowPower", 0xA2C5, 0x906EA, 0x5910, true, 360, false, 24, 8, 16, 10, 0x08460846, false, false, 0,
     {{{600, 600, 0, 0, 0}, {160, 160, 0, 0, 0}, {600, 600, 0, 0, 0}, {140, 140, 0, 0, 0}}}},
    {"UnknownPchMobileULowPower", 0xA14C, 0x406E3, 0x1904, true, 120, false, 0, 0, 0, 0, 0, false, true, 0x380,
     {{{1030, 1030, 0, 0, 0}, {240, 240, 0, 0, 0}, {600, 600, 0, 0, 0}, {200, 200, 0, 0, 0}}}},
    {"DesktopLowPowerGetsNoDomainValues", 0xA2C5, 0x906E9, 0x591F, true, 520, false, 24, 8, 16, 10, 0x08460846, false,
     false, 0, kNoDomainValues},
    // The remaining rows of the power-delivery table, each whole.
    {"HMobileH", 0xA2C5, 0x906E9, 0x5910, false, 520, false, 24, 8, 16, 10, 0x08460846, false, false, 0,
     {{{1000, 1000, 0, 0, 0}, {180, 180, 0, 0, 0}, {270, 270, 0, 0, 0}, {270, 270, 0, 0, 0}}}},
    {"LpMobileUEarlyStepping", 0x9D48, 0x806E9, 0x5904, false, 120, true, 12, 3, 12, 6, 0x10031003, false, true, 0x220,
     {{{1030, 1030, 0, 0, 0}, {240, 240, 0, 0, 0}, {310, 310, 0, 0, 0}, {310, 310, 0, 0, 0}}}},
    {"LpMobileU5914", 0x9D48, 0x806EA, 0x5914, false, 120, true, 12, 3, 12, 6, 0x10031003, false, true, 0x220,
     {{{1030, 1030, 0, 24, 0}, {240, 240, 336, 256, 1}, {310, 310, 144, 124, 1}, {310, 310, 144, 124, 1}}}},
    {"LpMobileUSteppingTenOtherHostBridge", 0x9D48, 0x406EA, 0x1904, false, 120, true, 12, 3, 12, 6, 0x10031003, false,
     true, 0x220, kNoDomainValues},
    {"FirstGenHDesktop3E1F65W", 0xA145, 0x906EA, 0x3E1F, false, 520, false, 20, 8, 16, 10, 0x08460846, false, false, 0,
     {{{1000, 1000, 80, 44, 1}, {210, 210, 640, 532, 1}, {310, 310, 240, 180, 1}, {310, 310, 240, 180, 1}}}},
    {"HDesktop77W", 0xA2C5, 0x906EA, 0x3EC2, false, 616, false, 24, 8, 16, 10, 0x08460846, false, false, 0,
     {{{1000, 1000, 80, 44, 1}, {210, 210, 712, 532, 1}, {310, 310, 240, 180, 1}, {310, 310, 240, 180, 1}}}},
    {"HDesktopOtherTdp", 0xA2C5, 0x906EA, 0x3EC2, false, 282, false, 24, 8, 16, 10, 0x08460846, false, false, 0,
     {{{1000, 1000, 80, 44, 1}, {210, 210, 800, 552, 1}, {310, 310, 240, 180, 1}, {310, 310, 240, 180, 1}}}},
    {"LpMobileYLowPower", 0x9D50, 0x806E9, 0x590C, true, 36, true, 12, 3, 12, 6, 0x10031003, true, true, 0,
     kNoDomainValues},
    {"UnknownProcessor", 0xA2C5, 0x306C3, 0x0C00, false, 520, false, 24, 8, 16, 10, 0x08460846, false, false, 0,
     kNoDomainValues},
};

// Starts from the default scenario and replaces only the inputs of the case, so everything else is
// the same on each board.
sim::Scenario ScenarioOf(const DefaultsCase &c) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = c.lpc;
  s.cpu.signature = c.signature;
  s.pch.host_bridge_device_id = c.host_bridge;
  s.cpu.platform_info = c.bit57 ? (1ull << 57) : 0;
  // A unit exponent of 3 makes one power unit 1/8 W, the scale in which the case table gives
  // power_sku.
  s.cpu.package_power_sku_unit = 3;
  s.cpu.package_power_sku = c.power_sku;
  return s;
}

// Lists every field expected to be non-zero on this board; a byte without a row is expected to be
// zero. Some rows carry a zero value, which is harmless because the image starts out zeroed. Rows
// are applied in order, so if two ever overlapped the later one would win.
std::vector<Row> RowsOf(const DefaultsCase &c, uint64_t turbo) {
  std::vector<Row> rows(std::begin(kCommonDefaults), std::end(kCommonDefaults));
  // The GUID is taken by reference so that the row stores the address of the global object itself.
  // The test finds block offsets by that address, so a row pointing at a copy would not be found.
  auto add = [&](const EFI_GUID &g, uint32_t o, unsigned w, uint64_t v) { rows.push_back({&g, o, w, v}); };
  for (uint32_t k = 0; k < c.root_ports; ++k) {
    // Root-port entries are 0x2C bytes long and start right after the block header. The 24th
    // begins at 0x1C + 0x2C * 23 = 0x410 and ends at 0x43C, where the next array starts.
    const uint32_t e = 0x1C + 0x2C * k;
    add(gConfigBlock0A53B507Guid, e, 4, 0x0A000024);
    // Each entry carries its own zero-based port index.
    add(gConfigBlock0A53B507Guid, e + 6, 1, k);
    add(gConfigBlock0A53B507Guid, e + 0x10, 1, 4);
    add(gConfigBlock0A53B507Guid, e + 0x11, 1, 3);
    add(gConfigBlock0A53B507Guid, e + 0x12, 1, 1);
    add(gConfigBlock0A53B507Guid, e + 0x14, 4, c.per_port_word);
    add(gConfigBlock0A53B507Guid, e + 0x18, 2, 0x0202);
    add(gConfigBlock0A53B507Guid, e + 0x1A, 2, 0x003C);
    add(gConfigBlock0A53B507Guid, e + 0x1C, 2, 0x0202);
    add(gConfigBlock0A53B507Guid, e + 0x1E, 2, 0x003C);
    add(gConfigBlock0A53B507Guid, e + 0x20, 4, 0x009D4000);
    // A second array with one 4-byte slot per root port, of which only the low half is set. Its 24
    // slots end at 0x49C, where the fixed rows of kCommonDefaults take over.
    add(gConfigBlock0A53B507Guid, 0x43C + 4 * k, 2, 0x0206);
  }
  // Eight 4-byte port entries fill 0x28 to 0x47, just below the word at 0x48 that is the same on
  // every board. With three ports only 0x28 to 0x33 are set.
  for (uint32_t k = 0; k < c.sata; ++k) add(gConfigBlockF5F87B4FGuid, 0x28 + 4 * k, 4, 0x00271F01);
  // The entry count covers the extra pair on PCH-LP: 51 + 2 = 53.
  add(gConfigBlock09A2B815Guid, 0x1C, 1, c.lp ? 53 : 51);
  for (uint32_t i = 0; i < 51; ++i) {
    // Entries are four single bytes, so entry 1 occupies 0x24 to 0x27 as device, function, pin and
    // IRQ.
    for (uint32_t b = 0; b < 4; ++b) add(gConfigBlock09A2B815Guid, 0x20 + 4 * i + b, 1, kInterrupts[i][b]);
  }
  if (c.lp) {
    for (uint32_t i = 0; i < 2; ++i) {
      for (uint32_t b = 0; b < 4; ++b) add(gConfigBlock09A2B815Guid, 0xEC + 4 * i + b, 1, kLpInterrupts[i][b]);
    }
  }
  const uint8_t legacy[8] = {11, 10, 11, 11, 11, 11, 11, 11};
  for (uint32_t i = 0; i < 8; ++i) add(gConfigBlock09A2B815Guid, 0x120 + i, 1, legacy[i]);
  // Ports share over-current pins in pairs; the last two start again at pin 0.
  const uint8_t usb2_oc[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 0, 0};
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t e = 0x20 + 16 * k;
    // Only ports the PCH has are enabled, while the pin and the tuning word below are expected in
    // all sixteen entries. On an LP board entries 12 to 15 are thus disabled but not empty.
    if (k < c.usb2) add(gConfigBlockB2DA9CCDGuid, e, 4, 1);
    add(gConfigBlockB2DA9CCDGuid, e + 4, 1, usb2_oc[k]);
    add(gConfigBlockB2DA9CCDGuid, e + 8, 4, 0x01010203);
  }
  for (uint32_t k = 0; k < 10; ++k) {
    // The USB3 entries follow the sixteen USB2 entries: 0x20 + 16 * 16 = 0x120.
    const uint32_t e = 0x120 + 16 * k;
    if (k < c.usb3) add(gConfigBlockB2DA9CCDGuid, e, 4, 1);
    // The first six ports pair up on pins 0, 1 and 2, and the other four use pin 0. As with USB2,
    // the pin does not depend on the port count.
    add(gConfigBlockB2DA9CCDGuid, e + 4, 1, k < 6 ? k / 2 : 0);
  }
  // Eleven single bytes, 0x1C to 0x26. The byte after them, 0x27, has a different default and is
  // in kCommonDefaults.
  for (uint32_t o = 0x1C; o <= 0x26; ++o) add(gConfigBlock6CC06EBFGuid, o, 1, 2);
  // Three parallel arrays of three bytes each, so p steps through 0x21, 0x24 and 0x27 together.
  for (uint32_t p = 0; p < 3; ++p) {
    add(gConfigBlockDAA929A9Guid, 0x21 + p, 1, 1);
    add(gConfigBlockDAA929A9Guid, 0x24 + p, 1, 0xFF);
    add(gConfigBlockDAA929A9Guid, 0x27 + p, 1, 75);
  }
  const uint32_t constant[8] = {PEI_POLICY_PLATFORM_CONSTANT};
  for (uint32_t i = 0; i < 8; ++i) add(gConfigBlockAAE1A623Guid, 0x20 + 4 * i, 4, constant[i]);
  // The two words differ only in bit 19, which is set on mobile Y processors.
  add(gConfigBlockBD674F09Guid, 0x1C, 4, c.mobile_y ? 0x002A00A8 : 0x002200A8);
  if (c.mobile_y) {
    add(gConfigBlockBD674F09Guid, 0x25, 1, 10);
    add(gConfigBlockBD674F09Guid, 0x38, 4, 5000);
  }
  for (uint32_t b = 0; b < 4; ++b) {
    // The 64-bit turbo ratio value is split into bytes: the low four go to 0x20 to 0x23 and the
    // high four to 0x3C to 0x3F. Byte 5 of the value, for instance, is expected at 0x3D.
    add(gConfigBlockBD674F09Guid, 0x20 + b, 1, (turbo >> (8 * b)) & 0xFF);
    add(gConfigBlockBD674F09Guid, 0x3C + b, 1, (turbo >> (8 * (b + 4))) & 0xFF);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    add(gConfigBlock75F14A61Guid, 0x3C + 2 * i, 2, 80);
    add(gConfigBlock75F14A61Guid, 0x44 + 2 * i, 2, 20);
    add(gConfigBlock75F14A61Guid, 0x4C + 2 * i, 2, 4);
    add(gConfigBlock75F14A61Guid, 0x54 + i, 1, 1);
    add(gConfigBlock75F14A61Guid, 0x58 + i, 1, 1);
    add(gConfigBlock75F14A61Guid, 0x78 + i, 1, 1);
    add(gConfigBlock75F14A61Guid, 0x80 + i, 1, 1);
    // The case's V1 to V5 do not lie in that order in the block: V3 comes first at 0x24, then V1
    // at 0x2C, V2 at 0x34, V4 at 0x68 and V5 at 0x7C. V5 is a byte per domain, the others are
    // 16-bit.
    add(gConfigBlock75F14A61Guid, 0x2C + 2 * i, 2, c.domains[i][0]);
    add(gConfigBlock75F14A61Guid, 0x34 + 2 * i, 2, c.domains[i][1]);
    add(gConfigBlock75F14A61Guid, 0x24 + 2 * i, 2, c.domains[i][2]);
    add(gConfigBlock75F14A61Guid, 0x68 + 2 * i, 2, c.domains[i][3]);
    add(gConfigBlock75F14A61Guid, 0x7C + i, 1, c.domains[i][4]);
  }
  // Only the low twelve bits of the signature are kept: 0x906E9 gives 0x6E9.
  add(gConfigBlock33A6F481Guid, 0x20, 4, c.signature & 0xFFF);
  add(gConfigBlock0CEA87A5Guid, 0x24, 2, c.block0cea87a5);
  add(gConfigBlock6BCD6887Guid, 0x1C, 4, c.mobile_u_or_y ? 0x08400ABC : 0x00400ABC);
  // Masks out the stepping, so 0x906E9 and 0x906EA both become 0x906E0 and expect the same word.
  // 0x406E3 becomes 0x406E0 and expects the other word, in which bit 17 is set.
  const uint32_t family_model = c.signature & 0x0FFF0FF0;
  add(gConfigBlock8A0FCB5FGuid, 0x1C, 4, family_model == 0x806E0 || family_model == 0x906E0 ? 0x008DFF37 : 0x008FFF37);
  for (uint32_t i = 0; i < 6; ++i) add(gConfigBlock8A0FCB5FGuid, 0x30 + 4 * i, 4, 2);
  return rows;
}

// Needs no set-up of its own, since the board depends on the parameter and is built in the test
// body.
struct DefaultsTest : ::testing::TestWithParam<DefaultsCase> {};

TEST_P(DefaultsTest, EveryByteOfEveryBlockIsItsDefault) {
  const DefaultsCase &c = GetParam();
  sim::Board board(ScenarioOf(c));
  CONFIG_BLOCK_TABLE_HEADER *policy = nullptr;
  {
    // The inner scope ends the activation as soon as the module call returns, before the results
    // are examined.
    auto active = board.Activate();
    ASSERT_EQ(CreateSiliconPolicy(&policy), EFI_SUCCESS);
  }
  // The message after the check is evaluated only when the check fails, so faults()[0] is not
  // touched while the list is empty.
  EXPECT_TRUE(board.machine().faults().empty()) << board.machine().faults()[0].what;

  // The expected container: header, then the catalogue's blocks with zero bodies.
  std::vector<uint8_t> expected(0xFB8, 0);
  // Maps the address of a GUID object to its block's offset. A row whose GUID is not in the
  // catalogue would get a new entry with offset 0 and be written over the container header, so
  // every row must name a catalogue block.
  std::map<const EFI_GUID *, uint32_t> where;
  // Header fields in little-endian order: the size 0xFB8 at offset 2, the revision at 0x18 and the
  // block count of 41 at 0x1E.
  expected[2] = 0xB8, expected[3] = 0x0F, expected[0x18] = 1, expected[0x1E] = 41;
  uint32_t at = 0x24;
  for (const CatalogueRow &b : kCatalogue) {
    where[b.guid] = at;
    // Each block header has its size at +2, its GUID at +8 and its revision at +0x18; the
    // remaining bytes stay zero.
    expected[at + 2] = static_cast<uint8_t>(b.size), expected[at + 3] = static_cast<uint8_t>(b.size >> 8);
    std::memcpy(&expected[at + 8], b.guid, 16);
    expected[at + 0x18] = b.revision;
    at += b.size;
  }
  // Ties the table to the container: the 41 sizes add up to 0xF94, and with the 0x24-byte header
  // that makes 0xFB8.
  ASSERT_EQ(at, 0xFB8u);
  for (const Row &r : RowsOf(c, board.scenario().cpu.turbo_ratio_limit)) {
    // Values are laid down low byte first. The row with offset 0x2C, width 2 and value 600 (0x258)
    // writes 0x58 at 0x2C and 0x02 at 0x2D.
    for (unsigned i = 0; i < r.width; ++i) expected[where[r.guid] + r.offset + i] = static_cast<uint8_t>(r.value >> (8 * i));
  }
  // The microcode copy's address is checked by the microcode tests; take it as it is.
  const auto *actual = reinterpret_cast<const uint8_t *>(policy);
  std::memcpy(&expected[where[&gConfigBlockAAB70E04Guid] + 0x20], actual + where[&gConfigBlockAAB70E04Guid] + 0x20, 8);

  // Must hold before the loop, which reads as many bytes from the policy as the expected image
  // has.
  ASSERT_EQ(policy->Header.Size, 0xFB8);
  for (uint32_t i = 0; i < expected.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    // Stays null for an offset below 0x24, which belongs to the container header. The message then
    // gives the offset from the start of the container.
    const CatalogueRow *block = nullptr;
    for (const CatalogueRow &b : kCatalogue) {
      if (where[b.guid] <= i && i < where[b.guid] + b.size) block = &b;
    }
    ADD_FAILURE() << "container byte 0x" << std::hex << i << " (block "
                  << (block ? sim::GuidToString(*block->guid).substr(0, 8) : std::string("header")) << " offset 0x"
                  << (block ? i - where[block->guid] : i) << "): 0x" << unsigned{actual[i]} << ", expected 0x"
                  << unsigned{expected[i]};
    // Stops at the first difference, because one shifted block would otherwise report nearly every
    // byte after it.
    break;
  }
}
// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Boards, DefaultsTest, ::testing::ValuesIn(kDefaultsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The codes are compared as an ordered list of port and value, so a missing, extra or swapped
// write fails. Zero free bytes means the blocks fill the container completely.
TEST(PolicyCreation, WritesTheProgressCodesAroundTheCpuBlocksAndSetsPcd7) {
  sim::Board board(sim::DefaultScenario());
  CONFIG_BLOCK_TABLE_HEADER *policy = nullptr;
  {
    auto active = board.Activate();
    ASSERT_EQ(CreateSiliconPolicy(&policy), EFI_SUCCESS);
  }
  std::vector<std::pair<uint16_t, uint64_t>> codes;
  for (const sim::PostCode &p : board.post_codes().codes()) codes.push_back({p.port, p.value});
  const std::vector<std::pair<uint16_t, uint64_t>> expected = {{0x81, 0x0C}, {0x80, 0x00}, {0x81, 0x0C}, {0x80, 0x09}};
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(policy->FreeBytes, 0u);
  EXPECT_EQ(board.pcds().Find(mPcdPolicyToken7)->value, 2u);
}

// The limit of 0x100 bytes is far below the 0xFB8 the container needs. The caller's pointer must
// stay null, and the empty code list shows that creation gives up before its first progress code.
TEST(PolicyCreation, AnExhaustedPoolCreatesNothing) {
  sim::Scenario s = sim::DefaultScenario();
  s.pei.pool_limit_bytes = 0x100;
  sim::Board board(s);
  CONFIG_BLOCK_TABLE_HEADER *policy = nullptr;
  auto active = board.Activate();
  EXPECT_EQ(CreateSiliconPolicy(&policy), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(policy, nullptr);
  EXPECT_TRUE(board.post_codes().codes().empty());
}

// Desktop processors on host bridge 0x3EC2: the TDP from MSRs 0x606/0x614 picks domain 1's V3.
struct TdpCase {
  const char *name;
  uint64_t power_unit;
  uint64_t tdp_units;
  // Enough to identify the chosen row, since the listed TDPs expect 592, 640 and 712 and
  // everything else 800.
  uint16_t domain1_v3;
};
// With unit 3 the TDP is the count divided by 8: 280 is 35 W, 520 is 65 W and 616 is 77 W. 282 is
// 35.25 W and must get 800, so the fraction may not be dropped before comparing. Bit 15 is not
// part of the count, so 0x8000 | 280 is still 35 W.
const TdpCase kTdpCases[] = {
    {"Exactly35W", 3, 280, 592},   {"Exactly65W", 3, 520, 640},  {"Exactly77W", 3, 616, 712},
    {"Just35_25W", 3, 282, 800},   {"UnitBits14To0Only", 3, 0x8000 | 280, 592},
    // A power unit of 8 or more must not divide by zero: 0x7FFF units / 256 is no listed TDP.
    {"PowerUnit8", 8, 0x7FFF, 800}, {"PowerUnit15", 15, 0x7FFF, 800},
};
struct TdpTest : ::testing::TestWithParam<TdpCase> {};
// Signature and host bridge are held fixed, which leaves the two power registers as the only
// inputs that vary.
TEST_P(TdpTest, SelectsTheDomainValuesOfItsRow) {
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.signature = 0x906EA;
  s.pch.host_bridge_device_id = 0x3EC2;
  s.cpu.package_power_sku_unit = GetParam().power_unit;
  s.cpu.package_power_sku = GetParam().tdp_units;
  sim::Board board(s);
  CONFIG_BLOCK_TABLE_HEADER *policy = nullptr;
  {
    auto active = board.Activate();
    ASSERT_EQ(CreateSiliconPolicy(&policy), EFI_SUCCESS);
  }
  // Offset 0x26 is V3 of domain 1: the array starts at 0x24 with two bytes per domain.
  EXPECT_EQ(FieldOf(BlockOf(policy, gConfigBlock75F14A61Guid), 0x26, 2), GetParam().domain1_v3);
  EXPECT_TRUE(board.machine().faults().empty());
}
INSTANTIATE_TEST_SUITE_P(Tdp, TdpTest, ::testing::ValuesIn(kTdpCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
