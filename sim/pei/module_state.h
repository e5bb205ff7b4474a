// The module's mutable state (its caches) as loading its image would leave it. The
// simulator puts it back before every boot, so boots in one process are independent.
#pragma once

namespace sim {

void RestoreModuleState();

}  // namespace sim
