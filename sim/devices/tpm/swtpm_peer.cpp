// swtpm launcher. swtpm runs in the foreground as our child, leader of its own process
// group, so that stopping it is a signal to the group and a wait: no daemon to find
// again, no process left behind. It is started by execvp with a fixed argument list: no
// shell ever sees a path or a port.
#include "sim/devices/tpm/swtpm_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/devices/tpm/swtpm_engine.h"
#include "sim/devices/tpm/tpm_engine.h"
#include "sim/machine/hex.h"

namespace sim {
namespace {

// Runs swtpm as a child process and fills its NV memory with TPM commands assembled here byte by
// byte. The constructor calls Launch, which returns once the server port accepts a connection, and
// then provisions the indices for the chosen family. The provisioning steps pass the built bytes
// to SendExpecting, which uses Send and turns a nonzero response code into SwtpmError. The members
// pid_, port_ and directory_ tie the steps together: Launch sets them, Send connects to port_,
// Stop resets pid_, and RemoveStateDirectory clears directory_. The process has to be stopped
// before its directory is removed.
constexpr uint32_t kRcRetry = 0x922;
constexpr uint32_t kPeerRhOwner = 0x40000001;
constexpr uint32_t kRsPw = 0x40000009;
constexpr uint32_t kScratchIndex = 0x01800FFF;
constexpr uint32_t kAuthReadAuthWrite = 0x00040004;  // TPMA_NV_AUTHREAD | TPMA_NV_AUTHWRITE
constexpr uint16_t kAlgSha256 = 0x000B;

// Tests a port by binding to it on loopback and closing the socket again. Nothing stays reserved,
// so the answer holds for that moment only; Launch copes with a port lost afterwards by trying
// again.
bool PortFree(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A loopback port the kernel calls free, whose successor is free too: swtpm's control
// port is always the server port + 1.
uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 32; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    // sin_port stays 0, which lets the kernel pick a port; getsockname then reads back which one
    // it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(fd);
    // 65535 is ruled out because its successor would wrap to 0 in 16 bits. The first socket is
    // closed by now, so both ports are tested afresh: for 40000, that is 40000 and then 40001.
    if (port != 0 && port < 65535 && PortFree(port) && PortFree(static_cast<uint16_t>(port + 1))) return port;
  }
  throw SwtpmError("swtpm peer: no free pair of loopback ports");
}

// A file that is missing or empty gives an empty string, not an error.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Always 9 bytes: handle 4, nonce size 2, attributes 1, password size 2. Command20 puts that
// length in front of it.
std::vector<uint8_t> PasswordSession() {
  std::vector<uint8_t> s;
  TpmPut32(s, kRsPw);
  TpmPut16(s, 0);  // nonce
  s.push_back(0);  // attributes
  TpmPut16(s, 0);  // empty password
  return s;
}

// A TPM 2.0 command with one authorization (the password session).
std::vector<uint8_t> Command20(uint32_t code, std::initializer_list<uint32_t> handles, const std::vector<uint8_t> &parameters) {
  std::vector<uint8_t> c;
  TpmPut16(c, 0x8002);
  // Holds the place of the total size, which is known only once everything is appended;
  // TpmFinishSize comes last for that reason.
  TpmPut32(c, 0);
  TpmPut32(c, code);
  for (uint32_t h : handles) TpmPut32(c, h);
  const std::vector<uint8_t> session = PasswordSession();
  TpmPut32(c, static_cast<uint32_t>(session.size()));
  c.insert(c.end(), session.begin(), session.end());
  c.insert(c.end(), parameters.begin(), parameters.end());
  TpmFinishSize(c);
  return c;
}

// The 14 is the byte count of the fields from the index to the data size: 4 + 2 + 4 + 2 + 2. It
// has to change with them. The owner authorizes the command.
std::vector<uint8_t> DefineSpace20(uint32_t index, uint16_t size) {
  std::vector<uint8_t> p;
  TpmPut16(p, 0);   // auth: empty
  TpmPut16(p, 14);  // TPM2B_NV_PUBLIC
  TpmPut32(p, index);
  TpmPut16(p, kAlgSha256);
  TpmPut32(p, kAuthReadAuthWrite);
  TpmPut16(p, 0);  // authPolicy: none
  TpmPut16(p, size);
  return Command20(0x12A, {kPeerRhOwner}, p);
}

// The index is passed twice, first as the handle that authorizes and then as the one written. That
// works because the index is defined with an empty auth value and kAuthReadAuthWrite, which the
// password session matches. The length field has 16 bits, so data must stay below 65536 bytes.
std::vector<uint8_t> Write20(uint32_t index, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> p;
  TpmPut16(p, static_cast<uint16_t>(data.size()));
  p.insert(p.end(), data.begin(), data.end());
  TpmPut16(p, 0);  // offset
  return Command20(0x137, {index, index}, p);
}

std::vector<uint8_t> Read20(uint32_t index, uint16_t size) {
  std::vector<uint8_t> p;
  TpmPut16(p, size);
  TpmPut16(p, 0);
  return Command20(0x14E, {index, index}, p);
}

std::vector<uint8_t> Undefine20(uint32_t index) { return Command20(0x122, {kPeerRhOwner, index}, {}); }

// TPM 1.2 commands without authorization.
std::vector<uint8_t> Command12(uint32_t ordinal, const std::vector<uint8_t> &parameters) {
  std::vector<uint8_t> c;
  TpmPut16(c, 0x00C1);
  TpmPut32(c, 0);
  TpmPut32(c, ordinal);
  c.insert(c.end(), parameters.begin(), parameters.end());
  TpmFinishSize(c);
  return c;
}

// Appends 26 bytes: 2 + 3 for the selection, 1 for the locality, 20 for the digest. DefineSpace12
// needs the block twice, for reading and for writing.
void PutPcrInfoShort(std::vector<uint8_t> &p) {
  TpmPut16(p, 3);  // sizeOfSelect: no PCR selected
  for (int i = 0; i < 3; ++i) p.push_back(0);
  p.push_back(0x1F);  // localityAtRelease: any
  for (int i = 0; i < 20; ++i) p.push_back(0);
}

std::vector<uint8_t> DefineSpace12(uint32_t index, uint32_t permission, uint32_t size) {
  std::vector<uint8_t> p;
  TpmPut16(p, 0x0018);  // TPM_TAG_NV_DATA_PUBLIC
  TpmPut32(p, index);
  PutPcrInfoShort(p);  // read
  PutPcrInfoShort(p);  // write
  TpmPut16(p, 0x0017);  // TPM_TAG_NV_ATTRIBUTES
  TpmPut32(p, permission);
  p.push_back(0);  // bReadSTClear
  p.push_back(0);  // bWriteSTClear
  p.push_back(0);  // bWriteDefine
  TpmPut32(p, size);
  for (int i = 0; i < 20; ++i) p.push_back(0);  // encAuth
  return Command12(0xCC, p);
}

}  // namespace

