// TPM transports against the simulated TPM: interface detection, the FIFO burst-count
// accounting, response header checks, and every bounded wait ending at its budget.
#include "tpm/tpm_transport.h"

#include <gtest/gtest.h>

#include "silicon/tsc_timer.h"
#include "tpm/tpm_test_support.h"

namespace {

using namespace tpm_test;

// A 35-byte command the built-in engine refuses with a header-only answer; what matters is
// the traffic.
std::vector<uint8_t> Command35() {
  // The size field in the header, 00 00 00 23, is 0x23 = 35 and so agrees with the vector's
  // length. Bytes 10 to 34 stay 0xEE filler.
  std::vector<uint8_t> c(35, 0xEE);
  const std::vector<uint8_t> head = {0x80, 0x01, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x01, 0x7A};
  std::copy(head.begin(), head.end(), c.begin());
  return c;
}

// One row sets up the simulated device and names the interface that detection must report. A row
// may give a FIFO device the identifier of another kind, which shows that the answer comes from
// the register contents and not from the model behind them.
struct DetectCase {
  const char *name;
  sim::TpmInterface interface;
  std::optional<uint32_t> interface_id;
  std::optional<uint32_t> capability;
  TPM_INTERFACE_KIND expected;
};

// The two CRB-typed identifiers differ in a single digit: 0x00004011 is accepted as CRB, while
// 0x00004021 has the wrong version and falls back to TIS. The FIFO rows show the same fallback: an
// identifier of FIFO type with capability version 0 is still TIS.
const DetectCase kDetectCases[] = {
    {"Crb", sim::TpmInterface::kCrb, std::nullopt, std::nullopt, TpmInterfaceCrb},
    {"CrbIdentifierAlone", sim::TpmInterface::kFifo, 0x00004011, 0, TpmInterfaceCrb},
    {"PtpFifo", sim::TpmInterface::kFifo, std::nullopt, std::nullopt, TpmInterfaceFifo},
    {"FifoWithCapabilityVersion0IsTis", sim::TpmInterface::kFifo, 0x00002000, 0x00000000, TpmInterfaceTis},
    {"FifoWithoutCapFifoIsTis", sim::TpmInterface::kFifo, 0x00000000, 0x30000000, TpmInterfaceTis},
    {"CrbTypeWithWrongVersionIsTis", sim::TpmInterface::kFifo, 0x00004021, 0, TpmInterfaceTis},
    {"Tis12", sim::TpmInterface::kTis, std::nullopt, std::nullopt, TpmInterfaceTis},
};

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

// Besides the returned kind, this pins down that detection has no side effects: the list of writes
// to the TPM window must stay empty, so a caller may detect at any time without disturbing the
// device.
TEST_P(DetectTest, ReadsTheInterfaceTheDeviceOffers) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) {
    t.interface = GetParam().interface;
    t.interface_id = GetParam().interface_id;
    t.intf_capability = GetParam().capability;
  }));
  // The result needs a name so that it lives to the end of the test. As a discarded temporary it
  // would be destroyed before the transport code below runs.
  auto active = board.Activate();
  EXPECT_EQ(DetectTpmInterface(kTpm), GetParam().expected);
  EXPECT_TRUE(WindowAccesses(board, true).empty());
}

INSTANTIATE_TEST_SUITE_P(Interfaces, DetectTest, ::testing::ValuesIn(kDetectCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks both the detection and the command path on a board without a TPM. The access log is
// compared before and after the submit, which proves that the path gives up after the first
// register instead of sending into an empty bus.
TEST(TpmAbsent, Tpm20PathReturnsNotFoundAfterOneRead) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) { t.present = false; }));
  auto active = board.Activate();
  EXPECT_EQ(DetectTpmInterface(kTpm), TpmInterfaceNone);
  // Taken after the direct DetectTpmInterface call, so the difference further down counts the
  // accesses of Tpm20SubmitCommand alone.
  const size_t before = WindowAccesses(board).size();
  std::vector<uint8_t> c = Command35();
  uint8_t out[64];
  UINT32 size = sizeof out;
  EXPECT_EQ(Tpm20SubmitCommand(c.data(), 35, out, &size), EFI_NOT_FOUND);
  const auto after = WindowAccesses(board);
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back().address, kTpm);
  // Widths are in bits, so 8 is a one-byte read.
  EXPECT_EQ(after.back().width, 8);
  EXPECT_TRUE(board.machine().faults().empty());
}

