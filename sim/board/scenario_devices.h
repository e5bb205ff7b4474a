// Scenario sections of devices without a section of their own: PCI functions, the ME
// host-interface functions and the embedded controller.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/devices/embedded_controller.h"
#include "sim/devices/pci_function.h"

namespace sim {

// Describes PCI functions, ME functions and the embedded controller as scenario fields, and checks
// those fields as they are read. A single Visit per type serves both directions, since the visitor
// either fills the fields or takes them out, so a key and its range are stated once. Containers
// hand nested parts to v.Object and v.List, and these parts have a Visit of their own. Checks that
// span several fields or entries run after the fields have been visited, and only while reading.
struct MeFunctionScenario {
  uint8_t function = 0;  // device 22
  uint16_t vendor_id = 0x8086;
  uint16_t device_id = 0;
};

// The low byte of the default status, 0x45, sets bits 6, 2 and 0, which is how bit 4 stays clear;
// a new default has to keep 0x10 out of it.
struct MeScenario {
  std::vector<MeFunctionScenario> functions;  // functions not listed are absent
  uint32_t host_firmware_status = 0x90000245;  // HFSTS1 of function 0 (0x40): normal, bit 4 (manufacturing mode) clear
};

template <typename V>
void Visit(V &v, PciRegisterInit &r) {
  v.Int("offset", r.offset, Radix::kHex, 0, 0xFFF);
  v.Int("size", r.size, Radix::kDec, 1, 4);
  v.Int("value", r.value, Radix::kHex);
  v.Int("writable_mask", r.writable_mask, Radix::kHex);
  if (!v.reading()) return;
  // The range on offset alone lets a register start at 0xFFE; with size 4 it would end at 0x1002,
  // so the end is checked too.
  if (r.offset + r.size > 0x1000) v.Fail("offset", "runs past the 4 KiB configuration space");
  // A register holds its size's bytes only: the rest would be dropped without a word.
  const uint64_t bits = 8 * uint64_t{r.size};
  // Widening to 64 bits keeps the shift defined for a 4-byte register, where bits is 32. With size
  // 1, 0xFF passes and 0x100 leaves 1 after the shift and is refused.
  if (bits < 64 && uint64_t{r.value} >> bits != 0) v.Fail("value", "does not fit in " + std::to_string(r.size) + " bytes");
  if (bits < 64 && uint64_t{r.writable_mask} >> bits != 0) {
    v.Fail("writable_mask", "does not fit in " + std::to_string(r.size) + " bytes");
  }
}

template <typename V>
void Visit(V &v, PciFunctionConfig &f) {
  v.String("name", f.name, 128);
  v.Int("bus", f.location.bus, Radix::kDec, 0, 127);
  v.Int("device", f.location.device, Radix::kDec, 0, 31);
  v.Int("function", f.location.function, Radix::kDec, 0, 7);
  v.Int("vendor_id", f.vendor_id, Radix::kHex);
  v.Int("device_id", f.device_id, Radix::kHex);
  v.Int("revision_id", f.revision_id, Radix::kHex);
  // A class code fills three bytes of the configuration header, hence the 24-bit limit.
  v.Int("class_code", f.class_code, Radix::kHex, 0, 0xFFFFFF);
  v.Int("header_type", f.header_type, Radix::kHex);
  v.Int("subsystem_vendor_id", f.subsystem_vendor_id, Radix::kHex);
  v.Int("subsystem_id", f.subsystem_id, Radix::kHex);
  v.Bool("subsystem_write_once", f.subsystem_write_once);
  v.List("registers", f.registers, 1024);
  if (!v.reading()) return;
  if (f.vendor_id == 0xFFFF) v.Fail("vendor_id", "0xFFFF is what an absent function reads; leave the function out instead");
  // Overlapping registers would leave the bytes to whichever is listed last.
  for (size_t i = 0; i < f.registers.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      const PciRegisterInit &a = f.registers[k], &b = f.registers[i];
      // Both ranges are half-open, so neighbours may touch: 4 bytes at 0x40 and a register at 0x44
      // pass, while 2 bytes at 0x42 overlap. The failure goes to the later entry and quotes the
      // earlier one's offset.
      if (b.offset < a.offset + a.size && a.offset < b.offset + b.size) {
        const std::string key = "registers[" + std::to_string(i) + "].offset";
        v.Fail(key.c_str(), "overlaps registers[" + std::to_string(k) + "] at " + Hex(a.offset));
      }
    }
  }
}

template <typename V>
void Visit(V &v, MeFunctionScenario &f) {
  v.Int("function", f.function, Radix::kDec, 0, 7);
  v.Int("vendor_id", f.vendor_id, Radix::kHex);
  v.Int("device_id", f.device_id, Radix::kHex);
  if (v.reading() && f.vendor_id == 0xFFFF) v.Fail("vendor_id", "0xFFFF is what an absent function reads; leave the function out instead");
}

template <typename V>
void Visit(V &v, MeScenario &m) {
  // Eight entries are enough for function numbers 0 to 7, each listed once.
  v.List("functions", m.functions, 8);
  v.Int("host_firmware_status", m.host_firmware_status, Radix::kHex);
  if (v.reading()) {
    for (size_t i = 0; i < m.functions.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        // The device is fixed, so the function number alone identifies an entry, whatever its IDs.
        if (m.functions[i].function == m.functions[j].function) {
          v.Fail("functions", "function " + std::to_string(m.functions[i].function) + " is listed twice");
        }
      }
    }
  }
}

template <typename V>
void Visit(V &v, EcMembers &m) {
  v.Bool("read_register", m.read_register);
  v.Bool("write_register", m.write_register);
  v.Bool("is_access_mode_on", m.is_access_mode_on);
  v.Bool("access_mode_entered", m.access_mode_entered);
  v.Bool("access_mode_left", m.access_mode_left);
}

// These are the spellings a scenario uses for a fault; a new EcFault value needs its entry here to
// be named in one.
inline constexpr EnumName<EcFault> kEcFaultNames[] = {
    {"none", EcFault::kNone}, {"never_completes", EcFault::kNeverCompletes},
    {"completes_after_polls", EcFault::kCompletesAfterPolls}};

template <typename V>
void Visit(V &v, EcCommandBehaviour &c) {
  v.Int("command", c.command, Radix::kDec, 1, 255);
  v.Int("busy_ns", c.busy_ns, Radix::kDec);
  v.Enum("fault", c.fault, kEcFaultNames);
  v.Int("polls", c.polls, Radix::kDec);
  v.Int("failed_writes", c.failed_writes, Radix::kDec);
}

template <typename V>
void Visit(V &v, EcConfig &e) {
  v.Bool("present", e.present);
  v.Int("byte", e.byte, Radix::kHex);
  v.Bool("access_mode_on", e.access_mode_on);
  v.Int("command_busy_ns", e.command_busy_ns, Radix::kDec);
  v.Int("register_access_ns", e.register_access_ns, Radix::kDec);
  v.Object("members", e.members);
  v.List("commands", e.commands, 16);
  if (!v.reading()) return;
  // The EC answers a command by its first entry: a second one would never be played.
  for (size_t i = 0; i < e.commands.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      // Only earlier entries are compared, so each pair is seen once: for commands 3, 5, 3 the
      // failure is at commands[2].command and points back to commands[0].
      if (e.commands[k].command == e.commands[i].command) {
        const std::string key = "commands[" + std::to_string(i) + "].command";
        v.Fail(key.c_str(), "command " + std::to_string(e.commands[i].command) + " is already commands[" +
                                std::to_string(k) + "]");
      }
    }
  }
}

}  // namespace sim
