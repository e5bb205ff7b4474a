// The real-TPM command engine: each whole command goes to a software TPM (swtpm) over
// loopback TCP in one write, and its response comes back as the TPM produced it. Only
// 127.0.0.1 is ever contacted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/devices/tpm/tpm_engine.h"

namespace sim {

class SwtpmPeer;

// A peer the scenario names cannot be reached: the run cannot be what the scenario says.
struct PeerUnreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One TCP connection to a TPM server port on 127.0.0.1.
class SwtpmConnection {
 public:
  SwtpmConnection() = default;
  ~SwtpmConnection();
  SwtpmConnection(const SwtpmConnection &) = delete;
  SwtpmConnection &operator=(const SwtpmConnection &) = delete;

  bool Connect(uint16_t port, int timeout_ms, std::string *error);
  // Sends the command in one write and reads the response whole (header, then the size it
  // names); nullopt with *error on a closed connection, a short answer or a timeout.
  std::optional<std::vector<uint8_t>> Transact(const std::vector<uint8_t> &command, int timeout_ms,
                                               std::string *error);
  void Close();
  bool connected() const { return fd_ >= 0; }

 private:
  bool ReadExactly(uint8_t *to, size_t n, int timeout_ms, std::string *error);
  int fd_ = -1;
};

class SwtpmEngine : public TpmCommandEngine {
 public:
  // Talks to a TPM already listening on port.
  explicit SwtpmEngine(uint16_t port);
  // Talks to a peer of its own and stops it when destroyed.
  explicit SwtpmEngine(std::unique_ptr<SwtpmPeer> peer);
  ~SwtpmEngine() override;

  // Connects now rather than at the first command, so that a port where nothing listens
  // stops the run before it starts; throws PeerUnreachable naming the port.
  void Connect();

  std::vector<uint8_t> Execute(const std::vector<uint8_t> &command) override;
  std::string Describe() const override;
  const std::string &last_error() const { return last_error_; }

 private:
  std::unique_ptr<SwtpmPeer> peer_;
  uint16_t port_;
  SwtpmConnection connection_;
  std::string last_error_;
};

}  // namespace sim