// With a burst count of 8 the 35 bytes go out as 8 + 8 + 8 + 8 + 3. The last, partial burst is the
// edge case: it needs its own burst count but must not send more than the 3 bytes left.
TEST(TpmFifo, SendsA35ByteCommandInBurstsOf8) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) { t.burst_count = 8; }));
  auto active = board.Activate();
  std::vector<uint8_t> c = Command35();
  uint8_t out[64];
  UINT32 size = sizeof out;
  ASSERT_EQ(Tpm20SubmitCommand(c.data(), 35, out, &size), EFI_SUCCESS);

  // Up to tpmGo: five burst-count reads (8+8+8+8+3) and 35 one-byte FIFO writes, in order.
  std::vector<sim::Access> sending;
  // The log is cut at the write of 0x20 (tpmGo) to offset 0x18. The response comes through the
  // same data register at 0x24, so accesses after that point would blur the counts for the sending
  // phase.
  for (const sim::Access &a : WindowAccesses(board)) {
    if (a.write && a.address == kTpm + 0x18 && a.value == 0x20) break;
    sending.push_back(a);
  }
  // The burst count is two bytes wide, at 0x19 and 0x1A, and is read a byte at a time. Each of the
  // five bursts must fetch both halves once, hence 5 and 5.
  EXPECT_EQ(Count(sending, 0x19, false), 5u);
  EXPECT_EQ(Count(sending, 0x1A, false), 5u);
  EXPECT_EQ(Count(sending, 0x24, true), 35u);
  for (const sim::Access &a : sending) {
    if (a.address == kTpm + 0x24) {
      EXPECT_EQ(a.width, 8);
    }
  }
  ASSERT_EQ(board.Find<sim::TpmDevice>()->exchanges().size(), 1u);
  // The device's own record of the command is compared with the input, so a byte lost, repeated or
  // swapped at a burst boundary shows up even when the counts are right.
  EXPECT_EQ(board.Find<sim::TpmDevice>()->exchanges()[0].command, c);
  EXPECT_TRUE(board.machine().faults().empty());
}

// Lets one set of response tests run over both register interfaces. A data_offset of 0 is a marker
// for CRB: there the response is read from a buffer that starts at 0x80, not from a single
// register.
struct InterfaceCase {
  const char *name;
  sim::TpmInterface interface;
  uint32_t data_offset;      // where response bytes are read
  uint32_t final_offset;     // the register the exchange's last write goes to
  uint64_t final_value;      // commandReady or goIdle
};

const InterfaceCase kInterfaces[] = {
    {"Fifo", sim::TpmInterface::kFifo, 0x24, 0x18, 0x40},
    {"Crb", sim::TpmInterface::kCrb, 0, 0x40, 0x2},
};

