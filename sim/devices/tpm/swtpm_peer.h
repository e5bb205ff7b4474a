// The project's launcher of a software TPM (swtpm with libtpms) as a test peer: started on
// free loopback ports with a fresh state directory, provisioned with the NV indices a test
// asks for through raw TPM commands, and stopped with its whole process group when the
// peer object goes, so that no process outlives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/devices/tpm/tpm_config.h"

namespace sim {

class SwtpmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SwtpmNvProvision {
  uint32_t index = 0;
  uint16_t size = 8;
  bool written = true;
  std::vector<uint8_t> data;  // written at offset 0 when written
};

class SwtpmPeer {
 public:
  // "" when swtpm can be started here, else why not (for GTEST_SKIP and error messages).
  static std::string Unavailable();

  // Starts a factory-fresh TPM of the family and defines and writes the indices.
  // TPM 2.0 indices get authread|authwrite with an empty password; TPM 1.2 indices are
  // readable without authorization, and the TPM's NV is locked afterwards, as on a
  // shipped platform. Throws SwtpmError with the reason; nothing is left running then.
  SwtpmPeer(TpmFamily family, const std::vector<SwtpmNvProvision> &indices);
  ~SwtpmPeer();
  SwtpmPeer(const SwtpmPeer &) = delete;
  SwtpmPeer &operator=(const SwtpmPeer &) = delete;

  TpmFamily family() const { return family_; }
  uint16_t server_port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string &state_directory() const { return directory_; }

  // One raw command on a connection of its own; throws SwtpmError when nothing comes back.
  std::vector<uint8_t> Send(const std::vector<uint8_t> &command);

  void Stop();  // stops the process; idempotent

 private:
  void Launch();
  void Provision20(const std::vector<SwtpmNvProvision> &indices);
  void Provision12(const std::vector<SwtpmNvProvision> &indices);
  void RemoveStateDirectory();
  uint32_t SendExpecting(const std::vector<uint8_t> &command, const char *what, bool retry);

  TpmFamily family_;
  std::string directory_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace sim
