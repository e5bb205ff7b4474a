// Building a board from its scenario and driving the module's entry points.
#include "sim/board/board.h"

#include <cstring>
#include <stdexcept>

#include "board/board_info.h"
#include "core/platform_init.h"
#include "sim/pi/pcd_ppi.h"
#include "sim/pi/read_only_variable2_ppi.h"
#include "policy/silicon_policy.h"
#include "policy/silicon_pre_mem_policy.h"
#include "sim/board/board_capture.h"
#include "sim/board/board_flash.h"
#include "sim/board/board_i2c.h"
#include "sim/board/board_tpm.h"
#include "sim/board/board_silicon.h"
#include "sim/machine/hex.h"
#include "sim/pei/module_state.h"

namespace sim {
namespace {

// PPIs of other modules, named by GUIDs of the module's headers (their formats are the
// module's): the simulator's copies, which descriptors point at.
constexpr EFI_GUID kBoardPreMemPolicyPpiName = GuidOf(gSiliconPreMemPolicyPpiGuid);
constexpr EFI_GUID kBoardConfigPpiName = GuidOf(gBoardConfigPpiGuid);
constexpr EFI_GUID kBoardEcAccessPpiName = GuidOf(gEcAccessPpiGuid);

}  // namespace

// Gathers the parts of the board that module code works with for the length of one scope. Parts
// that the scenario leaves out, such as the embedded controller or the firmware volume, are passed
// as null pointers. The members below that call into the core create one first and hold it until
// the call has returned.
Board::Active::Active(Board &board)
    : machine_(*board.machine_),
      pcds_(*board.pcds_),
      ec_(board.ec_ppi_.get()),
      routines_(*board.routines_),
      flash_override_(board.end_of_pei_->flash_override.get()),
      firmware_volume_(board.firmware_volume_.get()) {}

// Builds the board in order of dependence: the machine first, then the PEI core on it, the
// devices, and last the PCDs, variables, HOBs and PPIs that need the core or its memory. Mistakes
// in the scenario come out as ScenarioError, in most places with the key of the entry at fault.
// When it returns, the platform PPIs are installed but the module has not run yet.
Board::Board(const Scenario &scenario) : scenario_(scenario) {
  RestoreModuleState();  // as loading the module's image would

  MachineConfig machine_config;
  machine_config.start_ns = scenario.boot.time_since_reset_ns;
  machine_config.costs = scenario.timing;
  machine_config.cpu = scenario.cpu;
  machine_config.max_trace_accesses = scenario.max_trace_accesses;
  machine_config.faulty_registers = scenario.inject.registers;
  machine_ = std::make_unique<Machine>(machine_config);

  // A copy, because the boot mode is kept in the scenario's boot section and has to be filled in
  // here.
  PeiCoreConfig core_config = scenario.pei;
  core_config.boot_mode = scenario.boot.mode;
  core_ = std::make_unique<PeiCore>(*machine_, core_config);

  try {
    post_codes_ = std::make_unique<PostCodePort>(*machine_);
    machine_->map().MapIo(PostCodePort::kBase, 2, post_codes_.get(), "post-code");
    pm_timer_ = std::make_unique<AcpiPmTimer>(*machine_);
    BuildPciFunctions();
    AddTpm(*this);
    AddFlash(*this, &firmware_volume_);  // before the blocks the scenario places: a collision is then theirs
    BuildPchDevices(*this, *pm_timer_);  // the PM timer at ABASE + 8
    BuildI2c(*this);
  } catch (const std::invalid_argument &e) {
    throw ScenarioError("", e.what());
  }
  BuildScenarioPciFunctions();  // last: a collision is then the listed function's, and named so
  AddCapturedFunctions(*this);  // over every model: a captured function starts the model there

  // Without MTRR support in the CPU, mtrr_ stays null and no MTRR registers are mapped.
  if (scenario.cpu.mtrr) {
    try {
      mtrr_ = std::make_unique<MtrrRegisters>(scenario.mtrr, scenario.cpu.physical_address_bits);
    } catch (const MtrrValueError &e) {
      // MtrrValueError is caught ahead of the general std::invalid_argument because it knows which
      // value is wrong, and its key is appended to "mtrr.". The general handler can name only the
      // section.
      throw ScenarioError("mtrr." + e.key, e.what());
    } catch (const std::invalid_argument &e) {
      throw ScenarioError("mtrr", e.what());
    }
    mtrr_->Map(machine_->map());
  }

  // Without a controller ec_ppi_ stays null. Active passes that on, InstallEcAccessPpi answers
  // EFI_NOT_FOUND and Boot skips the installation.
  if (scenario.ec.present) {
    ec_ = std::make_unique<EmbeddedController>(*machine_, scenario.ec);
    ec_ppi_ = std::make_unique<EcAccessPpi>(*ec_);
  }

  routines_ = std::make_unique<BoardRoutines>(*machine_, scenario.board.info_routine, scenario.board.gpio_routine);
  // The routines' addresses exist only once the board is built: their PCDs are the board's.
  std::vector<PcdEntry> pcds;
  pcds.reserve(scenario.pcds.size() + 2);  // and the two routines' below, without moving the rest
  pcds = scenario.pcds;
  const std::pair<uint32_t, const char *> routine_tokens[] = {{BoardRoutines::kInfoRoutineToken, "board.info_routine"},
                                                              {BoardRoutines::kGpioRoutineToken, "board.gpio_routine"}};
  // Refuses a scenario that sets one of the two routine tokens itself, since the entries appended
  // below would then be duplicates. The error names the position in the list and the key to use
  // instead.
  for (const auto &[token, key] : routine_tokens) {
    for (size_t i = 0; i < pcds.size(); ++i) {
      // Only entries without a token space clash. The same number inside a named token space is a
      // different PCD and is let through.
      if (pcds[i].token == token && !pcds[i].token_space) {
        throw ScenarioError("pcds[" + std::to_string(i) + "].token",
                            "token " + Hex(token) + " holds a board routine's address: set it with " + key);
      }
    }
  }
  // The two addresses are stored with different widths, 64 bits here and 32 bits for the GPIO
  // routine. The types must match the way each PCD is read.
  pcds.push_back({BoardRoutines::kInfoRoutineToken, std::nullopt, PcdType::kUint64,
                  routines_->Address(BoardRoutines::Which::kBoardInfo), {}, "PcdBoardInfoRoutine"});
  pcds.push_back({BoardRoutines::kGpioRoutineToken, std::nullopt, PcdType::kUint32, routines_->Address(BoardRoutines::Which::kGpio), {},
                  "PcdBoardGpioRoutine"});

  PeiCore &core = *core_;
  // The database gets its memory from the core's pool through this callback, which turns a failed
  // allocation into a null pointer. It holds a reference to the core, so the core has to exist for
  // as long as the database may allocate.
  pcds_ = std::make_unique<PcdDatabase>(*machine_, std::move(pcds), [&core](size_t size) -> void * {
    VOID *p = nullptr;
    return EFI_ERROR(core.AllocatePool(static_cast<UINTN>(size), &p)) ? nullptr : p;
  });
  // Named fields of a board built in code (not read from a file) get their places here.
  std::vector<Variable> variables = scenario.variables;
  // Works on a copy, so the caller's scenario stays as it was. ResolveVariableField reports
  // success by an empty text; other text becomes the message, under a key such as
  // variables[2].fields[0].
  for (size_t i = 0; i < variables.size(); ++i) {
    for (size_t j = 0; j < variables[i].fields.size(); ++j) {
      const std::string error = ResolveVariableField(ToUtf8(variables[i].name), variables[i].guid, variables[i].fields[j]);
      if (!error.empty()) throw ScenarioError("variables[" + std::to_string(i) + "].fields[" + std::to_string(j) + "]", error);
    }
  }
  variables_ = std::make_unique<VariableStore>(*machine_, std::move(variables));

  for (const HobScenario &hob : scenario.hobs) {
    // A null result means that the HOB found no room, so the message points to the setting that
    // enlarges PEI memory.
    if (core_->AddGuidHob(hob.guid, hob.data) == nullptr) {
      throw ScenarioError("hobs", "the HOBs do not fit in PEI memory (pei.memory_bytes)");
    }
  }
  if (scenario.board.hob.present) {
    board_hob_ = core_->AddGuidHob(gBoardHobGuid, scenario.board.hob.data);
    if (board_hob_ == nullptr) throw ScenarioError("board.hob", "the HOB does not fit in PEI memory (pei.memory_bytes)");
  }
  AddSiliconHobs(*this);
  AddEndOfPeiHobs(*this, *end_of_pei_);
  // Containers that are not installed leave their pointer null, and the list of PPIs below then
  // gets no descriptor for them.
  if (scenario.pre_mem_policy.installed) pre_mem_policy_ = BuildContainer(scenario.pre_mem_policy, "pre_mem_policy");
  if (scenario.board.config_ppi.installed) {
    board_config_ppi_ = BuildContainer(scenario.board.config_ppi, "board.config_ppi");
  }

  // PPIs of the modules dispatched before this one, in one list.
  platform_ppis_.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &gPcdPpiGuid, const_cast<PCD_PPI *>(pcds_->ppi())});
  // The same PCD database is offered under a second GUID with its own interface structure, so both
  // kinds of callers see the same values.
  platform_ppis_.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &gEfiPeiPcdPpiGuid, const_cast<EFI_PEI_PCD_PPI *>(pcds_->pi_ppi())});
  if (scenario.variable_service.installed) {
    platform_ppis_.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &gEfiPeiReadOnlyVariable2PpiGuid,
                              const_cast<EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(variables_->ppi())});
  }
  if (pre_mem_policy_ != nullptr) {
    platform_ppis_.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kBoardPreMemPolicyPpiName, pre_mem_policy_});
  }
  if (firmware_volume_ != nullptr) {
    platform_ppis_.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &gEfiFirmwareFileSystem2Guid,
                              const_cast<EFI_PEI_FIRMWARE_VOLUME_PPI *>(firmware_volume_->ppi())});
  }
  if (board_config_ppi_ != nullptr) {
    platform_ppis_.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kBoardConfigPpiName, board_config_ppi_});
  }
  AddEndOfPeiPpis(*this, *end_of_pei_, platform_ppis_);
  // Runs after the list is complete, so a scenario can withhold each PPI put together above,
  // including those added for the end of PEI. Every descriptor with a matching GUID goes.
  std::erase_if(platform_ppis_, [&](const EFI_PEI_PPI_DESCRIPTOR &d) {
    for (const WithheldPpi &w : scenario.pei.withheld_ppis) {
      if (GuidEquals(w.guid, *d.Guid)) return true;
    }
    return false;
  });
  // Has to come before back(), which is undefined on an empty vector.
  if (platform_ppis_.empty()) throw ScenarioError("pei.withheld_ppis", "every platform PPI is withheld: the core needs one to start");
  // The flag that ends the list is set after the removal. Set earlier, it could be lost together
  // with a withheld last entry, and the core would read past the end of the array.
  platform_ppis_.back().Flags |= EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  // Needed before InstallPpi, because installing can run notification callbacks.
  Active active(*this);
  // A refusal here is not a mistake in the scenario, hence std::logic_error and not ScenarioError.
  if (EFI_ERROR(core_->InstallPpi(platform_ppis_.data()))) throw std::logic_error("platform PPIs refused");
}

