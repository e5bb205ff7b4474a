// The Thunderbolt controller's answers to the End-of-PEI preparation: every read of its
// configuration space (status mailbox, class code, vendor) is the fuzzer's, as are the boot
// mode, the CMOS resume flag, the "Thunderbolt" and "UsbPortsFactoryConfigFlags" variables
// and the board HOB's presence. The preparation ends with a status its contract names; the
// root port always gets its own bus numbers back; the mailbox sees only the commands the
// preparation sends, each cleared after its polls; no wait outlasts its polls, and the
// whole takes no longer than every mailbox wait of its paths together.
//
// Input: byte 0 the boot mode (normal, S3, S4, S2), byte 1 the CMOS flag, byte 2 which
// variables exist (bit 0 "Thunderbolt", bit 1 the factory flags) and bit 2 the board HOB,
// then 32 bytes of "Thunderbolt", 2 of the factory flags, then the controller's answers,
// one little-endian dword per read (0 once the input is spent).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_info.h"
#include "core/end_of_pei.h"
#include "pei/pei_services.h"
#include "fuzz/fuzz_support.h"
#include "hw/hw.h"
#include "sim/pi/hob.h"
#include "sim/pi/read_only_variable2_ppi.h"
#include "sim/board/board.h"
#include "sim/board/board_end_of_pei.h"
#include "sim/devices/thunderbolt_controller.h"
#include "thunderbolt/thunderbolt.h"
#include "thunderbolt/thunderbolt_regs.h"

// The PEI core's and the other modules' side is played in namespace sim, where the PI
// names are the simulator's own (sim/pi); the module's headers give what it is asked.
namespace sim {
namespace {

fuzz::Input *gAnswers = nullptr;

// A controller whose configuration reads are the fuzzer's dwords.
class FuzzedController : public sim::ThunderboltController {
 public:
  FuzzedController(sim::Machine &machine) : ThunderboltController(machine, sim::ThunderboltConfig{}) {}
  uint64_t Read(uint32_t offset, unsigned size) override {
    if (offset == kStatusMailbox) ++status_reads;
    const uint32_t value = gAnswers->Le32();
    return size == 4 ? value : value & ((1ull << (8 * size)) - 1);
  }
  void Write(uint32_t offset, unsigned, uint64_t value) override {
    if (offset == kCommandMailbox) commands.push_back(static_cast<uint32_t>(value));
  }
  unsigned status_reads = 0;
  std::vector<uint32_t> commands;
};

// The variables, served with UEFI semantics.
struct {
  bool thunderbolt = false, factory = false;
  uint8_t thunderbolt_bytes[32] = {};
  uint8_t factory_bytes[2] = {};
} gVariables;

EFI_STATUS EFIAPI GetVariable(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *, const CHAR16 *Name, const EFI_GUID *Guid,
                              UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  const std::u16string name(Name);
  const uint8_t *bytes = nullptr;
  UINTN size = 0;
  if (name == u"Thunderbolt" && gVariables.thunderbolt && sim::GuidEquals(*Guid, gSetupOptionsVendorGuid)) {
    bytes = gVariables.thunderbolt_bytes;
    size = sizeof gVariables.thunderbolt_bytes;
  } else if (name == u"UsbPortsFactoryConfigFlags" && gVariables.factory &&
             sim::GuidEquals(*Guid, gUsbPortsFactoryConfigGuid)) {
    bytes = gVariables.factory_bytes;
    size = sizeof gVariables.factory_bytes;
  } else {
    return EFI_NOT_FOUND;
  }
  if (*DataSize < size) {
    *DataSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, bytes, size);
  *DataSize = size;
  if (Attributes != nullptr) *Attributes = 3;
  return EFI_SUCCESS;
}

EFI_PEI_READ_ONLY_VARIABLE2_PPI gVariablePpi = {GetVariable, nullptr};
EFI_PEI_PPI_DESCRIPTOR gVariableDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                              &gEfiPeiReadOnlyVariable2PpiGuid, &gVariablePpi};

// This input's HOB list: the handoff HOB, the board HOB when present, what the module
// creates, the end marker.
alignas(8) uint8_t gHobs[0x400];
uint8_t *gEnd = nullptr;

void WriteEnd(uint8_t *at) {
  *reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(at) = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0};
  reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(gHobs)->EfiEndOfHobList = reinterpret_cast<uintptr_t>(at);
  gEnd = at;
}

