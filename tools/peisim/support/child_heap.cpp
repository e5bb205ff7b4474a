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

// Blocks handed back with their size (the standard containers' sized delete), by 16-byte
// class up to 1 KiB, each holding the next of its class: a boot and its report build and
// drop many small blocks, and reusing them keeps the child in memory it has touched, where
// fresh pages each cost a fault and the kernel's clearing.
constexpr size_t kGrain = 16, kClasses = 64;
void *child_heap_free[kClasses + 1] = {};

size_t SizeClass(size_t size) { return (size == 0 ? kGrain : size + kGrain - 1) / kGrain; }

void *ChildHeapTake(size_t size, size_t alignment) {
  if (child_heap_next != 0) {
    if (alignment <= kGrain && SizeClass(size) <= kClasses) {
      // A block of a class is its whole class, whatever size it was asked for.
      const size_t c = SizeClass(size);
      if (void *p = child_heap_free[c]) {
        child_heap_free[c] = *static_cast<void **>(p);
        return p;
      }
      size = c * kGrain;
      alignment = kGrain;
    }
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

void HeapDeleteSized(void *p, size_t size) noexcept {
  if (p == nullptr) return;
  if (!InChildHeap(p)) {
    std::free(p);
    return;
  }
  const size_t c = SizeClass(size);
  if (c > kClasses) return;
  *static_cast<void **>(p) = child_heap_free[c];
  child_heap_free[c] = p;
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
void operator delete(void *p, size_t size) noexcept { HeapDeleteSized(p, size); }
void operator delete[](void *p, size_t size) noexcept { HeapDeleteSized(p, size); }
void operator delete(void *p, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete[](void *p, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { HeapDelete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { HeapDelete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { HeapDelete(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { HeapDelete(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { HeapDelete(p); }