// Defined in this file because destroying the unique_ptr members needs their complete types.
Board::~Board() = default;

std::unique_ptr<Board> Board::Default() { return std::make_unique<Board>(DefaultScenario()); }

// Creates the chipset functions that the board has by itself. Each is owned by the board through
// Add, while the address map gets a plain pointer. It uses end_of_pei_, which must therefore exist
// before this call.
void Board::BuildPciFunctions() {
  AddressMap &map = machine_->map();
  auto add = [&](const PciFunctionConfig &config) {
    PciFunction &f = Add<PciFunction>(config);
    map.MapPci(config.location, &f, config.name);
  };

  PciFunctionConfig host_bridge;
  host_bridge.name = "host-bridge";
  // Bus, device and function, in that order.
  host_bridge.location = {0, 0, 0};
  host_bridge.device_id = scenario_.pch.host_bridge_device_id;
  host_bridge.class_code = 0x060000;
  add(host_bridge);

  PciFunctionConfig lpc;
  lpc.name = "lpc";
  lpc.location = {0, 31, 0};
  lpc.device_id = scenario_.pch.lpc_device_id;
  lpc.class_code = 0x060100;
  lpc.header_type = 0x80;  // multi-function device
  // The LPC bridge has its own class for its BIOS control register, so the add helper for plain
  // functions does not fit. The pointer kept in end_of_pei_ does not own the function.
  end_of_pei_->lpc = &Add<BiosControlFunction>(*machine_, lpc, scenario_.flash_protection.lpc_bios_control);
  map.MapPci(lpc.location, end_of_pei_->lpc, lpc.name);

  for (size_t i = 0; i < scenario_.me.functions.size(); ++i) {
    const MeFunctionScenario &me = scenario_.me.functions[i];
    PciFunctionConfig f;
    f.name = "me-" + std::to_string(me.function);
    f.location = {0, 22, me.function};
    f.vendor_id = me.vendor_id;
    f.device_id = me.device_id;
    f.class_code = 0x078000;  // communication controller
    // Bit 7 marks a multi-function device. Software that scans the bus looks at functions 1 to 7
    // only when function 0 has it set, so it is given to function 0 alone.
    f.header_type = me.function == 0 ? 0x80 : 0x00;
    if (me.function == 0) f.registers.push_back({0x40, 4, scenario_.me.host_firmware_status, 0});  // HFSTS1
    try {
      add(f);
    } catch (const std::invalid_argument &e) {
      // The index names the entry of the scenario's list that could not be placed, for example
      // me.functions[1].
      throw ScenarioError("me.functions[" + std::to_string(i) + "]", e.what());
    }
  }
  BuildEndOfPeiDevices(*this, *end_of_pei_);
}

