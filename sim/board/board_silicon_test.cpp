// The pch and tsc_hob scenario sections: what a scenario may not say about the PCH, and
// where the board puts what it may.
#include "sim/board/board_silicon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "silicon/tsc_timer.h"
#include "sim/board/board.h"

namespace sim {
namespace {

// A scenario document that must be refused, and a piece of the message that must come with the
// refusal. The piece starts with the JSON path, so a refusal for some other reason does not pass.
struct Refusal {
  const char *document;
  const char *expected;
};

TEST(PchScenario, RefusesWhatTheDieDoesNotHave) {
  // Each document changes only what it names on the default board. Cases without lpc_device_id
  // therefore run on the default PCH-H die, and the last one collides with the default tco_base.
  const Refusal cases[] = {
      {R"({"pch": {"gpio": {"pads": [{"group": "GPP_J"}]}}})", "pch.gpio.pads[0].group: the PCH-H die has no GPIO group \"GPP_J\""},
      {R"({"pch": {"lpc_device_id": "0x9D50", "gpio": {"pads": [{"group": "GPP_H", "pad": 1}]}}})",
       "pch.gpio.pads[0].group: the PCH-LP die has no GPIO group \"GPP_H\""},
      {R"({"pch": {"gpio": {"pads": [{"group": "GPP_E", "pad": 13}]}}})", "pch.gpio.pads[0].pad: GPP_E has 13 pads"},
      {R"({"pch": {"gpio": {"groups": [{"group": "GPD", "gpi_smi_sts": "0x1"}]}}})",
       "pch.gpio.groups[0].gpi_smi_sts: GPD has no such register"},
      {R"({"pch": {"gpio": {"groups": [{"group": "GPP_I", "gpi_is": "0x800"}]}}})",
       "pch.gpio.groups[0].gpi_is: 0x800 sets bits beyond the group's 11 pads"},
      {R"({"pch": {"gpio": {"pads": [{"group": "GPP_A", "owner": 4}]}}})", "pch.gpio.pads[0].owner: value 4 is out of range"},
      {R"({"pch": {"pmc": {"abase": "0x1841"}}})", "pch.pmc.abase: bits 7:2 are reserved"},
      {R"({"pch": {"pmc": {"abase": "0x0001"}}})", "pch.pmc.abase: the ACPI I/O block cannot sit below port 0x100"},
      {R"({"pch": {"tco_base": "0x0403"}})", "pch.tco_base: bits 4:1 are reserved"},
      {R"({"pch": {"pcie_controllers": [{"port_id": "0xAE"}]}})",
       "pch.pcie_controllers[0].port_id: sideband port 0xAE belongs to the DMI or a GPIO community"},
      {R"({"pch": {"pcie_controllers": [{"port_id": "0xE0"}, {"port_id": "0xE0"}]}})",
       "pch.pcie_controllers[1].port_id: sideband port 0xE0 is already pcie_controllers[0]"},
      {R"({"pch": {"pmc": {"abase": "0x0401"}}})", "pch.tco_base: the TCO I/O block overlaps the ACPI I/O block"},
  };
  for (const Refusal &c : cases) {
    // Loading and building share one try block because some faults show up while reading and
    // others, such as an unknown GPIO group, only when the board is built.
    try {
      const Scenario s = LoadScenarioText(c.document, "test.json");
      Board board(s);
      ADD_FAILURE() << "accepted: " << c.document;
    } catch (const ScenarioError &e) {
      // A substring is enough, so an expected text may stop before the name of the die.
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

// Compares the JSON forms. A key that is written but not read back would make the reader's Finish
// throw.
TEST(PchScenario, RoundTripsThroughJson) {
  const Json written = ScenarioToJson(DefaultScenario());
  const Scenario read = LoadScenario(written);
  EXPECT_EQ(ScenarioToJson(read), written);
  EXPECT_EQ(written["pch"]["gpio"]["pads"][0]["group"], "GPP_F");
  EXPECT_EQ(written["pch"]["status"]["pm1_sts"], "0x8100");
}

// Bit 0 of 0x0501 is not part of the address, so the block starts at 0x0500 and its timer is at
// 0x0508. The last check shows that nothing answers at 0x1808.
TEST(PchBoard, TheAcpiBlockAndItsTimerFollowAbase) {
  Scenario s = DefaultScenario();
  s.pch.pmc.abase = 0x0501;
  Board board(s);
  EXPECT_EQ(board.machine().map().IoName(0x0500), "acpi");
  EXPECT_EQ(board.machine().map().IoName(0x0508), "acpi");
  EXPECT_EQ(board.machine().map().RouteIo(0x1808).device, nullptr);
}

// 2.4 GHz differs from the 3.6 GHz in the default board's description, so the value points to the
// HOB as its source.
TEST(TscHobScenario, PlacesTheHobWithItsFrequency) {
  Scenario s = DefaultScenario();
  s.tsc_hob = {true, 2'400'000'000};
  Board board(s);
  // GetTscFrequency is called directly rather than through an entry point, so the board must be
  // made current first and stay so until the check is done.
  auto active = board.Activate();
  EXPECT_EQ(GetTscFrequency(), 2'400'000'000u);
}

}  // namespace
}  // namespace sim
