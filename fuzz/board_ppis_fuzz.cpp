// The answers of two PPIs of other board modules: the EC access PPI the EC byte update goes
// through, and the I2C master instances the delayed End-of-PEI command goes through.
//
// EC: which members exist, every register read (status and value), every register write's
// status and every access-mode answer are the fuzzer's. The update ends with a status its
// contract names or the PPI's own; it uses the command and data registers alone, sends
// only commands 1 to 4, polls the command register at most 65,536 times per wait, writes
// back the byte it read with bits 7 and 6 cleared, and reports the mode entered or left
// only after the mode command completed.
//
// I2C: four instances, each named by the board's controller GUID or another, with the
// statuses of SetBusFrequency and StartRequest. The command goes to the first instance with
// the board's GUID at 100 kHz, as one two-byte write of 7F DE to address 0x28, only after
// the frequency was set; the status is the instance's, or NOT_FOUND without one.
//
// Input: byte 0 the EC members present (bits 0..4), byte 1 the I2C instances (bit k: k is
// the board's), bytes 2..9 their two statuses each, byte 10 "Setup"'s command switch; then
// the EC's answers: two bytes per register read (status selector, value), one per write
// and per access-mode question; 0 once the input is spent.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/end_of_pei.h"
#include "ec/ec_client.h"
#include "fuzz/fuzz_support.h"
#include "sim/pi/i2c_master_ppi.h"
#include "sim/pi/read_only_variable2_ppi.h"
#include "policy/setup_data.h"
#include "sim/board/board.h"

// The PEI core's and the other modules' side is played in namespace sim, where the PI
// names are the simulator's own (sim/pi); the module's headers give what it is asked.
namespace sim {
namespace {

fuzz::Input *gIn = nullptr;

EFI_STATUS StatusOf(uint8_t selector) {
  switch (selector % 8) {
    case 5: return EFI_DEVICE_ERROR;
    case 6: return EFI_TIMEOUT;
    case 7: return EFI_NOT_READY;
    default: return EFI_SUCCESS;
  }
}

// --- EC access PPI -----------------------------------------------------------------------

struct EcOp {
  char kind;  // 'r' read, 'w' write, 'm' mode question, 'e' entered, 'l' left
  uint8_t offset;
  uint8_t value;
  EFI_STATUS status;
};
std::vector<EcOp> gEcOps;

EFI_STATUS EFIAPI EcRead(UINT8 Offset, UINT8 *Value) {
  const EFI_STATUS status = StatusOf(gIn->Byte());
  const uint8_t value = gIn->Byte();
  if (status == EFI_SUCCESS) *Value = value;
  gEcOps.push_back({'r', Offset, value, status});
  return status;
}
EFI_STATUS EFIAPI EcWrite(UINT8 Offset, UINT8 Value) {
  const EFI_STATUS status = StatusOf(gIn->Byte());
  gEcOps.push_back({'w', Offset, Value, status});
  return status;
}
BOOLEAN EFIAPI EcModeOn() {
  const bool on = (gIn->Byte() & 1) != 0;
  gEcOps.push_back({'m', 0, on, EFI_SUCCESS});
  return on;
}
VOID EFIAPI EcEntered() { gEcOps.push_back({'e', 0, 0, EFI_SUCCESS}); }
VOID EFIAPI EcLeft() { gEcOps.push_back({'l', 0, 0, EFI_SUCCESS}); }

EC_ACCESS_PPI gEc;
constexpr EFI_GUID kEcAccessPpiName = gEcAccessPpiGuid;  // the EC module's PPI, named in the module's header
EFI_PEI_PPI_DESCRIPTOR gEcDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                        &kEcAccessPpiName, &gEc};

void CheckEcUpdate(EFI_STATUS status) {
  // Statuses of the contract, or one the PPI gave.
  bool from_ppi = false;
  for (const EcOp &op : gEcOps) from_ppi = from_ppi || op.status == status;
  FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_TIMEOUT || status == EFI_UNSUPPORTED || from_ppi);
  uint8_t last_command = 0, data_read = 0;
  bool read_back = false;
  unsigned polls = 0;
  for (size_t i = 0; i < gEcOps.size(); ++i) {
    const EcOp &op = gEcOps[i];
    if (op.kind == 'r' || op.kind == 'w') {
      FUZZ_CHECK(op.offset == mEcCommandRegister || op.offset == mEcDataRegister);
    }
    if (op.kind == 'w' && op.offset == mEcCommandRegister) {
      FUZZ_CHECK(op.value >= 1 && op.value <= 4);
      last_command = op.value;
      polls = 0;
    }
    if (op.kind == 'r' && op.offset == mEcCommandRegister) FUZZ_CHECK(++polls <= mEcMaxPolls + 1);
    if (op.kind == 'r' && op.offset == mEcDataRegister && last_command == 3 && op.status == EFI_SUCCESS) {
      data_read = op.value;
      read_back = true;
    }
    // The byte going to command 4 is the one command 3 read, bits 7 and 6 cleared.
    if (op.kind == 'w' && op.offset == mEcCommandRegister && op.value == 4) {
      FUZZ_CHECK(read_back && i > 0);
      size_t k = i;
      while (k > 0 && !(gEcOps[k - 1].kind == 'w' && gEcOps[k - 1].offset == mEcDataRegister)) --k;
      FUZZ_CHECK(k > 0 && gEcOps[k - 1].value == (data_read & 0x3F));
    }
    // Entered or left only right after the mode command's completion was seen.
    if (op.kind == 'e' || op.kind == 'l') {
      FUZZ_CHECK(i > 0 && last_command == (op.kind == 'e' ? 1 : 2));
      const EcOp &before = gEcOps[i - 1];
      FUZZ_CHECK(before.kind == 'r' && before.offset == mEcCommandRegister && before.status == EFI_SUCCESS &&
                 before.value == 0);
    }
  }
}

