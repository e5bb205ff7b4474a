// The module's NV reads against a real software TPM (swtpm with libtpms), over the FIFO
// and CRB register interfaces: what a real TPM answers, and what the module makes of it.
// Skipped, with the reason, where swtpm is not installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sim/board/board.h"
#include "sim/devices/tpm/swtpm_engine.h"
#include "sim/devices/tpm/swtpm_peer.h"
#include "sim/devices/tpm/tpm_device.h"
#include "tpm/tpm_nv.h"

namespace {

// Boots no firmware: each case builds a board whose TPM is backed by swtpm, calls the module's NV
// read function directly, and compares three things: the TPM's raw response code, the module's
// status and the bytes returned. A Setup value picks the state of the NV index, RealTpmScenario
// turns the case into a scenario, and RealTpmTest skips where swtpm cannot run. A separate test
// checks that a peer removes its process and state folder when destroyed.
enum class Setup { kWritten, kNotDefined, kNotWritten, kSize4 };

// One row of the table: family, interface and setup are the input, the last three fields the
// expected outcome. data stays empty where the read is expected to fail.
struct ConformanceCase {
  const char *name;
  sim::TpmFamily family;
  sim::TpmInterface interface;
  Setup setup;
  uint32_t real_code;     // what swtpm answers: recorded, not what the mapping table lists
  EFI_STATUS status;      // what the module returns
  std::vector<uint8_t> data;
};

// Eight bytes, to match the index size of 8 that RealTpmScenario declares for kWritten.
const std::vector<uint8_t> kProvisioned = {1, 2, 3, 4, 5, 6, 7, 8};

const ConformanceCase kConformanceCases[] = {
    // TPM 2.0. An undefined index is reported on handle 1 (0x18B), because the module names
    // the index as the authorising handle too; the table maps 0x18B to INVALID_PARAMETER.
    {"Tpm20FifoWritten", sim::TpmFamily::k20, sim::TpmInterface::kFifo, Setup::kWritten, 0x000, EFI_SUCCESS, kProvisioned},
    {"Tpm20FifoNotDefined", sim::TpmFamily::k20, sim::TpmInterface::kFifo, Setup::kNotDefined, 0x18B, EFI_INVALID_PARAMETER, {}},
    {"Tpm20FifoNotWritten", sim::TpmFamily::k20, sim::TpmInterface::kFifo, Setup::kNotWritten, 0x14A, EFI_NOT_READY, {}},
    {"Tpm20FifoRange", sim::TpmFamily::k20, sim::TpmInterface::kFifo, Setup::kSize4, 0x146, EFI_BAD_BUFFER_SIZE, {}},
    {"Tpm20TisWritten", sim::TpmFamily::k20, sim::TpmInterface::kTis, Setup::kWritten, 0x000, EFI_SUCCESS, kProvisioned},
    {"Tpm20CrbWritten", sim::TpmFamily::k20, sim::TpmInterface::kCrb, Setup::kWritten, 0x000, EFI_SUCCESS, kProvisioned},
    {"Tpm20CrbNotDefined", sim::TpmFamily::k20, sim::TpmInterface::kCrb, Setup::kNotDefined, 0x18B, EFI_INVALID_PARAMETER, {}},
    {"Tpm20CrbNotWritten", sim::TpmFamily::k20, sim::TpmInterface::kCrb, Setup::kNotWritten, 0x14A, EFI_NOT_READY, {}},
    {"Tpm20CrbRange", sim::TpmFamily::k20, sim::TpmInterface::kCrb, Setup::kSize4, 0x146, EFI_BAD_BUFFER_SIZE, {}},
    // TPM 1.2 has no "not written" error: a never-written index reads as 0xFF bytes.
    {"Tpm12FifoWritten", sim::TpmFamily::k12, sim::TpmInterface::kFifo, Setup::kWritten, 0x00, EFI_SUCCESS, kProvisioned},
    {"Tpm12FifoNotDefined", sim::TpmFamily::k12, sim::TpmInterface::kFifo, Setup::kNotDefined, 0x02, EFI_DEVICE_ERROR, {}},
    {"Tpm12FifoNotWritten", sim::TpmFamily::k12, sim::TpmInterface::kFifo, Setup::kNotWritten, 0x00, EFI_SUCCESS, std::vector<uint8_t>(8, 0xFF)},
    {"Tpm12FifoRange", sim::TpmFamily::k12, sim::TpmInterface::kFifo, Setup::kSize4, 0x11, EFI_DEVICE_ERROR, {}},
};

// Starts from the default scenario and replaces only its TPM settings. The index number has to
// follow the family, because the module reads a different index on TPM 2.0 than on TPM 1.2.
sim::Scenario RealTpmScenario(const ConformanceCase &c) {
  sim::Scenario s = sim::DefaultScenario();
  s.tpm.family = c.family;
  s.tpm.interface = c.interface;
  s.tpm.engine = sim::TpmEngineKind::kSwtpm;
  s.tpm.swtpm_port = 0;
  const uint32_t index = c.family == sim::TpmFamily::k20 ? mTpm20NvIndex : mTpm12NvIndex;
  switch (c.setup) {
    case Setup::kWritten: s.tpm.nv_indices = {{index, 8, true, kProvisioned, 0}}; break;
    case Setup::kNotDefined: s.tpm.nv_indices = {}; break;
    case Setup::kNotWritten: s.tpm.nv_indices = {{index, 8, false, {}, 0}}; break;
    // The index exists and is written but holds only 4 bytes, so the module's 8-byte read runs
    // past its end; the table expects 0x146 from a TPM 2.0 and 0x11 from a TPM 1.2.
    case Setup::kSize4: s.tpm.nv_indices = {{index, 4, true, {1, 2, 3, 4}, 0}}; break;
  }
  return s;
}

class RealTpmTest : public ::testing::TestWithParam<ConformanceCase> {
 protected:
  void SetUp() override {
    // An empty string means swtpm can be used. Skipping in SetUp also keeps the test body from
    // running.
    const std::string why = sim::SwtpmPeer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(RealTpmTest, ModuleReadGetsTheRealAnswer) {
  const ConformanceCase &c = GetParam();
  sim::Board board(RealTpmScenario(c));
  // The module's read functions take no board argument, so the board is activated first and the
  // returned object is held until the test ends.
  auto active = board.Activate();
  EFI_STATUS status;
  std::vector<uint8_t> data;
  if (c.family == sim::TpmFamily::k20) {
    TPM2B_NV_DATA out{};
    status = ReadTpm20NvData(&out);
    // Copied only on success, so a failed read leaves data empty and matches the {} in the table.
    if (status == EFI_SUCCESS) data.assign(out.Buffer, out.Buffer + out.Size);
  } else {
    // Goes in as the room in buffer and is used afterwards as the number of bytes to compare.
    UINT32 count = 8;
    uint8_t buffer[8] = {};
    status = ReadTpm12NvData(&count, buffer);
    if (status == EFI_SUCCESS) data.assign(buffer, buffer + count);
  }

  const sim::TpmDevice &tpm = *board.Find<sim::TpmDevice>();
  // Exactly one exchange is expected, so a retry or an extra command by the module fails here. The
  // assertion also guards the exchanges()[0] below.
  ASSERT_EQ(tpm.exchanges().size(), 1u) << static_cast<const sim::SwtpmEngine &>(tpm.engine()).last_error();
  const sim::TpmExchange &x = tpm.exchanges()[0];
  ASSERT_TRUE(x.answered) << static_cast<const sim::SwtpmEngine &>(tpm.engine()).last_error();
  ASSERT_GE(x.response.size(), 10u);
  // A TPM response starts with a 2-byte tag and a 4-byte size, then the big-endian response code
  // in bytes 6 to 9; hence the check for 10 bytes above. Bytes 00 00 01 8B give 0x18B.
  const uint32_t code = (uint32_t{x.response[6]} << 24) | (x.response[7] << 16) | (x.response[8] << 8) | x.response[9];
  EXPECT_EQ(code, c.real_code);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(data, c.data);
  EXPECT_TRUE(board.machine().faults().empty());
}

// The case name becomes the test's suffix, so it must be unique in the table and made of
// characters GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(Swtpm, RealTpmTest, ::testing::ValuesIn(kConformanceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SwtpmPeer, LeavesNoProcessAndNoStateBehind) {
  const std::string why = sim::SwtpmPeer::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  pid_t pid;
  std::string directory;
  {
    // The inner scope destroys the peer before the checks below; pid and directory are copied out
    // because they are needed after it is gone.
    sim::SwtpmPeer peer(sim::TpmFamily::k20, {{mTpm20NvIndex, 8, true, kProvisioned}});
    pid = peer.pid();
    directory = peer.state_directory();
    // Must stop here on failure: kill with a pid of 0 or below addresses process groups, not one
    // process.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(directory));
  }
  // Cleared so that the ESRCH below can only come from the kill that follows.
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped: not even a zombie
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(std::filesystem::exists(directory));
}

}  // namespace
