// A simulated board built from a scenario: the machine with its devices, the PEI core with
// the PPIs and HOBs of earlier modules, and the module's three entry points driven as the
// PEI core would drive them. A board is one boot; build a new one for the next.
#pragma once

#include <memory>
#include <vector>

#include "policy/config_block.h"
#include "sim/board/board_end_of_pei.h"
#include "sim/board/scenario.h"
#include "sim/devices/acpi_pm_timer.h"
#include "sim/devices/embedded_controller.h"
#include "sim/devices/post_code_port.h"
#include "sim/loader/shipped_module.h"
#include "sim/machine/machine.h"
#include "sim/machine/mtrr.h"
#include "sim/pei/board_routines.h"
#include "sim/pei/ec_access_ppi.h"
#include "sim/pei/firmware_volume_ppi.h"
#include "sim/pei/pcd_database.h"
#include "sim/pei/pei_core.h"
#include "sim/pei/variable_store.h"

namespace sim {

struct BootResult {
  EFI_STATUS entry_status = EFI_SUCCESS;
  bool ec_access_installed = false;
  bool end_of_pei_signalled = false;
};

class Board {
 public:
  // Throws ScenarioError with the JSON path when the scenario places devices that collide,
  // and PeerUnreachable when a peer it names (a software TPM's port) does not answer.
  explicit Board(const Scenario &scenario);
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  static std::unique_ptr<Board> Default();

  const Scenario &scenario() const { return scenario_; }
  Machine &machine() { return *machine_; }
  const Machine &machine() const { return *machine_; }
  PeiCore &core() { return *core_; }
  const PeiCore &core() const { return *core_; }
  PcdDatabase &pcds() { return *pcds_; }
  const PcdDatabase &pcds() const { return *pcds_; }
  VariableStore &variables() { return *variables_; }
  const VariableStore &variables() const { return *variables_; }
  EmbeddedController *ec() { return ec_.get(); }
  const EmbeddedController *ec() const { return ec_.get(); }
  EcAccessPpi *ec_access_ppi() { return ec_ppi_.get(); }
  const EcAccessPpi *ec_access_ppi() const { return ec_ppi_.get(); }
  const PostCodePort &post_codes() const { return *post_codes_; }
  // The FFS2 firmware-volume PPI; null when the scenario has none installed.
  const FirmwareVolumePpi *firmware_volume() const { return firmware_volume_.get(); }
  CONFIG_BLOCK_TABLE_HEADER *pre_mem_policy() const { return pre_mem_policy_; }
  // Another module's board configuration container; null when the board has none.
  CONFIG_BLOCK_TABLE_HEADER *board_config_ppi() const { return board_config_ppi_; }
  // The board HOB an earlier module left (its header); null when the board has none.
  const EFI_HOB_GUID_TYPE *board_hob() const { return board_hob_; }
  const BoardRoutines &board_routines() const { return *routines_; }
  // The MTRRs; null on a processor without them (cpu.mtrr false).
  const MtrrRegisters *mtrr() const { return mtrr_.get(); }
  // The End-of-PEI parts: flash protection, Thunderbolt, CMOS, HOBs and PPIs.
  const EndOfPeiParts &end_of_pei() const { return *end_of_pei_; }
  EndOfPeiParts &end_of_pei() { return *end_of_pei_; }

  // The first device of type T the board has, or null.
  template <typename T>
  T *Find() const {
    for (const auto &d : devices_) {
      if (auto *t = dynamic_cast<T *>(d.get())) return t;
    }
    return nullptr;
  }
  // Every device of type T, in the order the board built them.
  template <typename T>
  std::vector<T *> FindAll() const {
    std::vector<T *> found;
    for (const auto &d : devices_) {
      if (auto *t = dynamic_cast<T *>(d.get())) found.push_back(t);
    }
    return found;
  }

  // Makes this board's machine, PCD database, EC and firmware-volume PPIs current, so that
  // module code can be called directly (tests of one operation); the entry points below do it
  // themselves.
  class Active {
   public:
    explicit Active(Board &board);