// Fixture for exchanges with a prepared answer. A test calls Exchange first; the helpers then read
// the access log of the board it left behind, and out_ and size_ hold what the transport wrote.
class ResponseTest : public ::testing::TestWithParam<InterfaceCase> {
 protected:
  // Builds a new board on each call, so a test may loop over several answers and the access counts
  // start from zero each time. The capacity is passed on its own and is not the size of out_,
  // which lets a test claim less room than there really is.
  EFI_STATUS Exchange(std::vector<uint8_t> response, UINT32 capacity) {
    board_ = std::make_unique<sim::Board>(TpmScenario([&](sim::TpmConfig &t) {
      t.interface = GetParam().interface;
      // The answer is moved out of the parameter, so this setup function can deliver it only once
      // per call of Exchange.
      t.raw_responses = {{std::move(response)}};
    }));
    auto active = board_->Activate();
    std::vector<uint8_t> c = Command35();
    // The buffer is larger than the 0x500-byte answer used below, so a transport that ignored the
    // capacity would still write inside the vector and fail a check instead of damaging memory.
    // The 0xAA filler shows which bytes were left alone.
    out_.assign(0x600, 0xAA);
    size_ = capacity;
    return Tpm20SubmitCommand(c.data(), 35, out_.data(), &size_);
  }
  // Counts the reads that fetched response bytes, leaving out status and control reads.
  size_t ResponseReads() const {
    size_t n = 0;
    for (const sim::Access &a : WindowAccesses(*board_)) {
      const uint32_t off = a.address - kTpm;
      // For CRB each read at offset 0x80 or above counts, for FIFO just those at 0x24. The
      // condition is a bool and adds 1 or 0.
      n += !a.write && (GetParam().data_offset == 0 ? off >= 0x80 : off == GetParam().data_offset);
    }
    return n;
  }
  // Needs an exchange that wrote at least one register, since back() on an empty list is
  // undefined. The test with a capacity of 9 therefore checks for an empty list instead.
  sim::Access LastWrite() const { return WindowAccesses(*board_, true).back(); }

  std::unique_ptr<sim::Board> board_;
  std::vector<uint8_t> out_;
  UINT32 size_ = 0;
};

// The smallest valid answer: a size field of 10 means there is no body to fetch. Exactly 10 data
// reads and an untouched out_[10] show that the transport stops at the header. The value 0x18B in
// the header does not make the exchange itself a failure.
TEST_P(ResponseTest, HeaderOnlyResponseSucceedsWithoutBodyReads) {
  ASSERT_EQ(Exchange(Response(0x8001, 10, 0x18B), 0x495), EFI_SUCCESS);
  EXPECT_EQ(size_, 10u);
  EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 10), Response(0x8001, 10, 0x18B));
  EXPECT_EQ(out_[10], 0xAA);
  EXPECT_EQ(ResponseReads(), 10u);
  EXPECT_EQ(LastWrite().address, kTpm + GetParam().final_offset);
  EXPECT_EQ(LastWrite().value, GetParam().final_value);
  EXPECT_TRUE(board_->machine().faults().empty());
}

