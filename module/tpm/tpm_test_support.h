// Boards with a TPM set up as a test needs, and views of the TPM window's traffic.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sim/board/board.h"
#include "sim/devices/tpm/tpm_device.h"

namespace tpm_test {

constexpr uint32_t kTpm = 0xFED40000;

inline sim::Scenario TpmScenario(const std::function<void(sim::TpmConfig &)> &change = {}) {
  sim::Scenario s = sim::DefaultScenario();
  s.tpm.nv_indices = {{0x01800004, 8, true, {1, 2, 3, 4, 5, 6, 7, 8}, 0}};
  if (change) change(s.tpm);
  return s;
}

// A scenario whose long waits are cheap to simulate: a 30 us stall takes a few dozen
// PAUSEs, and the trace keeps few accesses.
inline sim::Scenario SlowPollScenario(const std::function<void(sim::TpmConfig &)> &change) {
  sim::Scenario s = TpmScenario(change);
  s.timing.pause_ns = 1000;
  s.max_trace_accesses = 200000;
  return s;
}

inline std::vector<sim::Access> WindowAccesses(const sim::Board &board, bool writes_only = false) {
  std::vector<sim::Access> out;
  for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMmio, writes_only)) {
    if (a.address >= kTpm && a.address < kTpm + 0x1000) out.push_back(a);
  }
  return out;
}

inline size_t Count(const std::vector<sim::Access> &accesses, uint32_t offset, bool write) {
  size_t n = 0;
  for (const sim::Access &a : accesses) n += a.address == kTpm + offset && a.write == write;
  return n;
}

// A response header with the given tag, size field and code, then body bytes.
inline std::vector<uint8_t> Response(uint16_t tag, uint32_t size, uint32_t code, std::vector<uint8_t> body = {}) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<uint8_t>(size >> s));
  for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<uint8_t>(code >> s));
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

}  // namespace tpm_test
