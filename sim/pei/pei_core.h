// A PEI core for one module, with PI semantics: the services table reached through the
// pointer below the IDT, a PPI database with callback notifications, the HOB list with the
// handoff HOB first, pool and pages from bounded PEI memory, the boot mode and status codes.
// Descriptors handed to the core are kept by pointer, never copied, as in firmware.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/pi/hob.h"
#include "sim/pi/pei_services.h"
#include "sim/machine/machine.h"
#include "sim/pei/pei_memory.h"

namespace sim {

// A PPI of the platform's list that earlier modules did not install.
struct WithheldPpi {
  std::string name;  // a label
  EFI_GUID guid{};
};

struct PeiCoreConfig {
  EFI_BOOT_MODE boot_mode = BOOT_WITH_FULL_CONFIGURATION;
  uint32_t memory_bytes = 8u << 20;         // HOBs grow up from the bottom, pages come down from the top
  uint32_t pool_limit_bytes = 0xFFFFFFFF;   // total pool the core hands out
  uint8_t uninitialised_fill = 0xAF;        // what fresh pool and pages hold: PI does not clear them
  uint32_t max_notifications = 64;          // the core's notification table; NotifyPpi fails when full
  uint32_t fail_allocation = 0;             // the module's N-th pool or page allocation fails (1: the first); 0 none
  // PEI memory runs out at the module's N-th request for it (pool, pages or a HOB, counted
  // together from 1): that request and every later one fail; 0 never.
  uint32_t memory_exhausted_from = 0;
  // Platform PPIs left out of the list installed before dispatch (a module that did not run).
  std::vector<WithheldPpi> withheld_ppis;
};

using PeimEntryPoint = EFI_PEIM_ENTRY_POINT2;

class PeiCore {
 public:
  enum class Caller { kModule, kPlatform };

  struct InstalledPpi {
    const EFI_PEI_PPI_DESCRIPTOR *descriptor;
    EFI_GUID guid;  // copied for the record only; lookups use the descriptor's
    Caller installer;
    uint64_t time_ns;
  };
  struct Notification {
    const EFI_PEI_NOTIFY_DESCRIPTOR *descriptor;
    EFI_GUID guid;
    Caller registrar;
    uint64_t time_ns;
    unsigned fired = 0;
    EFI_STATUS last_status = EFI_SUCCESS;
  };
  struct CreatedHob {
    uint32_t offset;  // from the start of the HOB list
    uint16_t type;
    uint16_t requested_length;
    Caller creator;
  };
  struct StatusCode {
    uint64_t time_ns;
    EFI_STATUS_CODE_TYPE type;
    EFI_STATUS_CODE_VALUE value;
    uint32_t instance;
    bool has_caller_id;
    EFI_GUID caller_id;
    std::vector<uint8_t> data;  // the whole EFI_STATUS_CODE_DATA, header included
  };
  // One run of module code: the entry point or a notification callback.
  struct ModuleCall {
    std::string what;     // "entry point" or the notified GUID
    uintptr_t function;   // the entry point's or callback's address
    uint64_t start_ns;
    uint64_t end_ns;
    EFI_STATUS status;
  };

  PeiCore(Machine &machine, const PeiCoreConfig &config);
  ~PeiCore();
  PeiCore(const PeiCore &) = delete;
  PeiCore &operator=(const PeiCore &) = delete;

  const EFI_PEI_SERVICES **services() { return &handle_.table; }
  Machine &machine() { return machine_; }
  PeiMemory &memory() { return memory_; }
  const PeiMemory &memory() const { return memory_; }

  // Runs the module's entry point as the dispatcher would.
  EFI_STATUS Dispatch(PeimEntryPoint entry, VOID *file_handle = nullptr);

  // Module code that is not part of this program (a loaded image on an emulated processor):
  // the entry point and callbacks inside [base, base + size) are run through invoke, with
  // their 32-bit arguments.
  struct ForeignCode {
    uintptr_t base = 0, size = 0;
    std::function<uint64_t(uintptr_t, const std::vector<uint32_t> &)> invoke;
  };
  void set_foreign_code(ForeignCode code) { foreign_ = std::move(code); }