// The answer is 0x500 = 1280 bytes and the capacity 0x495 = 1173. The size is known once the
// header is in, so the body must not be started, yet the closing commandReady or goIdle is still
// due.
TEST_P(ResponseTest, ResponseLargerThanCapacityIsTooSmallAndStillEndsTheExchange) {
  std::vector<uint8_t> body(0x500 - 10, 0x11);
  EXPECT_EQ(Exchange(Response(0x8001, 0x500, 0, body), 0x495), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(ResponseReads(), 10u);  // the header only: nothing past the capacity
  EXPECT_EQ(LastWrite().address, kTpm + GetParam().final_offset);
  EXPECT_EQ(LastWrite().value, GetParam().final_value);
}

// The size field and length are valid here, so the tag 0x00C4 alone causes the refusal. The
// closing register write must follow all the same.
TEST_P(ResponseTest, Tpm12TagIsRefusedOnTheTpm20Path) {
  EXPECT_EQ(Exchange(Response(0x00C4, 10, 0), 0x495), EFI_UNSUPPORTED);
  EXPECT_EQ(LastWrite().value, GetParam().final_value);
}

// A size field below the header's own 10 bytes names no response: reporting success with
// such an OutSize would tell the caller fewer bytes than were written.
TEST_P(ResponseTest, ASizeFieldBelowTheHeaderIsADeviceError) {
  // 0 and 1 are the low end and 9 is the largest size still refused; 10 is the header-only case
  // that succeeds above.
  for (const uint32_t size : {0u, 1u, 9u}) {
    EXPECT_EQ(Exchange(Response(0x8001, size, 0), 0x495), EFI_DEVICE_ERROR) << size;
    EXPECT_EQ(size_, 0x495u) << size;  // OutSize is not written
    EXPECT_EQ(ResponseReads(), 10u);
    EXPECT_EQ(LastWrite().value, GetParam().final_value);
  }
}

// 9 is one byte short of a header. The check comes before the first register write, so here,
// unlike in the other failures, no closing write is expected and the caller's buffer keeps its
// filler.
TEST_P(ResponseTest, CapacityBelowAHeaderIsRefusedUntouched) {
  EXPECT_EQ(Exchange(Response(0x8001, 10, 0), 9), EFI_BUFFER_TOO_SMALL);
  EXPECT_TRUE(WindowAccesses(*board_, true).empty());
  EXPECT_EQ(out_[0], 0xAA);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, ResponseTest, ::testing::ValuesIn(kInterfaces),
                         [](const auto &info) { return std::string(info.param.name); });

// Pairs a variant with a response tag. The variant is given in the row because Tpm20SubmitCommand
// and Tpm12SubmitCommand each fix it.
struct TagCase {
  const char *name;
  TPM_FIFO_VARIANT variant;
  uint16_t tag;
  EFI_STATUS expected;
};

const TagCase kTagCases[] = {
    {"Tpm20AcceptsNoSessions", TpmFifoVariant20, 0x8001, EFI_SUCCESS},
    {"Tpm20AcceptsSessions", TpmFifoVariant20, 0x8002, EFI_SUCCESS},
    {"Tpm20RefusesTpm12Tag", TpmFifoVariant20, 0x00C4, EFI_UNSUPPORTED},
    {"Tpm12AcceptsItsTag", TpmFifoVariant12, 0x00C4, EFI_SUCCESS},
    {"Tpm12RefusesTpm20Tag", TpmFifoVariant12, 0x8001, EFI_UNSUPPORTED},
    {"Tpm12RefusesAuthTag", TpmFifoVariant12, 0x00C5, EFI_UNSUPPORTED},
};

class FifoTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(FifoTagTest, FollowsTheVariantsTagRule) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) {
    // The answer is 12 bytes: a 10-byte header and the body 12 34. The check of out[11] for 0x34
    // then shows that the body was placed straight after the header.
    t.raw_responses = {{Response(GetParam().tag, 12, 0, {0x12, 0x34})}};
  }));
  auto active = board.Activate();
  std::vector<uint8_t> c = Command35();
  uint8_t out[64];
  UINT32 size = sizeof out;
  EXPECT_EQ(TpmFifoSubmitCommand(GetParam().variant, kTpm, c.data(), 35, out, &size), GetParam().expected);
  if (GetParam().expected == EFI_SUCCESS) {
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(out[11], 0x34);
  }
  EXPECT_EQ(WindowAccesses(board, true).back().value, 0x40u);  // commandReady, whatever the outcome
}

INSTANTIATE_TEST_SUITE_P(Tags, FifoTagTest, ::testing::ValuesIn(kTagCases),
                         [](const auto &info) { return std::string(info.param.name); });

// With a size of 0 the null command pointer must not be read. The call still runs through tpmGo
// and the wait for an answer, which passes in simulated time, and fails only there.
TEST(TpmFifo, Tpm20SendsNothingForAnEmptyCommand) {
  sim::Board board(SlowPollScenario({}));
  auto active = board.Activate();
  uint8_t out[16];
  UINT32 size = sizeof out;
  // Nothing to send: no burst count read, no FIFO write; the device, given no command,
  // ignores tpmGo and never answers.
  EXPECT_EQ(TpmFifoSubmitCommand(TpmFifoVariant20, kTpm, nullptr, 0, out, &size), EFI_DEVICE_ERROR);
  EXPECT_EQ(Count(WindowAccesses(board), 0x19, false), 0u);
  EXPECT_EQ(Count(WindowAccesses(board), 0x24, true), 0u);
}

