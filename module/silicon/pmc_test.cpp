// PMC base getters and the power-management status clearing, observed as the accesses the
// simulated PMC, ACPI and TCO blocks, LAN function and GPIO communities see.
#include "silicon/pmc.h"

#include <gtest/gtest.h>

#include <tuple>

#include "sim/board/board.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/pch_pmc.h"

namespace {

using sim::Access;
using sim::AccessKind;

// (I/O or memory, address, width in bits, value)
using Write = std::tuple<char, uint32_t, unsigned, uint64_t>;

// Keeps port and memory writes in one sequence, so their order against each other can be compared.
// Configuration writes appear as 'm', because ECAM is memory-mapped.
std::vector<Write> Writes(const sim::Board &board) {
  std::vector<Write> writes;
  for (const Access &a : board.machine().trace().accesses()) {
    if (!a.write || (a.kind != AccessKind::kIo && a.kind != AccessKind::kMmio)) continue;
    writes.emplace_back(a.kind == AccessKind::kIo ? 'i' : 'm', a.address, a.width, a.value);
  }
  return writes;
}

size_t CountAccesses(const sim::Board &board, AccessKind kind) {
  return board.machine().trace().Filter(kind).size();
}

TEST(PmcBases, MaskTheirRegistersLowBits) {
  sim::Scenario s = sim::DefaultScenario();
  // Both values have bits set below the base field: 0x1801 & 0xFFFC = 0x1800, and 0xFE001234 &
  // 0xFFFF0000 = 0xFE000000.
  s.pch.pmc.abase = 0x1801;
  s.pch.pmc.pwrmbase = 0xFE001234;
  sim::Board board(s);
  auto active = board.Activate();
  UINT16 abase = 0;
  UINT32 pwrm = 0;
  ASSERT_EQ(GetAcpiIoBase(&abase), EFI_SUCCESS);
  ASSERT_EQ(GetPwrmBase(&pwrm), EFI_SUCCESS);
  EXPECT_EQ(abase, 0x1800);
  EXPECT_EQ(pwrm, 0xFE000000u);
  EXPECT_EQ(GetAcpiIoBase(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetPwrmBase(nullptr), EFI_INVALID_PARAMETER);
}

// A base register of a present PMC that reads all ones names no block: the ACPI base would
// wrap to the legacy ports, the PM window be the top of the boot flash.
TEST(PmcBases, AreDeviceErrorsWhenTheirRegisterReadsAllOnes) {
  sim::Scenario s = sim::DefaultScenario();
  s.inject.registers = {{AccessKind::kMmio, 0xF00FA040, 2}, {AccessKind::kMmio, 0xF00FA048, 4}};
  sim::Board board(s);
  auto active = board.Activate();
  UINT16 abase = 0xAAAA;
  UINT32 pwrm = 0xBBBBBBBB;
  EXPECT_EQ(GetAcpiIoBase(&abase), EFI_DEVICE_ERROR);
  EXPECT_EQ(GetPwrmBase(&pwrm), EFI_DEVICE_ERROR);
  EXPECT_EQ(abase, 0xAAAA);
  EXPECT_EQ(pwrm, 0xBBBBBBBBu);
}

TEST(PmcBases, AreUnsupportedWhileThePmcIsHidden) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.pmc.hidden = true;
  sim::Board board(s);
  auto active = board.Activate();
  UINT16 abase = 0xAAAA;
  UINT32 pwrm = 0xBBBBBBBB;
  EXPECT_EQ(GetAcpiIoBase(&abase), EFI_UNSUPPORTED);
  EXPECT_EQ(GetPwrmBase(&pwrm), EFI_UNSUPPORTED);
  EXPECT_EQ(abase, 0xAAAA);
  EXPECT_EQ(pwrm, 0xBBBBBBBBu);
}

TEST(StatusClearing, WritesEveryRegisterInOrderAndLeavesOnlyTco2Bit0) {
  sim::Scenario s = sim::DefaultScenario();  // 0xA2C5: a PCH-H without the GPE bit 10
  // Several of these bits lie outside the fixed masks: SMI bit 31, GPE0 bit 17, TCO1 bit 11 and
  // device-activity bit 2. They end up cleared only if the code merges the value it read into the
  // value it writes.
  s.pch.status = {0x0100, 0x80000010, 0x0004, 0x00022000, 0x0800, 0x0003};
  s.pch.lan.pmcsr = 0x8103;                  // PME status with PME enable, in D3
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(ClearPowerManagementStatus(), EFI_SUCCESS);
  EXPECT_TRUE(board.machine().faults().empty());

  const std::vector<Write> expected = {
      {'m', 0xF00FE0CC, 16, 0x8103},  // LAN PME status, enable and power state kept
      {'i', 0x1800, 16, 0x8D21},      // PM1_STS 0x0100 | 0x8D21
      {'i', 0x188C, 32, 0x00032BC2},  // GPE0_STS_127_96 0x22000 | 0x12BC2
      {'i', 0x1834, 32, 0x80016874},  // SMI_STS
      {'m', 0xFDAF0180, 32, 0xFFFFFFFF}, {'m', 0xFDAF0184, 32, 0xFFFFFFFF},  // GPP_A, GPP_B
      {'m', 0xFDAE0180, 32, 0xFFFFFFFF}, {'m', 0xFDAE0184, 32, 0xFFFFFFFF},  // GPP_C, GPP_D
      {'m', 0xFDAE0188, 32, 0xFFFFFFFF}, {'m', 0xFDAE018C, 32, 0xFFFFFFFF},  // GPP_E, GPP_F
      {'m', 0xFDAE0190, 32, 0xFFFFFFFF}, {'m', 0xFDAE0194, 32, 0xFFFFFFFF},  // GPP_G, GPP_H
      {'m', 0xFDAC0180, 32, 0xFFFFFFFF},                                     // GPP_I; GPD has none
      {'i', 0x0404, 16, 0x1F8E},      // TCO1_STS 0x0800 | 0x178E
      {'i', 0x0406, 16, 0xFFFE},      // TCO2_STS
      {'i', 0x1844, 16, 0x13C4},      // DEVACT_STS 0x0004 | 0x13C0
  };
  // Comparing the full list checks the order and also that no other write takes place. The LAN
  // write comes before the GPE0 one, and TCO and device activity come after the GPIO groups.
  EXPECT_EQ(Writes(board), expected);

  const auto &acpi = *board.Find<sim::AcpiIoBlock>();
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kPm1Sts, 2), 0u);
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kSmiSts, 4), 0u);
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kDevActSts, 2), 0u);
  EXPECT_EQ(acpi.Peek(sim::AcpiIoBlock::kGpe0Sts127To96, 4), 0u);
  const auto &tco = *board.Find<sim::TcoIoBlock>();
  EXPECT_EQ(tco.Peek(sim::TcoIoBlock::kTco1Sts, 2), 0u);
  EXPECT_EQ(tco.Peek(sim::TcoIoBlock::kTco2Sts, 2), 0x0001u);  // bit 0 is never written
  // Only PME status went: writing 0x8103 back cleared bit 15 and kept the enable and power-state
  // bits.
  EXPECT_EQ(board.Find<sim::LanFunction>()->Peek(0xCC, 2), 0x0103u);
}

