// An I2C target's answers, through the real Serial-IO controller model: whether it
// acknowledges its address and each byte, the bytes it sends, and a NACK or bus-hold fault,
// are the fuzzer's. A transfer, an expander pin access or the device script ends with a
// status its contract names, within the transfer budget of each transfer it made; a read
// stores exactly the bytes the target sent into exactly its buffer; the controller is left
// disabled (but after an enable never confirmed); the script stops at its first error; an
// expander register that could not be read is never written.
//
// Input: byte 0 the operation (0 a transfer, 1 an expander pin access, 2 the device script)
// and its arguments in the next three bytes; four bytes the fault (kind, transaction, count,
// hold: 10 us per unit from 10 us, 0xFF never released); then the target's answers, one
// byte per address or data byte it hears (bit 0 set: no acknowledge) and per byte it sends;
// 0 once the input is spent.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/io_expander.h"
#include "fuzz/fuzz_support.h"
#include "i2c/i2c_device_script.h"
#include "i2c/serial_io_i2c.h"
#include "sim/board/board.h"
#include "sim/devices/serial_io_i2c_controller.h"

namespace {

fuzz::Input *gIn = nullptr;

class FuzzedTarget : public sim::I2cTarget {
 public:
  bool Start(bool) override { return (gIn->Byte() & 1) == 0; }
  bool Send(uint8_t) override { return (gIn->Byte() & 1) == 0; }
  uint8_t Receive() override {
    const uint8_t b = gIn->Byte();
    sent.push_back(b);
    return b;
  }
  void Stop() override {}
  std::vector<uint8_t> sent;
};

// A register device that hands every access to this input's device. The board is built
// once; each input gets a fresh controller, bus and target behind these slots.
class Slot : public sim::RegisterDevice {
 public:
  uint64_t Read(uint32_t offset, unsigned size) override { return to->Read(offset, size); }
  void Write(uint32_t offset, unsigned size, uint64_t value) override { to->Write(offset, size, value); }
  // Poll compression sees one device: a new input is a new version.
  uint64_t PollVersion() const override { return (generation << 32) | to->PollVersion(); }
  uint64_t NextChangeNs() const override { return to->NextChangeNs(); }
  sim::RegisterDevice *to = nullptr;
  uint64_t generation = 0;
};

constexpr uint32_t kBar0 = 0xDF20A004;
Slot gConfigSlot, gBlockSlot;

sim::Board &TheBoard() {
  static std::unique_ptr<sim::Board> board = [] {
    sim::Scenario s = sim::DefaultScenario();
    s.pei.memory_bytes = 0x100000;
    s.tsc_hob.present = true;
    s.max_trace_accesses = 1000;
    std::erase_if(s.i2c.controllers, [](const sim::SerialIoI2cScenario &c) { return c.index == 4; });
    auto b = std::make_unique<sim::Board>(s);
    b->machine().map().MapPci({0, 25, 2}, &gConfigSlot, "i2c4");
    b->machine().map().MapMmio(kBar0 & 0xFFFFF000u, sim::SerialIoI2cController::kSize, &gBlockSlot, "i2c4");
    return b;
  }();
  return *board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0x10000) return 0;
  fuzz::Input in(data, size);
  const uint8_t operation = in.Byte() % 3;
  const uint8_t a1 = in.Byte(), a2 = in.Byte(), a3 = in.Byte();
  sim::I2cFault fault;
  fault.kind = static_cast<sim::I2cFaultKind>(in.Byte() % 3);
  fault.transaction = 1 + in.Byte() % 128;
  fault.count = in.Byte() % 4;
  const uint8_t hold = in.Byte();
  fault.hold_ns = hold == 0xFF ? 0 : (uint64_t{hold} + 1) * 10'000;  // 0: never released
  gIn = &in;