TEST(TpmCrb, RefusesACommandLongerThanTheDataBuffer) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) { t.interface = sim::TpmInterface::kCrb; }));
  auto active = board.Activate();
  // 0xF81 is one byte more than the buffer holds. The vector really has that length, so the
  // refusal is tested without handing over a size that is false.
  std::vector<uint8_t> c(0xF81, 0);
  uint8_t out[16];
  UINT32 size = sizeof out;
  EXPECT_EQ(TpmCrbSubmitCommand(kTpm, c.data(), 0xF81, out, &size), EFI_BAD_BUFFER_SIZE);
  EXPECT_TRUE(WindowAccesses(board, true).empty());
}

// The response buffer is 0xF80 bytes; a larger size field would have the body read from
// the registers of the next locality.
TEST(TpmCrb, ASizeFieldBeyondTheDataBufferIsADeviceError) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) {
    t.interface = sim::TpmInterface::kCrb;
    // The size field claims 0xF81 bytes, one above the limit, although the prepared answer is just
    // a header.
    t.raw_responses = {{Response(0x8001, 0xF81, 0)}};
  }));
  auto active = board.Activate();
  // The output has room for 0x2000 bytes, more than the claimed 0xF81. Otherwise the capacity
  // check could refuse first with EFI_BUFFER_TOO_SMALL and the buffer limit would go untested.
  std::vector<uint8_t> c = Command35(), out(0x2000, 0xAA);
  UINT32 size = static_cast<UINT32>(out.size());
  EXPECT_EQ(Tpm20SubmitCommand(c.data(), 35, out.data(), &size), EFI_DEVICE_ERROR);
  // The limit is 0x80 + 0xF80 = 0x1000, the end of this locality's register page.
  for (const sim::Access &a : WindowAccesses(board)) EXPECT_LT(a.address, kTpm + 0x80 + 0xF80);
}

// Fixes the values and the order in which the buffer registers are written, as well as the command
// bytes that the device takes from the buffer.
TEST(TpmCrb, ProgramsTheBufferAddressesAndSizes) {
  sim::Board board(TpmScenario([](sim::TpmConfig &t) { t.interface = sim::TpmInterface::kCrb; }));
  auto active = board.Activate();
  std::vector<uint8_t> c = Command35();
  uint8_t out[64];
  UINT32 size = sizeof out;
  ASSERT_EQ(TpmCrbSubmitCommand(kTpm, c.data(), 35, out, &size), EFI_SUCCESS);
  std::vector<std::pair<uint32_t, uint64_t>> control;
  for (const sim::Access &a : WindowAccesses(board, true)) {
    // Keeps the writes from 0x58 up to 0x6F, the six address and size registers. Command bytes,
    // which start at 0x80, and the control registers below 0x58 are left out.
    if (a.address - kTpm >= 0x58 && a.address - kTpm < 0x70) control.push_back({a.address - kTpm, a.value});
  }
  // The vectors are compared in order, so moving one of these writes in the transport fails the
  // test. Command and response both point at 0x80: they share one buffer, and the answer replaces
  // the command.
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {0x60, 0}, {0x5C, kTpm + 0x80}, {0x58, 0xF80}, {0x68, kTpm + 0x80}, {0x6C, 0}, {0x64, 0xF80}};
  EXPECT_EQ(control, expected);
  EXPECT_EQ(board.Find<sim::TpmDevice>()->exchanges().at(0).command, c);
}

