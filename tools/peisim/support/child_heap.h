// A heap for a worker process that does one job and exits: operator new takes the next
// bytes of one large mapping; operator delete gives nothing back to the system, and only
// small blocks freed with their size are reused, for blocks of the same size class.
#pragma once

#include <cstddef>

namespace peisim {

// From now on in this process, operator new hands out memory never given back: for a
// forked child only, which exits when its job is done. Where the mapping cannot be made,
// or once it is used up, operator new goes on taking memory from malloc. Blocks from
// before the call are still freed as ever.
void UseChildHeap();

// The bytes operator new has taken from the child heap (0 before UseChildHeap).
size_t ChildHeapUsed();

}  // namespace peisim
