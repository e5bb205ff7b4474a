// Reading --module and loading it onto a board.
#include "tools/peisim/support/module_option.h"

#include <cstring>

#include "board/board_gpio.h"
#include "core/end_of_pei.h"
#include "core/platform_init.h"
#include "ec/ec_client.h"
#include "policy/pcie_device_override.h"
#include "sim/emu/ia32_processor.h"
#include "tools/peisim/support/scenario_file.h"

namespace peisim {

std::optional<sim::loader::ShippedModule> LoadModuleOption(const std::string &path) {
  if (path.empty()) return std::nullopt;
  if (!sim::emu::Available()) {
    throw BadInput("--module " + path + ": this runner was built without the IA-32 emulator (libunicorn-dev:i386)");
  }
  try {
    return sim::loader::ReadShippedModule(path);
  } catch (const sim::loader::LoadError &e) {
    throw BadInput(std::string("--module ") + e.what());
  }
}

namespace {

// What the image has for the host build's entry point, callbacks and constant tables: the
// tables found by their bytes, the callbacks by the notification descriptors that name them.
void FindEquivalents(sim::loader::LoadedModule &loaded) {
  using Equivalent = sim::loader::LoadedModule::Equivalent;
  const auto at = [](const void *p) { return reinterpret_cast<uintptr_t>(p); };
  loaded.AddEquivalent(Equivalent{loaded.entry_point(), at(reinterpret_cast<const void *>(&PlatformInitEntryPoint)),
                                  "PlatformInitEntryPoint"});
  const auto *image = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(loaded.base()));
  const uint32_t size = loaded.size();
  struct Table {
    const char *name;
    const void *host;
    size_t bytes;
  };
  const Table tables[] = {{"mBoardGpioTableStrap5", mBoardGpioTableStrap5, sizeof mBoardGpioTableStrap5},
                          {"mBoardGpioTableStrap6", mBoardGpioTableStrap6, sizeof mBoardGpioTableStrap6},
                          {"mBoardGpioTableStrap7", mBoardGpioTableStrap7, sizeof mBoardGpioTableStrap7},
                          {"mPcieDeviceOverrideTable", mPcieDeviceOverrideTable, sizeof mPcieDeviceOverrideTable}};
  for (const Table &t : tables) {
    // At any byte: a table keeps only its type's alignment (2 for the override table).
    for (uint32_t offset = 0; offset + t.bytes <= size; ++offset) {
      if (std::memcmp(image + offset, t.host, t.bytes) == 0) {
        loaded.AddEquivalent(Equivalent{loaded.base() + offset, at(t.host), t.name});
        break;
      }
    }
  }
  struct Callback {
    const char *name;
    const EFI_GUID *guid;
    const void *host;
  };
  const Callback callbacks[] = {{"EndOfPeiCallback", &gEfiEndOfPeiSignalPpiGuid, reinterpret_cast<const void *>(&EndOfPeiCallback)},
                                {"EcAccessPpiNotify", &gEcAccessPpiGuid, reinterpret_cast<const void *>(&EcAccessPpiNotify)}};
  // EFI_PEI_NOTIFY_DESCRIPTOR: flags, GUID pointer, function pointer, each 32 bits; at any
  // byte, as the tables: the firmware build keeps data at its type's alignment, and the
  // module declares its descriptors packed.
  for (uint32_t offset = 0; offset + 12 <= size; ++offset) {
    uint32_t words[3];
    std::memcpy(words, image + offset, sizeof words);
    if (!loaded.Contains(words[1]) || !loaded.Contains(words[2]) || words[1] + 16 > loaded.base() + size) continue;
    for (const Callback &c : callbacks) {
      if (std::memcmp(reinterpret_cast<const void *>(static_cast<uintptr_t>(words[1])), c.guid, 16) == 0) {
        loaded.AddEquivalent(Equivalent{words[2], at(c.host), c.name});
      }
    }
  }
}

}  // namespace

void UseModule(sim::Board &board, const sim::loader::ShippedModule &module) {
  try {
    board.UseShippedModule(module);
    FindEquivalents(const_cast<sim::loader::LoadedModule &>(*board.shipped()));
  } catch (const sim::loader::LoadError &e) {
    throw BadInput(std::string("--module ") + e.what());
  } catch (const std::runtime_error &e) {
    throw BadInput("--module " + module.path + ": " + e.what());
  }
}

}  // namespace peisim