// --- I2C master instances ------------------------------------------------------------------

struct Master {
  EFI_PEI_I2C_MASTER_PPI ppi;
  EFI_STATUS frequency_status;
  EFI_STATUS request_status;
  unsigned frequency_calls, request_calls;
};
Master gMasters[4];
EFI_PEI_PPI_DESCRIPTOR gMasterDescriptors[4];

Master &MasterOf(const EFI_PEI_I2C_MASTER_PPI *This) {
  for (Master &m : gMasters) {
    if (&m.ppi == This) return m;
  }
  FUZZ_CHECK(false);
  return gMasters[0];
}

EFI_STATUS EFIAPI SetBusFrequency(EFI_PEI_I2C_MASTER_PPI *This, UINTN *BusClockHertz) {
  Master &m = MasterOf(This);
  FUZZ_CHECK(BusClockHertz != nullptr && *BusClockHertz == 100000);
  ++m.frequency_calls;
  return m.frequency_status;
}
EFI_STATUS EFIAPI Reset(const EFI_PEI_I2C_MASTER_PPI *) {
  FUZZ_CHECK(false);  // never asked for
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StartRequest(const EFI_PEI_I2C_MASTER_PPI *This, UINTN SlaveAddress, EFI_I2C_REQUEST_PACKET *Packet) {
  Master &m = MasterOf(This);
  FUZZ_CHECK(m.frequency_calls == 1 && m.frequency_status == EFI_SUCCESS);
  FUZZ_CHECK(SlaveAddress == 0x28 && Packet != nullptr && Packet->OperationCount == 1);
  const EFI_I2C_OPERATION &op = Packet->Operation[0];
  FUZZ_CHECK(op.Flags == 0 && op.LengthInBytes == 2 && op.Buffer[0] == 0x7F && op.Buffer[1] == 0xDE);
  ++m.request_calls;
  return m.request_status;
}

// --- "Setup" for the command ----------------------------------------------------------------

SETUP_DATA gSetup;

EFI_STATUS EFIAPI GetVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *, const CHAR16 *Name, const EFI_GUID *Guid,
                              UINT32 *, UINTN *DataSize, VOID *Data) {
  if (std::u16string(Name) != mSetupVariableName || !sim::GuidEquals(*Guid, gSetupVariableGuid)) return EFI_NOT_FOUND;
  if (*DataSize < sizeof gSetup) {
    *DataSize = sizeof gSetup;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, &gSetup, sizeof gSetup);
  *DataSize = sizeof gSetup;
  return EFI_SUCCESS;
}
EFI_PEI_READ_ONLY_VARIABLE2_PPI gVariables = {GetVariable, nullptr};
EFI_PEI_PPI_DESCRIPTOR gVariableDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                              &gEfiPeiReadOnlyVariable2PpiGuid, &gVariables};

