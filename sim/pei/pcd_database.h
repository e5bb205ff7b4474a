// The dynamic PCD database of the PCD module, behind both PCD PPIs. Tokens are typed; a
// get or set with the wrong width, or of a token the database does not have, is a fault
// (the real database asserts). Every get and set is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/pi/pcd_ppi.h"
#include "sim/machine/machine.h"

namespace sim {

enum class PcdType { kUint8, kUint16, kUint32, kUint64, kBool, kPointer };
unsigned PcdTypeBits(PcdType type);  // 0 for a pointer
const char *PcdTypeName(PcdType type);

struct PcdEntry {
  uint32_t token = 0;
  std::optional<EFI_GUID> token_space;  // set: reached through EFI_PEI_PCD_PPI only
  PcdType type = PcdType::kUint8;
  uint64_t value = 0;
  std::vector<uint8_t> bytes;  // pointer PCDs
  std::string name;
};

struct PcdAccess {
  uint64_t time_ns;
  bool set;
  uint32_t token;
  std::optional<EFI_GUID> token_space;
  unsigned width_bits;  // 0 for a pointer
  uint64_t value;       // for a pointer get: the address handed out
  EFI_STATUS status;    // sets only
};

class PcdDatabase {
 public:
  // allocate gives memory for pointer PCDs that stays valid for the database's life.
  PcdDatabase(Machine &machine, std::vector<PcdEntry> entries, const std::function<void *(size_t)> &allocate);
  PcdDatabase(const PcdDatabase &) = delete;
  PcdDatabase &operator=(const PcdDatabase &) = delete;

  const PCD_PPI *ppi() const { return &ppi_; }
  const EFI_PEI_PCD_PPI *pi_ppi() const { return &pi_ppi_; }

  const std::vector<PcdAccess> &accesses() const { return accesses_; }
  const PcdEntry *Find(uint32_t token, const std::optional<EFI_GUID> &space = std::nullopt) const;

  // Get and set as the PPIs do, with recording; the PPI thunks call these.
  uint64_t Get(const std::optional<EFI_GUID> &space, uint32_t token, PcdType type);
  void *GetPointer(const std::optional<EFI_GUID> &space, uint32_t token);
  EFI_STATUS Set(const std::optional<EFI_GUID> &space, uint32_t token, PcdType type, uint64_t value);

  static PcdDatabase *Current() { return sim::Current<PcdDatabase>::Get(); }
  using Scope = sim::Current<PcdDatabase>::Scope;

 private:
  PcdEntry *Lookup(const std::optional<EFI_GUID> &space, uint32_t token);
  std::string Describe(const std::optional<EFI_GUID> &space, uint32_t token) const;

  Machine &machine_;
  std::vector<PcdEntry> entries_;
  std::vector<void *> pointers_;  // per entry: where a pointer PCD's bytes live
  PCD_PPI ppi_;
  EFI_PEI_PCD_PPI pi_ppi_;
  std::vector<PcdAccess> accesses_;
};

}  // namespace sim
