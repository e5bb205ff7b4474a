// TPM NV reads against the simulated TPM: the exact command bytes, the response-code
// mapping, the bounded copy of the data, and the clearing of the TPM 2.0 buffers.
#include "tpm/tpm_nv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tpm/tpm_test_support.h"

namespace {

using namespace tpm_test;

// Builds a TPM 2.0 success response. data_size goes into the size field at offset 14 without
// regard to how many bytes follow, so a case can claim more than it sends. The parameterSize ahead
// of it keeps only its low byte: 1100 data bytes give 1102 (0x44E), stored as 0x4E. That does no
// harm, because the read takes nothing from that field.
std::vector<uint8_t> Tpm20Success(uint16_t data_size, std::vector<uint8_t> data) {
  std::vector<uint8_t> body = {0, 0, 0, static_cast<uint8_t>(2 + data.size()), static_cast<uint8_t>(data_size >> 8),
                               static_cast<uint8_t>(data_size)};
  body.insert(body.end(), data.begin(), data.end());
  return Response(0x8002, static_cast<uint32_t>(10 + body.size()), 0, body);
}

TEST(ReadTpm20NvData, SendsTheNvReadAndReturnsTheIndexData) {
  for (sim::TpmInterface interface : {sim::TpmInterface::kFifo, sim::TpmInterface::kTis, sim::TpmInterface::kCrb}) {
    SCOPED_TRACE(sim::TpmInterfaceName(interface));
    sim::Board board(TpmScenario([&](sim::TpmConfig &t) { t.interface = interface; }));
    auto active = board.Activate();
    TPM2B_NV_DATA out;
    std::memset(&out, 0xAA, sizeof out);
    ASSERT_EQ(ReadTpm20NvData(&out), EFI_SUCCESS);
    EXPECT_EQ(out.Size, 8);
    // The ninth byte still holds the 0xAA fill, which shows that the copy stopped after 8 bytes.
    EXPECT_EQ(std::vector<uint8_t>(out.Buffer, out.Buffer + 9), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xAA}));
    // 35 bytes (0x23 in the size field): tag 2, size 4, command code 4, the index twice as 4 each,
    // session size 4, then the 9-byte password session, the read size 2 and the offset 2.
    const std::vector<uint8_t> expected = {0x80, 0x02, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x01, 0x4E, 0x01, 0x80,
                                           0x00, 0x04, 0x01, 0x80, 0x00, 0x04, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00,
                                           0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
    ASSERT_EQ(board.Find<sim::TpmDevice>()->exchanges().size(), 1u);
    EXPECT_EQ(board.Find<sim::TpmDevice>()->exchanges()[0].command, expected);
    EXPECT_TRUE(board.machine().faults().empty());
  }
}

struct CodeCase {
  uint32_t code;
  EFI_STATUS status;
};

// Zero has no row here: a success writes the result, which the test below requires to stay
// untouched.
const CodeCase kCodes[] = {
    {0x12F, EFI_INVALID_PARAMETER}, {0x146, EFI_BAD_BUFFER_SIZE},   {0x148, EFI_ACCESS_DENIED},
    {0x149, EFI_SECURITY_VIOLATION}, {0x14A, EFI_NOT_READY},        {0x184, EFI_INVALID_PARAMETER},
    {0x18B, EFI_INVALID_PARAMETER}, {0x284, EFI_INVALID_PARAMETER}, {0x28B, EFI_NOT_FOUND},
    {0x982, EFI_UNSUPPORTED},       {0x98E, EFI_INVALID_PARAMETER}, {0x9A2, EFI_INVALID_PARAMETER},
    // Anything else is a device error: lockout, retry after startup, a code of another command.
    {0x921, EFI_DEVICE_ERROR},      {0x922, EFI_DEVICE_ERROR},      {0x101, EFI_DEVICE_ERROR},
    {0x14B, EFI_DEVICE_ERROR},
};

class ResponseCodeTest : public ::testing::TestWithParam<CodeCase> {};

// Each code takes two paths, through a whole exchange with the device and straight into
// Tpm20NvReadStatus, and both must give the same status. The 0xAA fill reveals a write to Out on
// failure.
TEST_P(ResponseCodeTest, MapsToItsStatusAndLeavesTheResultUntouched) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) { t.nv_indices[0].response_code = GetParam().code; }));
  auto active = board.Activate();
  TPM2B_NV_DATA out;
  std::memset(&out, 0xAA, sizeof out);
  EXPECT_EQ(ReadTpm20NvData(&out), GetParam().status);
  EXPECT_EQ(out.Size, 0xAAAA);
  EXPECT_EQ(out.Buffer[0], 0xAA);
  EXPECT_EQ(Tpm20NvReadStatus(GetParam().code), GetParam().status);
  EXPECT_TRUE(board.machine().faults().empty());
}

