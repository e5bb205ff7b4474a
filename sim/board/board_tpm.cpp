// The board's TPM: the register interface over the engine the scenario chose.
#include "sim/board/board_tpm.h"

#include "sim/board/board.h"
#include "sim/devices/tpm/builtin_engine.h"
#include "sim/devices/tpm/swtpm_engine.h"
#include "sim/devices/tpm/swtpm_peer.h"
#include "sim/devices/tpm/tpm_device.h"

namespace sim {

TpmDevice *AddTpm(Board &board) {
  const TpmConfig &config = board.scenario().tpm;
  if (!config.present) return nullptr;

  std::unique_ptr<TpmCommandEngine> engine;
  if (config.engine == TpmEngineKind::kBuiltin) {
    engine = std::make_unique<BuiltinTpmEngine>(config.family, config.nv_indices, config.raw_responses);
  } else if (config.swtpm_port != 0) {
    auto swtpm = std::make_unique<SwtpmEngine>(config.swtpm_port);
    try {
      swtpm->Connect();
    } catch (const PeerUnreachable &e) {
      throw PeerUnreachable(std::string("tpm.swtpm_port: ") + e.what());
    }
    engine = std::move(swtpm);
  } else {
    std::vector<SwtpmNvProvision> indices;
    for (const TpmNvIndex &n : config.nv_indices) indices.push_back({n.index, n.size, n.written, n.data});
    try {
      engine = std::make_unique<SwtpmEngine>(std::make_unique<SwtpmPeer>(config.family, indices));
    } catch (const SwtpmError &e) {
      throw ScenarioError("tpm.engine", e.what());
    }
  }
  TpmDevice &tpm = board.Add<TpmDevice>(board.machine(), config, std::move(engine));
  board.machine().map().MapMmio(TpmDevice::kBase, TpmDevice::kSize, &tpm, "tpm");
  return &tpm;
}

}  // namespace sim