std::string SwtpmPeer::Unavailable() {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // Empty PATH entries are skipped. The first directory with an executable swtpm settles the
    // answer; the program is not run here.
    if (!dir.empty() && ::access((dir + "/swtpm").c_str(), X_OK) == 0) return "";
  }
  return "swtpm is not installed (apt-get install swtpm swtpm-tools)";
}

SwtpmPeer::SwtpmPeer(TpmFamily family, const std::vector<SwtpmNvProvision> &indices) : family_(family) {
  const std::string why = Unavailable();
  if (!why.empty()) throw SwtpmError("swtpm peer: " + why);
  // The destructor does not run for an object whose constructor threw, so the handler has to stop
  // the process and remove the directory itself before passing the error on.
  try {
    Launch();
    if (family_ == TpmFamily::k20) {
      Provision20(indices);
    } else {
      Provision12(indices);
    }
  } catch (...) {
    Stop();
    RemoveStateDirectory();
    throw;
  }
}

SwtpmPeer::~SwtpmPeer() {
  Stop();
  RemoveStateDirectory();
}

void SwtpmPeer::RemoveStateDirectory() {
  if (directory_.empty()) return;
  // The error_code overload keeps a failed removal from throwing, which matters because the
  // destructor comes through here.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
  directory_.clear();
}

void SwtpmPeer::Launch() {
  const char *tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/swtpm-peer-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the template.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw SwtpmError("swtpm peer: cannot create a state directory in " + templ);
  directory_ = buffer.data();
  const std::string state = directory_ + "/tpm";
  ::mkdir(state.c_str(), 0700);

  std::string last_log;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A new pair for every attempt, since the previous one may have been taken between the test
    // and swtpm's own bind.
    port_ = FreePortPair();
    const std::string p = std::to_string(port_);
    const std::string c = std::to_string(port_ + 1);
    std::vector<std::string> args = {"swtpm", "socket"};
    if (family_ == TpmFamily::k20) args.push_back("--tpm2");
    args.insert(args.end(), {"--tpmstate", "dir=" + state,
                             "--server", "type=tcp,port=" + p + ",bindaddr=127.0.0.1",
                             "--ctrl", "type=tcp,port=" + c + ",bindaddr=127.0.0.1",
                             "--flags", family_ == TpmFamily::k20 ? "not-need-init,startup-clear" : "not-need-init",
                             "--log", "file=" + directory_ + "/swtpm.log,level=2"});
    // The pointers lead into the strings of args, which must not change or go away before execvp.
    // Everything is built ahead of the fork, so the child has nothing to allocate.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = directory_ + "/swtpm.out";

    const pid_t pid = ::fork();
    if (pid < 0) throw SwtpmError(std::string("swtpm peer: fork: ") + std::strerror(errno));
    if (pid == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDONLY);
      const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (null >= 0) ::dup2(null, 0);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      ::execvp("swtpm", argv.data());
      // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied from
      // the parent, which would otherwise run or be flushed twice.
      _exit(127);
    }
    ::setpgid(pid, pid);  // also here: the child may not have run yet
    pid_ = pid;

    // Ready once the server port takes a connection; bounded, since a port lost to a
    // race makes swtpm exit at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // The child is looked at before the port, so one that has exited ends the wait at once. It
      // is reaped here, and pid_ goes to -1 to keep Stop from signalling a process group that is
      // no longer ours.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      SwtpmConnection probe;
      std::string error;
      if (probe.Connect(port_, 200, &error)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The output file lies beside the state directory, not in it, and is truncated by each child,
    // so this is the text of the latest attempt.
    last_log = ReadFile(out);
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);  // start again from a fresh TPM
    std::filesystem::create_directories(state, ignored);
  }
  throw SwtpmError("swtpm peer: swtpm did not start: " + last_log.substr(0, 400));
}

