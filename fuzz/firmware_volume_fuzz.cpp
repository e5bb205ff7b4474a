// Files of the firmware volume behind another module's FFS2 firmware-volume PPI, as the
// system-agent policy looks its two files up: the PPI's answers and the file's bytes in
// flash (its first section header in either size form, then its data) are the fuzzer's.
// The lookup always succeeds, writes its outputs only for a file with a raw section, reads
// nothing of the flash outside the file, and the data it hands out lies inside the file.
//
// Input: byte 0 the PPI's answers (bit 0 the file is found, bit 1 it has a raw section,
// bit 2 its information is given, bit 3 with a null buffer), bytes 1..4 the file's data
// size as the information gives it (little-endian), the rest the file's bytes in flash.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/pi/firmware_volume_ppi.h"
#include "policy/silicon_policy.h"
#include "sim/board/board.h"
#include "sim/devices/flash.h"

// The PEI core's and the other modules' side is played in namespace sim, where the PI
// names are the simulator's own (sim/pi); the module's headers give what it is asked.
namespace sim {
namespace {

constexpr uint32_t kFile = 0xFFE20100;  // where the file's data lies in flash

struct Answers {
  uint8_t flags = 0;
  uint32_t buffer_size = 0;
} gAnswers;

uint8_t gFileHandle;  // the one file's handle: its address

EFI_STATUS EFIAPI FindFileByName(const EFI_GUID *Name, EFI_PEI_FV_HANDLE *Volume, EFI_PEI_FILE_HANDLE *File) {
  FUZZ_CHECK(GuidEquals(*Name, gFirstSaFirmwareFileGuid) && Volume != nullptr && File != nullptr);
  if ((gAnswers.flags & 1) == 0) return EFI_NOT_FOUND;
  *Volume = reinterpret_cast<VOID *>(uintptr_t{0xFFE20000});
  *File = &gFileHandle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FindSectionByType(const EFI_PEI_FIRMWARE_VOLUME_PPI *, EFI_SECTION_TYPE Type,
                                    EFI_PEI_FILE_HANDLE File, VOID **Data) {
  FUZZ_CHECK(File == &gFileHandle && Type == EFI_SECTION_RAW);
  if ((gAnswers.flags & 2) == 0) return EFI_NOT_FOUND;
  *Data = reinterpret_cast<VOID *>(uintptr_t{kFile + 4});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetFileInfo(const EFI_PEI_FIRMWARE_VOLUME_PPI *, EFI_PEI_FILE_HANDLE File, EFI_FV_FILE_INFO *Info) {
  FUZZ_CHECK(File == &gFileHandle);
  if ((gAnswers.flags & 4) == 0) return EFI_NOT_FOUND;
  Info->FileName = gFirstSaFirmwareFileGuid;
  Info->FileType = 0x01;  // raw
  Info->FileAttributes = 0;
  Info->Buffer = (gAnswers.flags & 8) != 0 ? nullptr : reinterpret_cast<VOID *>(uintptr_t{kFile});
  Info->BufferSize = gAnswers.buffer_size;
  return EFI_SUCCESS;
}

EFI_PEI_FIRMWARE_VOLUME_PPI gVolume = {nullptr, nullptr, FindFileByName, GetFileInfo, nullptr, FindSectionByType,
                                       nullptr, nullptr, 0, 0};
EFI_PEI_PPI_DESCRIPTOR gDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                      &gEfiFirmwareFileSystem2Guid, &gVolume};

sim::Board &TheBoard() {
  static std::unique_ptr<sim::Board> board = [] {
    sim::Scenario s = sim::DefaultScenario();
    s.pei.memory_bytes = 0x100000;
    s.flash.volume.installed = false;  // the fuzzer's volume instead
    auto b = std::make_unique<sim::Board>(s);
    FUZZ_CHECK(b->core().InstallPpi(&gDescriptor, sim::PeiCore::Caller::kPlatform) == EFI_SUCCESS);
    return b;
  }();
  return *board;
}


int FuzzOne(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  gAnswers.flags = in.Byte();
  gAnswers.buffer_size = in.Le32();
  const std::vector<uint8_t> file = in.Rest();
  if (file.size() > 0x10000) return 0;
  sim::Board &board = TheBoard();
  board.Find<sim::FlashDevice>()->Program({kFile, file});
  board.machine().trace() = sim::Trace(1000);

  auto active = board.Activate();
  UINT32 address = 0xA5A5A5A5, length = 0x5A5A5A5A;
  FUZZ_CHECK(FindFirmwareFileData(&gFirstSaFirmwareFileGuid, &address, &length) == EFI_SUCCESS);
  const bool given = (gAnswers.flags & 0xF) == 0x7;
  if (!given) {
    FUZZ_CHECK(address == 0xA5A5A5A5 && length == 0x5A5A5A5A);
  } else if (address != 0xA5A5A5A5 || length != 0x5A5A5A5A) {
    // The data: after the section header of either form, and inside the file.
    FUZZ_CHECK(address == kFile + 4 || address == kFile + 8);
    FUZZ_CHECK(uint64_t{address} + length <= uint64_t{kFile} + gAnswers.buffer_size);
  }
  // The header is read from the file alone.
  const uint64_t file_end = uint64_t{kFile} + gAnswers.buffer_size;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    if (a.kind != sim::AccessKind::kMmio || a.address < 0xFF000000u) continue;
    FUZZ_CHECK(a.address >= kFile && a.address + a.width / 8 <= file_end);
  }
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}

}  // namespace
}  // namespace sim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return sim::FuzzOne(data, size); }
