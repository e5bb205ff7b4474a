// GPIO community model.
#include "sim/devices/gpio_community.h"

#include <deque>

namespace sim {

namespace {

constexpr uint16_t N = kGpioNone;

// Both dies as their data sheets lay them out; kept apart from the module's own tables so
// that a slip in either shows up as a mismatch.
const std::vector<GpioGroupLayout> kPchHLayout = {
    // name    port  PadOwn HostSw GpiIs  GpiIe  GpeSts GpeEn  SmiSts SmiEn  NmiSts NmiEn  Lock   LockTx PadCfg Pads
    {"GPP_A", 0xAF, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x090, 0x094, 0x400, 24},
    {"GPP_B", 0xAF, 0x02C, 0x0D4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0x098, 0x09C, 0x4C0, 24},
    {"GPP_C", 0xAE, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x090, 0x094, 0x400, 24},
    {"GPP_D", 0xAE, 0x02C, 0x0D4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0x098, 0x09C, 0x4C0, 24},
    {"GPP_E", 0xAE, 0x038, 0x0D8, 0x108, 0x128, 0x148, 0x168, 0x188, 0x1A8, 0x1C8, 0x1E8, 0x0A0, 0x0A4, 0x580, 13},
    {"GPP_F", 0xAE, 0x040, 0x0DC, 0x10C, 0x12C, 0x14C, 0x16C, 0x18C, 0x1AC, 0x1CC, 0x1EC, 0x0A8, 0x0AC, 0x5E8, 24},
    {"GPP_G", 0xAE, 0x04C, 0x0E0, 0x110, 0x130, 0x150, 0x170, 0x190, 0x1B0, 0x1D0, 0x1F0, 0x0B0, 0x0B4, 0x6A8, 24},
    {"GPP_H", 0xAE, 0x058, 0x0E4, 0x114, 0x134, 0x154, 0x174, 0x194, 0x1B4, 0x1D4, 0x1F4, 0x0B8, 0x0BC, 0x768, 24},
    {"GPP_I", 0xAC, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x090, 0x094, 0x400, 11},
    {"GPD",   0xAD, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, N,     N,     N,     N,     0x090, 0x094, 0x400, 12},
};
const std::vector<GpioGroupLayout> kPchLpLayout = {
    {"GPP_A", 0xAF, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x0A0, 0x0A4, 0x400, 24},
    {"GPP_B", 0xAF, 0x030, 0x0D4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0x0A8, 0x0AC, 0x4C0, 24},
    {"GPP_C", 0xAE, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, 0x180, 0x1A0, 0x1C0, 0x1E0, 0x0A0, 0x0A4, 0x400, 24},
    {"GPP_D", 0xAE, 0x030, 0x0D4, 0x104, 0x124, 0x144, 0x164, 0x184, 0x1A4, 0x1C4, 0x1E4, 0x0A8, 0x0AC, 0x4C0, 24},
    {"GPP_E", 0xAE, 0x040, 0x0D8, 0x108, 0x128, 0x148, 0x168, 0x188, 0x1A8, 0x1C8, 0x1E8, 0x0B0, 0x0B4, 0x580, 24},
    {"GPP_F", 0xAC, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, N,     N,     N,     N,     0x0A0, 0x0A4, 0x400, 24},
    {"GPP_G", 0xAC, 0x030, 0x0D4, 0x104, 0x124, 0x144, 0x164, N,     N,     N,     N,     0x0A8, 0x0AC, 0x4C0, 8},
    {"GPD",   0xAD, 0x020, 0x0D0, 0x100, 0x120, 0x140, 0x160, N,     N,     N,     N,     0x0A0, 0x0A4, 0x400, 12},
};

constexpr uint32_t kRegistersSize = 0x1000;  // the last pad configuration ends below 0x830

// The registers of the communities built last on this thread: the boards of one scenario
// (a bench, a sweep's worker, the fault matrix's children) define the same thousand
// registers again and again, where a copy of the pages is a few kilobytes.
struct BuiltCommunity {
  uint8_t port;
  std::vector<std::pair<GpioGroupLayout, GpioGroupState>> groups;
  RegisterBlock registers;
};
constexpr size_t kCommunitiesKept = 8;  // two dies' four communities

}  // namespace

const std::vector<GpioGroupLayout> &GpioLayout(bool pch_lp) { return pch_lp ? kPchLpLayout : kPchHLayout; }

GpioCommunity::GpioCommunity(uint8_t port, const std::vector<std::pair<GpioGroupLayout, GpioGroupState>> &groups)
    : SidebandEndpoint(port, kRegistersSize) {
  thread_local std::deque<BuiltCommunity> built;
  for (const BuiltCommunity &b : built) {
    if (b.port == port && b.groups == groups) {
      registers() = b.registers;
      return;
    }
  }
  RegisterBlock &r = registers();
  for (const auto &[g, state] : groups) {
    const uint32_t pads = g.pads < 32 ? (1u << g.pads) - 1 : 0xFFFFFFFF;
    for (unsigned dword = 0; dword * 8 < g.pads; ++dword) {
      uint32_t own = 0;
      for (unsigned i = 0; i < 8 && dword * 8 + i < g.pads; ++i) own |= uint32_t{state.pads[dword * 8 + i].owner} << (4 * i);
      r.Define(g.pad_own + 4 * dword, 4, own);  // set by the PCH's straps and ME: read-only to the host
    }
    r.Define(g.hostsw_own, 4, 0, pads);
    auto status = [&](uint16_t sts, uint16_t en, uint32_t reset) {
      if (sts != kGpioNone) r.Define(sts, 4, reset & pads, 0, pads);
      if (en != kGpioNone) r.Define(en, 4, 0, pads);
    };
    status(g.gpi_is, g.gpi_ie, state.gpi_is);
    status(g.gpi_gpe_sts, g.gpi_gpe_en, state.gpi_gpe_sts);
    status(g.gpi_smi_sts, g.gpi_smi_en, state.gpi_smi_sts);
    status(g.gpi_nmi_sts, g.gpi_nmi_en, state.gpi_nmi_sts);
    r.Define(g.padcfglock, 4, 0, pads);
    r.Define(g.padcfglocktx, 4, 0, pads);
    for (unsigned pad = 0; pad < g.pads; ++pad) {
      const uint32_t dw0 = kPadCfgDw0Reset | (state.pads[pad].input_high ? kPadCfgDw0RxState : 0);
      r.Define(g.pad_cfg + 8 * pad, 4, dw0, ~kPadCfgDw0RxState);
      r.Define(g.pad_cfg + 8 * pad + 4, 4, 0, 0x00003CFF);  // DW1: termination and interrupt select
    }
  }
  if (built.size() == kCommunitiesKept) built.pop_front();
  built.push_back(BuiltCommunity{port, groups, r});
}

void GpioCommunity::SetInputLevel(const GpioGroupLayout &group, unsigned pad, bool high) {
  const uint32_t offset = group.pad_cfg + 8 * pad;
  const uint64_t dw0 = Peek(offset, 4);
  registers().Set(offset, 4, high ? dw0 | kPadCfgDw0RxState : dw0 & ~uint64_t{kPadCfgDw0RxState});
}

}  // namespace sim
