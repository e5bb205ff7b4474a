// The child heap and the replaceable forms of operator new and delete that use it.
#include "tools/peisim/support/child_heap.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Reserved, not committed: a page costs only once touched. More than any one boot and its
// report take (some 30 MiB at most), far less than a 32-bit process can map.
constexpr uintptr_t kChildHeapSpan = 512u << 20;

uintptr_t child_heap_next = 0, child_heap_end = 0, child_heap_begin = 0;

void *ChildHeapTake(size_t size, size_t alignment) {
  if (child_heap_next != 0) {
    const uintptr_t at = (child_heap_next + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (at <= child_heap_end && size <= child_heap_end - at) {
      child_heap_next = at + (size == 0 ? 1 : size);
      return reinterpret_cast<void *>(at);
    }
  }
  return nullptr;
}

bool InChildHeap(void *p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  return at >= child_heap_begin && at < child_heap_end;
}

void *HeapNew(size_t size, size_t alignment) {
  if (void *p = ChildHeapTake(size, alignment)) return p;
  for (;;) {
    void *p = alignment <= alignof(std::max_align_t) ? std::malloc(size == 0 ? 1 : size)
                                                     : std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
    if (p != nullptr) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void *HeapNewNoThrow(size_t size, size_t alignment) noexcept {
  try {
    return HeapNew(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void HeapDelete(void *p) noexcept {
  if (p != nullptr && !InChildHeap(p)) std::free(p);
}

}  // namespace

namespace peisim {

void UseChildHeap() {
  if (child_heap_begin != 0) return;
  void *span = ::mmap(nullptr, kChildHeapSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (span == MAP_FAILED) return;
  (void)::madvise(span, kChildHeapSpan, MADV_HUGEPAGE);
  child_heap_begin = child_heap_next = reinterpret_cast<uintptr_t>(span);
  child_heap_end = child_heap_begin + kChildHeapSpan;
}

size_t ChildHeapUsed() { return child_heap_next - child_heap_begin; }

}  // namespace peisim

void *operator new(size_t size) { return HeapNew(size, alignof(std::max_align_t)); }
void *operator new[](size_t size) { return HeapNew(size, alignof(std::max_align_t)); }
void *operator new(size_t size, std::align_val_t a) { return HeapNew(size, static_cast<size_t>(a)); }
void *operator new[](size_t size, std::align_val_t a) { return HeapNew(size, static_cast<size_t>(a)); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return HeapNewNoThrow(size, alignof(std::max_align_t)); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return HeapNewNoThrow(size, alignof(std::max_align_t)); }
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return HeapNewNoThrow(size, static_cast<size_t>(a));
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return HeapNewNoThrow(size, static_cast<size_t>(a));
}
void operator delete(void *p) noexcept { HeapDelete(p); }
void operator delete[](void *p) noexcept { HeapDelete(p); }
void operator delete(void *p, size_t) noexcept { HeapDelete(p); }
void operator delete[](void *p, size_t) noexcept { HeapDelete(p); }
void operator delete(void *p, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete[](void *p, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { HeapDelete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { HeapDelete(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { HeapDelete(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { HeapDelete(p); }
