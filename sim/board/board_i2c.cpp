// Building the Serial-IO I2C controllers and their buses.
#include "sim/board/board_i2c.h"

#include <stdexcept>

#include "sim/board/board.h"
#include "sim/devices/gpio_expander.h"
#include "sim/devices/i2c_board_device.h"
#include "sim/devices/serial_io_i2c_controller.h"

namespace sim {
namespace {

// Where each I2C controller sits on bus 0, as the PCH places them.
constexpr PciLocation kI2cLocations[] = {{0, 21, 0}, {0, 21, 1}, {0, 21, 2}, {0, 21, 3}, {0, 25, 2}, {0, 25, 1}};
constexpr uint16_t kI2cDeviceIdBase = 0xA2E0;  // I2C0; the others follow in index order

}  // namespace

void BuildI2c(Board &board) {
  const I2cScenario &i2c = board.scenario().i2c;
  AddressMap &map = board.machine().map();
  for (size_t i = 0; i < i2c.controllers.size(); ++i) {
    const SerialIoI2cScenario &c = i2c.controllers[i];
    const std::string path = "i2c.controllers[" + std::to_string(i) + "]";
    SerialIoI2cConfig config;
    config.name = "i2c" + std::to_string(c.index);
    config.location = kI2cLocations[c.index];
    config.device_id = static_cast<uint16_t>(kI2cDeviceIdBase + c.index);
    config.bar0 = c.bar0 != 0 ? c.bar0 : SerialIoFixedBar0(c.index) | 0x4;  // 64-bit memory BAR
    config.command = c.command;
    config.power_state = c.power_state;
    config.input_clock_hz = c.input_clock_hz;
    config.fifo_depth = c.fifo_depth;
    config.enable_latency_ns = c.enable_latency_ns;

    SerialIoFunction &function = board.Add<SerialIoFunction>(config);
    SerialIoI2cController &controller = board.Add<SerialIoI2cController>(board.machine(), function, config);
    try {
      if (!c.hidden) map.MapPci(config.location, &function, config.name);
    } catch (const std::invalid_argument &e) {
      throw ScenarioError(path + ".index", e.what());
    }
    try {
      map.MapMmio(controller.base(), SerialIoI2cController::kSize, &controller, config.name);
    } catch (const std::invalid_argument &e) {
      throw ScenarioError(path + ".bar0", e.what());
    }

    for (size_t k = 0; k < c.targets.size(); ++k) {
      const I2cTargetScenario &t = c.targets[k];
      std::unique_ptr<I2cTarget> target;
      if (t.kind == I2cTargetKind::kExpander) {
        target = std::make_unique<GpioExpander>(GpioExpanderPorts{t.input, t.output, t.polarity, t.config});
      } else {
        target = std::make_unique<I2cBoardDevice>(t.read_data);
      }
      const std::string name = t.name.empty() ? "target-" + Hex(t.address) : t.name;
      controller.bus().Attach(t.address, name, std::move(target), t.fault);
    }
  }
}

}  // namespace sim