// An answer that comes late but within the variant's budget is taken; past it, not. A
// latency at the very end of the clock's range is no answer, not one that wraps to now.
struct LateAnswerCase {
  const char *name;
  sim::TpmInterface interface;
  TPM_FIFO_VARIANT variant;
  uint64_t response_ns;
  EFI_STATUS expected;
  // Comes last with a default of 20 microseconds, so that only the rows about a late ready state
  // have to name it.
  uint64_t ready_ns = 20'000;
};

// The largest 64-bit nanosecond value. Added to any current time above zero it would overflow,
// which is the wrap these rows guard against.
constexpr uint64_t kEndOfTime = ~0ull;

// The rows lie on both sides of each budget: the 1.2 variant waits 2 s, so 1 s passes and 3 s
// fails; the 2.0 variant waits 90 s, so 10 s passes and 95 s fails. In the CRB rows the variant
// only selects the tag of the prepared answer.
const LateAnswerCase kLateAnswers[] = {
    {"Fifo20After10s", sim::TpmInterface::kFifo, TpmFifoVariant20, 10'000'000'000ull, EFI_SUCCESS},
    {"Fifo12After3s", sim::TpmInterface::kFifo, TpmFifoVariant12, 3'000'000'000ull, EFI_DEVICE_ERROR},
    {"Fifo12After1s", sim::TpmInterface::kFifo, TpmFifoVariant12, 1'000'000'000ull, EFI_SUCCESS},
    {"CrbAfter10s", sim::TpmInterface::kCrb, TpmFifoVariant20, 10'000'000'000ull, EFI_SUCCESS},
    {"Fifo20After95s", sim::TpmInterface::kFifo, TpmFifoVariant20, 95'000'000'000ull, EFI_DEVICE_ERROR},
    {"Fifo20AnswersAtTheEndOfTime", sim::TpmInterface::kFifo, TpmFifoVariant20, kEndOfTime, EFI_DEVICE_ERROR},
    {"Fifo20ReadyAtTheEndOfTime", sim::TpmInterface::kFifo, TpmFifoVariant20, 3'000'000, EFI_DEVICE_ERROR, kEndOfTime},
    {"CrbAnswersAtTheEndOfTime", sim::TpmInterface::kCrb, TpmFifoVariant20, kEndOfTime, EFI_DEVICE_ERROR},
    {"CrbReadyAtTheEndOfTime", sim::TpmInterface::kCrb, TpmFifoVariant20, 3'000'000, EFI_DEVICE_ERROR, kEndOfTime},
};

class LateAnswerTest : public ::testing::TestWithParam<LateAnswerCase> {};

TEST_P(LateAnswerTest, IsTakenWithinTheBudgetOnly) {
  const LateAnswerCase &p = GetParam();
  sim::Board board(SlowPollScenario([&](sim::TpmConfig &t) {
    t.interface = p.interface;
    t.response_ns = p.response_ns;
    t.ready_ns = p.ready_ns;
    // The tag follows the variant, so a late answer is judged by its time alone and never refused
    // for its tag.
    t.raw_responses = {{Response(p.variant == TpmFifoVariant12 ? 0x00C4 : 0x8001, 10, 0)}};
  }));
  auto active = board.Activate();
  std::vector<uint8_t> c = Command35();
  uint8_t out[64];
  UINT32 size = sizeof out;
  const EFI_STATUS status = p.interface == sim::TpmInterface::kCrb
                                ? TpmCrbSubmitCommand(kTpm, c.data(), 35, out, &size)
                                : TpmFifoSubmitCommand(p.variant, kTpm, c.data(), 35, out, &size);
  EXPECT_EQ(status, p.expected);
}

INSTANTIATE_TEST_SUITE_P(Answers, LateAnswerTest, ::testing::ValuesIn(kLateAnswers),
                         [](const auto &info) { return std::string(info.param.name); });

// Describes a device that is stuck in one step, together with the time the transport may spend
// before giving up. The budget is in microseconds, while the simulated clock counts nanoseconds.
struct TimeoutCase {
  const char *name;
  sim::TpmInterface interface;
  sim::TpmFault fault;
  TPM_FIFO_VARIANT variant;
  EFI_STATUS expected;
  uint64_t budget_us;
  bool ends_with_ready_or_idle;  // false: never ready, nothing further written
};

// The budget belongs to the step that hangs, not to the whole exchange: 750 ms for a burst count,
// but 90 s for a 2.0 answer. CrbNeverReady ends with a register write where FifoNeverReady does
// not, because goIdle is owed even if the device never became ready.
const TimeoutCase kTimeouts[] = {
    {"FifoNeverReady", sim::TpmInterface::kFifo, sim::TpmFault::kNeverReady, TpmFifoVariant20, EFI_DEVICE_ERROR, 2000000, false},
    {"FifoBurstCountZero", sim::TpmInterface::kFifo, sim::TpmFault::kBurstCountZero, TpmFifoVariant20, EFI_DEVICE_ERROR, 750000, true},
    {"FifoExpectStuck", sim::TpmInterface::kFifo, sim::TpmFault::kExpectStuck, TpmFifoVariant20, EFI_BUFFER_TOO_SMALL, 750000, true},
    {"Fifo12NoResponse", sim::TpmInterface::kFifo, sim::TpmFault::kNoResponse, TpmFifoVariant12, EFI_DEVICE_ERROR, 2000000, true},
    {"Fifo20NoResponse", sim::TpmInterface::kFifo, sim::TpmFault::kNoResponse, TpmFifoVariant20, EFI_DEVICE_ERROR, 90000000, true},
    {"CrbNeverReady", sim::TpmInterface::kCrb, sim::TpmFault::kNeverReady, TpmFifoVariant20, EFI_DEVICE_ERROR, 200000, true},
    {"CrbNoResponse", sim::TpmInterface::kCrb, sim::TpmFault::kNoResponse, TpmFifoVariant20, EFI_DEVICE_ERROR, 90000000, true},
};

class TimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

// Measures the wait on the simulated clock, so the 90 s rows do not take 90 s of real time.
TEST_P(TimeoutTest, EndsAtItsBudgetInSimulatedTime) {
  const TimeoutCase &p = GetParam();
  sim::Board board(SlowPollScenario([&](sim::TpmConfig &t) {
    t.interface = p.interface;
    t.fault = p.fault;
  }));
  auto active = board.Activate();
  std::vector<uint8_t> c = Command35();
  uint8_t out[64];
  UINT32 size = sizeof out;
  (void)MicroSecondStall(1);  // the TSC frequency is measured once, outside the measured span
  const uint64_t start = board.machine().clock().Now();
  const EFI_STATUS status = p.interface == sim::TpmInterface::kCrb
                                ? TpmCrbSubmitCommand(kTpm, c.data(), 35, out, &size)
                                : TpmFifoSubmitCommand(p.variant, kTpm, c.data(), 35, out, &size);
  const uint64_t elapsed_us = (board.machine().clock().Now() - start) / 1000;
  EXPECT_EQ(status, p.expected);
  // The two bounds catch opposite mistakes: this one a transport that gives up early, the next one
  // a wait that runs on. For 750000 the accepted range is 750000 to 787500 microseconds.
  EXPECT_GE(elapsed_us, p.budget_us);
  EXPECT_LE(elapsed_us, p.budget_us + p.budget_us / 20);  // stall overshoot and access costs only

  const sim::TpmDevice &tpm = *board.Find<sim::TpmDevice>();
  if (p.interface == sim::TpmInterface::kCrb) {
    EXPECT_EQ(tpm.idle_requests(), 1u);  // goIdle, whatever the outcome
  } else {
    // Two requests are the opening one and the closing one. A device that never becomes ready sees
    // only the first.
    EXPECT_EQ(tpm.ready_requests(), p.ends_with_ready_or_idle ? 2u : 1u);
  }
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, TimeoutTest, ::testing::ValuesIn(kTimeouts),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