  // The platform's side: other modules installing PPIs, leaving HOBs, allocating memory.
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *list, Caller caller = Caller::kPlatform);
  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *list, Caller caller = Caller::kPlatform);
  EFI_STATUS LocatePpi(const EFI_GUID *guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR **descriptor, VOID **ppi);
  EFI_STATUS CreateHob(UINT16 type, UINT16 length, VOID **hob, Caller caller = Caller::kPlatform);
  // A GUID HOB from an earlier module: header, name, then data.
  EFI_HOB_GUID_TYPE *AddGuidHob(const EFI_GUID &name, const std::vector<uint8_t> &data);
  template <typename Guid>  // named by a GUID of the module's formats
  EFI_HOB_GUID_TYPE *AddGuidHob(const Guid &name, const std::vector<uint8_t> &data) {
    return AddGuidHob(GuidOf(name), data);
  }
  EFI_STATUS AllocatePool(UINTN size, VOID **buffer, Caller caller = Caller::kPlatform);
  EFI_STATUS AllocatePages(EFI_MEMORY_TYPE type, UINTN pages, EFI_PHYSICAL_ADDRESS *memory);
  void RecordStatusCode(StatusCode record) { status_codes_.push_back(std::move(record)); }

  EFI_BOOT_MODE boot_mode() const { return boot_mode_; }
  EFI_HOB_HANDOFF_INFO_TABLE *hob_list() const { return phit_; }
  uint32_t pool_used() const { return pool_used_; }
  // Pool and page allocations the module asked for, failed ones included.
  uint32_t module_allocations() const { return module_allocations_; }
  // Counts one allocation of the module; false when it is the one pei.fail_allocation fails
  // or PEI memory has run out.
  bool TakeModuleAllocation();
  // One request of the module for PEI memory, in order: what it asked for and what it got.
  struct MemoryRequest {
    enum class Kind : uint8_t { kPool, kPages, kHob } kind;
    uint32_t size;     // bytes; pages: bytes of the pages
    uint32_t address;  // what the module got; 0 when the request failed
  };
  const std::vector<MemoryRequest> &module_memory_requests() const { return module_requests_; }
  // Records a request of the module; false once PEI memory has run out for it. The address
  // it got is filled in by GrantModuleMemoryRequest.
  bool TakeModuleMemoryRequest(MemoryRequest::Kind kind, uint32_t size);
  void GrantModuleMemoryRequest(const void *address);

  const std::vector<InstalledPpi> &ppis() const { return ppis_; }
  const std::vector<Notification> &notifications() const { return notifications_; }
  const std::vector<CreatedHob> &created_hobs() const { return created_hobs_; }
  const std::vector<StatusCode> &status_codes() const { return status_codes_; }
  const std::vector<ModuleCall> &module_calls() const { return module_calls_; }

  // Services-table thunks find their core through the services pointer.
  static PeiCore &From(const EFI_PEI_SERVICES **services);

 private:
  struct Handle {
    const EFI_PEI_SERVICES *table;  // what EFI_PEI_SERVICES ** points to
    PeiCore *core;
  };

  void FireNotifications(const EFI_PEI_PPI_DESCRIPTOR *installed, size_t due);  // the first due notifications
  EFI_STATUS RunCallback(Notification &notification, const EFI_PEI_PPI_DESCRIPTOR *ppi);
  uint32_t FreeBottom() const;
  void WriteEndOfHobList(uint8_t *at);

  Machine &machine_;
  PeiCoreConfig config_;
  PeiMemory memory_;
  EFI_PEI_SERVICES table_;
  Handle handle_;
  EFI_BOOT_MODE boot_mode_;
  EFI_HOB_HANDOFF_INFO_TABLE *phit_ = nullptr;
  uint8_t *end_of_hob_list_ = nullptr;
  uint32_t free_top_ = 0;  // offset in PEI memory; pages are allocated below it
  uint32_t pool_used_ = 0;
  uint32_t module_allocations_ = 0;
  std::vector<MemoryRequest> module_requests_;
  // Notifications may be registered from inside a callback: indexes, not iterators.
  std::vector<InstalledPpi> ppis_;
  std::vector<Notification> notifications_;
  std::vector<CreatedHob> created_hobs_;
  std::vector<StatusCode> status_codes_;
  std::vector<ModuleCall> module_calls_;
  ForeignCode foreign_;
  bool Foreign(uintptr_t address) const { return foreign_.invoke && address - foreign_.base < foreign_.size; }
};

std::string GuidToString(const EFI_GUID &guid);
// A GUID of the module's formats (its own EFI_GUID) is formatted and compared as the same bits.
template <typename Guid>
std::string GuidToString(const Guid &guid) {
  return GuidToString(GuidOf(guid));
}
template <typename A, typename B>
bool GuidEquals(const A &a, const B &b) {
  static_assert(sizeof(A) == sizeof(EFI_GUID) && sizeof(B) == sizeof(EFI_GUID));
  return std::memcmp(&a, &b, sizeof(EFI_GUID)) == 0;
}

}  // namespace sim
