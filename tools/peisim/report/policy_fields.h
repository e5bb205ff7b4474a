// The silicon policy's blocks as the report decodes them: a name per block and the named
// fields of each (offset from the block's header, width in bytes), which are secrets, and
// which hold addresses of memory the boot allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pi/uefi_base.h"

namespace sim {
class Board;
}

namespace peisim {

struct PolicyFieldSpec {
  std::string name;
  uint32_t offset;
  unsigned width;
  bool secret = false;     // never shown in the clear unless the run asks for secrets
  bool allocated = false;  // an address of memory the boot allocated (differs from board to board)
};

struct PolicyBlockSpec {
  const EFI_GUID *guid;
  const char *name;
  std::vector<PolicyFieldSpec> fields;
};

// The block's name and fields in one search; null for a block the report does not know.
const PolicyBlockSpec *FindPolicyBlock(const EFI_GUID &block);
const PolicyBlockSpec *FindPolicyBlockNamed(std::string_view name);  // null for no such name
const std::vector<PolicyFieldSpec> &PolicyFieldsOf(const EFI_GUID &block);
std::string PolicyBlockName(const EFI_GUID &block);

// A byte range of a report's raw bytes replaced by zeros.
struct RedactedRange {
  uint32_t offset;
  uint32_t length;
  std::string what;
};
// The secret fields of a policy container, as ranges of its bytes.
std::vector<RedactedRange> PolicySecretRanges(const void *container);

// The value of a field of the policy the module installed, as the report shows it ("0x..."),
// or nothing when the policy, the block or the field is not there.
std::optional<std::string> InstalledPolicyField(const sim::Board &board, const std::string &block, const std::string &field);

}  // namespace peisim