EFI_STATUS EFIAPI GetHobList(const EFI_PEI_SERVICES **, VOID **List) {
  *List = gHobs;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CreateHob(const EFI_PEI_SERVICES **, UINT16 Type, UINT16 Length, VOID **Hob) {
  const size_t rounded = (size_t{Length} + 7) & ~size_t{7};
  if (gEnd + rounded + 8 > gHobs + sizeof gHobs) return EFI_OUT_OF_RESOURCES;
  std::memset(gEnd, 0xAF, rounded);  // a PEI core does not clear a new HOB
  *reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(gEnd) = {Type, static_cast<UINT16>(rounded), 0};
  *Hob = gEnd;
  WriteEnd(gEnd + rounded);
  return EFI_SUCCESS;
}

void NewHobList(bool board_hob) {
  std::memset(gHobs, 0, sizeof gHobs);
  auto *handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(gHobs);
  handoff->Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
  handoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  uint8_t *at = gHobs + sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  if (board_hob) {
    auto *hob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(at);
    hob->Header = {EFI_HOB_TYPE_GUID_EXTENSION, sizeof(EFI_HOB_GUID_TYPE) + 8, 0};
    hob->Name = gBoardHobGuid;
    at += hob->Header.HobLength;
  }
  WriteEnd(at);
}

sim::Board &BoardFor(unsigned mode) {
  static std::unique_ptr<sim::Board> boards[4];
  if (!boards[mode]) {
    const EFI_BOOT_MODE modes[] = {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_S3_RESUME, BOOT_ON_S4_RESUME,
                                   BOOT_ON_S2_RESUME};
    sim::Scenario s = sim::DefaultScenario();
    s.boot.mode = modes[mode];
    s.pei.memory_bytes = 0x200000;
    s.thunderbolt.controller.present = false;  // the fuzzer's controller instead
    s.variable_service.installed = false;      // and the fuzzer's variables
    s.max_trace_accesses = 1000;
    boards[mode] = std::make_unique<sim::Board>(s);
    FUZZ_CHECK(boards[mode]->core().InstallPpi(&gVariableDescriptor, sim::PeiCore::Caller::kPlatform) == EFI_SUCCESS);
    (void)boards[mode]->Boot();  // the board information the preparation copies from
  }
  return *boards[mode];
}


int FuzzOne(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const unsigned mode = in.Byte() & 3;
  const uint8_t sx_flag = in.Byte();
  const uint8_t which = in.Byte();
  gVariables.thunderbolt = (which & 1) != 0;
  gVariables.factory = (which & 2) != 0;
  for (uint8_t &b : gVariables.thunderbolt_bytes) b = in.Byte();
  for (uint8_t &b : gVariables.factory_bytes) b = in.Byte();
  NewHobList((which & 4) != 0);
  gAnswers = &in;

  sim::Board &board = BoardFor(mode);
  board.machine().trace() = sim::Trace(1000);
  const sim::PciLocation location = sim::ThunderboltRootPortLocation(board);
  FuzzedController controller(board.machine());
  sim::PciFunctionConfig config;
  config.name = "root-port-5";
  config.location = location;
  config.device_id = 0xA294;
  config.class_code = 0x060400;
  config.header_type = 0x81;
  constexpr uint32_t kBusNumbers = 0;  // what the port holds before: it forwards no bus
  sim::PcieRootPort port(board.machine(), config, kBusNumbers, 0x0018, &controller);
  board.machine().map().UnmapPci(location);
  board.machine().map().MapPci(location, &port, config.name);

  auto active = board.Activate();
  auto *services = const_cast<EFI_PEI_SERVICES *>(*board.core().services());  // the simulated core's table
  const auto saved_list = services->GetHobList;
  const auto saved_create = services->CreateHob;
  services->GetHobList = GetHobList;
  services->CreateHob = CreateHob;
  hw::IoWrite8(0x70, mTbtSxExitFlag);
  hw::IoWrite8(0x71, sx_flag);
  const uint64_t start = board.machine().clock().Now();
  const EFI_STATUS status = PrepareThunderboltAtEndOfPei();
  const uint64_t spent = board.machine().clock().Now() - start;
  services->GetHobList = saved_list;
  services->CreateHob = saved_create;

  FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_UNSUPPORTED || status == EFI_NOT_FOUND);
  // The port's own bus numbers after every sequence; bus 0x78 lent only in between.
  FUZZ_CHECK(port.bus_numbers() == kBusNumbers);
  const auto &writes = port.bus_writes();
  for (size_t i = 0; i < writes.size(); ++i) {
    FUZZ_CHECK(writes[i].value == (i % 2 == 0 ? mTbtTemporaryBusNumbers : kBusNumbers));
  }
  // Each command (0x30, 0x32, 0x08 with the valid bit) is followed by the clearing write.
  const auto &commands = controller.commands;
  for (size_t i = 0; i < commands.size(); ++i) {
    const uint32_t c = commands[i];
    FUZZ_CHECK(c == 0 || c == (mTbtCommandBootOn | 1) || c == (mTbtCommandUsbOn | 1) || c == (mTbtCommandSxExit | 1));
    if (c != 0) FUZZ_CHECK(i + 1 < commands.size() && commands[i + 1] == 0);
  }
  // Commands 0x30 and 0x32 with the clear wait between; the handshake's clear wait, command
  // 0x08 and the link wait: each poll reads the status once (the link wait the vendor too).
  constexpr unsigned kPolls = 2 * mTbtCommandPolls + mTbtClearPolls + mTbtClearPolls + mTbtCommandPolls + mTbtLinkPolls;
  FUZZ_CHECK(controller.status_reads <= kPolls);
  FUZZ_CHECK(spent <= uint64_t{kPolls} * (mTbtPollIntervalUs * 1000ull + 10'000) + 10'000'000);
  FUZZ_CHECK(board.machine().faults().empty());
  port.Write(mPciBusNumbers, 4, 0);  // no bus forwarded to the controller about to go
  board.machine().map().UnmapPci(location);
  gAnswers = nullptr;
  return 0;
}

}  // namespace
}  // namespace sim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return sim::FuzzOne(data, size); }
