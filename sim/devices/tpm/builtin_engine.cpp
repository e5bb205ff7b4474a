// Built-in TPM command engine. Response codes follow what a reference-code TPM answers
// for the same situation (an undefined index named as the authorising handle is reported
// on handle 1, for instance), so that scenarios behave like a real device.
#include "sim/devices/tpm/builtin_engine.h"

namespace sim {
namespace {

// TPM 2.0.
constexpr uint16_t kStNoSessions = 0x8001;
constexpr uint16_t kStSessions = 0x8002;
constexpr uint32_t kCcNvRead = 0x14E;
// Same value as the TPM 1.2 code kBadTag.
constexpr uint32_t kRcBadTag = 0x01E;
constexpr uint32_t kRcAuthMissing = 0x125;
constexpr uint32_t kRcCommandSize = 0x142;
constexpr uint32_t kRcCommandCode = 0x143;
constexpr uint32_t kRcNvRange = 0x146;
constexpr uint32_t kRcNvUninitialized = 0x14A;
// The handle's position is in bits 8 to 11, so 0x18B and 0x28B are the same error on the first and
// second handle.
constexpr uint32_t kRcHandle1 = 0x18B;
constexpr uint32_t kRcHandle2 = 0x28B;
constexpr uint32_t kRhOwner = 0x40000001;
constexpr uint32_t kRhPlatform = 0x4000000C;
// TPM 1.2.
constexpr uint16_t kTagRquCommand = 0x00C1;
constexpr uint16_t kTagRspCommand = 0x00C4;
constexpr uint32_t kOrdNvReadValue = 0xCF;
constexpr uint32_t kBadIndex = 0x02;
constexpr uint32_t kBadOrdinal = 0x0A;
constexpr uint32_t kNoSpace = 0x11;
constexpr uint32_t kBadParamSize = 0x19;
constexpr uint32_t kBadTag = 0x1E;

// Builds a response without a body: tag, size and code, 10 bytes. The size goes in as 0 and is
// left to TpmFinishSize.
std::vector<uint8_t> Header(uint16_t tag, uint32_t code) {
  std::vector<uint8_t> r;
  TpmPut16(r, tag);
  TpmPut32(r, 0);
  TpmPut32(r, code);
  TpmFinishSize(r);
  return r;
}

// Callers check the range against the index's size first. Data shorter than that size is padded
// with 0xFF, and an index never written reads as 0xFF throughout, which only the TPM 1.2 path can
// reach.
std::vector<uint8_t> IndexBytes(const TpmNvIndex &nv, uint32_t offset, uint32_t size) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = offset; i < offset + size; ++i) bytes.push_back(nv.written && i < nv.data.size() ? nv.data[i] : 0xFF);
  return bytes;
}

}  // namespace

BuiltinTpmEngine::BuiltinTpmEngine(TpmFamily family, std::vector<TpmNvIndex> indices,
                                   const std::vector<TpmRawResponse> &raw)
    : family_(family), indices_(std::move(indices)) {
  for (const TpmRawResponse &r : raw) raw_.push_back(r.bytes);
}

const TpmNvIndex *BuiltinTpmEngine::Find(uint32_t index) const {
  for (const TpmNvIndex &nv : indices_) {
    if (nv.index == index) return &nv;
  }
  return nullptr;
}

std::vector<uint8_t> BuiltinTpmEngine::Execute(const std::vector<uint8_t> &command) {
  // A queued response is returned whatever the command says, even a malformed one, and is used up
  // by it.
  if (!raw_.empty()) {
    std::vector<uint8_t> r = std::move(raw_.front());
    raw_.pop_front();
    return r;
  }
  return family_ == TpmFamily::k20 ? Execute20(command) : Execute12(command);
}

