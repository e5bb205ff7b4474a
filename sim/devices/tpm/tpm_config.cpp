// Names of the TPM settings, as scenarios and reports spell them.
#include "sim/devices/tpm/tpm_config.h"

namespace sim {

// Maps each enum value to a string literal, which callers need not free; a family other than k20
// is named "1.2".
const char *TpmFamilyName(TpmFamily family) { return family == TpmFamily::k20 ? "2.0" : "1.2"; }

const char *TpmInterfaceName(TpmInterface kind) {
  switch (kind) {
    case TpmInterface::kFifo: return "fifo";
    case TpmInterface::kTis: return "tis";
    case TpmInterface::kCrb: return "crb";
  }
  // Reached only by a value outside the enumerators. Without a default case, compiler warnings can
  // point out an enumerator added later.
  return "?";
}

const char *TpmFaultName(TpmFault fault) {
  switch (fault) {
    case TpmFault::kNone: return "none";
    case TpmFault::kNeverReady: return "never_ready";
    case TpmFault::kBurstCountZero: return "burst_count_zero";
    case TpmFault::kExpectStuck: return "expect_stuck";
    case TpmFault::kNoResponse: return "no_response";
  }
  return "?";
}

}  // namespace sim