TEST(StatusClearing, TheTcoBaseComesFromTheSidebandRegister) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.tco_base = 0x0461;  // block at 0x460
  sim::Board board(s);
  auto active = board.Activate();
  (void)ClearPowerManagementStatus();
  const auto reads = board.machine().trace().Filter(AccessKind::kMmio);
  EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [](const Access &a) {
    return !a.write && a.address == 0xFDEF2778 && a.width == 16;
  }));
  const auto io = board.machine().trace().Filter(AccessKind::kIo, true);
  // The last three port writes are TCO1, TCO2 and device activity, in that order, so the TCO ones
  // are found from the end: 0x460 + 4 and 0x460 + 6. The size check keeps the unsigned subtraction
  // from wrapping.
  ASSERT_GE(io.size(), 3u);
  EXPECT_EQ(io[io.size() - 3].address, 0x464u);
  EXPECT_EQ(io[io.size() - 2].address, 0x466u);
}

struct Gpe0Case {
  uint16_t lpc;
  uint32_t written;  // GPE0_STS_127_96 found 0
};

TEST(StatusClearing, ClearsGpe0Bit10OnlyOnTheListedPchs) {
  // 0x12FC2 is the fixed mask 0x12BC2 with bit 10 (0x400) added. 0xA142 and 0xA14C lie between the
  // listed 0xA141 and 0xA156 but are not listed themselves, so only an exact match passes.
  const Gpe0Case cases[] = {
      {0x9D50, 0x12FC2}, {0x9D41, 0x12FC2}, {0xA141, 0x12FC2}, {0xA156, 0x12FC2},
      {0xA2C8, 0x12BC2}, {0xA142, 0x12BC2}, {0xA14C, 0x12BC2}, {0xA2C5, 0x12BC2},
  };
  for (const Gpe0Case &c : cases) {
    sim::Scenario s = sim::DefaultScenario();
    s.pch.lpc_device_id = c.lpc;
    // With nothing found set, the value written is the fixed mask alone, and the LAN step is
    // skipped as its wake bit is 0.
    s.pch.status.gpe0_sts_127_96 = 0;
    sim::Board board(s);
    auto active = board.Activate();
    (void)ClearPowerManagementStatus();
    const auto io = board.machine().trace().Filter(AccessKind::kIo, true);
    ASSERT_GE(io.size(), 2u);
    // PM1 status is the first port write, GPE0 the second.
    EXPECT_EQ(io[1].address, 0x188Cu) << std::hex << c.lpc;
    EXPECT_EQ(io[1].value, c.written) << std::hex << c.lpc;
  }
}

