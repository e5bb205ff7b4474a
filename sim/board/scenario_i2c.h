// Scenario section of the Serial-IO I2C controllers and the devices on their buses: which
// controllers the PCH shows, where their register blocks sit, their input clock, and the
// targets by address with their faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/devices/i2c_bus.h"

namespace sim {

enum class I2cTargetKind : uint8_t { kDevice, kExpander };
inline constexpr EnumName<I2cTargetKind> kI2cTargetKindNames[] = {{"device", I2cTargetKind::kDevice},
                                                                  {"expander", I2cTargetKind::kExpander}};
inline constexpr EnumName<I2cFaultKind> kI2cFaultKindNames[] = {
    {"none", I2cFaultKind::kNone}, {"nack", I2cFaultKind::kNack}, {"hold", I2cFaultKind::kHold}};

struct I2cTargetScenario {
  std::string name;
  I2cTargetKind kind = I2cTargetKind::kDevice;
  uint8_t address = 0x68;
  std::vector<uint8_t> read_data;  // device: the bytes its reads return, in order; then 0
  uint32_t input = 0;              // expander: pin levels the board drives, pin p at bit p
  uint32_t output = 0xFFFFFF;      // expander: register values at power-on
  uint32_t polarity = 0;
  uint32_t config = 0xFFFFFF;
  I2cFault fault;
};

struct SerialIoI2cScenario {
  uint8_t index = 0;                    // Serial-IO controller index: 0..5 are I2C0..I2C5
  bool hidden = false;                  // configuration space reads all ones; the block still decodes
  uint32_t bar0 = 0;                    // BAR0 as it reads; 0: the index's fixed address
  uint16_t command = 0x0006;            // memory space and bus master
  uint8_t power_state = 0;              // D0
  uint64_t input_clock_hz = 120'000'000;
  uint32_t fifo_depth = 64;
  uint32_t enable_latency_ns = 100;
  std::vector<I2cTargetScenario> targets;
};

struct I2cScenario {
  std::vector<SerialIoI2cScenario> controllers;  // controllers not listed are absent
};

template <typename V>
void Visit(V &v, I2cFault &f) {
  v.Enum("kind", f.kind, kI2cFaultKindNames);
  v.Int("transaction", f.transaction, Radix::kDec, 1, 1u << 30);
  v.Int("count", f.count, Radix::kDec, 0, 1u << 30);
  v.Int("hold_ns", f.hold_ns, Radix::kDec, 0, 3'600'000'000'000ull);
}

template <typename V>
void Visit(V &v, I2cTargetScenario &t) {
  v.String("name", t.name, 64);
  v.Enum("kind", t.kind, kI2cTargetKindNames);
  v.Int("address", t.address, Radix::kHex, 0x08, 0x77);
  v.Bytes("read_data", t.read_data, 4096);
  v.Int("input", t.input, Radix::kHex, 0, 0xFFFFFF);
  v.Int("output", t.output, Radix::kHex, 0, 0xFFFFFF);
  v.Int("polarity", t.polarity, Radix::kHex, 0, 0xFFFFFF);
  v.Int("config", t.config, Radix::kHex, 0, 0xFFFFFF);
  v.Object("fault", t.fault);
  if (v.reading() && t.kind == I2cTargetKind::kExpander && !t.read_data.empty()) {
    v.Fail("read_data", "an expander answers from its registers; read_data is a device's");
  }
}

template <typename V>
void Visit(V &v, SerialIoI2cScenario &c) {
  v.Int("index", c.index, Radix::kDec, 0, 5);
  v.Bool("hidden", c.hidden);
  v.Int("bar0", c.bar0, Radix::kHex);
  v.Int("command", c.command, Radix::kHex);
  v.Int("power_state", c.power_state, Radix::kDec, 0, 3);
  v.Int("input_clock_hz", c.input_clock_hz, Radix::kDec, 1'000'000, 1'000'000'000);
  v.Int("fifo_depth", c.fifo_depth, Radix::kDec, 2, 256);
  v.Int("enable_latency_ns", c.enable_latency_ns, Radix::kDec, 0, 1'000'000'000);
  v.List("targets", c.targets, 112);
  if (!v.reading()) return;
  if (c.bar0 != 0 && (c.bar0 & 0xFFFFF000) == 0) v.Fail("bar0", "the register block cannot sit in the first 4 KiB");
  for (size_t i = 0; i < c.targets.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (c.targets[k].address == c.targets[i].address) {
        const std::string key = "targets[" + std::to_string(i) + "].address";
        v.Fail(key.c_str(), "address " + Hex(c.targets[i].address) + " is already targets[" + std::to_string(k) + "]");
      }
    }
  }
}

template <typename V>
void Visit(V &v, I2cScenario &s) {
  v.List("controllers", s.controllers, 6);
  if (!v.reading()) return;
  for (size_t i = 0; i < s.controllers.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (s.controllers[k].index == s.controllers[i].index) {
        const std::string key = "controllers[" + std::to_string(i) + "].index";
        v.Fail(key.c_str(), "controller " + std::to_string(s.controllers[i].index) + " is already controllers[" +
                                std::to_string(k) + "]");
      }
    }
  }
}

}  // namespace sim
