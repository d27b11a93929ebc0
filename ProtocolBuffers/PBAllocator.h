// Small blocks for the runtime's own objects (messages, strings, bytes,
// arrays and their element blocks). A parse makes hundreds of them and a
// release frees them all at once, more than malloc's per-thread cache holds,
// so each thread keeps bounded free lists of its own here. A block freed on
// another thread joins that thread's lists; blocks past the bound go back to
// the heap. Under AddressSanitizer every block is a plain heap block, so use
// after free is still caught.
// Thread context: any thread; the lists are per thread and take no locks.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace pbpool {

// Null when the heap has no room.
void* allocate(size_t bytes);
// Blocks of up to this size come from the lists.
constexpr size_t kLargestPooled = 512;
void deallocate(void* block, size_t bytes) noexcept;

}  // namespace pbpool

template <class T>
struct PBPoolAllocator {
  using value_type = T;
  PBPoolAllocator() = default;
  template <class U>
  PBPoolAllocator(const PBPoolAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    void* p = pbpool::allocate(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept { pbpool::deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PBPoolAllocator<U>&) const noexcept {
    return true;
  }
};

// make_shared with the object and its count in one pooled block.
template <class T, class... Args>
std::shared_ptr<T> PBMakeShared(Args&&... args) {
  return std::allocate_shared<T>(PBPoolAllocator<T>(), std::forward<Args>(args)...);
}
