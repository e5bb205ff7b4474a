// Any bytes as a scenario file: the reader either refuses them with a ScenarioError or
// gives a scenario; a scenario it gives builds a board (or is refused the same way), boots
// and reports without a crash, and writes back as a document the reader takes again.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/board/board.h"
#include "sim/board/scenario.h"
#include "tools/peisim/report/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  sim::Scenario scenario;
  try {
    scenario = sim::LoadScenarioText(text, "fuzz.json");
  } catch (const sim::ScenarioError &) {
    return 0;  // refused: what the runner shows as exit 2
  }
  // Written out and read again, a scenario is itself.
  const sim::Json written = sim::ScenarioToJson(scenario);
  FUZZ_CHECK(sim::ScenarioToJson(sim::LoadScenario(written)) == written);

  // A real TPM is another process; huge PEI memories and traces only cost time.
  if (scenario.tpm.engine == sim::TpmEngineKind::kSwtpm) return 0;
  if (scenario.pei.memory_bytes > (16u << 20) || scenario.max_trace_accesses > 100000) return 0;
  if (scenario.tpm.response_ns > 1'000'000'000 || scenario.tpm.ready_ns > 1'000'000'000) return 0;
  try {
    sim::Board board(scenario);
    const sim::BootResult result = board.Boot();
    (void)peisim::BuildReport(board, result).dump();
  } catch (const sim::ScenarioError &) {
    return 0;  // devices that collide: also exit 2
  }
  return 0;
}
