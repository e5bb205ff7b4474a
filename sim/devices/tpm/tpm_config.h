// What a scenario says about the discrete TPM: which family and register interface it
// has, how fast and how faulty it is, what its NV indices hold, and which command engine
// answers its commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class TpmFamily { k20, k12 };
enum class TpmInterface { kFifo, kTis, kCrb };
enum class TpmFault { kNone, kNeverReady, kBurstCountZero, kExpectStuck, kNoResponse };
enum class TpmEngineKind { kBuiltin, kSwtpm };

// One NV index the TPM has defined.
struct TpmNvIndex {
  uint32_t index = 0x01800004;
  uint16_t size = 8;                // bytes the index holds
  bool written = true;              // TPM 2.0: unwritten reads fail; TPM 1.2: they read 0xFF
  std::vector<uint8_t> data;        // from offset 0; bytes past it read 0xFF
  uint32_t response_code = 0;       // built-in engine: nonzero answers every read with this code
};

// Bytes answered to the next command instead of the engine's answer, in order.
struct TpmRawResponse {
  std::vector<uint8_t> bytes;
};

struct TpmConfig {
  bool present = true;
  TpmFamily family = TpmFamily::k20;
  TpmInterface interface = TpmInterface::kFifo;
  uint16_t burst_count = 32;         // FIFO: bytes per burst
  uint64_t ready_ns = 20'000;        // from a ready request to commandReady / cmdReady done
  uint64_t response_ns = 3'000'000;  // from tpmGo / Start to the response
  TpmFault fault = TpmFault::kNone;
  std::vector<TpmNvIndex> nv_indices;
  std::vector<TpmRawResponse> raw_responses;
  TpmEngineKind engine = TpmEngineKind::kBuiltin;
  uint16_t swtpm_port = 0;           // swtpm engine: 0 starts and provisions a peer of its own

  // Register values in place of the interface's own; for tests of interface detection.
  std::optional<uint32_t> interface_id;
  std::optional<uint32_t> intf_capability;
};

const char *TpmFamilyName(TpmFamily family);        // "2.0", "1.2"
const char *TpmInterfaceName(TpmInterface kind);    // "fifo", "tis", "crb"
const char *TpmFaultName(TpmFault fault);

}  // namespace sim
