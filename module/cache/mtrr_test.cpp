// The MTRR library: requests on an image (the worked examples, refusals and what they leave
// behind, corrections checked against the processor's rules), the register writes and the
// cache-disable sequence.
#include "cache/mtrr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "cache/mtrr_test_support.h"
#include "hw/hw.h"

namespace {

using mtrr_test::FirstAddressNotOfType;
using mtrr_test::FreshImage;
using mtrr_test::MakeBoard;
using mtrr_test::StateOf;

constexpr uint32_t UC = 0, WT = 4, WP = 5, WB = 6;
// One fixed register with all eight units of the same type, for example 0x06 in each byte. UC is
// 0, so a unit that was never given a type reads as a zero byte.
constexpr uint64_t kWbBytes = 0x0606060606060606, kWpBytes = 0x0505050505050505;
// Expected DefType values combine these bits with the default type in the low bits: kE | WB is
// 0x806. With a UC default the type adds nothing, so a bare kE stands for "enabled, default UC".
constexpr uint64_t kE = 0x800, kFe = 0x400;

// Field order follows the Type, Base and Length parameters of MtrrImageSetRange.
struct Request {
  uint32_t type;
  uint64_t base;
  uint64_t length;
};

// Raw register contents rather than an address and a size: the type sits in the low byte of base
// and the valid bit 0x800 in mask. At 36 bits a 1 GiB mask is 0x1000000000 - 0x40000000 =
// 0xFC0000000, stored as 0xFC0000800.
struct Pair {
  uint64_t base;
  uint64_t mask;
};

// 36-bit physical addresses, VCNT 10. Pairs not listed must be free and zero.
struct ExampleCase {
  const char *name;
  uint32_t default_type;
  std::vector<Request> before;  // applied first, each must succeed
  Request request;
  EFI_STATUS status;
  // In the order of mFixedRangeMsrs. Registers a row leaves out are value-initialized to 0, so
  // they are checked as untouched.
  std::array<uint64_t, 11> fixed;
  // Position matters: entry n must sit in Variable[n], so the slot a request picks is part of the
  // expectation.
  std::vector<Pair> pairs;
  uint64_t def_type;
};

// The layout rows turn on pair counts. Length 0x30000000 takes two pairs either way, 512 + 256 MiB
// or 1 GiB less 256 MiB, and the positive form wins the tie. Length 0x38000000 needs three
// positive pairs but two subtractive ones: WB over 1 GiB from 0x80000000 and UC over the last 128
// MiB at 0xB8000000. In the last row 256 MiB at 0x88000000 becomes two pairs, because the base is
// aligned to 128 MiB and no more. Within the fixed ranges, 0xC2000 is unit 2 of the register at
// 0xC0000, hence type bytes 2 and 3.
const ExampleCase kExamples[] = {
    {"LegacyRamWbInTheFirstTwoFixedRegisters", UC, {}, {WB, 0, 0xA0000}, EFI_SUCCESS,
     {kWbBytes, kWbBytes}, {}, kE | kFe},
    {"OptionRomAreaWpInTheEightFourKRegisters", UC, {}, {WP, 0xC0000, 0x40000}, EFI_SUCCESS,
     {0, 0, 0, kWpBytes, kWpBytes, kWpBytes, kWpBytes, kWpBytes, kWpBytes, kWpBytes, kWpBytes}, {}, kE | kFe},
    {"TwoUnitsInsideOneRegister", UC, {}, {WP, 0xC2000, 0x2000}, EFI_SUCCESS,
     {0, 0, 0, 0x0000000005050000}, {}, kE | kFe},
    {"PartOfASixteenKUnitIsUnsupported", UC, {}, {WB, 0x80000, 0x1000}, EFI_UNSUPPORTED, {}, {}, UC},
    {"UcGigabyteBelowFourGigOnePair", WB, {}, {UC, 0xC0000000, 0x40000000}, EFI_SUCCESS,
     {}, {{0xC0000000, 0xFC0000800}}, kE | WB},
    {"TieGoesToPositive", UC, {}, {WB, 0x80000000, 0x30000000}, EFI_SUCCESS,
     {}, {{0x80000006, 0xFE0000800}, {0xA0000006, 0xFF0000800}}, kE},
    {"SubtractiveWhenItTakesFewerPairs", UC, {}, {WB, 0x80000000, 0x38000000}, EFI_SUCCESS,
     {}, {{0x80000006, 0xFC0000800}, {0xB8000000, 0xFF8000800}}, kE},
    {"FromZeroAboveOneMegFixedAndAVariableRangeFromZero", UC, {}, {WB, 0, 0x200000}, EFI_SUCCESS,
     {kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes, kWbBytes},
     {{0x6, 0xFFFE00800}}, kE | kFe},
    {"FromOneMegWithFixedRangesOnStartsAtZero", UC, {{WB, 0, 0xA0000}}, {WB, 0x100000, 0x100000}, EFI_SUCCESS,
     {kWbBytes, kWbBytes}, {{0x6, 0xFFFE00800}}, kE | kFe},
    {"DefaultTypeOverNothingSetsOnlyE", WB, {}, {WB, 0x40000000, 0x10000000}, EFI_SUCCESS, {}, {}, kE | WB},
    {"DefaultTypeOverExactlyAPairFreesIt", WB, {{UC, 0xC0000000, 0x40000000}}, {WB, 0xC0000000, 0x40000000},
     EFI_SUCCESS, {}, {}, kE | WB},
    {"WbPartlyOverWpIsDenied", UC, {{WP, 0x80000000, 0x10000000}}, {WB, 0x88000000, 0x10000000},
     EFI_ACCESS_DENIED, {}, {{0x80000005, 0xFF0000800}}, kE},
    {"UcPartlyOverWpKeepsTheWpPair", WB, {{WP, 0x80000000, 0x10000000}}, {UC, 0x88000000, 0x10000000},
     EFI_SUCCESS, {}, {{0x80000005, 0xFF0000800}, {0x88000000, 0xFF8000800}, {0x90000000, 0xFF8000800}}, kE | WB},
};

class MtrrExampleTest : public ::testing::TestWithParam<ExampleCase> {};

// Refused requests go through the same full comparison, so a denied row also proves that the pair
// set up earlier survived unchanged.
TEST_P(MtrrExampleTest, ProgramsTheImageByteForByte) {
  const ExampleCase &c = GetParam();
  auto board = MakeBoard();
  auto active = board->Activate();
  MTRR_IMAGE image = FreshImage(c.default_type);
  // ASSERT rather than EXPECT: if a setup request fails, the test ends here instead of judging the
  // main request on the wrong starting image.
  for (const Request &r : c.before) ASSERT_EQ(MtrrImageSetRange(&image, r.type, r.base, r.length), EFI_SUCCESS);

  EXPECT_EQ(MtrrImageSetRange(&image, c.request.type, c.request.base, c.request.length), c.status);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(image.Fixed[i], c.fixed[i]) << "Fixed[" << i << "]";
  for (size_t n = 0; n < MTRR_NUMBER_OF_VARIABLE_MTRR; ++n) {
    // Slots past the listed ones must be zero in both halves. Clearing just the valid bit of a
    // freed pair would fail DefaultTypeOverExactlyAPairFreesIt.
    const Pair expected = n < c.pairs.size() ? c.pairs[n] : Pair{0, 0};
    EXPECT_EQ(image.Variable[n].PhysBase, expected.base) << "pair " << n;
    EXPECT_EQ(image.Variable[n].PhysMask, expected.mask) << "pair " << n;
  }
  // E marks a success of this request or of one before it.
  EXPECT_EQ(image.DefType, c.def_type);
  EXPECT_TRUE(board->machine().faults().empty());
}

// The row's name becomes the test's suffix, so names must be unique within the table and hold
// nothing but letters and digits, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, MtrrExampleTest, ::testing::ValuesIn(kExamples),
                         [](const auto &info) { return std::string(info.param.name); });