std::vector<uint8_t> BuiltinTpmEngine::Execute20(const std::vector<uint8_t> &c) const {
  if (c.size() < 10 || TpmBe32(c, 2) != c.size()) return Header(kStNoSessions, kRcCommandSize);
  const uint16_t tag = TpmBe16(c, 0);
  // Answered with the TPM 1.2 response tag, so a caller probing for the family can parse the
  // reply.
  if (tag == kTagRquCommand) return Header(kTagRspCommand, kRcBadTag);  // a TPM 1.2 command
  if (tag != kStNoSessions && tag != kStSessions) return Header(kStNoSessions, kRcBadTag);
  // Tested before the handles are required, so an unsupported command is reported as such even
  // when it is only 10 bytes long.
  if (TpmBe32(c, 6) != kCcNvRead) return Header(kStNoSessions, kRcCommandCode);

  // Handles, the authorization area, then size and offset.
  if (c.size() < 18) return Header(kStNoSessions, kRcCommandSize);
  const uint32_t auth_handle = TpmBe32(c, 10);
  const uint32_t nv_index = TpmBe32(c, 14);
  if (tag == kStNoSessions) return Header(kStNoSessions, kRcAuthMissing);
  if (c.size() < 22) return Header(kStNoSessions, kRcCommandSize);
  // The authorization area starts at byte 22 and is stepped over by its length. With a 9-byte area
  // the parameters start at 31 and the command must be 35 bytes long. The 64-bit sum keeps a huge
  // length field from wrapping to a small position.
  const uint64_t params = 22ull + TpmBe32(c, 18);
  if (params + 4 != c.size()) return Header(kStNoSessions, kRcCommandSize);
  const uint16_t size = TpmBe16(c, static_cast<size_t>(params));
  const uint16_t offset = TpmBe16(c, static_cast<size_t>(params) + 2);

  // The authorising handle may be the owner, the platform or a defined index; the last is looked
  // up so that an undefined one is reported on handle 1.
  const bool hierarchy = auth_handle == kRhOwner || auth_handle == kRhPlatform;
  if (!hierarchy && Find(auth_handle) == nullptr) return Header(kStNoSessions, kRcHandle1);
  const TpmNvIndex *nv = Find(nv_index);
  if (nv == nullptr) return Header(kStNoSessions, kRcHandle2);
  // A code set on the index wins over the written and range checks.
  if (nv->response_code != 0) return Header(kStNoSessions, nv->response_code);
  if (!nv->written) return Header(kStNoSessions, kRcNvUninitialized);
  // Both operands are 16-bit values widened to 32, so the sum cannot wrap. Reading exactly to the
  // end is allowed: offset 8 and size 8 fit an index of 16.
  if (uint32_t{offset} + size > nv->size) return Header(kStNoSessions, kRcNvRange);

  std::vector<uint8_t> r;
  TpmPut16(r, kStSessions);
  TpmPut32(r, 0);
  TpmPut32(r, 0);
  // Counts the two-byte length field and the data but not the session area, so a 16-byte read
  // gives 18 in a response of 37 bytes.
  TpmPut32(r, 2u + size);  // parameterSize
  TpmPut16(r, size);
  for (uint8_t b : IndexBytes(*nv, offset, size)) r.push_back(b);
  // Session area of the password session: empty nonce, continueSession, empty HMAC.
  for (uint8_t b : {0x00, 0x00, 0x01, 0x00, 0x00}) r.push_back(b);
  TpmFinishSize(r);
  return r;
}

std::vector<uint8_t> BuiltinTpmEngine::Execute12(const std::vector<uint8_t> &c) const {
  if (c.size() < 10 || TpmBe32(c, 2) != c.size()) return Header(kTagRspCommand, kBadParamSize);
  if (TpmBe16(c, 0) != kTagRquCommand) return Header(kTagRspCommand, kBadTag);
  if (TpmBe32(c, 6) != kOrdNvReadValue) return Header(kTagRspCommand, kBadOrdinal);
  // Header, index, offset and size come to 10 + 12 bytes; a command with anything appended is
  // refused.
  if (c.size() != 22) return Header(kTagRspCommand, kBadParamSize);
  const uint32_t index = TpmBe32(c, 10);
  const uint32_t offset = TpmBe32(c, 14);
  const uint32_t size = TpmBe32(c, 18);

  const TpmNvIndex *nv = Find(index);
  if (nv == nullptr) return Header(kTagRspCommand, kBadIndex);
  if (nv->response_code != 0) return Header(kTagRspCommand, nv->response_code);
  // Offset and size are full 32-bit fields here, so the sum is taken in 64 bits; in 32 bits,
  // 0xFFFFFFFF + 2 would wrap to 1 and pass.
  if (uint64_t{offset} + size > nv->size) return Header(kTagRspCommand, kNoSpace);

  std::vector<uint8_t> r;
  TpmPut16(r, kTagRspCommand);
  TpmPut32(r, 0);
  TpmPut32(r, 0);
  // The data length is 32 bits wide here, against 16 in the TPM 2.0 response, and no session area
  // follows the data.
  TpmPut32(r, size);
  for (uint8_t b : IndexBytes(*nv, offset, size)) r.push_back(b);
  TpmFinishSize(r);
  return r;
}

}  // namespace sim