// Kept apart from BuildPciFunctions so that it can run after every built-in device has been
// placed. The error then carries the index of the listed function and not just a general message.
void Board::BuildScenarioPciFunctions() {
  for (size_t i = 0; i < scenario_.pci_functions.size(); ++i) {
    const PciFunctionConfig &config = scenario_.pci_functions[i];
    PciFunction &f = Add<PciFunction>(config);
    try {
      machine_->map().MapPci(config.location, &f, config.name);
    } catch (const std::invalid_argument &e) {
      throw ScenarioError("pci_functions[" + std::to_string(i) + "]", e.what());
    }
  }
}

// Lays out a policy container in PEI memory: the table header, then the blocks back to back in the
// order of the scenario, then the free bytes. The core's pool supplies the memory; path is used
// only to name the container in an error.
CONFIG_BLOCK_TABLE_HEADER *Board::BuildContainer(const PreMemPolicyScenario &container, const char *path) {
  uint32_t total = sizeof(CONFIG_BLOCK_TABLE_HEADER) + container.free_bytes;
  // Each b.size counts the block's own header as well as its data, so nothing is added per block.
  for (const PolicyBlockScenario &b : container.blocks) total += b.size;

  VOID *buffer = nullptr;
  if (EFI_ERROR(core_->AllocatePool(total, &buffer))) {
    throw ScenarioError(path, "the container does not fit in PEI memory (pei.memory_bytes)");
  }
  // Laid out here byte by byte, independent of the module's own container code.
  auto *bytes = static_cast<uint8_t *>(buffer);
  // Clearing the whole buffer gives zeros to block bytes that neither data nor a field sets, and
  // to the free space at the end.
  std::memset(bytes, 0, total);
  auto *table = reinterpret_cast<CONFIG_BLOCK_TABLE_HEADER *>(bytes);
  // The field has 16 bits, so the total must not exceed 0xFFFF for the size to be stored whole.
  table->Header.Size = static_cast<UINT16>(total);
  table->Header.Revision = 1;
  table->BlockCount = static_cast<UINT16>(container.blocks.size());
  table->FreeBytes = container.free_bytes;
  uint32_t offset = sizeof(CONFIG_BLOCK_TABLE_HEADER);
  for (const PolicyBlockScenario &b : container.blocks) {
    auto *header = reinterpret_cast<CONFIG_BLOCK_HEADER *>(bytes + offset);
    header->Size = b.size;
    std::memcpy(&header->Guid, &b.guid, sizeof b.guid);  // the module's EFI_GUID
    header->Revision = b.revision;
    if (!b.data.empty()) std::memcpy(bytes + offset + sizeof(CONFIG_BLOCK_HEADER), b.data.data(), b.data.size());
    // Fields are written after the raw data and so win where the two overlap. Their offsets count
    // from the start of the block, header included.
    for (const PolicyField &f : b.fields) {
      // Stores the value with the lowest byte first. A 2-byte field 0x1234 at offset 0x20 puts
      // 0x34 at 0x20 and 0x12 at 0x21 of the block.
      for (unsigned i = 0; i < f.size; ++i) bytes[offset + f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
    }
    // Moves on by the declared size and not by the bytes written, so the next block starts where a
    // reader that follows Header.Size will look. Data and fields must fit inside that size.
    offset += b.size;
  }
  return table;
}

// Switches the board from the module that is linked in to a loaded image, which runs on the
// emulated processor. It only loads and connects the image; RunEntryPoint starts it.
void Board::UseShippedModule(const loader::ShippedModule &module) {
  // Guest code reaches the core's tables at their host addresses: none may lie where the
  // machine serves device registers (a sanitizer's heap can reach down into the ECAM window).
  const auto services = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*core_->services()));
  // The table's address is rounded down to its 4 KiB page and the whole page is tested. A table at
  // 0xE0001234, for instance, tests 0xE0001000 to 0xE0001FFF.
  if (machine_->map().ClaimsAny(services & ~0xFFFu, 0x1000)) {
    throw loader::LoadError(module.path + ": this program's heap lies in the device windows (the PEI services table at " +
                            Hex(services) + "): the shipped module cannot reach it there");
  }
  // Drops an earlier image before the next is built, so the two do not exist side by side. If
  // loading then throws, loaded_ is null.
  loaded_.reset();
  // Only the services that install or notify run callbacks, which may be the module's.
  const EFI_PEI_SERVICES &table = **core_->services();
  const auto address = [](auto *function) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); };
  loaded_ = std::make_unique<loader::LoadedModule>(
      module, *machine_, std::vector<emu::CodeRange>{{core_->memory().address(), core_->memory().size()}},
      std::vector<uint32_t>{address(table.InstallPpi), address(table.ReInstallPpi), address(table.NotifyPpi)});
  loader::LoadedModule *loaded = loaded_.get();
  // Tells the core which address range belongs to the image. A call into it goes through the
  // processor of the loaded module and is not made directly. The callback keeps a plain pointer to
  // that module, so it is valid only as long as loaded_ holds the same one.
  core_->set_foreign_code({loaded->base(), loaded->size(), [loaded](uintptr_t address, const std::vector<uint32_t> &arguments) {
                             return loaded->processor().Call(static_cast<uint32_t>(address), arguments);
                           }});
}

