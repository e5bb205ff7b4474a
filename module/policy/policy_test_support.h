// Test helpers for the silicon policy: the installed container, its blocks and fields, and
// scenario edits for the inputs the update steps read.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "policy/config_block.h"
#include "policy/silicon_policy.h"
#include "sim/board/board.h"

namespace policy_test {

// The container the module installed as the policy PPI, or null.
inline const CONFIG_BLOCK_TABLE_HEADER *InstalledPolicy(const sim::Board &board) {
  for (const auto &p : board.core().ppis()) {
    if (p.installer == sim::PeiCore::Caller::kModule && sim::GuidEquals(p.guid, gSiliconPolicyPpiGuid)) {
      return static_cast<const CONFIG_BLOCK_TABLE_HEADER *>(p.descriptor->Ppi);
    }
  }
  return nullptr;
}

// The block named guid, walked independently of the module's lookup; null when absent.
inline const uint8_t *BlockOf(const CONFIG_BLOCK_TABLE_HEADER *policy, const EFI_GUID &guid) {
  if (policy == nullptr) return nullptr;
  const auto *bytes = reinterpret_cast<const uint8_t *>(policy);
  uint32_t offset = sizeof(CONFIG_BLOCK_TABLE_HEADER);
  for (uint16_t i = 0; i < policy->BlockCount; ++i) {
    const auto *h = reinterpret_cast<const CONFIG_BLOCK_HEADER *>(bytes + offset);
    if (sim::GuidEquals(h->Guid, guid)) return bytes + offset;
    offset += h->Size;
  }
  return nullptr;
}

// One field of a policy block: {block, offset, width, value}.
struct Row {
  const EFI_GUID *guid;
  uint32_t offset;
  unsigned width;
  uint64_t value;
};

inline uint64_t FieldOf(const uint8_t *block, uint32_t offset, unsigned width) {
  uint64_t v = 0;
  std::memcpy(&v, block + offset, width);
  return v;
}

// A board booted once; its installed policy's field.
struct Booted {
  explicit Booted(const sim::Scenario &s) : board(s) { result = board.Boot(); }
  uint64_t Field(const EFI_GUID &guid, uint32_t offset, unsigned width) const {
    const uint8_t *b = BlockOf(InstalledPolicy(board), guid);
    return b == nullptr ? ~0ull : FieldOf(b, offset, width);
  }
  const uint8_t *Block(const EFI_GUID &guid) const { return BlockOf(InstalledPolicy(board), guid); }
  sim::Board board;
  sim::BootResult result;
};

inline sim::Variable *FindVariable(sim::Scenario &s, const std::u16string &name) {
  for (sim::Variable &v : s.variables) {
    if (v.name == name) return &v;
  }
  return nullptr;
}
inline void RemoveVariable(sim::Scenario &s, const std::u16string &name) {
  std::erase_if(s.variables, [&](const sim::Variable &v) { return v.name == name; });
}
inline void SetVariable(sim::Scenario &s, const std::u16string &name, const EFI_GUID &guid, std::vector<uint8_t> data) {
  if (sim::Variable *v = FindVariable(s, name)) {
    v->data = std::move(data);
    return;
  }
  sim::Variable v;
  v.name = name;
  v.guid = guid;
  v.data = std::move(data);
  s.variables.push_back(v);
}
// The pre-memory block named guid in the scenario.
inline sim::PolicyBlockScenario *PreMemBlock(sim::Scenario &s, const EFI_GUID &guid) {
  for (sim::PolicyBlockScenario &b : s.pre_mem_policy.blocks) {
    if (sim::GuidEquals(b.guid, guid)) return &b;
  }
  return nullptr;
}
inline void SetPreMemByte(sim::Scenario &s, const EFI_GUID &guid, uint16_t offset, uint8_t value) {
  sim::PolicyBlockScenario *b = PreMemBlock(s, guid);
  std::erase_if(b->fields, [&](const sim::PolicyField &f) { return f.offset == offset; });
  b->fields.push_back({offset, 1, value});
}
inline void SetPcd(sim::Scenario &s, uint32_t token, uint64_t value) {
  for (sim::PcdEntry &p : s.pcds) {
    if (p.token == token && !p.token_space) p.value = value;
  }
}

}  // namespace policy_test
