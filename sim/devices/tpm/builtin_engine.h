// The built-in command engine: a TPM that knows TPM2_NV_Read and TPM_NV_ReadValue, answers
// them from the scenario's NV indices the way a TPM of its family does, and refuses every
// other command. Raw responses queued by the scenario or a test go out first, in order.
#pragma once

#include <deque>

#include "sim/devices/tpm/tpm_config.h"
#include "sim/devices/tpm/tpm_engine.h"

namespace sim {

class BuiltinTpmEngine : public TpmCommandEngine {
 public:
  BuiltinTpmEngine(TpmFamily family, std::vector<TpmNvIndex> indices, const std::vector<TpmRawResponse> &raw);

  std::vector<uint8_t> Execute(const std::vector<uint8_t> &command) override;
  std::string Describe() const override { return "built-in"; }

  void QueueRawResponse(std::vector<uint8_t> bytes) { raw_.push_back(std::move(bytes)); }

 private:
  std::vector<uint8_t> Execute20(const std::vector<uint8_t> &command) const;
  std::vector<uint8_t> Execute12(const std::vector<uint8_t> &command) const;
  const TpmNvIndex *Find(uint32_t index) const;

  TpmFamily family_;
  std::vector<TpmNvIndex> indices_;
  std::deque<std::vector<uint8_t>> raw_;
};

}  // namespace sim