struct LanCase {
  const char *name;
  uint32_t gpe0;
  uint16_t pmcsr;
  size_t reads, writes;
  uint16_t after;
};

class LanPmeTest : public ::testing::TestWithParam<LanCase> {};

TEST_P(LanPmeTest, IsTouchedOnlyWhenItsWakeEventIsSet) {
  const LanCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.pch.status.gpe0_sts_127_96 = c.gpe0;
  s.pch.lan.pmcsr = c.pmcsr;
  sim::Board board(s);
  auto active = board.Activate();
  (void)ClearPowerManagementStatus();
  size_t reads = 0, writes = 0;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kMmio)) {
    // Each function owns a 4 KB page of ECAM; the page of 0:31.6 starts at 0xF0000000 + 0xF8000 +
    // 0x6000 = 0xF00FE000.
    if ((a.address & 0xFFFFF000) != 0xF00FE000) continue;  // 0:31.6
    EXPECT_EQ(a.address & 0xFFF, 0xCCu);
    EXPECT_EQ(a.width, 16);
    (a.write ? writes : reads)++;
  }
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(writes, c.writes);
  EXPECT_EQ(board.Find<sim::LanFunction>()->Peek(0xCC, 2), c.after);
}

// The read count shows how far the LAN step gets: 0 when GPE0 bit 13 is clear, 1 when PMCSR is
// tested and PME status is clear, 2 when it is read once more for the write-back. 0x8100 then
// becomes 0x0100.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanPmeTest,
    ::testing::Values(LanCase{"WakeEventClearLanUntouched", 0x00000000, 0x8100, 0, 0, 0x8100},
                      LanCase{"WakeEventSetPmeClearReadOnce", 0x00002000, 0x0100, 1, 0, 0x0100},
                      LanCase{"BothSetPmeCleared", 0x00002000, 0x8100, 2, 1, 0x0100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StatusClearing, TouchesNothingOnS3Resume) {
  sim::Scenario s = sim::DefaultScenario();
  s.boot.mode = BOOT_ON_S3_RESUME;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(ClearPowerManagementStatus(), EFI_SUCCESS);
  EXPECT_EQ(CountAccesses(board, AccessKind::kIo), 0u);
  EXPECT_EQ(CountAccesses(board, AccessKind::kMmio), 0u);
  EXPECT_EQ(board.Find<sim::AcpiIoBlock>()->Peek(sim::AcpiIoBlock::kPm1Sts, 2), s.pch.status.pm1_sts);
}

TEST(StatusClearing, ReadsOnlyTheVendorIdWhenThePmcIsHidden) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.pmc.hidden = true;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(ClearPowerManagementStatus(), EFI_SUCCESS);
  const auto mmio = board.machine().trace().Filter(AccessKind::kMmio);
  ASSERT_EQ(mmio.size(), 1u);
  EXPECT_EQ(mmio[0].address, 0xF00FA000u);
  EXPECT_EQ(CountAccesses(board, AccessKind::kIo), 0u);
}