// The suffix is the code in decimal, so 0x12F runs as Rc303. Codes must stay unique in the table,
// since gtest refuses duplicate test names.
INSTANTIATE_TEST_SUITE_P(Table, ResponseCodeTest, ::testing::ValuesIn(kCodes),
                         [](const auto &info) { return "Rc" + std::to_string(info.param.code); });

struct BufferCase {
  const char *name;
  bool present;
  std::vector<uint8_t> response;  // empty: the built-in engine's answer
  EFI_STATUS status;
};

class Tpm20BuffersTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(Tpm20BuffersTest, AreZeroAfterTheRead) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) {
    t.present = GetParam().present;
    if (!GetParam().response.empty()) t.raw_responses = {{GetParam().response}};
  }));
  auto active = board.Activate();
  // The nonzero fill makes the check meaningful: zeros afterwards can only come from the call. The
  // response is compared over its full 0x495 bytes, so clearing just the received part would not
  // pass.
  std::vector<uint8_t> command(mTpm20NvReadCommandSize, 0x5A), response(mTpm20NvReadResponseCapacity, 0x5A);
  TPM2B_NV_DATA out{};
  EXPECT_EQ(ReadTpm20NvDataWithBuffers(command.data(), response.data(), &out), GetParam().status);
  EXPECT_EQ(command, std::vector<uint8_t>(command.size(), 0));
  EXPECT_EQ(response, std::vector<uint8_t>(response.size(), 0));
}

// EFI_NOT_FOUND is reached in two ways: IndexNotDefined gets it from the mapping of 0x28B,
// NoDevice from the transport status passed on unchanged. NineByteResponse supplies ten bytes, but
// its size field says 9, one less than a response header.
const BufferCase kBufferCases[] = {
    {"Success", true, {}, EFI_SUCCESS},
    {"IndexNotDefined", true, Response(0x8001, 10, 0x28B), EFI_NOT_FOUND},
    {"NineByteResponse", true, {0x80, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}, EFI_DEVICE_ERROR},
    {"NoDevice", false, {}, EFI_NOT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, Tpm20BuffersTest, ::testing::ValuesIn(kBufferCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BoundCase {
  const char *name;
  std::vector<uint8_t> response;
  EFI_STATUS status;
  uint16_t count;  // Out.Size on success
};

// The data copied is bounded by the response's own size and by Out's buffer.
const BoundCase kTpm20Bounds[] = {
    {"AsAsked", Tpm20Success(8, {9, 8, 7, 6, 5, 4, 3, 2}), EFI_SUCCESS, 8},
    {"FewerThanAsked", Tpm20Success(2, {9, 8}), EFI_SUCCESS, 2},
    {"DataSizeBeyondTheResponse", Tpm20Success(0x400, {9, 8, 7, 6, 5, 4, 3, 2}), EFI_SUCCESS, 8},
    {"DataSizeBeyondTheBuffer", Tpm20Success(0xFFFF, std::vector<uint8_t>(1100, 9)), EFI_SUCCESS, 1024},
    {"SuccessWithoutDataSize", Response(0x8001, 10, 0), EFI_DEVICE_ERROR, 0},
};

class Tpm20BoundTest : public ::testing::TestWithParam<BoundCase> {};

// The count is the smallest of the stated size, the bytes received after offset 16 and the
// 1024-byte buffer. A stated 0x400 with 8 bytes received gives 8; a stated 0xFFFF with 1100
// received gives 1024. A bare 10-byte success has a valid header but ends before offset 16, so it
// fails and Out keeps its fill.
TEST_P(Tpm20BoundTest, CopiesNoMoreThanReceivedOrHeld) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) { t.raw_responses = {{GetParam().response}}; }));
  auto active = board.Activate();
  TPM2B_NV_DATA out;
  std::memset(&out, 0xAA, sizeof out);
  ASSERT_EQ(ReadTpm20NvData(&out), GetParam().status);
  if (GetParam().status != EFI_SUCCESS) {
    EXPECT_EQ(out.Size, 0xAAAA);
    return;
  }
  EXPECT_EQ(out.Size, GetParam().count);
  EXPECT_EQ(out.Buffer[0], 9);
  // With 1024 bytes copied the buffer is full, and Buffer[count] would lie past its end.
  if (GetParam().count < mTpm2MaxNvBufferSize) {
    EXPECT_EQ(out.Buffer[GetParam().count], 0xAA);
  }
}

