// Variables the module reads: each name it asks for, with any size and contents. Each
// reader ends with a status its contract names, copies no more than its buffer holds and
// leaves the buffer zero when it fails; a whole boot then takes the variable as well, ends
// with the entry point's status, raises no machine fault, and its report comes out whole.
//
// Input: byte 0 picks the variable, bytes 1..2 its stored size (little-endian; the top bit
// set: 0x10000); the rest is its contents.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "policy/policy_access.h"
#include "policy/policy_variables.h"
#include "policy/setup_data.h"
#include "thunderbolt/thunderbolt.h"
#include "sim/board/board.h"
#include "tools/peisim/report/report.h"

namespace {

// One row per variable the module reads: its name, its GUID and the module's reader.
struct Reader {
  std::u16string name;
  EFI_GUID guid;
  std::function<EFI_STATUS()> read;
};

// The policy's reader with its layout's size, in a buffer exactly as long.
std::function<EFI_STATUS()> PolicyReader(const CHAR16 *name, const EFI_GUID &guid, UINTN size) {
  return [name, guid, size] {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    const EFI_STATUS status = policy::ReadVariable(name, &guid, size, buffer.get());
    FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_NOT_FOUND || status == EFI_BUFFER_TOO_SMALL);
    for (UINTN i = 0; EFI_ERROR(status) && i < size; ++i) FUZZ_CHECK(buffer[i] == 0);
    return status;
  };
}

// The Thunderbolt preparation reads its two variables itself.
EFI_STATUS PrepareThunderbolt() {
  const EFI_STATUS status = PrepareThunderboltAtEndOfPei();
  FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_UNSUPPORTED || status == EFI_NOT_FOUND);
  return status;
}

const std::vector<Reader> &Readers() {
  static const std::vector<Reader> readers = {
      {mSetupVariableName, gSetupVariableGuid,
       [] {
         SETUP_DATA setup;
         UINTN stored = 0;
         const EFI_STATUS status = ReadSetupData(&setup, &stored);
         FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_NOT_FOUND || status == EFI_BUFFER_TOO_SMALL);
         FUZZ_CHECK(EFI_ERROR(status) || stored <= sizeof setup);
         return status;
       }},
      {mSinitSvnVariable, gSinitSvnVariableGuid, PolicyReader(mSinitSvnVariable, gSinitSvnVariableGuid, mSinitSvnSize)},
      {mSgxEpochValueVariable, gSgxEpochValueVariableGuid,
       PolicyReader(mSgxEpochValueVariable, gSgxEpochValueVariableGuid, mSgxEpochValueSize)},
      {mPciePwrMgmtVariable, gPlatformSetupVariableGuid,
       PolicyReader(mPciePwrMgmtVariable, gPlatformSetupVariableGuid, mPciePwrMgmtSize)},
      {mHs400TuningDataVariable, gHs400TuningDataVariableGuid,
       PolicyReader(mHs400TuningDataVariable, gHs400TuningDataVariableGuid, mHs400TuningDataSize)},
      {mIntelTechnologiesOptionsVariable, gPlatformSetupVariableGuid,
       PolicyReader(mIntelTechnologiesOptionsVariable, gPlatformSetupVariableGuid, mIntelTechnologiesOptionsSize)},
      {mMeOptionsVariable, gPlatformSetupVariableGuid,
       PolicyReader(mMeOptionsVariable, gPlatformSetupVariableGuid, mMeOptionsSize)},
      {mMeBiosExtensionSetupVariable, gMeBiosExtensionSetupVariableGuid,
       PolicyReader(mMeBiosExtensionSetupVariable, gMeBiosExtensionSetupVariableGuid, mMeBiosExtensionSetupSize)},
      {u"Thunderbolt", gSetupOptionsVendorGuid, PrepareThunderbolt},
      {u"UsbPortsFactoryConfigFlags", gUsbPortsFactoryConfigGuid, PrepareThunderbolt},
  };
  return readers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<Reader> &readers = Readers();
  fuzz::Input in(data, size);
  const Reader &which = readers[in.Byte() % readers.size()];
  const uint32_t low = in.Byte(), high = in.Byte();
  const uint32_t stored = (high & 0x80) != 0 ? 0x10000 : ((high << 8) | low);
  std::vector<uint8_t> contents = in.Rest();
  if (contents.size() > stored) contents.resize(stored);

  sim::Scenario s = sim::DefaultScenario();
  s.pei.memory_bytes = 0x100000;
  s.max_trace_accesses = 20000;
  s.tsc_hob.present = true;
  for (sim::SerialIoI2cScenario &c : s.i2c.controllers) c.input_clock_hz = 1'000'000'000;  // fewer polls, same traffic
  bool replaced = false;
  for (sim::Variable &v : s.variables) {
    if (v.name == which.name && sim::GuidEquals(v.guid, which.guid)) {
      v = {which.name, which.guid, v.attributes, contents, stored, {}};
      replaced = true;
    }
  }
  if (!replaced) s.variables.push_back({which.name, which.guid, 3, contents, stored, {}});

  sim::Board board(s);
  {
    auto active = board.Activate();
    (void)which.read();
  }
  const sim::BootResult result = board.Boot();
  FUZZ_CHECK(result.entry_status == EFI_SUCCESS);
  FUZZ_CHECK(board.machine().faults().empty());
  for (const sim::VariableRead &r : board.variables().reads()) {
    if (r.name != which.name || !sim::GuidEquals(r.guid, which.guid)) continue;
    // GetVariable's answer: the data when it fits, else BUFFER_TOO_SMALL with the size.
    FUZZ_CHECK(r.status == EFI_SUCCESS ? r.size_out == stored && stored <= r.size_in
                                       : r.status == EFI_BUFFER_TOO_SMALL && r.size_out == stored);
  }
  FUZZ_CHECK(!peisim::BuildReport(board, result).dump().empty());
  return 0;
}
