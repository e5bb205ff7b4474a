// GPIO expander model.
#include "sim/devices/gpio_expander.h"

namespace sim {
namespace {

// Turns the bytes of an I2C transfer into accesses to pin state packed one byte per port in 32-bit
// words. The first byte of a write becomes the command, which outlives the transaction, so a later
// read goes on at the register it selected. Data bytes in both directions then use the command's
// port and register kind, and may step it.
constexpr uint8_t kAutoIncrement = 0x80;

// Registers come in fours with the last of each four absent: 0x06 passes, 0x07 does not. Receive
// needs this check, since it dereferences Bank() for every register from 4 up.
bool Known(uint8_t reg) { return reg <= 0x0E && (reg & 3) != 3; }

}  // namespace

bool GpioExpander::Level(const GpioExpanderPorts &ports, unsigned pin) {
  const uint32_t bit = 1u << pin;
  return (ports.config & bit) == 0 ? (ports.output & bit) != 0 : (ports.input & bit) != 0;
}

uint8_t GpioExpander::InputRegister(const GpioExpanderPorts &ports, unsigned port) {
  uint8_t value = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (Level(ports, port * 8 + i)) value |= static_cast<uint8_t>(1u << i);
  }
  return static_cast<uint8_t>(value ^ (ports.polarity >> (8 * port)));
}

uint32_t *GpioExpander::Bank(uint8_t command) {
  switch ((command & 0x7F) >> 2) {
    case 1: return &ports_.output;
    case 2: return &ports_.polarity;
    case 3: return &ports_.config;
    default: return nullptr;  // the input registers are read-only
  }
}

void GpioExpander::Advance() {
  if ((command_ & kAutoIncrement) == 0) return;
  const uint8_t reg = command_ & 0x7F;
  // Wraps within the three ports of one kind: command 0x86 is followed by 0x84, not by the gap at
  // 7.
  const uint8_t next = (reg & 3) == 2 ? static_cast<uint8_t>(reg - 2) : static_cast<uint8_t>(reg + 1);
  command_ = static_cast<uint8_t>(kAutoIncrement | next);
}

bool GpioExpander::Start(bool read) {
  expect_command_ = !read;
  return true;
}

bool GpioExpander::Send(uint8_t byte) {
  if (expect_command_) {
    if (!Known(byte & 0x7F)) return false;
    command_ = byte;
    expect_command_ = false;
    return true;
  }
  const unsigned port = command_ & 3;
  if (uint32_t *bank = Bank(command_)) {
    *bank = (*bank & ~(0xFFu << (8 * port))) | (uint32_t{byte} << (8 * port));
  }
  Advance();
  return true;
}

uint8_t GpioExpander::Receive() {
  const unsigned port = command_ & 3;
  const uint8_t reg = command_ & 0x7F;
  uint8_t value = reg < 4 ? InputRegister(ports_, port) : static_cast<uint8_t>(*Bank(command_) >> (8 * port));
  Advance();
  return value;
}

}  // namespace sim