sim::Board &TheBoard() {
  static std::unique_ptr<sim::Board> board = [] {
    sim::Scenario s = sim::DefaultScenario();
    s.boot.mode = BOOT_ON_S3_RESUME;  // no EC notification is registered
    s.pei.memory_bytes = 0x100000;
    s.ec.present = false;
    s.i2c_masters.clear();
    s.variable_service.installed = false;
    s.max_trace_accesses = 1000;
    auto b = std::make_unique<sim::Board>(s);
    FUZZ_CHECK(b->core().InstallPpi(&gEcDescriptor, sim::PeiCore::Caller::kPlatform) == EFI_SUCCESS);
    FUZZ_CHECK(b->core().InstallPpi(&gVariableDescriptor, sim::PeiCore::Caller::kPlatform) == EFI_SUCCESS);
    for (size_t k = 0; k < 4; ++k) {
      gMasters[k].ppi = {SetBusFrequency, Reset, StartRequest, nullptr, {}};
      gMasterDescriptors[k] = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                               &gEfiPeiI2cMasterPpiGuid, &gMasters[k].ppi};
      FUZZ_CHECK(b->core().InstallPpi(&gMasterDescriptors[k], sim::PeiCore::Caller::kPlatform) == EFI_SUCCESS);
    }
    return b;
  }();
  return *board;
}


int FuzzOne(const uint8_t *data, size_t size) {
  if (size > 0x40000) return 0;
  fuzz::Input in(data, size);
  const uint8_t members = in.Byte();
  const uint8_t boards = in.Byte();
  for (size_t k = 0; k < 4; ++k) {
    Master &m = gMasters[k];
    m.ppi.Identifier = gBoardI2cControllerGuid;
    if ((boards >> k & 1) == 0) m.ppi.Identifier.Data1 ^= 0x10000 << k;
    m.frequency_status = StatusOf(in.Byte());
    m.request_status = StatusOf(in.Byte());
    m.frequency_calls = m.request_calls = 0;
  }
  std::memset(&gSetup, 0, sizeof gSetup);
  gSetup.EndOfPeiI2cCommandEnable = in.Byte() & 1;
  gEc.ReadRegister = (members & 1) ? EcRead : nullptr;
  gEc.WriteRegister = (members & 2) ? EcWrite : nullptr;
  gEc.IsAccessModeOn = (members & 4) ? EcModeOn : nullptr;
  gEc.AccessModeEntered = (members & 8) ? EcEntered : nullptr;
  gEc.AccessModeLeft = (members & 16) ? EcLeft : nullptr;
  gEcOps.clear();
  gIn = &in;

  sim::Board &board = TheBoard();
  board.machine().trace() = sim::Trace(1000);
  auto active = board.Activate();
  CheckEcUpdate(EcAccessPpiNotify(nullptr, nullptr, nullptr));

  const EFI_STATUS status = SendDelayedI2cCommand();
  const Master *chosen = nullptr;
  for (const Master &m : gMasters) {
    if (chosen == nullptr && sim::GuidEquals(m.ppi.Identifier, gBoardI2cControllerGuid)) chosen = &m;
  }
  if (gSetup.EndOfPeiI2cCommandEnable == 0) {
    FUZZ_CHECK(status == EFI_SUCCESS);
    chosen = nullptr;
  } else if (chosen == nullptr) {
    FUZZ_CHECK(status == EFI_NOT_FOUND);
  } else if (chosen->frequency_status != EFI_SUCCESS) {
    FUZZ_CHECK(status == chosen->frequency_status && chosen->request_calls == 0);
  } else {
    FUZZ_CHECK(status == chosen->request_status && chosen->request_calls == 1);
  }
  for (const Master &m : gMasters) {
    if (&m != chosen) FUZZ_CHECK(m.frequency_calls == 0 && m.request_calls == 0);
  }
  FUZZ_CHECK(board.machine().faults().empty());
  gIn = nullptr;
  return 0;
}

}  // namespace
}  // namespace sim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return sim::FuzzOne(data, size); }
