// The PCH device models through their registers alone: write-1-to-clear status, read-only
// fields that random writes cannot move, the hidden PMC and the PM timer inside the ACPI block.
#include <gtest/gtest.h>

#include <random>

#include "sim/board/board.h"
#include "sim/devices/gpio_community.h"
#include "sim/devices/pch_pmc.h"

namespace sim {
namespace {

// Drives the device models with the offsets and values software would use and compares what reads
// back. Tests share no device, so no state carries from one to the next. Starting status values go
// in through the constructors, since software can clear such bits but not set them. The GPIO
// register tests share one helper that builds a single-group community, and SetInputLevel plays
// the hardware's side.
TEST(AcpiIoBlock, StatusIsWriteOneToClearAndEnablesAreWritable) {
  Machine machine;
  AcpiPmTimer timer(machine);
  AcpiIoBlock acpi(timer, {0x8121, 0x00016874, 0x13C0, 0xFFFF0001});
  acpi.Write(AcpiIoBlock::kPm1Sts, 2, 0x0100);
  // Only bit 8 was written as 1, so 0x8121 becomes 0x8021; bits 0, 5 and 15 stay pending.
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1Sts, 2), 0x8021u);
  acpi.Write(AcpiIoBlock::kSmiSts, 4, 0);
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kSmiSts, 4), 0x00016874u);  // writing 0 clears nothing
  acpi.Write(AcpiIoBlock::kGpe0Sts127To96, 4, 0xFFFF0000);
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kGpe0Sts127To96, 4), 0x1u);
  acpi.Write(AcpiIoBlock::kDevActSts, 2, 0xFFFF);
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kDevActSts, 2), 0u);
  acpi.Write(AcpiIoBlock::kPm1En, 2, 0x0120);
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1En, 2), 0x0120u);
}

TEST(AcpiIoBlock, ThePmTimerAtOffset8Runs24BitsAt3579545Hz) {
  MachineConfig config;
  config.start_ns = 0;
  Machine machine(config);
  AcpiPmTimer timer(machine);
  AcpiIoBlock acpi(timer, {});
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1Tmr, 4), 0u);
  machine.clock().Advance(1'000'000'000);
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1Tmr, 4), 3'579'545u);
  // An unaligned read must pick its bytes from the running count: 3,579,545 is 0x369E99, so two
  // bytes from offset 9 give 0x369E.
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1Tmr + 1, 2), (3'579'545u >> 8) & 0xFFFF);
  machine.clock().Advance(4'000'000'000);  // 5 s: 17,897,725 ticks, past 2^24
  // The count wraps at 24 bits: 17,897,725 - 16,777,216 = 1,120,509.
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1Tmr, 4), 17'897'725u - (1u << 24));
  acpi.Write(AcpiIoBlock::kPm1Tmr, 4, 0);  // read-only
  EXPECT_EQ(acpi.Read(AcpiIoBlock::kPm1Tmr, 4), 17'897'725u - (1u << 24));
}

TEST(TcoIoBlock, StatusIsWriteOneToClear) {
  TcoIoBlock tco(0x178E, 0x0007);
  tco.Write(TcoIoBlock::kTco1Sts, 2, 0x0006);
  tco.Write(TcoIoBlock::kTco2Sts, 2, 0xFFFE);
  EXPECT_EQ(tco.Read(TcoIoBlock::kTco1Sts, 2), 0x1788u);
  EXPECT_EQ(tco.Read(TcoIoBlock::kTco2Sts, 2), 0x0001u);
}

TEST(LanFunction, PmeStatusClearsOnlyOnAOne) {
  LanFunction lan(0x15B8, 0x8100);
  lan.Write(LanFunction::kPmcsr, 2, 0x0103);  // PME enable, D3hot; PME status written 0
  // PME status survives because bit 15 was written as 0, while the enable and power-state bits
  // take the written value.
  EXPECT_EQ(lan.Read(LanFunction::kPmcsr, 2), 0x8103u);
  lan.Write(LanFunction::kPmcsr, 2, 0x8003);
  EXPECT_EQ(lan.Read(LanFunction::kPmcsr, 2), 0x0003u);
  EXPECT_EQ(lan.Read(0x34, 1), LanFunction::kPmCapability);
  EXPECT_EQ(lan.Read(LanFunction::kPmCapability, 1), 0x01u);  // power-management capability
}