// A base register that reads all ones names no block: the module must not clear status at
// the ports it would wrap to (0x0030, 0x0040, 0x0088: the timer and DMA; 0xFFE4).
struct AbsentBaseCase {
  const char *name;
  sim::FaultyRegister base;
  bool acpi_cleared;
};

class AbsentBaseTest : public ::testing::TestWithParam<AbsentBaseCase> {};

TEST_P(AbsentBaseTest, NoStatusIsClearedOutsideTheBlocks) {
  sim::Scenario s = sim::DefaultScenario();
  s.inject.registers = {GetParam().base};
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(ClearPowerManagementStatus(), EFI_SUCCESS);
  size_t acpi_writes = 0;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kIo, true)) {
    const bool acpi = a.address >= 0x1800 && a.address < 0x1900;
    EXPECT_TRUE(acpi || (a.address >= 0x400 && a.address < 0x420)) << std::hex << a.address;
    acpi_writes += acpi;
  }
  EXPECT_EQ(acpi_writes != 0, GetParam().acpi_cleared);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bases, AbsentBaseTest,
    ::testing::Values(AbsentBaseCase{"Abase", {AccessKind::kMmio, 0xF00FA040, 2}, false},
                      AbsentBaseCase{"TcoBase", {AccessKind::kMmio, 0xFDEF2778, 2}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StatusClearing, ClearsTheFiveLpGroupsOnAPchLp) {
  sim::Scenario s = sim::DefaultScenario();
  s.pch.lpc_device_id = 0x9D50;
  // The default GPIO settings are dropped, so only the two groups below carry preset values.
  s.pch.gpio = {};
  s.pch.gpio.groups = {{"GPP_E", 0, 0, 0x00800001, 0}, {"GPP_F", 0, 0x3, 0, 0}};
  sim::Board board(s);
  auto active = board.Activate();
  (void)ClearPowerManagementStatus();
  std::vector<uint32_t> gpio;
  for (const Access &a : board.machine().trace().Filter(AccessKind::kMmio, true)) {
    // Leaves the GPIO writes, which go through the sideband window; the TCO base register there is
    // only read.
    if ((a.address & 0xFF000000) == 0xFD000000) gpio.push_back(a.address);
  }
  EXPECT_EQ(gpio, (std::vector<uint32_t>{0xFDAF0180, 0xFDAF0184, 0xFDAE0180, 0xFDAE0184, 0xFDAE0188}));
  // Asks the address map for the device behind the address and reads its register directly.
  auto peek = [&](uint32_t address) {
    const sim::AddressMap::Route r = board.machine().map().RouteMmio(address);
    return r.device->Read(r.offset, 4);
  };
  EXPECT_EQ(peek(0xFDAE0188), 0u);    // GPP_E GPI_SMI_STS cleared
  EXPECT_EQ(peek(0xFDAC0140), 0x3u);  // GPP_F GPI_GPE_STS is not the clearing's
}

}  // namespace