// The limit is MtrrFirmwareVariableCount, 10 - 2 = 8, not the number of pairs the processor has.
TEST(MtrrImageSetRange, TenPairsLeaveEightForRequestsAndTheNinthIsRefused) {
  auto board = MakeBoard();
  auto active = board->Activate();
  MTRR_IMAGE image = FreshImage(WB);
  for (uint64_t i = 0; i < 8; ++i) {
    // 16 MiB ranges at 32 MiB steps: each is aligned to its own size and so takes one pair, and
    // the gaps keep neighbours from touching. The ninth lands at 0x90000000.
    ASSERT_EQ(MtrrImageSetRange(&image, UC, 0x80000000 + i * 0x2000000, 0x1000000), EFI_SUCCESS) << i;
  }
  const MTRR_IMAGE before = image;
  EXPECT_EQ(MtrrImageSetRange(&image, UC, 0x80000000 + 8 * 0x2000000, 0x1000000), EFI_OUT_OF_RESOURCES);
  // A byte comparison is exact here because MTRR_IMAGE consists of UINT64 values and has no
  // padding.
  EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);
  // The two pairs kept for the operating system stay free even though the refused request could
  // have used one.
  EXPECT_EQ(image.Variable[8].PhysMask, 0u);
  EXPECT_EQ(image.Variable[9].PhysMask, 0u);
}