   private:
    Machine::Scope machine_;
    PcdDatabase::Scope pcds_;
    EcAccessPpi::Scope ec_;
    BoardRoutines::Scope routines_;
    FlashLockOverridePpi::Scope flash_override_;
    FirmwareVolumePpi::Scope firmware_volume_;
  };
  [[nodiscard]] Active Activate() { return Active(*this); }

  // The boot as the PEI core runs it: dispatch, then (when the board has an EC) the EC
  // module's PPI, then the End-of-PEI signal.
  EFI_STATUS RunEntryPoint();

  // Boots the shipped module instead of the host build: its image loaded now (fresh for this
  // board), its dependency expression evaluated at dispatch. The module must outlive the board.
  // Throws loader::LoadError when the image cannot be loaded.
  void UseShippedModule(const loader::ShippedModule &module);
  const loader::LoadedModule *shipped() const { return loaded_.get(); }
  // The dispatch of the shipped module: its dependency expression and whether it ran.
  struct ShippedDispatch {
    bool evaluated = false;
    loader::DepexResult depex;
    bool ran = false;
  };
  const ShippedDispatch &shipped_dispatch() const { return shipped_dispatch_; }
  // The policy container as the host build's boot left it after creation and after each
  // update step (the report's attribution); empty for a shipped module or no policy built.
  const std::vector<std::vector<uint8_t>> &policy_steps() const { return policy_steps_; }
  EFI_STATUS InstallEcAccessPpi();
  EFI_STATUS SignalEndOfPei();
  BootResult Boot();

  // Devices built by the sections' builders; the board owns them.
  template <typename T, typename... Args>
  T &Add(Args &&...args) {
    auto device = std::make_unique<T>(std::forward<Args>(args)...);
    T &ref = *device;
    devices_.push_back(std::move(device));
    return ref;
  }

 private:
  // A config-block container laid out from its scenario, in PEI pool; path names it in errors.
  CONFIG_BLOCK_TABLE_HEADER *BuildContainer(const PreMemPolicyScenario &container, const char *path);
  void BuildPciFunctions();  // the host bridge, the LPC bridge and the ME functions
  void BuildScenarioPciFunctions();

  Scenario scenario_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<PeiCore> core_;
  std::unique_ptr<PcdDatabase> pcds_;
  std::unique_ptr<VariableStore> variables_;
  std::unique_ptr<EmbeddedController> ec_;
  std::unique_ptr<EcAccessPpi> ec_ppi_;
  std::unique_ptr<PostCodePort> post_codes_;
  std::unique_ptr<AcpiPmTimer> pm_timer_;
  std::unique_ptr<FirmwareVolumePpi> firmware_volume_;
  std::vector<std::unique_ptr<RegisterDevice>> devices_;
  std::vector<EFI_PEI_PPI_DESCRIPTOR> platform_ppis_;  // kept alive: the core keeps pointers
  EFI_PEI_PPI_DESCRIPTOR ec_ppi_descriptor_{};
  EFI_PEI_PPI_DESCRIPTOR end_of_pei_descriptor_{};
  CONFIG_BLOCK_TABLE_HEADER *pre_mem_policy_ = nullptr;
  CONFIG_BLOCK_TABLE_HEADER *board_config_ppi_ = nullptr;
  const EFI_HOB_GUID_TYPE *board_hob_ = nullptr;
  std::unique_ptr<BoardRoutines> routines_;
  std::unique_ptr<MtrrRegisters> mtrr_;
  std::unique_ptr<EndOfPeiParts> end_of_pei_ = std::make_unique<EndOfPeiParts>();
  std::unique_ptr<loader::LoadedModule> loaded_;  // last: gone before the machine it runs on
  ShippedDispatch shipped_dispatch_;
  std::vector<std::vector<uint8_t>> policy_steps_;
};

}  // namespace sim
