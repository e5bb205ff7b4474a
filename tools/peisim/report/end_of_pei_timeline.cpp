// End-of-PEI timeline from the access trace.
#include "tools/peisim/report/end_of_pei_timeline.h"
#include "tools/peisim/report/names.h"

#include <algorithm>
#include <array>

#include "core/end_of_pei.h"
#include "sim/board/board_end_of_pei.h"
#include "sim/machine/address_map.h"
#include "sim/machine/hex.h"

namespace peisim {

namespace {

enum Task { kCacheTask, kFlashTask, kThunderboltTask, kScriptTask, kOtherTask };

constexpr const char *kTaskNames[] = {"ReprogramCacheAtEndOfPei", "ApplyFlashWriteProtect",
                                      "PrepareThunderboltAtEndOfPei", "RunI2cDeviceScript"};

bool IsMtrr(uint32_t msr) { return msr == 0xFE || (msr >= 0x200 && msr <= 0x2FF); }

// Which task an access belongs to, by the hardware it reaches.
Task TaskOf(const sim::Access &a, const sim::PciLocation &root_port, uint32_t pwrm, bool is_i2c_block) {
  switch (a.kind) {
    case sim::AccessKind::kMsr: return IsMtrr(a.address) ? kCacheTask : kOtherTask;
    case sim::AccessKind::kCr:
    case sim::AccessKind::kWbinvd:
    case sim::AccessKind::kCli:
    case sim::AccessKind::kSti: return kCacheTask;
    case sim::AccessKind::kIo:
      return a.address == 0x70 || a.address == 0x71 || a.address == 0x80 ? kThunderboltTask : kOtherTask;
    case sim::AccessKind::kMmio: break;
    default: return kOtherTask;
  }
  if (pwrm != 0 && a.address >= pwrm && a.address - pwrm < 0x10000) return kThunderboltTask;
  if (is_i2c_block) return kScriptTask;
  if (a.address < sim::kEcamBase || a.address - sim::kEcamBase >= sim::kEcamSize) return kOtherTask;
  const uint32_t o = a.address - sim::kEcamBase;
  const unsigned bus = o >> 20, device = (o >> 15) & 31, function = (o >> 12) & 7, reg = o & 0xFFF;
  if (bus == 0 && device == 31 && (function == 5 || function == 0) && reg == 0xDC) return kFlashTask;
  if (bus == 0 && device == 22 && function == 0 && reg == 0x40) return kFlashTask;
  if (bus == 0x78) return kThunderboltTask;
  if (bus == 0 && device == root_port.device && function == root_port.function) return kThunderboltTask;
  // The script's Serial-IO controller: I2C0 to I2C3 at device 21, I2C4 and I2C5 at device 25.
  if (bus == 0 && (device == 21 || (device == 25 && function >= 1 && function <= 2))) return kScriptTask;
  return kOtherTask;
}

}  // namespace

EndOfPeiTimeline BuildEndOfPeiTimeline(const sim::Board &board) {
  EndOfPeiTimeline t;
  for (const auto &c : board.core().module_calls()) {
    if (HostEquivalent(c.function) == reinterpret_cast<uintptr_t>(&EndOfPeiCallback)) {
      t.ran = true;
      t.status = c.status;
      t.callback = {"EndOfPeiCallback", c.start_ns, c.end_ns};
    }
  }
  if (!t.ran) return t;

  const sim::PciLocation root_port = sim::ThunderboltRootPortLocation(board);
  const uint32_t pwrm = board.scenario().pch.pmc.pwrmbase & 0xFFFF0000;
  bool seen[4] = {false, false, false, false};
  TimeSpan spans[4];
  const sim::AddressMap &map = board.machine().map();
  // Polls and register sequences reach the same few addresses again and again: each memory
  // address's task found once, kept in a small table by address.
  struct Looked {
    uint32_t address;
    int8_t task;  // -1: nothing kept here yet
  };
  std::array<Looked, 256> looked;
  looked.fill(Looked{0, -1});
  const uint64_t from = t.callback.start_ns, to = t.callback.end_ns;
  // Accesses are recorded at the machine clock's time, which only moves on: the callback's
  // lie together, found by their times rather than by a pass over the whole boot; each
  // task's first and last access kept where it lies, its times read once the pass is done.
  const std::vector<sim::Access> &accesses = board.machine().trace().accesses();
  const auto first = std::partition_point(accesses.begin(), accesses.end(),
                                          [from](const sim::Access &a) { return a.time_ns < from; });
  const auto past = std::partition_point(first, accesses.end(), [to](const sim::Access &a) { return a.time_ns <= to; });
  const sim::Access *first_of[5] = {}, *last_of[5] = {};
  const sim::Access *const end = accesses.data() + (past - accesses.begin());
  for (const sim::Access *a = accesses.data() + (first - accesses.begin()); a != end; ++a) {
    int task;
    if (a->kind == sim::AccessKind::kMmio) {
      Looked &l = looked[(a->address >> 2 ^ a->address >> 10) & 255];
      if (l.task < 0 || l.address != a->address) {
        l = {a->address, static_cast<int8_t>(TaskOf(*a, root_port, pwrm, map.MmioNameView(a->address).starts_with("i2c")))};
      }
      task = l.task;
    } else {
      task = TaskOf(*a, root_port, pwrm, false);
    }
    // The other task's slot is written and never read: no test in the loop for it.
    if (first_of[task] == nullptr) first_of[task] = a;
    last_of[task] = a;
  }
  for (int task = kCacheTask; task <= kScriptTask; ++task) {
    seen[task] = first_of[task] != nullptr;
    if (seen[task]) spans[task] = {kTaskNames[task], first_of[task]->time_ns, last_of[task]->time_ns};
  }
  // The cache task opens the callback; the stalls inside a task belong to it.
  if (seen[kCacheTask]) spans[kCacheTask].start_ns = t.callback.start_ns;
  uint64_t last = t.callback.start_ns;
  for (int task = kCacheTask; task <= kThunderboltTask; ++task) {
    if (!seen[task]) continue;
    for (const sim::Spin &s : board.machine().trace().spins()) {
      if (s.start_ns >= spans[task].start_ns && s.start_ns <= spans[task].end_ns && s.end_ns > spans[task].end_ns) {
        spans[task].end_ns = s.end_ns;
      }
    }
    t.tasks.push_back(spans[task]);
    last = spans[task].end_ns;
  }
  // What follows the Thunderbolt work: the board tasks, the delayed I2C command up to the
  // script's first access, the script to the callback's end.
  const sim::EndOfPeiParts &parts = board.end_of_pei();
  const uint64_t script_start = seen[kScriptTask] ? spans[kScriptTask].start_ns : t.callback.end_ns;
  if (parts.i2c_masters != nullptr) {
    for (const sim::I2cMasterCall &c : parts.i2c_masters->calls()) {
      if (c.start_ns >= t.callback.start_ns && c.end_ns <= t.callback.end_ns) {
        t.tasks.push_back({"SendDelayedI2cCommand", last, script_start});
        break;
      }
    }
  }
  if (seen[kScriptTask]) t.tasks.push_back({kTaskNames[kScriptTask], script_start, t.callback.end_ns});

  for (const sim::Spin &s : board.machine().trace().spins()) {
    if (s.start_ns >= t.callback.start_ns && s.end_ns <= t.callback.end_ns) t.stalls.push_back({"stall", s.start_ns, s.end_ns});
  }
  if (parts.tbt != nullptr) {
    const auto &mailbox = parts.tbt->mailbox();
    for (size_t i = 0; i < mailbox.size(); ++i) {
      if (mailbox[i].what != "command") continue;
      uint64_t end = mailbox[i].time_ns;
      for (size_t j = i + 1; j < mailbox.size(); ++j) {
        if (mailbox[j].what == "clear") {  // the host's write of 0 ends its polling
          end = mailbox[j].time_ns;
          break;
        }
      }
      t.waits.push_back({"mailbox " + sim::Hex(mailbox[i].value), mailbox[i].time_ns, end});
    }
  }
  return t;
}

}  // namespace peisim
