// Loopback client of a software TPM's server port.
#include "sim/devices/tpm/swtpm_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/devices/tpm/swtpm_peer.h"

namespace sim {
namespace {

// Carries TPM commands to a server on the loopback interface and brings back whole responses.
// SwtpmEngine opens its connection at the first command, or earlier through Connect, and keeps it
// for later ones. Each exchange sends the command, reads a ten-byte header, then reads as many
// bytes as the header still promises. Lower layers report failure through a return value and an
// error string; Execute turns that into an empty response, while the early Connect throws.
constexpr size_t kMaxResponse = 0x10000;
constexpr int kConnectTimeoutMs = 2000;
// A real TPM may take seconds for a command; the register interface has no notion of
// wall time, so this only keeps a hung peer from hanging the run.
constexpr int kResponseTimeoutMs = 30000;

}  // namespace

SwtpmConnection::~SwtpmConnection() { Close(); }

void SwtpmConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Replaces any existing connection. The socket is non-blocking so that poll can bound the wait,
// and fd_ is set only once the connection is established, so connected() never reports a half-open
// attempt.
bool SwtpmConnection::Connect(uint16_t port, int timeout_ms, std::string *error) {
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    *error = "connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  pollfd p{fd, POLLOUT, 0};
  int so_error = 0;
  socklen_t length = sizeof so_error;
  // A writable socket only means the attempt has ended; SO_ERROR tells whether it succeeded.
  if (::poll(&p, 1, timeout_ms) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0 ||
      so_error != 0) {
    *error = "connect to 127.0.0.1:" + std::to_string(port) + ": " +
             (so_error != 0 ? std::strerror(so_error) : "no answer");
    ::close(fd);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a command is one segment
  fd_ = fd;
  return true;
}

// Collects n bytes however the stream splits them. The timeout applies to each wait, so a peer
// that keeps sending small pieces can take longer in total. With n = 0 it succeeds at once, as for
// a response that is only a header.
bool SwtpmConnection::ReadExactly(uint8_t *to, size_t n, int timeout_ms, std::string *error) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready == 0) {
      *error = "no response within " + std::to_string(timeout_ms) + " ms";
      return false;
    }
    if (ready < 0 && errno == EINTR) continue;
    // A failed poll takes the same path as a failed recv, with errno still set by poll.
    const ssize_t r = ready < 0 ? -1 : ::recv(fd_, to + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *error = r == 0 ? "the TPM closed the connection" : std::string("recv: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

std::optional<std::vector<uint8_t>> SwtpmConnection::Transact(const std::vector<uint8_t> &command, int timeout_ms,
                                                              std::string *error) {
  if (fd_ < 0) {
    *error = "not connected";
    return std::nullopt;
  }
  // swtpm takes what one read of the socket returns as one whole command: one send.
  size_t sent = 0;
  while (sent < command.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE that would
    // end the process.
    const ssize_t w = ::send(fd_, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, timeout_ms);
      continue;
    }
    if (w <= 0) {
      *error = std::string("send: ") + std::strerror(errno);
      return std::nullopt;
    }
    sent += static_cast<size_t>(w);
  }
  std::vector<uint8_t> response(10);
  if (!ReadExactly(response.data(), 10, timeout_ms, error)) return std::nullopt;
  // The big-endian size at offset 2 counts the header itself: a size of 14 leaves 4 bytes to read.
  const uint32_t size = TpmBe32(response, 2);
  // Checked before the resize: below 10 the subtraction for the remaining bytes would wrap around,
  // and a garbage size could ask for gigabytes.
  if (size < 10 || size > kMaxResponse) {
    *error = "response size field " + std::to_string(size) + " is not a TPM response";
    return std::nullopt;
  }
  response.resize(size);
  if (!ReadExactly(response.data() + 10, size - 10, timeout_ms, error)) return std::nullopt;
  return response;
}

SwtpmEngine::SwtpmEngine(uint16_t port) : port_(port) {}

// peer_ is declared before port_ and so is initialised first; the port must come from peer_, since
// the parameter has been moved from. The peer must not be null.
SwtpmEngine::SwtpmEngine(std::unique_ptr<SwtpmPeer> peer) : peer_(std::move(peer)), port_(peer_->server_port()) {}

SwtpmEngine::~SwtpmEngine() {
  connection_.Close();  // before the peer stops
}

void SwtpmEngine::Connect() {
  if (connection_.connected() || connection_.Connect(port_, kConnectTimeoutMs, &last_error_)) return;
  throw PeerUnreachable("the software TPM on 127.0.0.1:" + std::to_string(port_) + " cannot be reached (" +
                        last_error_ + ")");
}

// An empty vector means no response was obtained, with the reason in last_error(). A failed
// command is not sent again, and a later success does not clear the old error text.
std::vector<uint8_t> SwtpmEngine::Execute(const std::vector<uint8_t> &command) {
  if (!connection_.connected() && !connection_.Connect(port_, kConnectTimeoutMs, &last_error_)) return {};
  std::optional<std::vector<uint8_t>> response = connection_.Transact(command, kResponseTimeoutMs, &last_error_);
  // After a timeout the answer may still arrive; on the same connection it would be read as the
  // response to the next command.
  if (!response) {
    connection_.Close();  // the next command starts on a fresh connection
    return {};
  }
  return *response;
}

std::string SwtpmEngine::Describe() const {
  // The own peer's port changes from run to run; reports of the same scenario should not.
  if (peer_) return "swtpm (own peer)";
  return "swtpm on 127.0.0.1:" + std::to_string(port_);
}

}  // namespace sim