std::vector<uint8_t> SwtpmPeer::Send(const std::vector<uint8_t> &command) {
  SwtpmConnection connection;
  std::string error;
  if (!connection.Connect(port_, 2000, &error)) throw SwtpmError("swtpm peer: " + error);
  std::optional<std::vector<uint8_t>> response = connection.Transact(command, 10000, &error);
  if (!response) throw SwtpmError("swtpm peer: " + error);
  return *response;
}

uint32_t SwtpmPeer::SendExpecting(const std::vector<uint8_t> &command, const char *what, bool retry) {
  uint32_t code = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The response code follows the tag (2 bytes) and the size (4 bytes), hence offset 6. With
    // retry set, a command is sent up to four times while the answer is kRcRetry; if the fourth
    // still says so, it is thrown like any other nonzero code. A normal return is therefore 0.
    code = TpmBe32(Send(command), 6);
    if (!(retry && code == kRcRetry)) break;
  }
  if (code != 0) {
    throw SwtpmError(std::string("swtpm peer: ") + what + " answered " + Hex(code));
  }
  return code;
}

void SwtpmPeer::Provision20(const std::vector<SwtpmNvProvision> &indices) {
  // After startup the TPM answers the first authorization under dictionary-attack
  // protection with TPM_RC_RETRY once. A scratch index takes that answer, so that the
  // reads under test get the answer of interest.
  SendExpecting(DefineSpace20(kScratchIndex, 1), "defining the scratch index", true);
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Any answer but the retry code ends the loop, an error included: the scratch index was never
    // written, and its content does not matter.
    if (TpmBe32(Send(Read20(kScratchIndex, 1)), 6) != kRcRetry) break;
  }
  // Removed before the requested indices are defined, so that a test may ask for this index number
  // too.
  SendExpecting(Undefine20(kScratchIndex), "removing the scratch index", true);

  for (const SwtpmNvProvision &nv : indices) {
    SendExpecting(DefineSpace20(nv.index, nv.size), "TPM2_NV_DefineSpace", true);
    // Data may be shorter than the index. Empty data still sends a write of zero bytes, whereas
    // Provision12 sends none.
    if (nv.written) SendExpecting(Write20(nv.index, nv.data), "TPM2_NV_Write", true);
  }
}

void SwtpmPeer::Provision12(const std::vector<SwtpmNvProvision> &indices) {
  // Has to be the first command: swtpm gets the startup-clear flag for TPM 2.0 only, so a TPM 1.2
  // is still waiting for its startup.
  SendExpecting(Command12(0x99, {0x00, 0x01}), "TPM_Startup(ST_CLEAR)", false);
  for (const SwtpmNvProvision &nv : indices) {
    // TPM_NV_PER_PPWRITE: writing needs physical presence once NV is locked; reading
    // needs nothing.
    SendExpecting(DefineSpace12(nv.index, 0x00000001, nv.size), "TPM_NV_DefineSpace", false);
    if (nv.written && !nv.data.empty()) {
      std::vector<uint8_t> p;
      TpmPut32(p, nv.index);
      TpmPut32(p, 0);
      TpmPut32(p, static_cast<uint32_t>(nv.data.size()));
      p.insert(p.end(), nv.data.begin(), nv.data.end());
      SendExpecting(Command12(0xCD, p), "TPM_NV_WriteValue", false);
    }
  }
  // Has to stay last, because the definitions and writes above carry no authorization and depend
  // on NV being unlocked.
  SendExpecting(DefineSpace12(0xFFFFFFFF, 0, 0), "locking NV (TPM_NV_INDEX_LOCK)", false);
}

void SwtpmPeer::Stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // ECHILD means there is no such child left to wait for, which counts as gone; otherwise the
      // loop would run to its deadline.
      gone = r == pid_ || (r < 0 && errno == ECHILD);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After three seconds SIGKILL follows, which cannot be caught, so the blocking wait after it
    // is expected to end.
    if (!gone) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
}

}  // namespace sim
