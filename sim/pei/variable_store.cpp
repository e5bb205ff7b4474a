// Read-only variable store.
#include "sim/pei/variable_store.h"

#include <algorithm>
#include <cstring>

#include "sim/pei/pei_core.h"

namespace sim {
namespace {

// Serves a fixed set of variables to a module through a C-style PPI table. The constructor
// flattens each variable into its final bytes with StoredData and fills in the table. A call
// through the table enters a thunk, which recovers the store from the table's address and forwards
// to the matching method. GetVariable logs lookups in reads_, while NextVariableName walks the
// variables in stored order without logging.
constexpr size_t kMaxNameLength = 1024;  // a name without its terminator ends the search here

// Mirrors the private VariableStore::Handle, which the thunks cannot name. The PPI must stay the
// first member of both, so that a pointer to it is also a pointer to the handle; keep the two
// layouts identical.
struct VariableHandleView {
  EFI_PEI_READ_ONLY_VARIABLE2_PPI ppi;
  VariableStore *store;
};

// self must be the pointer that ppi() returned: a copied table would have no store pointer behind
// it.
EFI_STATUS EFIAPI GetVariableThunk(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *self, const CHAR16 *name,
                                   const EFI_GUID *guid, UINT32 *attributes, UINTN *size, VOID *data) {
  return reinterpret_cast<const VariableHandleView *>(self)->store->GetVariable(name, guid, attributes, size, data);
}

EFI_STATUS EFIAPI NextVariableNameThunk(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *self, UINTN *name_size,
                                        CHAR16 *name, EFI_GUID *guid) {
  return reinterpret_cast<const VariableHandleView *>(self)->store->NextVariableName(name_size, name, guid);
}

}  // namespace

// Encodes each 16-bit unit on its own as one to three bytes. For example, 0x00E9 becomes C3 A9 and
// 0x20AC becomes E2 82 AC.
std::string ToUtf8(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string ToUtf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else if (i + 2 < text.size()) {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      i += 3;
    } else {
      // A multi-byte sequence cut short by the end of the text stops the decoding, and what came
      // before it is returned.
      break;
    }
  }
  return out;
}

// An explicit size wins; otherwise the result reaches to the end of the data or the furthest
// field. With 2 data bytes and a 2-byte field at offset 4, the result is 6 bytes, with bytes 2 and
// 3 zero. Field offsets must be resolved beforehand, since kUnset would be taken as a real offset.
std::vector<uint8_t> StoredData(const Variable &variable) {
  size_t size = variable.size != 0 ? variable.size : variable.data.size();
  if (variable.size == 0) {
    for (const VariableField &f : variable.fields) size = std::max<size_t>(size, size_t{f.offset} + f.size);
  }
  std::vector<uint8_t> bytes = variable.data;
  // This also cuts data that is longer than an explicit size.
  bytes.resize(size, 0);
  for (const VariableField &f : variable.fields) {
    // Field bytes past the end are dropped: a 4-byte field at offset 2 of a 4-byte variable keeps
    // only its low two bytes.
    for (unsigned i = 0; i < f.size && size_t{f.offset} + i < bytes.size(); ++i) {
      bytes[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
    }
  }
  return bytes;
}

VariableStore::VariableStore(Machine &machine, std::vector<Variable> variables)
    : machine_(machine), variables_(std::move(variables)) {
  for (Variable &v : variables_) {
    // From here on data alone is the variable's content. Clearing size and fields keeps the
    // lookups from having to consider them.
    v.data = StoredData(v);
    v.size = 0;
    v.fields.clear();
  }
  static_assert(sizeof(Handle) == sizeof(VariableHandleView));
  handle_.ppi.GetVariable = GetVariableThunk;
  handle_.ppi.NextVariableName = NextVariableNameThunk;
  handle_.store = this;
}

// The first match wins. The pointer refers into variables_, which no method changes after
// construction, so it stays valid as long as the store.
const Variable *VariableStore::Find(const std::u16string &name, const EFI_GUID &guid) const {
  for (const Variable &v : variables_) {
    if (v.name == name && GuidEquals(v.guid, guid)) return &v;
  }
  return nullptr;
}

EFI_STATUS VariableStore::GetVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size,
                                      VOID *data) {
  // Calls refused here leave no entry in reads(), unlike the failures below.
  if (name == nullptr || guid == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string key;
  while (key.size() < kMaxNameLength && name[key.size()] != 0) key += name[key.size()];
  VariableRead read{machine_.clock().Now(), key, *guid, *size, *size, EFI_SUCCESS};
  const Variable *v = Find(key, *guid);
  if (v == nullptr) {
    read.status = EFI_NOT_FOUND;
  } else if (*size < v->data.size()) {
    *size = static_cast<UINTN>(v->data.size());
    // The size is tested before the data pointer, so the usual query with size 0 and null data
    // gets the needed size for a non-empty variable. Attributes are written only on success.
    read.status = EFI_BUFFER_TOO_SMALL;
  } else if (data == nullptr) {
    read.status = EFI_INVALID_PARAMETER;
  } else {
    if (!v->data.empty()) std::memcpy(data, v->data.data(), v->data.size());
    *size = static_cast<UINTN>(v->data.size());
    if (attributes != nullptr) *attributes = v->attributes;
  }
  // Taken after the branches, because both success and a short buffer change *size.
  read.size_out = *size;
  const EFI_STATUS status = read.status;
  reads_.push_back(std::move(read));
  return status;
}

EFI_STATUS VariableStore::NextVariableName(UINTN *name_size, CHAR16 *name, EFI_GUID *guid) {
  if (name_size == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  // An empty name starts the enumeration; otherwise continue after the given variable.
  size_t next = 0;
  if (name[0] != 0) {
    std::u16string key;
    while (key.size() < kMaxNameLength && name[key.size()] != 0) key += name[key.size()];
    next = variables_.size();  // an unknown name ends the enumeration
    for (size_t i = 0; i < variables_.size(); ++i) {
      // Continues at the entry after the match; after the last variable, next equals the count and
      // the walk ends below.
      if (variables_[i].name == key && GuidEquals(variables_[i].guid, *guid)) next = i + 1;
    }
  }
  if (next >= variables_.size()) return EFI_NOT_FOUND;
  const Variable &v = variables_[next];
  // Counts bytes, terminator included: a two-character name needs 6.
  const UINTN needed = static_cast<UINTN>((v.name.size() + 1) * sizeof(CHAR16));
  if (*name_size < needed) {
    *name_size = needed;
    // The name and GUID stay as they were, so the caller can repeat the call from the same
    // position with a larger buffer.
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(name, v.name.c_str(), needed);
  *name_size = needed;
  *guid = v.guid;
  return EFI_SUCCESS;
}

}  // namespace sim
