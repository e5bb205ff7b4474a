// Builds the board's TPM from the scenario's tpm section.
#pragma once

namespace sim {

class Board;
class TpmDevice;

// Maps the TPM at 0xFED40000 with the engine the scenario names (starting and
// provisioning a swtpm peer when it asks for one); no device when tpm.present is false.
// Throws ScenarioError naming tpm.engine when its own swtpm peer cannot be started, and
// PeerUnreachable naming tpm.swtpm_port when nothing answers on the port the scenario gives.
TpmDevice *AddTpm(Board &board);

}  // namespace sim
