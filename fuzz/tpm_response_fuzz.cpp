// TPM responses: the simulated TPM answers with the fuzzer's bytes, through its real
// register interface (FIFO, TIS or CRB), and the module's transports and NV reads take
// them. Whatever the bytes, the exchange ends with a status its contract documents, within
// the transport's budgets, and a successful one never reports more than the buffer holds.
//
// Input: byte 0 picks the interface and family, byte 1 the operation and the capacity of the
// response buffer; the rest is the response.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/board/board.h"
#include "tpm/tpm_nv.h"
#include "tpm/tpm_transport.h"

namespace {

bool Documented(EFI_STATUS s) {
  return s == EFI_SUCCESS || s == EFI_BUFFER_TOO_SMALL || s == EFI_UNSUPPORTED || s == EFI_DEVICE_ERROR ||
         s == EFI_BAD_BUFFER_SIZE || s == EFI_NOT_FOUND;
}

// Every budget of one exchange once, and a second for everything else: a poll that is not
// bounded would take far longer.
constexpr uint64_t kFifo20BudgetNs = (2'000'000ull + 750'000 + 750'000 + 90'000'000 + 2'000'000 + 1'000'000) * 1000;
constexpr uint64_t kFifo12BudgetNs = (2'000'000ull + 750'000 + 750'000 + 2'000'000 + 2'000'000 + 1'000'000) * 1000;
constexpr uint64_t kCrbBudgetNs = (200'000ull * 3 + 90'000'000 + 1'000'000) * 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t shape = in.Byte(), operation = in.Byte();
  std::vector<uint8_t> response = in.Rest();
  if (response.empty() || response.size() > 0x1000) return 0;

  sim::Scenario s = sim::DefaultScenario();
  s.pei.memory_bytes = 0x100000;
  s.max_trace_accesses = 20000;
  s.tsc_hob.present = true;  // the stalls need no measurement of the TSC
  s.tpm.interface = shape % 3 == 0 ? sim::TpmInterface::kFifo
                                   : shape % 3 == 1 ? sim::TpmInterface::kTis : sim::TpmInterface::kCrb;
  s.tpm.family = (shape & 0x80) != 0 && s.tpm.interface != sim::TpmInterface::kCrb ? sim::TpmFamily::k12
                                                                                  : sim::TpmFamily::k20;
  s.tpm.raw_responses = {{response}};
  sim::Board board(s);
  auto active = board.Activate();
  const uint64_t start = board.machine().clock().Now();

  const bool tpm12 = s.tpm.family == sim::TpmFamily::k12;
  EFI_STATUS status;
  if ((operation & 1) == 0) {
    // The transport alone, with a capacity from 0 to 0x7F0 bytes.
    const uint8_t command[] = {0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x44, 0, 0};
    std::vector<uint8_t> out((operation >> 1) * 16, 0xEE);
    UINT32 out_size = static_cast<UINT32>(out.size());
    status = tpm12 ? Tpm12SubmitCommand(command, sizeof command, out.data(), &out_size)
                   : Tpm20SubmitCommand(command, sizeof command, out.data(), &out_size);
    FUZZ_CHECK(Documented(status));
    if (status == EFI_SUCCESS) {
      FUZZ_CHECK(out_size <= out.size());
      FUZZ_CHECK(out_size >= 10);
    }
  } else if (!tpm12) {
    TPM2B_NV_DATA nv;
    nv.Size = 0xABCD;
    status = ReadTpm20NvData(&nv);
    if (status == EFI_SUCCESS) FUZZ_CHECK(nv.Size <= mTpm2MaxNvBufferSize);  // bounded by the buffer
    if (EFI_ERROR(status)) FUZZ_CHECK(nv.Size == 0xABCD);  // written only on success
  } else {
    uint8_t buffer[16];
    UINT32 count = (operation >> 1) % sizeof buffer;
    const UINT32 wanted = count;
    status = ReadTpm12NvData(&count, buffer);
    if (status == EFI_SUCCESS) FUZZ_CHECK(count <= wanted);
    if (EFI_ERROR(status)) FUZZ_CHECK(count == wanted);
  }

  const uint64_t elapsed = board.machine().clock().Now() - start;
  const uint64_t budget = s.tpm.interface == sim::TpmInterface::kCrb ? kCrbBudgetNs
                          : tpm12                                   ? kFifo12BudgetNs
                                                                    : kFifo20BudgetNs;
  FUZZ_CHECK(elapsed <= budget);
  FUZZ_CHECK(board.machine().faults().empty());
  return 0;
}