// Runs the module once, in one of two ways. The linked-in module is dispatched with an observer
// that records its policy steps; a loaded image first has its dependency expression checked and
// may not be started at all.
EFI_STATUS Board::RunEntryPoint() {
  Active active(*this);
  policy_steps_.clear();  // a shipped module's boot keeps none: its report replays the steps
  if (loaded_ == nullptr) {
    // Copies the container after each reported step, because the module goes on changing the same
    // memory. A done value of 0 marks the start of a policy, so earlier snapshots are dropped. The
    // lambda captures nothing, as it has to convert to a plain function pointer; the vector comes
    // in through context.
    const auto record = [](VOID *context, const CONFIG_BLOCK_TABLE_HEADER *policy, UINT32 done) {
      auto &steps = *static_cast<std::vector<std::vector<uint8_t>> *>(context);
      if (done == 0) steps.clear();
      const auto *bytes = reinterpret_cast<const uint8_t *>(policy);
      steps.emplace_back(bytes, bytes + policy->Header.Size);
    };
    // Sets the module's global observer for this one dispatch. The destructor clears it after
    // Dispatch has returned or thrown, so no later call writes into policy_steps_.
    const struct Observer {
      Observer(POLICY_STEP_OBSERVER observer, void *context) {
        mPolicyStepObserver = observer;
        mPolicyStepObserverContext = context;
      }
      ~Observer() { mPolicyStepObserver = nullptr; }
    } observer(record, &policy_steps_);
    return core_->Dispatch(reinterpret_cast<PeimEntryPoint>(&PlatformInitEntryPoint));
  }
  const loader::ShippedModule &module = loaded_->module();
  shipped_dispatch_.evaluated = module.has_depex;
  if (module.has_depex) {
    // A GUID in the expression counts as true when the core can locate a PPI for it now. A PPI
    // withheld by the scenario can therefore keep the module from starting.
    shipped_dispatch_.depex = loader::EvaluateDepex(module.depex, [this](const loader::Guid &guid) {
      EFI_GUID g;
      // The loader has its own GUID type, so the bytes are copied into the EFI_GUID that LocatePpi
      // expects.
      std::memcpy(static_cast<void *>(&g), &guid, sizeof g);
      VOID *ppi = nullptr;
      return !EFI_ERROR(core_->LocatePpi(&g, 0, nullptr, &ppi));
    });
    if (!shipped_dispatch_.depex.satisfied) return 0x80000013;  // EFI_NOT_STARTED: not dispatched
  }
  // Set only past the dependency check, which lets a report tell a module that ran and failed from
  // one that was not dispatched.
  shipped_dispatch_.ran = true;
  // The file handle is the FFS file's header, as the core found it; a bare image has none.
  VOID *file = module.has_file ? const_cast<uint8_t *>(module.bytes.data() + module.file_offset) : nullptr;
  // The entry point is an address inside the loaded image, so the call relies on the foreign code
  // range that UseShippedModule registered with the core.
  return core_->Dispatch(reinterpret_cast<PeimEntryPoint>(static_cast<uintptr_t>(loaded_->entry_point())), file);
}