TEST(PmcFunction, HiddenItReadsAllOnesAndIgnoresWrites) {
  PmcFunction pmc({true, 0x1801, 0xFE000000, 0x200});
  EXPECT_EQ(pmc.Read(0x00, 2), 0xFFFFu);
  EXPECT_EQ(pmc.Read(PmcFunction::kAbase, 4), 0xFFFFFFFFu);
  // GEN_PMCON_B is fully writable, so this zero would show in the last check if the hidden
  // function let it through.
  pmc.Write(PmcFunction::kGenPmconB, 4, 0);
  pmc.set_hidden(false);
  EXPECT_EQ(pmc.Read(0x00, 2), 0x8086u);
  EXPECT_EQ(pmc.Read(PmcFunction::kAbase, 2), 0x1801u);
  EXPECT_EQ(pmc.Read(PmcFunction::kPwrmBase, 4), 0xFE000000u);
  EXPECT_EQ(pmc.Read(PmcFunction::kGenPmconB, 4), 0x200u);
}

// Builds a community with GPP_E as its only group. The resize gives the state one entry per pad
// and keeps the entries a test has already filled in.
GpioCommunity GppCommunity(GpioGroupState state) {
  const GpioGroupLayout &gpp_e = GpioLayout(false)[4];  // PCH-H GPP_E: 13 pads at port 0xAE
  state.pads.resize(gpp_e.pads);
  return GpioCommunity(0xAE, {{gpp_e, state}});
}

TEST(GpioCommunity, StatusClearsOnOnesAndKeepsToTheGroupsPads) {
  GpioGroupState state;
  // Pads 0 and 12, the first and last of the group's 13.
  state.gpi_smi_sts = 0x1001;
  state.gpi_gpe_sts = 0x0002;
  GpioCommunity c = GppCommunity(state);
  c.Write(0x188, 4, 0x00000001);  // GPI_SMI_STS
  EXPECT_EQ(c.Read(0x188, 4), 0x1000u);
  c.Write(0x1A8, 4, 0xFFFFFFFF);  // GPI_SMI_EN: 13 pads
  EXPECT_EQ(c.Read(0x1A8, 4), 0x1FFFu);
  // The SMI writes must not leak into the GPE status register of the same group.
  EXPECT_EQ(c.Read(0x148, 4), 0x0002u);
}

TEST(GpioCommunity, RandomWritesMoveNeitherOwnershipNorInputState) {
  GpioGroupState state;
  state.pads.resize(13);
  state.pads[3] = {true, 0};
  state.pads[9] = {false, 2};
  GpioCommunity c = GppCommunity(state);
  const uint64_t own0 = c.Read(0x038, 4), own1 = c.Read(0x03C, 4);
  // Ownership takes four bits per pad, eight pads to a register, so pad 9 is the second nibble of
  // the second register and owner 2 reads as 0x20.
  EXPECT_EQ(own1, 0x00000020u);  // pad 9 in bits 7:4 of the second register
  // The fixed seed repeats the same write sequence on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    // The remainder is taken before the mask, giving dword-aligned offsets from 0 to 0xFFC.
    const uint32_t offset = random() % 0x1000 & ~3u;
    c.Write(offset, 4, random());
  }
  EXPECT_EQ(c.Read(0x038, 4), own0);
  EXPECT_EQ(c.Read(0x03C, 4), own1);
  for (unsigned pad = 0; pad < 13; ++pad) {
    // Each pad has two dwords, so pad 3's first one is at 0x580 + 24 = 0x598. Only that pad
    // started high.
    EXPECT_EQ(c.Read(0x580 + 8 * pad, 4) & GpioCommunity::kPadCfgDw0RxState, pad == 3 ? 2u : 0u) << pad;
  }
  // Pad 3 goes low and pad 4 high, showing that the input side still works after the random writes
  // have hit the configuration registers.
  c.SetInputLevel(GpioLayout(false)[4], 3, false);
  c.SetInputLevel(GpioLayout(false)[4], 4, true);
  EXPECT_EQ(c.Read(0x580 + 8 * 3, 4) & 2, 0u);
  EXPECT_EQ(c.Read(0x580 + 8 * 4, 4) & 2, 2u);
}

TEST(GpioLayout, TheDiesGroupsLieInTheFourCommunities) {
  for (bool lp : {false, true}) {
    for (const GpioGroupLayout &g : GpioLayout(lp)) {
      EXPECT_NE(std::find(std::begin(kGpioCommunityPorts), std::end(kGpioCommunityPorts), g.port),
                std::end(kGpioCommunityPorts))
          << g.name;
      // A group's pad dwords must end below 4 KiB; 13 pads from 0x580 end at 0x5E8.
      EXPECT_LT(g.pad_cfg + 8u * g.pads, 0x1000u) << g.name;
    }
  }
}

}  // namespace
}  // namespace sim
