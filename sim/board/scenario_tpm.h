// Scenario section of the discrete TPM: family, register interface, timing, faults, NV
// indices and the command engine behind the registers.
#pragma once

#include <string>

#include "sim/board/scenario_io.h"
#include "sim/devices/tpm/tpm_config.h"

namespace sim {

// Translates the TPM section between scenario keys and TpmConfig, and refuses combinations that
// contradict each other. The name tables give the enums their spelling in the scenario;
// TpmConfig's overload uses them and hands NV indices and raw responses to their own overloads.
// Its cross-checks come last, because they compare engine, interface, family and fault, which must
// all have been visited by then.
inline constexpr EnumName<TpmFamily> kTpmFamilyNames[] = {{"2.0", TpmFamily::k20}, {"1.2", TpmFamily::k12}};
inline constexpr EnumName<TpmInterface> kTpmInterfaceNames[] = {
    {"fifo", TpmInterface::kFifo}, {"tis", TpmInterface::kTis}, {"crb", TpmInterface::kCrb}};
inline constexpr EnumName<TpmFault> kTpmFaultNames[] = {
    {"none", TpmFault::kNone},
    {"never_ready", TpmFault::kNeverReady},
    {"burst_count_zero", TpmFault::kBurstCountZero},
    {"expect_stuck", TpmFault::kExpectStuck},
    {"no_response", TpmFault::kNoResponse},
};
inline constexpr EnumName<TpmEngineKind> kTpmEngineNames[] = {{"builtin", TpmEngineKind::kBuiltin},
                                                              {"swtpm", TpmEngineKind::kSwtpm}};

template <typename V>
void Visit(V &v, TpmNvIndex &n) {
  v.Int("index", n.index, Radix::kHex);
  v.Int("size", n.size, Radix::kDec, 0, 2048);
  v.Bool("written", n.written);
  v.Bytes("data", n.data, 2048);
  v.Int("response_code", n.response_code, Radix::kHex);
  // Data may be shorter than the index but not longer: for size 32, 20 bytes pass and 40 fail.
  if (v.reading() && n.data.size() > n.size) {
    v.Fail("data", "holds " + std::to_string(n.data.size()) + " bytes; the index holds " + std::to_string(n.size));
  }
}

template <typename V>
void Visit(V &v, TpmRawResponse &r) {
  v.Bytes("bytes", r.bytes, 0x1000);
  if (v.reading() && r.bytes.empty()) v.Fail("bytes", "an empty response is no response; use fault \"no_response\"");
}

template <typename V>
void Visit(V &v, TpmConfig &t) {
  v.Bool("present", t.present);
  v.Enum("family", t.family, kTpmFamilyNames);
  v.Enum("interface", t.interface, kTpmInterfaceNames);
  v.Int("burst_count", t.burst_count, Radix::kDec, 1, 0xFFFF);
  v.Int("ready_ns", t.ready_ns, Radix::kDec, 0, kMaxScenarioDelayNs);
  v.Int("response_ns", t.response_ns, Radix::kDec, 0, kMaxScenarioDelayNs);
  v.Enum("fault", t.fault, kTpmFaultNames);
  v.List("nv_indices", t.nv_indices, 64);
  v.List("raw_responses", t.raw_responses, 256);
  v.Enum("engine", t.engine, kTpmEngineNames);
  v.Int("swtpm_port", t.swtpm_port, Radix::kDec, 0, 65534);
  if (!v.reading()) return;
  for (size_t i = 0; i < t.nv_indices.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (t.nv_indices[i].index == t.nv_indices[j].index) {
        v.Fail(("nv_indices[" + std::to_string(i) + "].index").c_str(),
               "index " + Hex(t.nv_indices[i].index) + " is already nv_indices[" + std::to_string(j) + "]");
      }
    }
  }
  if (t.engine == TpmEngineKind::kSwtpm) {
    // A real TPM answers for itself: scripted answers belong to the built-in engine.
    if (!t.raw_responses.empty()) v.Fail("raw_responses", "only the built-in engine plays raw responses");
    for (const TpmNvIndex &n : t.nv_indices) {
      if (n.response_code != 0) v.Fail("nv_indices", "response_code is the built-in engine's; swtpm answers itself");
    }
  }
  if (t.interface == TpmInterface::kCrb && (t.fault == TpmFault::kBurstCountZero || t.fault == TpmFault::kExpectStuck)) {
    v.Fail("fault", std::string("\"") + TpmFaultName(t.fault) + "\" is a FIFO fault; the CRB interface has no such register");
  }
  if (t.interface == TpmInterface::kCrb && t.family == TpmFamily::k12) {
    v.Fail("interface", "a TPM 1.2 has only the FIFO interface");
  }
}

}  // namespace sim