// Refusals before any change, and the two that come after the fixed-range part wrote its
// bytes: those must be undone too.
struct RefusalCase {
  const char *name;
  uint32_t default_type;
  // Sets how many pairs requests may use: 10 gives eight, 3 gives a single one.
  uint8_t vcnt;
  std::vector<Request> before;
  Request request;
  EFI_STATUS status;
};

// EndBeyondTheWidth starts on the last page below 2^36 and ends at 0x1000001000.
// FixedBaseInsideAUnit fails on the first fixed register, so there are no earlier bytes to keep.
// The last two rows start at 0xF0000, so the final fixed registers are filled before the part
// above 1 MiB is refused: one runs to 0x3F0000 and meets the WP range at 0x200000, the other needs
// a pair when the UC setup request holds the one that VCNT 3 allows.
const RefusalCase kRefusals[] = {
    {"LengthZero", UC, 10, {}, {WB, 0x100000, 0}, EFI_INVALID_PARAMETER},
    {"BaseNotPageAligned", UC, 10, {}, {WB, 0x100800, 0x1000}, EFI_UNSUPPORTED},
    {"LengthNotPageMultiple", UC, 10, {}, {WB, 0x100000, 0x1800}, EFI_UNSUPPORTED},
    {"BaseBeyondTheWidth", UC, 10, {}, {WB, 0x1000000000, 0x1000}, EFI_UNSUPPORTED},
    {"EndBeyondTheWidth", UC, 10, {}, {WB, 0xFFFFFF000, 0x2000}, EFI_UNSUPPORTED},
    {"ReservedTypeTwo", UC, 10, {}, {2, 0x100000, 0x1000}, EFI_INVALID_PARAMETER},
    {"ReservedTypeSeven", UC, 10, {}, {7, 0, 0x1000}, EFI_INVALID_PARAMETER},
    {"TypeAboveAByte", UC, 10, {}, {0x106, 0x100000, 0x100000}, EFI_INVALID_PARAMETER},
    {"FixedBaseInsideAUnit", UC, 10, {}, {WB, 0x1000, 0x10000}, EFI_UNSUPPORTED},
    {"DeniedAfterFixedBytesWereWritten", UC, 10, {{WP, 0x200000, 0x200000}}, {WB, 0xF0000, 0x300000},
     EFI_ACCESS_DENIED},
    {"OutOfPairsAfterFixedBytesWereWritten", WB, 3, {{UC, 0x40000000, 0x1000000}}, {WT, 0xF0000, 0x110000},
     EFI_OUT_OF_RESOURCES},
};

class MtrrRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MtrrRefusalTest, LeavesTheImageExactlyAsItWas) {
  const RefusalCase &c = GetParam();
  auto board = MakeBoard(36, c.vcnt);
  auto active = board->Activate();
  MTRR_IMAGE image = FreshImage(c.default_type);
  for (const Request &r : c.before) ASSERT_EQ(MtrrImageSetRange(&image, r.type, r.base, r.length), EFI_SUCCESS);
  // The setup requests succeeded and so left E set. Clearing it takes nothing from the ranges in
  // the image.
  image.DefType &= ~kE;  // so that a wrongly set E shows
  const MTRR_IMAGE before = image;
  EXPECT_EQ(MtrrImageSetRange(&image, c.request.type, c.request.base, c.request.length), c.status);
  EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);
  EXPECT_TRUE(board->machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, MtrrRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// The exception to the restore rule of the refusal table: a request that fails inside the fixed
// ranges keeps what it has written. Here 0x70000 to 0x80FFF splits into one whole 64 KiB unit and
// 4 KiB of a 16 KiB unit.
TEST(MtrrImageSetRange, AFailingFixedStepKeepsTheEarlierStepsWithFeButNotE) {
  auto board = MakeBoard();
  auto active = board->Activate();
  MTRR_IMAGE image = FreshImage(UC);
  // The last 64 KiB unit is written; the 16 KiB register cannot take the 4 KiB that follow.
  EXPECT_EQ(MtrrImageSetRange(&image, WB, 0x70000, 0x11000), EFI_UNSUPPORTED);
  // 0x70000 / 0x10000 is unit 7, the highest byte of the first register.
  EXPECT_EQ(image.Fixed[0], 0x0600000000000000u);
  EXPECT_EQ(image.Fixed[1], 0u);
  // FE came with the first register's bytes. E is missing because the request as a whole failed,
  // and the UC default adds no bits.
  EXPECT_EQ(image.DefType, kFe);
}

TEST(MtrrImageSetRange, WithoutMtrrsIsUnsupportedAndReadsNoMtrr) {
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.mtrr = false;
  sim::Board board(s);
  auto active = board.Activate();
  MTRR_IMAGE image = FreshImage(WB);
  EXPECT_EQ(MtrrImageSetRange(&image, UC, 0xC0000000, 0x40000000), EFI_UNSUPPORTED);
  EXPECT_FALSE(MtrrHardwareSupported());
  // Checked after both calls, so it covers the request and MtrrHardwareSupported alike: CPUID has
  // to be consulted before IA32_MTRRCAP.
  EXPECT_TRUE(board.machine().trace().Filter(sim::AccessKind::kMsr).empty());
  EXPECT_TRUE(board.machine().faults().empty());
}

// Where the steps as first written gave memory another type than the one requested: the
// decoder is the judge.
struct CorrectionCase {
  const char *name;
  uint32_t default_type;
  std::vector<Request> before;
  Request request;
};

const CorrectionCase kCorrections[] = {
    // Moved to 0 with the fixed ranges off, the first megabyte would have become WB.
    {"FromOneMegWithFixedRangesOffStaysAboveIt", UC, {}, {WB, 0x100000, 0x100000}},
    // Subtractive carve-outs are UC; with a WB default the memory above the request would lose WB.
    {"NoUcCarveOutsOverAWbDefault", WB, {}, {WT, 0x80000000, 0x38000000}},
    // ... or a range already there.
    {"NoCarveOutOverAnotherRange", UC, {{WB, 0xB8000000, 0x8000000}}, {WB, 0x80000000, 0x38000000}},
    // A WT range inside a WB request would stay WT (WT wins over WB).
    {"WtRangeInsideAWbRequestGoes", UC, {{WT, 0x90000000, 0x10000000}}, {WB, 0x80000000, 0x40000000}},
    // A UC range inside any other request would stay UC.
    {"UcRangeInsideAWtRequestGoes", WB, {{UC, 0xD0000000, 0x10000000}}, {WT, 0xC0000000, 0x40000000}},
    {"UcRangeInsideTheCoveringSameTypeRequestGoes", UC,
     {{WB, 0x80000000, 0x40000000}, {UC, 0x90000000, 0x10000000}}, {WB, 0x88000000, 0x20000000}},
    // Absorbing the ranges of its own type widens a request; a range of another type inside
    // the widened part but outside the request as given is not the caller's to change.
    {"RepeatedRequestKeepsItsUcCarveOut", UC, {{WB, 0x1FF000, 0x8000}}, {WB, 0x1FF000, 0x8000}},
    {"UcPageOutsideTheRequestInsideAnAbsorbedWbRange", UC,
     {{WB, 0x200000, 0x10000}, {UC, 0x208000, 0x1000}}, {WB, 0x20F000, 0x2000}},
    {"WtPageOutsideTheRequestInsideAnAbsorbedWbRange", UC,
     {{WB, 0x200000, 0x10000}, {WT, 0x208000, 0x1000}}, {WB, 0x20F000, 0x2000}},
};

class MtrrCorrectionTest : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(MtrrCorrectionTest, TheRequestedTypeHoldsAndNothingElseChanges) {
  const CorrectionCase &c = GetParam();
  auto board = MakeBoard();
  auto active = board->Activate();
  MTRR_IMAGE image = FreshImage(c.default_type);
  for (const Request &r : c.before) ASSERT_EQ(MtrrImageSetRange(&image, r.type, r.base, r.length), EFI_SUCCESS);
  // Taken after the setup requests and before the one under test, as the reference for all memory
  // outside the request.
  const sim::MtrrState was = StateOf(image, 36);
  ASSERT_EQ(MtrrImageSetRange(&image, c.request.type, c.request.base, c.request.length), EFI_SUCCESS);
  const sim::MtrrState now = StateOf(image, 36);
  // ~0ull is the decoder helpers' answer for "no such address".
  EXPECT_EQ(FirstAddressNotOfType(now, c.request.base, c.request.length, static_cast<uint8_t>(c.request.type)), ~0ull);
  // Outside the request every address keeps its type (E was set before, or the default held).
  sim::MtrrState reference = was;
  // With E clear the processor treats all memory as UC. A row without setup requests starts that
  // way, so without this bit its WB default would look like a change made by the request.
  reference.def_type |= kE;
  EXPECT_EQ(mtrr_test::FirstDifferenceOutside(now, reference, c.request.base, c.request.length), ~0ull);
}

INSTANTIATE_TEST_SUITE_P(AgainstTheDecoder, MtrrCorrectionTest, ::testing::ValuesIn(kCorrections),
                         [](const auto &info) { return std::string(info.param.name); });

// Kept as specified: getting these right would need splitting an existing range of another
// type that only partly overlaps the request. The request succeeds, yet the overlap keeps the
// existing range's type.
struct PinnedCase {
  const char *name;
  uint32_t default_type;
  std::vector<Request> before;
  Request request;
  // The part of the request that the earlier range also covers, not the whole earlier range.
  uint64_t overlap_base;
  uint64_t overlap_length;
  uint8_t overlap_type;
};

const PinnedCase kPinned[] = {
    {"WbRequestPartlyOverAWtRangeStaysWtInTheOverlap", UC, {{WT, 0x80000000, 0x20000000}},
     {WB, 0x90000000, 0x20000000}, 0x90000000, 0x10000000, WT},
    {"WtRequestPartlyOverAUcRangeStaysUcInTheOverlap", WB, {{UC, 0xC0000000, 0x40000000}},
     {WT, 0x80000000, 0x60000000}, 0xC0000000, 0x20000000, UC},
    {"CoveredRequestPartlyOverAUcRangeStaysUcInTheOverlap", UC,
     {{WB, 0x80000000, 0x40000000}, {UC, 0xA0000000, 0x40000000}}, {WB, 0x90000000, 0x20000000},
     0xA0000000, 0x10000000, UC},
    // The UC range equals the request only once the WB range has widened it: it stays, and
    // with it the UC of the page the request did not name.
    {"UcRangeEqualToTheWidenedRequestStays", UC,
     {{WB, 0x200000, 0x2000}, {UC, 0x200000, 0x4000}}, {WB, 0x201000, 0x3000}, 0x201000, 0x3000, UC},
};

class MtrrPinnedTest : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(MtrrPinnedTest, PartialOverlapOfAWinningTypeKeepsItsType) {
  const PinnedCase &c = GetParam();
  auto board = MakeBoard();
  auto active = board->Activate();
  MTRR_IMAGE image = FreshImage(c.default_type);
  for (const Request &r : c.before) ASSERT_EQ(MtrrImageSetRange(&image, r.type, r.base, r.length), EFI_SUCCESS);
  sim::MtrrState was = StateOf(image, 36);
  was.def_type |= kE;
  ASSERT_EQ(MtrrImageSetRange(&image, c.request.type, c.request.base, c.request.length), EFI_SUCCESS);
  const sim::MtrrState now = StateOf(image, 36);
  EXPECT_EQ(FirstAddressNotOfType(now, c.overlap_base, c.overlap_length, c.overlap_type), ~0ull);
  if (c.overlap_length < c.request.length) {
    const uint64_t rest = c.request.base == c.overlap_base ? c.overlap_base + c.overlap_length : c.request.base;
    EXPECT_EQ(sim::EffectiveMemoryType(now, rest), c.request.type) << "the rest of the request has its type";
  }
  EXPECT_EQ(mtrr_test::FirstDifferenceOutside(now, was, c.request.base, c.request.length), ~0ull);
}

INSTANTIATE_TEST_SUITE_P(KnownDisagreements, MtrrPinnedTest, ::testing::ValuesIn(kPinned),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Capabilities and the register writes -------------------------------------------------

struct CapabilityCase {
  const char *name;
  // True in all rows; WithoutMtrrsIsUnsupportedAndReadsNoMtrr covers a processor without the
  // feature.
  bool cpuid_mtrr;
  uint8_t vcnt;
  bool fix;
  bool supported;
  uint32_t count;
  uint32_t firmware_count;
};

// The limit to 32 comes before the two pairs are set aside, so 40 gives 30 and not 38, and a
// single pair gives 0 rather than wrapping below zero. Without fixed ranges MTRRs count as
// unsupported, yet the pair counts still follow VCNT.
const CapabilityCase kCapabilities[] = {
    {"TenPairs", true, 10, true, true, 10, 8},
    {"OnePairLeavesNoneForFirmware", true, 1, true, true, 1, 0},
    {"NoPairs", true, 0, true, false, 0, 0},
    {"NoFixedRanges", true, 10, false, false, 10, 8},
    {"FortyPairsAreLimitedToTheImagesThirtyTwo", true, 40, true, true, 32, 30},
};

class MtrrCapabilityTest : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(MtrrCapabilityTest, ReportsWhatTheProcessorHas) {
  const CapabilityCase &c = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.mtrr = c.cpuid_mtrr;
  s.mtrr.variable_count = c.vcnt;
  s.mtrr.fixed_ranges = c.fix;
  sim::Board board(s);
  auto active = board.Activate();
  EXPECT_EQ(MtrrHardwareSupported(), c.supported);
  EXPECT_EQ(MtrrVariableCount(), c.count);
  EXPECT_EQ(MtrrFirmwareVariableCount(), c.firmware_count);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Processors, MtrrCapabilityTest, ::testing::ValuesIn(kCapabilities),
                         [](const auto &info) { return std::string(info.param.name); });

// The whole write as its caller runs it: the processor ends up holding the image, every
// pair written, stale ranges of earlier phases gone.
class MtrrWriteTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(MtrrWriteTest, TheProcessorHoldsTheImageAndNoEarlierRange) {
  const uint8_t vcnt = static_cast<uint8_t>(GetParam());
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.physical_address_bits = 39;
  s.mtrr.variable_count = vcnt;
  s.mtrr.def_type = 0xC00;
  // 2 GiB from 0 at 39 bits: 0x8000000000 - 0x80000000 = 0x7F80000000, plus the valid bit. Any
  // pair the write skipped would keep this value and fail the comparison below.
  s.mtrr.variable.assign(vcnt, sim::MtrrPair{0x6, 0x7F80000800});  // stale WB ranges everywhere
  sim::Board board(s);
  auto active = board.Activate();
  MTRR_IMAGE image = FreshImage(WB);
  ASSERT_EQ(MtrrImageSetRange(&image, WB, 0, 0xA0000), EFI_SUCCESS);
  // Takes one pair, which is as many as requests may use when the processor has 3.
  ASSERT_EQ(MtrrImageSetRange(&image, UC, 0xC0000000, 0x40000000), EFI_SUCCESS);

  CACHE_DISABLE_CONTEXT context;
  // The order is the contract for callers. This call leaves MTRRs disabled, the ranges are then
  // rewritten while they have no effect, and DefType goes last to enable them as a complete set,
  // before caches come back on.
  CacheDisableForMtrrWrite(&context);
  MtrrWriteFixedFromImage(&image);
  MtrrWriteVariableFromImage(&image);
  hw::WriteMsr(mMsrMtrrDefType, image.DefType);
  CacheEnableAfterMtrrWrite(&context);

  const sim::MtrrState held = board.mtrr()->State();
  EXPECT_EQ(held.def_type, image.DefType);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(held.fixed[i], image.Fixed[i]) << i;
  ASSERT_EQ(held.variable.size(), vcnt);
  for (size_t n = 0; n < vcnt; ++n) {
    // Pairs 32 to 39 have no slot in the image and must end up free instead of keeping their stale
    // ranges.
    const MTRR_VARIABLE_SETTING expected = n < 32 ? image.Variable[n] : MTRR_VARIABLE_SETTING{0, 0};
    EXPECT_EQ(held.variable[n].base, expected.PhysBase) << n;
    EXPECT_EQ(held.variable[n].mask, expected.PhysMask) << n;
  }
  // Fixed registers first, in table order, then every pair base before mask.
  std::vector<uint32_t> order;
  for (const sim::Access &a : board.machine().trace().Filter(sim::AccessKind::kMsr, true)) order.push_back(a.address);
  // This first write is CacheDisableForMtrrWrite clearing E and FE; the last one is the caller's
  // DefType. With 3 pairs the list has 1 + 11 + 6 + 1 = 19 entries. The trace also spans the two
  // requests above, so an MSR write by either would show up here.
  std::vector<uint32_t> expected = {0x2FF};
  for (const FIXED_RANGE_MSR &r : mFixedRangeMsrs) expected.push_back(r.Msr);
  // Runs to the processor's count, not the image's 32: with 40 pairs the last two registers are
  // 0x24E and 0x24F.
  for (uint32_t n = 0; n < vcnt; ++n) expected.insert(expected.end(), {0x200 + 2 * n, 0x201 + 2 * n});
  expected.push_back(0x2FF);
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(board.machine().faults().empty());
}

// One usable pair, an ordinary count, exactly the image's capacity, and more than the image holds.
INSTANTIATE_TEST_SUITE_P(PairCounts, MtrrWriteTest, ::testing::Values(3u, 10u, 32u, 40u));

// address is the control register number for kCr, the MSR number for kMsr, and 0 for instructions
// without an operand.
struct SequenceStep {
  sim::AccessKind kind;
  uint32_t address;
  uint64_t value;
  bool operator==(const SequenceStep &) const = default;
};

// Reduces the trace to the steps whose order matters, in the order they happened.
std::vector<SequenceStep> ControlWrites(const sim::Board &board) {
  std::vector<SequenceStep> steps;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    // Reads are left out, so the test does not fix how often a register is read before it is
    // changed. WBINVD, CLI and STI are recorded as writes and pass.
    if (!a.write) continue;
    const bool control = a.kind == sim::AccessKind::kCr || a.kind == sim::AccessKind::kWbinvd ||
                         a.kind == sim::AccessKind::kCli || a.kind == sim::AccessKind::kSti || a.kind == sim::AccessKind::kMsr;
    if (control) steps.push_back({a.kind, a.address, a.value});
  }
  return steps;
}

class CacheSequenceTest : public ::testing::TestWithParam<bool> {};

TEST_P(CacheSequenceTest, DisablesAndRestoresInOrder) {
  const bool interrupts = GetParam();
  sim::Scenario s = sim::DefaultScenario();
  s.cpu.interrupts_enabled = interrupts;
  s.cpu.cr0 = 0x60000033;  // caches off and not-write-through: both must change
  s.cpu.cr3 = 0x00345000;
  s.cpu.cr4 = 0x000006B0;  // PGE among others
  // E, FE and a WB default. The disable step must clear the two enable bits and leave the type,
  // giving 0x006.
  s.mtrr.def_type = 0xC06;
  sim::Board board(s);
  auto active = board.Activate();

  CACHE_DISABLE_CONTEXT context;
  CacheDisableForMtrrWrite(&context);
  EXPECT_FALSE(board.machine().cpu().interrupts_enabled());
  EXPECT_EQ(board.mtrr()->State().def_type, 0x006u);
  hw::WriteCr0(0x40000033);  // the caller's work may leave CR0 as it likes; step B clears CD and NW
  CacheEnableAfterMtrrWrite(&context);

  using K = sim::AccessKind;
  // CD is set before WBINVD so that the flushed caches cannot fill again. PGE is cleared before
  // CR3 is reloaded because global TLB entries survive a CR3 load. On the way back both flushes
  // come before caches are enabled, so nothing cached under the old types remains. CLI is expected
  // even when interrupts were already off.
  std::vector<SequenceStep> expected = {
      {K::kCli, 0, 0},
      {K::kCr, 0, 0x40000033},        // CD set, NW clear
      {K::kWbinvd, 0, 0},
      {K::kCr, 4, 0x00000630},        // PGE clear
      {K::kCr, 3, 0x00345000},        // reload: TLB flush
      {K::kMsr, 0x2FF, 0x006},        // E and FE clear
      {K::kCr, 0, 0x40000033},        // the caller's write
      {K::kCr, 3, 0x00345000},
      {K::kWbinvd, 0, 0},
      {K::kCr, 0, 0x00000033},        // caches on
      {K::kCr, 4, 0x000006B0},        // restored
  };
  // STI comes last, after CR4 is restored, and is absent when interrupts were off at the start:
  // enabling them then would change the caller's state.
  if (interrupts) expected.push_back({K::kSti, 0, 0});
  EXPECT_EQ(ControlWrites(board), expected);
  EXPECT_EQ(board.machine().cpu().interrupts_enabled(), interrupts);
  // The saved value still has PGE (0x80) set, as it was read before the bit was cleared; restoring
  // from it is what brings global pages back.
  EXPECT_EQ(context.SavedCr4, 0x6B0u);
  EXPECT_TRUE(board.machine().faults().empty());
}

INSTANTIATE_TEST_SUITE_P(InterruptFlag, CacheSequenceTest, ::testing::Bool());

}  // namespace
