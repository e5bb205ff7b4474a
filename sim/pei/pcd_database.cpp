// PCD database and the two PPIs over it.
#include "sim/pei/pcd_database.h"

#include <cstdio>
#include <cstring>

#include "sim/pei/pei_core.h"

namespace sim {
namespace {

// The PPI functions receive no instance, so each finds the database through the current scope.
// Calling one with no PcdDatabase::Scope active would dereference a null or stale pointer.
PcdDatabase &Db() { return *PcdDatabase::Current(); }

// PCD_PPI: token numbers of the default token space.
VOID EFIAPI SetSku(UINTN) {}
// The narrowing casts in these getters lose nothing: Get returns a value only when the entry has
// the requested type, and stored values are already masked to it. A failed get yields 0.
UINT8 EFIAPI Get8(UINTN t) { return static_cast<UINT8>(Db().Get(std::nullopt, t, PcdType::kUint8)); }
UINT16 EFIAPI Get16(UINTN t) { return static_cast<UINT16>(Db().Get(std::nullopt, t, PcdType::kUint16)); }
UINT32 EFIAPI Get32(UINTN t) { return static_cast<UINT32>(Db().Get(std::nullopt, t, PcdType::kUint32)); }
UINT64 EFIAPI Get64(UINTN t) { return Db().Get(std::nullopt, t, PcdType::kUint64); }
VOID *EFIAPI GetPtr(UINTN t) { return Db().GetPointer(std::nullopt, t); }
BOOLEAN EFIAPI GetBool(UINTN t) { return Db().Get(std::nullopt, t, PcdType::kBool) != 0; }
// Uses Find directly, so a size query is not recorded and an unknown token gives 0 without a
// fault. A kUint32 entry gives 32 / 8 = 4, a kBool entry 1, and a pointer entry the length of its
// bytes.
UINTN EFIAPI GetSize(UINTN t) {
  const PcdEntry *e = Db().Find(t);
  return e == nullptr ? 0 : e->type == PcdType::kPointer ? e->bytes.size() : PcdTypeBits(e->type) / 8;
}
// The getters with a GUID serve both PPI tables. They dereference g, so it must not be null.
UINT8 EFIAPI Get8Ex(const EFI_GUID *g, UINTN t) { return static_cast<UINT8>(Db().Get(*g, t, PcdType::kUint8)); }
UINT16 EFIAPI Get16Ex(const EFI_GUID *g, UINTN t) { return static_cast<UINT16>(Db().Get(*g, t, PcdType::kUint16)); }
UINT32 EFIAPI Get32Ex(const EFI_GUID *g, UINTN t) { return static_cast<UINT32>(Db().Get(*g, t, PcdType::kUint32)); }
UINT64 EFIAPI Get64Ex(const EFI_GUID *g, UINTN t) { return Db().Get(*g, t, PcdType::kUint64); }
VOID *EFIAPI GetPtrEx(const EFI_GUID *g, UINTN t) { return Db().GetPointer(*g, t); }
BOOLEAN EFIAPI GetBoolEx(const EFI_GUID *g, UINTN t) { return Db().Get(*g, t, PcdType::kBool) != 0; }
UINTN EFIAPI GetSizeEx(const EFI_GUID *g, UINTN t) {
  const PcdEntry *e = Db().Find(t, *g);
  return e == nullptr ? 0 : e->type == PcdType::kPointer ? e->bytes.size() : PcdTypeBits(e->type) / 8;
}
EFI_STATUS EFIAPI Set8(UINTN t, UINT8 v) { return Db().Set(std::nullopt, t, PcdType::kUint8, v); }
EFI_STATUS EFIAPI Set16(UINTN t, UINT16 v) { return Db().Set(std::nullopt, t, PcdType::kUint16, v); }
EFI_STATUS EFIAPI Set32(UINTN t, UINT32 v) { return Db().Set(std::nullopt, t, PcdType::kUint32, v); }
EFI_STATUS EFIAPI Set64(UINTN t, UINT64 v) { return Db().Set(std::nullopt, t, PcdType::kUint64, v); }
// Pointer PCDs cannot be changed through either PPI; the refusal is not recorded among the
// accesses.
EFI_STATUS EFIAPI SetPtr(UINTN, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
// v != 0 turns the BOOLEAN into 0 or 1 before Set masks it with 1. Without it a true value of 2
// would be stored as 0.
EFI_STATUS EFIAPI SetBool(UINTN t, BOOLEAN v) { return Db().Set(std::nullopt, t, PcdType::kBool, v != 0); }

// EFI_PEI_PCD_PPI: token space GUID and token number.
VOID EFIAPI PiSetSku(UINTN) {}
EFI_STATUS EFIAPI PiSet8(const EFI_GUID *g, UINTN t, UINT8 v) { return Db().Set(*g, t, PcdType::kUint8, v); }
EFI_STATUS EFIAPI PiSet16(const EFI_GUID *g, UINTN t, UINT16 v) { return Db().Set(*g, t, PcdType::kUint16, v); }
EFI_STATUS EFIAPI PiSet32(const EFI_GUID *g, UINTN t, UINT32 v) { return Db().Set(*g, t, PcdType::kUint32, v); }
EFI_STATUS EFIAPI PiSet64(const EFI_GUID *g, UINTN t, UINT64 v) { return Db().Set(*g, t, PcdType::kUint64, v); }
EFI_STATUS EFIAPI PiSetPtr(const EFI_GUID *, UINTN, UINTN *, VOID *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PiSetBool(const EFI_GUID *g, UINTN t, BOOLEAN v) { return Db().Set(*g, t, PcdType::kBool, v != 0); }

// The members this database does not serve.
EFI_STATUS EFIAPI CallbackOnSet(UINTN, const EFI_GUID *, PCD_PPI_CALLBACK) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI CancelCallback(UINTN, const EFI_GUID *, PCD_PPI_CALLBACK) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PiCallbackOnSet(const EFI_GUID *, UINTN, EFI_PEI_PCD_PPI_CALLBACK) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PiCancelCallback(const EFI_GUID *, UINTN, EFI_PEI_PCD_PPI_CALLBACK) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetNextToken(const EFI_GUID *, UINTN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetNextTokenSpace(const EFI_GUID **) { return EFI_UNSUPPORTED; }

// The bits a stored value may use: 0x1FF kept as a kUint8 becomes 0xFF. A kBool keeps one bit
// although PcdTypeBits reports the 8 bits of a BOOLEAN.
uint64_t Mask(PcdType type) {
  switch (type) {
    case PcdType::kUint8: return 0xFF;
    case PcdType::kUint16: return 0xFFFF;
    case PcdType::kUint32: return 0xFFFFFFFF;
    case PcdType::kBool: return 1;
    default: return ~0ull;
  }
}

}  // namespace

unsigned PcdTypeBits(PcdType type) {
  switch (type) {
    case PcdType::kUint8: return 8;
    case PcdType::kUint16: return 16;
    case PcdType::kUint32: return 32;
    case PcdType::kUint64: return 64;
    case PcdType::kBool: return 8;
    case PcdType::kPointer: return 0;
  }
  return 0;
}

const char *PcdTypeName(PcdType type) {
  switch (type) {
    case PcdType::kUint8: return "uint8";
    case PcdType::kUint16: return "uint16";
    case PcdType::kUint32: return "uint32";
    case PcdType::kUint64: return "uint64";
    case PcdType::kBool: return "bool";
    case PcdType::kPointer: return "pointer";
  }
  return "?";
}

PcdDatabase::PcdDatabase(Machine &machine, std::vector<PcdEntry> entries,
                         const std::function<void *(size_t)> &allocate)
    : machine_(machine), entries_(std::move(entries)) {
  for (PcdEntry &e : entries_) {
    void *p = nullptr;
    if (e.type == PcdType::kPointer) {
      p = allocate(e.bytes.empty() ? 1 : e.bytes.size());
      if (p != nullptr && !e.bytes.empty()) std::memcpy(p, e.bytes.data(), e.bytes.size());
    } else {
      e.value &= Mask(e.type);
    }
    pointers_.push_back(p);
  }
  // The Ex setters of PCD_PPI take what EFI_PEI_PCD_PPI's setters take.
  ppi_ = PCD_PPI{SetSku,  Get8,    Get16,    Get32,    Get64,    GetPtr,   GetBool,       GetSize,
                 Get8Ex,  Get16Ex, Get32Ex,  Get64Ex,  GetPtrEx, GetBoolEx, GetSizeEx,    Set8,
                 Set16,   Set32,   Set64,    SetPtr,   SetBool,  PiSet8,   PiSet16,       PiSet32,
                 PiSet64, PiSetPtr, PiSetBool, CallbackOnSet, CancelCallback, GetNextToken, GetNextTokenSpace};
  pi_ppi_ = EFI_PEI_PCD_PPI{PiSetSku,  Get8Ex,    Get16Ex,         Get32Ex,          Get64Ex,      GetPtrEx,
                            GetBoolEx, GetSizeEx, PiSet8,          PiSet16,          PiSet32,      PiSet64,
                            PiSetPtr,  PiSetBool, PiCallbackOnSet, PiCancelCallback, GetNextToken, GetNextTokenSpace};
}

const PcdEntry *PcdDatabase::Find(uint32_t token, const std::optional<EFI_GUID> &space) const {
  for (const PcdEntry &e : entries_) {
    // A token matches only in the same kind of lookup: token 5 without a token space and token 5
    // inside one are different PCDs. If two entries are equal in both, the first one wins.
    if (e.token != token || e.token_space.has_value() != space.has_value()) continue;
    if (space && !GuidEquals(*space, *e.token_space)) continue;
    return &e;
  }
  return nullptr;
}

PcdEntry *PcdDatabase::Lookup(const std::optional<EFI_GUID> &space, uint32_t token) {
  // The const_cast is legitimate because entries_ itself is not const; it spares a second copy of
  // the search.
  return const_cast<PcdEntry *>(Find(token, space));
}

std::string PcdDatabase::Describe(const std::optional<EFI_GUID> &space, uint32_t token) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "PCD token 0x%X", token);
  return space ? std::string(buffer) + " of token space " + GuidToString(*space) : std::string(buffer);
}

// A token that is missing or has another type raises a fault and reads as 0. The access is
// recorded either way, with EFI_SUCCESS, so the fault and not the record shows that a get failed.
uint64_t PcdDatabase::Get(const std::optional<EFI_GUID> &space, uint32_t token, PcdType type) {
  PcdEntry *e = Lookup(space, token);
  uint64_t value = 0;
  if (e == nullptr) {
    machine_.RaiseFault("get of " + Describe(space, token) + ", which the PCD database does not have");
  } else if (e->type != type) {
    machine_.RaiseFault("get of " + Describe(space, token) + " as " + PcdTypeName(type) + "; it is " +
                        PcdTypeName(e->type));
  } else {
    value = e->value;
  }
  accesses_.push_back(PcdAccess{machine_.clock().Now(), false, token, space, PcdTypeBits(type), value, EFI_SUCCESS});
  return value;
}

void *PcdDatabase::GetPointer(const std::optional<EFI_GUID> &space, uint32_t token) {
  PcdEntry *e = Lookup(space, token);
  void *p = nullptr;
  if (e == nullptr || e->type != PcdType::kPointer) {
    machine_.RaiseFault("pointer get of " + Describe(space, token) +
                        (e == nullptr ? ", which the PCD database does not have" : ", which is not a pointer PCD"));
  } else {
    // The entry's position in entries_ selects its memory. Nothing adds or removes entries after
    // construction, so positions and the addresses handed out stay the same.
    p = pointers_[static_cast<size_t>(e - entries_.data())];
  }
  accesses_.push_back(PcdAccess{machine_.clock().Now(), false, token, space, 0, reinterpret_cast<uintptr_t>(p), EFI_SUCCESS});
  return p;
}

EFI_STATUS PcdDatabase::Set(const std::optional<EFI_GUID> &space, uint32_t token, PcdType type, uint64_t value) {
  PcdEntry *e = Lookup(space, token);
  EFI_STATUS status = EFI_SUCCESS;
  if (e == nullptr) {
    machine_.RaiseFault("set of " + Describe(space, token) + ", which the PCD database does not have");
    status = EFI_NOT_FOUND;
  } else if (e->type != type) {
    // The entry keeps its old value and the caller learns of the mismatch from the status.
    status = EFI_INVALID_PARAMETER;  // the database checks the size of a set
  } else {
    e->value = value & Mask(type);
  }
  // Refused sets are recorded as well, with their status. The value is the one the caller passed,
  // before masking.
  accesses_.push_back(PcdAccess{machine_.clock().Now(), true, token, space, PcdTypeBits(type), value, status});
  return status;
}

}  // namespace sim
