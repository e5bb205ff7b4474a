// A picture of the memory map below 4 GiB by effective memory type, as SVG: the whole
// 4 GiB on a linear scale, and the first MiB drawn apart, where the fixed ranges live.
#pragma once

#include <string>

#include "tools/peisim/report/report.h"

namespace peisim {

// From the report's cache section (its memory_map).
std::string MemoryMapSvg(const Json &cache_section);

}  // namespace peisim
