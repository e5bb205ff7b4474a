// One boot as the fault matrix sees it, and its form between a worker and the matrix.
#include "tools/peisim/faults/faults.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "sim/board/board.h"
#include "tools/peisim/faults/compare_host.h"
#include "tools/peisim/support/module_option.h"
#include "tools/peisim/report/names.h"
#include "tools/peisim/report/report.h"

namespace peisim {
namespace {

using sim::AccessKind;

// What a module memory request became: a PPI's descriptor or interface, a GUID HOB.
std::string ProductOf(const sim::Board &board, const sim::PeiCore::MemoryRequest &r) {
  using Kind = sim::PeiCore::MemoryRequest::Kind;
  if (r.address == 0) return "failed";
  if (r.kind == Kind::kHob) {
    const auto *hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(static_cast<uintptr_t>(r.address));
    return hob->Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION ? "hob " + sim::GuidToString(hob->Name) : "hob";
  }
  for (const auto &p : board.core().ppis()) {
    if (p.installer != sim::PeiCore::Caller::kModule) continue;
    const auto descriptor = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.descriptor));
    const auto ppi = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p.descriptor->Ppi));
    if (r.address == descriptor || r.address == ppi) return "ppi " + sim::GuidToString(p.guid);
  }
  return r.kind == Kind::kPages ? "pages" : "pool";
}

const char *KindName(sim::PeiCore::MemoryRequest::Kind kind) {
  switch (kind) {
    case sim::PeiCore::MemoryRequest::Kind::kPool: return "pool";
    case sim::PeiCore::MemoryRequest::Kind::kPages: return "pages";
    case sim::PeiCore::MemoryRequest::Kind::kHob: return "hob";
  }
  return "?";
}

}  // namespace

BootObservation ObserveBoot(const sim::Scenario &scenario) {
  sim::Board board(scenario);
  if (MatrixModule() != nullptr) UseModule(board, *MatrixModule());
  board.machine().trace().set_keep_writes(true);
  BootObservation o;
  o.pool_at_dispatch = board.core().pool_used();
  const sim::BootResult result = board.Boot();
  o.entry_status = result.entry_status;
  for (const auto &call : board.core().module_calls()) {
    o.calls.push_back({ModuleFunctionName(call.function), call.status});
    o.module_time_ns += call.end_ns - call.start_ns;
  }
  std::map<std::tuple<int, uint32_t, uint8_t>, bool> seen;
  for (const sim::Access &a : board.machine().trace().accesses()) {
    // Registers, MSRs and control registers (SIDT, CPUID and the like only read the processor).
    const bool cr = a.kind == AccessKind::kCr;
    if (a.kind != AccessKind::kMmio && a.kind != AccessKind::kMmioBuffer && a.kind != AccessKind::kIo &&
        a.kind != AccessKind::kMsr && !cr) {
      continue;
    }
    if (a.write) {
      o.writes.push_back(a);
      continue;
    }
    if (cr) continue;  // a control register cannot be made to fail
    const uint8_t bytes = a.kind == AccessKind::kMmioBuffer ? static_cast<uint8_t>(std::min<uint64_t>(a.value, 8))
                                                            : static_cast<uint8_t>(a.width / 8);
    if (seen.emplace(std::make_tuple(static_cast<int>(a.kind), a.address, bytes), true).second) {
      o.reads.push_back({a.kind, a.address, bytes});
    }
  }
  for (const sim::Fault &f : board.machine().faults()) o.machine_faults.push_back(f.what);
  o.module_allocations = board.core().module_allocations();
  for (const auto &r : board.core().module_memory_requests()) o.memory_requests.push_back({KindName(r.kind), r.size, ProductOf(board, r)});
  o.stalls = board.machine().trace().spins().size() + board.machine().trace().spins_dropped();
  try {
    const Json report = BuildReport(board, result);
    o.report_whole = !report.dump().empty() && !RenderText(report, TextOptions{}).empty();
  } catch (const std::exception &) {
    o.report_whole = false;
  }
  return o;
}

Json BootObservation::ToJson() const {
  Json calls_json = Json::array(), writes_json = Json::array(), reads_json = Json::array();
  for (const Call &c : calls) calls_json.push_back({{"function", c.function}, {"status", Hex32(c.status)}});
  for (const sim::Access &a : writes) {
    writes_json.push_back({static_cast<int>(a.kind), a.address, a.width, a.value, a.time_ns, a.claimed});
  }
  for (const Register &r : reads) reads_json.push_back({static_cast<int>(r.kind), r.address, r.width});
  Json requests = Json::array();
  for (const MemoryRequest &r : memory_requests) requests.push_back({r.kind, r.size, r.product});
  return {{"entry_status", Hex32(entry_status)}, {"calls", calls_json}, {"module_time_ns", module_time_ns},
          {"writes", writes_json}, {"reads", reads_json}, {"machine_faults", machine_faults},
          {"module_allocations", module_allocations}, {"memory_requests", requests}, {"stalls", stalls},
          {"pool_at_dispatch", pool_at_dispatch}, {"report_whole", report_whole}};
}

BootObservation BootObservation::FromJson(const Json &j) {
  auto status = [](const Json &s) { return static_cast<EFI_STATUS>(std::stoul(s.get<std::string>(), nullptr, 16)); };
  BootObservation o;
  o.entry_status = status(j["entry_status"]);
  for (const Json &c : j["calls"]) o.calls.push_back({c["function"].get<std::string>(), status(c["status"])});
  o.module_time_ns = j["module_time_ns"].get<uint64_t>();
  for (const Json &w : j["writes"]) {
    sim::Access a{};
    a.kind = static_cast<AccessKind>(w[0].get<int>());
    a.address = w[1].get<uint32_t>();
    a.width = w[2].get<uint8_t>();
    a.value = w[3].get<uint64_t>();
    a.time_ns = w[4].get<uint64_t>();
    a.claimed = w[5].get<bool>();
    a.write = true;
    o.writes.push_back(a);
  }
  for (const Json &r : j["reads"]) {
    o.reads.push_back({static_cast<AccessKind>(r[0].get<int>()), r[1].get<uint32_t>(), r[2].get<uint8_t>()});
  }
  o.machine_faults = j["machine_faults"].get<std::vector<std::string>>();
  o.module_allocations = j["module_allocations"].get<uint32_t>();
  for (const Json &r : j["memory_requests"]) {
    o.memory_requests.push_back({r[0].get<std::string>(), r[1].get<uint32_t>(), r[2].get<std::string>()});
  }
  o.stalls = j["stalls"].get<uint64_t>();
  o.pool_at_dispatch = j["pool_at_dispatch"].get<uint32_t>();
  o.report_whole = j["report_whole"].get<bool>();
  return o;
}

}  // namespace peisim