// Kept out of the constructor so that the PPI can appear after the module has run, as Boot does
// it. The descriptor is a member and not a local because, by the PI rules, an installed descriptor
// must stay in place after the call.
EFI_STATUS Board::InstallEcAccessPpi() {
  if (ec_ppi_ == nullptr) return EFI_NOT_FOUND;
  Active active(*this);
  ec_ppi_descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kBoardEcAccessPpiName,
                        const_cast<EC_ACCESS_PPI *>(ec_ppi_->ppi())};
  return core_->InstallPpi(&ec_ppi_descriptor_);
}

// The PPI carries no interface, hence the null pointer: its installation is the signal itself.
// Callbacks that wait for this GUID can run inside InstallPpi, which is why Active is held across
// it.
EFI_STATUS Board::SignalEndOfPei() {
  Active active(*this);
  end_of_pei_descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                            &gEfiEndOfPeiSignalPpiGuid, nullptr};
  return core_->InstallPpi(&end_of_pei_descriptor_);
}

// Plays the whole sequence: the module's entry point, then the controller's PPI if there is one,
// then the end of PEI. The order lets the module register its notifications before the events
// happen. A failed entry point does not stop the later steps; each outcome is recorded on its own.
BootResult Board::Boot() {
  BootResult result;
  result.entry_status = RunEntryPoint();
  if (ec_ppi_ != nullptr) result.ec_access_installed = !EFI_ERROR(InstallEcAccessPpi());
  result.end_of_pei_signalled = !EFI_ERROR(SignalEndOfPei());
  return result;
}

}  // namespace sim
