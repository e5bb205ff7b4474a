// Report section: the discrete TPM as the board has it, and every command the module sent
// it, with the response, its decoded response code, and the status the module's NV read
// makes of that response.
#include <iterator>

#include "sim/devices/tpm/tpm_device.h"
#include "tools/peisim/report/json_writer.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"
#include "tpm/tpm_nv.h"

namespace peisim {
namespace {

struct CodeName {
  uint32_t code;
  const char *name;
};

constexpr CodeName kTpm20Codes[] = {
    {0x000, "TPM_RC_SUCCESS"},          {0x01E, "TPM_RC_BAD_TAG"},          {0x125, "TPM_RC_AUTH_MISSING"},
    {0x12F, "TPM_RC_AUTH_UNAVAILABLE"}, {0x142, "TPM_RC_COMMAND_SIZE"},     {0x143, "TPM_RC_COMMAND_CODE"},
    {0x146, "TPM_RC_NV_RANGE"},         {0x148, "TPM_RC_NV_LOCKED"},        {0x149, "TPM_RC_NV_AUTHORIZATION"},
    {0x14A, "TPM_RC_NV_UNINITIALIZED"}, {0x184, "TPM_RC_VALUE + parameter 1"}, {0x18B, "TPM_RC_HANDLE + handle 1"},
    {0x284, "TPM_RC_VALUE + handle 2"}, {0x28B, "TPM_RC_HANDLE + handle 2"}, {0x921, "TPM_RC_LOCKOUT"},
    {0x922, "TPM_RC_RETRY"},            {0x982, "TPM_RC_ATTRIBUTES + session 1"}, {0x98E, "TPM_RC_AUTH_FAIL + session 1"},
    {0x9A2, "TPM_RC_BAD_AUTH + session 1"},
};

constexpr CodeName kTpm12Codes[] = {
    {0x00, "TPM_SUCCESS"},  {0x02, "TPM_BADINDEX"},       {0x0A, "TPM_BAD_ORDINAL"}, {0x11, "TPM_NOSPACE"},
    {0x19, "TPM_BAD_PARAM_SIZE"}, {0x1E, "TPM_BADTAG"},   {0x2D, "TPM_BAD_PRESENCE"}, {0x3B, "TPM_AUTH_CONFLICT"},
};

uint32_t Be32(const std::vector<uint8_t> &b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

const char *CodeNameOf(bool tpm12, uint32_t code) {
  const CodeName *first = tpm12 ? kTpm12Codes : kTpm20Codes;
  const size_t count = tpm12 ? std::size(kTpm12Codes) : std::size(kTpm20Codes);
  for (size_t i = 0; i < count; ++i) {
    if (first[i].code == code) return first[i].name;
  }
  return "";
}

// What ReadTpm20NvData / ReadTpm12NvData return for this response; null for other commands.
// Over the FIFO the read stops when the burst count runs out: a response with fewer bytes
// than its header, or than its size field names, is a device error there.
const char *ModuleStatus(const sim::TpmExchange &x, bool fifo) {
  if (!x.answered || x.command.size() < 10) return nullptr;
  const bool tpm12 = x.command[0] == 0x00 && x.command[1] == 0xC1;
  const uint32_t code = Be32(x.command, 6);
  if ((tpm12 && code != 0xCF) || (!tpm12 && code != 0x14E)) return nullptr;
  if (x.response.size() < 10) return StatusNameOf(EFI_DEVICE_ERROR);
  const bool tag12 = x.response[0] == 0x00 && x.response[1] == 0xC4;
  const uint32_t size = Be32(x.response, 2);
  EFI_STATUS status;
  if (tag12 != tpm12) {
    status = EFI_UNSUPPORTED;
  } else if (size > (tpm12 ? mTpm12NvReadResponseCapacity : mTpm20NvReadResponseCapacity)) {
    status = EFI_BUFFER_TOO_SMALL;
  } else if (size < 10 || (fifo && x.response.size() < size)) {
    status = EFI_DEVICE_ERROR;
  } else if (tpm12) {
    status = Be32(x.response, 6) != 0 || size < 14 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  } else {
    status = Tpm20NvReadStatus(Be32(x.response, 6));
    if (status == EFI_SUCCESS && size < 16) status = EFI_DEVICE_ERROR;
  }
  return StatusNameOf(status);
}

// A value that may be absent: its text, or null.
template <typename W>
void TextOrNull(W &out, std::string_view key, const char *text) {
  if (text != nullptr) {
    out.Field(key, text);
  } else {
    out.Field(key, nullptr);
  }
}

template <typename W>
void WriteTpmTo(const sim::Board &board, W &out) {
  const sim::TpmDevice *tpm = board.Find<sim::TpmDevice>();
  out.Key("tpm").BeginObject();
  out.Field("present", tpm != nullptr);
  if (tpm != nullptr) {
    const sim::TpmConfig &c = tpm->config();
    out.Field("family", sim::TpmFamilyName(c.family))
        .Field("interface", sim::TpmInterfaceName(c.interface))
        .Field("interface_id", AsHex32(tpm->interface_id()))
        .Field("intf_capability", AsHex32(tpm->intf_capability()))
        .Field("burst_count", c.burst_count)
        .Field("fault", sim::TpmFaultName(c.fault))
        .Field("engine", tpm->engine().Describe());
    const bool tpm12 = c.family == sim::TpmFamily::k12;
    out.Key("exchanges").BeginArray();
    for (const sim::TpmExchange &x : tpm->exchanges()) {
      out.BeginObject();
      out.Field("time_ns", x.command_ns)
          .Field("command", JsonBytes{x.command.data(), x.command.size()})
          .Field("answered", x.answered);
      if (x.answered) {
        out.Field("response", JsonBytes{x.response.data(), x.response.size()});
      } else {
        out.Field("response", nullptr);
      }
      if (x.answered && x.response.size() >= 10) {
        const uint32_t code = Be32(x.response, 6);
        out.Field("response_code", AsHex32(code))
            .Field("response_code_name", CodeNameOf(tpm12 || (x.response[0] == 0 && x.response[1] == 0xC4), code));
      } else {
        out.Field("response_code", nullptr).Field("response_code_name", nullptr);
      }
      TextOrNull(out, "status", ModuleStatus(x, c.interface != sim::TpmInterface::kCrb));
      out.EndObject();
    }
    out.EndArray();
  }
  out.EndObject();
}

}  // namespace

void WriteTpmSection(const sim::Board &board, const Json &, JsonOut &out) {
  WithConcreteWriter(out, [&](auto &writer) { WriteTpmTo(board, writer); });
}

void RenderTpmSection(const Json &report, const TextOptions &options, std::string &out) {
  const Json &s = report["tpm"];
  if (!s["present"].get<bool>()) {
    AppendLine(out, "  no TPM (the window reads 0xFF)");
    return;
  }
  AppendLine(out, "  TPM " + s["family"].get<std::string>() + ", " + s["interface"].get<std::string>() +
                      " interface (INTERFACE_ID " + s["interface_id"].get<std::string>() + ", INTF_CAPABILITY " +
                      s["intf_capability"].get<std::string>() + "), burst count " +
                      std::to_string(s["burst_count"].get<unsigned>()) + ", fault " + s["fault"].get<std::string>() +
                      ", engine " + s["engine"].get<std::string>());
  if (s["exchanges"].empty()) AppendLine(out, "  no command sent");
  for (const Json &e : s["exchanges"]) {
    AppendLine(out, "  at " + FormatTime(e["time_ns"].get<uint64_t>()) + ": command " + e["command"].get<std::string>());
    if (!e["answered"].get<bool>()) {
      AppendLine(out, "      no response");
      continue;
    }
    const std::string hex = e["response"].get<std::string>();
    const std::string shown = options.verbose || hex.size() <= 96 ? hex : hex.substr(0, 96) + "...";
    std::string line = "      response " + shown;
    if (!e["response_code"].is_null()) {
      line += "; code " + e["response_code"].get<std::string>();
      if (!e["response_code_name"].get<std::string>().empty()) line += " " + e["response_code_name"].get<std::string>();
    }
    if (!e["status"].is_null()) line += " -> " + e["status"].get<std::string>();
    AppendLine(out, line);
  }
}

}  // namespace peisim
