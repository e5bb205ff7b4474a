// UEFI variables behind EFI_PEI_READ_ONLY_VARIABLE2_PPI, with GetVariable semantics:
// EFI_BUFFER_TOO_SMALL with the size needed, EFI_NOT_FOUND, optional attributes. Every
// read is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/pi/read_only_variable2_ppi.h"
#include "sim/machine/machine.h"

namespace sim {

// A field stored over the variable's bytes, little-endian: by offset, or by a name that the
// variable's layout resolves (sim/board/variable_layouts.h).
struct VariableField {
  static constexpr uint32_t kUnset = 0xFFFFFFFF;
  std::string name;
  uint32_t offset = kUnset;
  uint8_t size = 0;  // bytes, 1 to 8; 0 until given or resolved
  uint64_t value = 0;
};

struct Variable {
  std::u16string name;
  EFI_GUID guid{};
  uint32_t attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  std::vector<uint8_t> data;
  uint32_t size = 0;  // stored size; 0: as far as data and fields reach. Zero-padded.
  std::vector<VariableField> fields;
};

// The bytes a variable holds: data, zero-padded to its size, with its fields stored over them.
std::vector<uint8_t> StoredData(const Variable &variable);

struct VariableRead {
  uint64_t time_ns;
  std::u16string name;
  EFI_GUID guid;
  uint32_t size_in;   // the caller's buffer size
  uint32_t size_out;  // what *DataSize held on return
  EFI_STATUS status;
};

class VariableStore {
 public:
  VariableStore(Machine &machine, std::vector<Variable> variables);
  VariableStore(const VariableStore &) = delete;
  VariableStore &operator=(const VariableStore &) = delete;

  const EFI_PEI_READ_ONLY_VARIABLE2_PPI *ppi() const { return &handle_.ppi; }
  const std::vector<VariableRead> &reads() const { return reads_; }
  const Variable *Find(const std::u16string &name, const EFI_GUID &guid) const;

  EFI_STATUS GetVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size, VOID *data);
  EFI_STATUS NextVariableName(UINTN *name_size, CHAR16 *name, EFI_GUID *guid);

 private:
  struct Handle {
    EFI_PEI_READ_ONLY_VARIABLE2_PPI ppi;
    VariableStore *store;
  };
  Machine &machine_;
  std::vector<Variable> variables_;
  Handle handle_;
  std::vector<VariableRead> reads_;
};

std::string ToUtf8(const std::u16string &text);
std::u16string ToUtf16(const std::string &text);

}  // namespace sim
