// The End-of-PEI device models through their registers alone: BIOS Control's lock, the
// Thunderbolt controller answering only behind its forwarding root port, and its mailbox.
#include <gtest/gtest.h>

#include <random>

#include "sim/devices/bios_control.h"
#include "sim/devices/thunderbolt_controller.h"

namespace sim {
namespace {

TEST(BiosControl, LockEnableSticksAndKeepsEissAndWpdCannotBeSetOutsideSmm) {
  Machine machine;
  PciFunctionConfig config;
  BiosControlFunction f(machine, config, 0);
  f.Write(0xDC, 1, 0x21);  // EISS and WPD, no lock: both take
  EXPECT_EQ(f.Read(0xDC, 1), 0x21u);
  f.Write(0xDC, 1, 0x22);  // WPD off, lock on
  f.Write(0xDC, 1, 0x00);  // neither LE nor EISS can be cleared now
  EXPECT_EQ(f.Read(0xDC, 1), 0x22u);
  f.Write(0xDC, 1, 0x23);  // WPD with EISS and LE: an SMI, refused
  EXPECT_EQ(f.Read(0xDC, 1), 0x22u);
  // Random writes never clear LE or EISS once locked, and never set reserved bits.
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    f.Write(0xDC, 1, rng() & 0xFF);
    EXPECT_EQ(f.Read(0xDC, 1) & 0x22u, 0x22u);
    EXPECT_EQ(f.Read(0xDC, 1) & ~0x23u, 0u);
  }
  EXPECT_EQ(f.Read(0xDC, 4) & 0xFF, 0x22u);  // a wider read sees it too
}

TEST(ThunderboltController, AnswersOnlyAtTheSecondaryBusTheRootPortForwards) {
  Machine machine;
  ThunderboltConfig tbt;
  ThunderboltController controller(machine, tbt);
  PciFunctionConfig port_config;
  port_config.location = {0, 28, 4};
  PcieRootPort port(machine, port_config, 0, 0x18, &controller);
  machine.map().MapPci(port_config.location, &port, "port");
  EXPECT_EQ(machine.map().PciFunction({0x78, 0, 0}), nullptr);
  port.Write(0x18, 4, 0x00787800);
  EXPECT_EQ(machine.map().PciFunction({0x78, 0, 0}), &controller);
  port.Write(0x18, 4, 0x00050500);  // moved: only bus 5 now
  EXPECT_EQ(machine.map().PciFunction({0x78, 0, 0}), nullptr);
  EXPECT_EQ(machine.map().PciFunction({0x05, 0, 0}), &controller);
  port.Write(0x18, 4, 0x00040500);  // subordinate below secondary: nothing forwarded
  EXPECT_EQ(machine.map().PciFunction({0x05, 0, 0}), nullptr);
}

TEST(ThunderboltController, CommandIsDoneAfterItsLatencyAndClearedByAZeroWrite) {
  Machine machine;
  ThunderboltConfig tbt;
  tbt.command_latency_ns = 1000;
  tbt.commands = {{0x32, 0, TbtFault::kDoneAfterPolls, 3}};
  ThunderboltController c(machine, tbt);
  c.Write(ThunderboltController::kCommandMailbox, 4, 0x31);
  EXPECT_EQ(c.Read(ThunderboltController::kStatusMailbox, 4) & 1, 0u);
  machine.clock().Advance(1000);
  EXPECT_EQ(c.Read(ThunderboltController::kStatusMailbox, 4) & 1, 1u);
  c.Write(ThunderboltController::kCommandMailbox, 4, 0);
  EXPECT_EQ(c.Read(ThunderboltController::kStatusMailbox, 4) & 1, 0u);
  c.Write(ThunderboltController::kCommandMailbox, 4, 0x33);
  machine.clock().Advance(5000);
  EXPECT_EQ(c.Read(ThunderboltController::kStatusMailbox, 4) & 1, 0u);  // poll 1
  EXPECT_EQ(c.Read(ThunderboltController::kStatusMailbox, 4) & 1, 0u);  // poll 2
  EXPECT_EQ(c.Read(ThunderboltController::kStatusMailbox, 4) & 1, 1u);  // poll 3: done
}

}  // namespace
}  // namespace sim