  sim::Board &board = TheBoard();
  board.machine().trace() = sim::Trace(1000);
  sim::SerialIoI2cConfig config;
  config.name = "i2c4";
  config.location = {0, 25, 2};
  config.device_id = 0xA2E4;
  config.bar0 = kBar0;
  config.input_clock_hz = 1'000'000'000;  // the same transfers in fewer polls
  sim::SerialIoFunction function(config);
  sim::SerialIoI2cController controller(board.machine(), function, config);
  gConfigSlot.to = &function;
  gBlockSlot.to = &controller;
  ++gConfigSlot.generation;
  ++gBlockSlot.generation;
  const uint8_t address = operation == 0   ? static_cast<uint8_t>(0x08 + a1 % 0x70)
                          : operation == 1 ? static_cast<uint8_t>(mIoExpanderBaseAddress + (a1 & 1))
                                           : mI2cScriptDeviceAddress;
  auto owned = std::make_unique<FuzzedTarget>();
  FuzzedTarget &target = *owned;
  controller.bus().Attach(address, "fuzzed", std::move(owned), fault);

  auto active = board.Activate();
  const uint32_t base = SerialIoGetBar(mSerialIoI2c4);
  const uint64_t budget = mI2cTransferBudgetTicks * 1'000'000'000ull / board.scenario().cpu.tsc_hz + 1'000'000;
  const uint64_t start = board.machine().clock().Now();
  EFI_STATUS status = EFI_SUCCESS;
  if (operation == 0) {
    // Lengths up to 7 (callers pass at most 6), buffers exactly as long.
    const uint8_t write_length = a2 % 8, read_length = a3 % 8;
    std::vector<uint8_t> out(write_length, 0x5A);
    std::unique_ptr<uint8_t[]> into(read_length != 0 ? new uint8_t[read_length] : nullptr);
    if (read_length != 0) std::memset(into.get(), 0xA5, read_length);
    status = I2cWriteRead(base, address, write_length, write_length != 0 ? out.data() : nullptr, read_length,
                          into.get());
    FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_DEVICE_ERROR || status == EFI_TIMEOUT ||
               status == EFI_INVALID_PARAMETER);
    FUZZ_CHECK((status == EFI_INVALID_PARAMETER) == (write_length == 0 && read_length == 0));
    if (status == EFI_SUCCESS) {
      // Exactly the bytes the target sent, in order.
      FUZZ_CHECK(target.sent.size() == read_length);
      FUZZ_CHECK(read_length == 0 || std::memcmp(into.get(), target.sent.data(), read_length) == 0);
    }
    FUZZ_CHECK(board.machine().clock().Now() - start <= budget);
    // Disabled again, unless the budget ran out (a held bus keeps the controller busy).
    if (status != EFI_TIMEOUT) FUZZ_CHECK(!controller.enabled());
  } else if (operation == 1) {
    const uint8_t pin = a2 % 24, kind = a3 % 4;
    (void)IoExpanderPinAccess(mSerialIoI2c4, a1 & 1, pin, a3 >> 2 & 1, kind);
    const auto &seen = controller.bus().transactions();
    FUZZ_CHECK(seen.size() <= 2);
    // The register is written only when its read came back whole.
    if (seen.size() == 2) FUZZ_CHECK(seen[0].acknowledged && seen[0].read.size() == 1 && kind != 2);
    FUZZ_CHECK(board.machine().clock().Now() - start <= 2 * budget);
  } else {
    status = RunI2cDeviceScript(mSerialIoI2c4);
    FUZZ_CHECK(status == EFI_SUCCESS || status == EFI_DEVICE_ERROR || status == EFI_TIMEOUT);
    const auto &seen = controller.bus().transactions();
    // Stops at the first error: only the last transaction may have been refused.
    for (size_t i = 0; i + 1 < seen.size(); ++i) FUZZ_CHECK(seen[i].acknowledged);
    FUZZ_CHECK(seen.size() <= 111);
    FUZZ_CHECK(board.machine().clock().Now() - start <= seen.size() * budget + 3'000'000);
    if (status != EFI_TIMEOUT) FUZZ_CHECK(!controller.enabled());
  }
  FUZZ_CHECK(board.machine().faults().empty());
  gConfigSlot.to = gBlockSlot.to = nullptr;
  gIn = nullptr;
  return 0;
}
