// Scenario sections of a board captured from a running machine (peisim capture): the PCI
// functions as their configuration space read there, and what the capture could not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/scenario_io.h"
#include "sim/machine/address_map.h"

namespace sim {

// One function's configuration space as read: 64 bytes (the header, all an unprivileged
// reader gets), 256 (conventional) or 4096 (PCI Express, read with the rights for it).
struct CapturedFunctionScenario {
  std::string name;
  PciLocation location;
  std::vector<uint8_t> config;
};

// A source the capture could not read, or read only in part: the default board's value
// stands for it.
struct CaptureNoteScenario {
  std::string source;  // what was wanted ("msr 0xCE", "variable SgxEpochValue", ...)
  std::string path;    // where it was looked for on the captured machine
  std::string reason;  // "absent", "needs root", "driver not loaded", "withheld (secret)", ...
};

// A secret the capture saw but left out: its presence and size only.
struct CapturedSecretScenario {
  std::string name;
  uint32_t size = 0;
};

struct CaptureScenario {
  std::string machine;                 // the board's name as DMI gave it, or empty
  uint64_t ecam_base = 0;              // the MCFG table's segment 0 base; 0: not read
  std::vector<CaptureNoteScenario> defaults_kept;
  std::vector<CapturedSecretScenario> secrets_withheld;
};

template <typename V>
void Visit(V &v, CapturedFunctionScenario &f) {
  v.String("name", f.name, 128);
  v.Int("bus", f.location.bus, Radix::kDec, 0, 127);
  v.Int("device", f.location.device, Radix::kDec, 0, 31);
  v.Int("function", f.location.function, Radix::kDec, 0, 7);
  v.Bytes("config", f.config, 0x1000);
  if (v.reading()) {
    const size_t n = f.config.size();
    if (n != 64 && n != 256 && n != 4096) {
      v.Fail("config", "holds " + std::to_string(n) + " bytes; a configuration space as read holds 64, 256 or 4096");
    }
    if (f.config[0] == 0xFF && f.config[1] == 0xFF) {
      v.Fail("config", "vendor ID 0xFFFF is what an absent function reads; leave the function out instead");
    }
  }
}

template <typename V>
void Visit(V &v, CaptureNoteScenario &n) {
  v.String("source", n.source, 256);
  v.String("path", n.path, 4096);
  v.String("reason", n.reason, 512);
}

template <typename V>
void Visit(V &v, CapturedSecretScenario &s) {
  v.String("name", s.name, 256);
  v.Int("size", s.size, Radix::kDec, 0, 0x10000);
}

template <typename V>
void Visit(V &v, CaptureScenario &c) {
  v.String("machine", c.machine, 256);
  v.Int("ecam_base", c.ecam_base, Radix::kHex);
  v.List("defaults_kept", c.defaults_kept, 4096);
  v.List("secrets_withheld", c.secrets_withheld, 64);
}

// Refuses two captured functions at one place, with the later one's key.
template <typename V>
void CheckCapturedFunctions(V &v, const std::vector<CapturedFunctionScenario> &functions) {
  for (size_t i = 0; i < functions.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (functions[i].location.Key() == functions[j].location.Key()) {
        v.Fail(("captured_functions[" + std::to_string(i) + "]").c_str(),
               "this bus, device and function is already captured_functions[" + std::to_string(j) + "]");
      }
    }
  }
}

}  // namespace sim