INSTANTIATE_TEST_SUITE_P(Responses, Tpm20BoundTest, ::testing::ValuesIn(kTpm20Bounds),
                         [](const auto &info) { return std::string(info.param.name); });

// With raw empty, the simulated device answers from the index defined here; otherwise the given
// responses are used.
sim::Scenario Tpm12Scenario(std::vector<sim::TpmRawResponse> raw = {}) {
  return TpmScenario([&](sim::TpmConfig &t) {
    t.family = sim::TpmFamily::k12;
    t.nv_indices = {{0x50000004, 8, true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0}};
    t.raw_responses = std::move(raw);
  });
}

TEST(ReadTpm12NvData, SendsTheReadValueAndReturnsTheData) {
  sim::Board board(Tpm12Scenario());
  auto active = board.Activate();
  // In: the room in data, also sent as the last four bytes of the command. Out: the bytes copied.
  // The array has one byte more, to catch an overrun.
  UINT32 count = 8;
  uint8_t data[9];
  std::memset(data, 0xAA, sizeof data);
  ASSERT_EQ(ReadTpm12NvData(&count, data), EFI_SUCCESS);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 9),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xAA}));
  const std::vector<uint8_t> expected = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0xCF, 0x50,
                                         0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
  EXPECT_EQ(board.Find<sim::TpmDevice>()->exchanges().at(0).command, expected);
  EXPECT_TRUE(board.machine().faults().empty());
}

struct Tpm12Case {
  const char *name;
  std::vector<uint8_t> response;
  UINT32 wanted;
  EFI_STATUS status;
  UINT32 count;  // after a success
};

// TPM 1.2 counterpart of Tpm20Success: a four-byte data size at offset 10 and no parameterSize, so
// the data starts at 14. data_size is only what the response claims; actual is how many bytes it
// carries, numbered upwards from 0x10.
std::vector<uint8_t> Tpm12Data(uint32_t data_size, size_t actual) {
  std::vector<uint8_t> body = {static_cast<uint8_t>(data_size >> 24), static_cast<uint8_t>(data_size >> 16),
                               static_cast<uint8_t>(data_size >> 8), static_cast<uint8_t>(data_size)};
  for (size_t i = 0; i < actual; ++i) body.push_back(static_cast<uint8_t>(0x10 + i));
  return Response(0x00C4, static_cast<uint32_t>(10 + body.size()), 0, body);
}

// The wrong tag yields EFI_UNSUPPORTED from the transport, as the read itself adds no error but
// EFI_DEVICE_ERROR. The successes each make a different bound the smallest: 100 claimed but 8
// received gives 8, 8 received but 4 wanted gives 4, and 3 claimed and received with room for 8
// gives 3.
const Tpm12Case kTpm12Cases[] = {
    {"ReturnCodeIsADeviceError", Response(0x00C4, 10, 0x2), 8, EFI_DEVICE_ERROR, 0},
    {"WrongTagIsUnsupported", Response(0x8001, 10, 0), 8, EFI_UNSUPPORTED, 0},
    {"SuccessWithoutDataSize", Response(0x00C4, 10, 0), 8, EFI_DEVICE_ERROR, 0},
    {"DataSizeBeyondTheResponse", Tpm12Data(100, 8), 8, EFI_SUCCESS, 8},
    {"MoreThanWanted", Tpm12Data(8, 8), 4, EFI_SUCCESS, 4},
    {"FewerThanWanted", Tpm12Data(3, 3), 8, EFI_SUCCESS, 3},
};

class Tpm12ResponseTest : public ::testing::TestWithParam<Tpm12Case> {};

TEST_P(Tpm12ResponseTest, ChecksAndBoundsTheResponse) {
  sim::Board board(Tpm12Scenario({{GetParam().response}}));
  auto active = board.Activate();
  UINT32 count = GetParam().wanted;
  std::vector<uint8_t> data(16, 0xAA);
  ASSERT_EQ(ReadTpm12NvData(&count, data.data()), GetParam().status);
  if (GetParam().status != EFI_SUCCESS) {
    // A failure must leave the caller's count as well as the data unchanged, so count still states
    // the room and not a length read.
    EXPECT_EQ(count, GetParam().wanted);
    EXPECT_EQ(data, std::vector<uint8_t>(16, 0xAA));
    return;
  }
  EXPECT_EQ(count, GetParam().count);
  EXPECT_EQ(data[0], 0x10);
  // Stays in range because data has 16 bytes and no case copies more than 8.
  EXPECT_EQ(data[count], 0xAA);
}

INSTANTIATE_TEST_SUITE_P(Responses, Tpm12ResponseTest, ::testing::ValuesIn(kTpm12Cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
