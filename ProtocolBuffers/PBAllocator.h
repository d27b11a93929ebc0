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

#if defined(__SANITIZE_ADDRESS__)
#define PB_POOL_PLAIN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PB_POOL_PLAIN 1
#endif
#endif

namespace pbpool {

// Blocks of up to this size come from the lists.
constexpr size_t kLargestPooled = 512;

#ifdef PB_POOL_PLAIN

inline void* allocate(size_t bytes) { return ::operator new(bytes, std::nothrow); }
inline void deallocate(void* block, size_t) noexcept { ::operator delete(block); }

#else

namespace detail {

// glibc's heap puts 8 bytes of its own before every block and rounds the
// two to 16, so blocks 8 short of a multiple of 16 waste nothing: 24, 40,
// ..., 520 bytes. (Blocks of 16k bytes each took 16k + 16.)
constexpr size_t kGrain = 16;
constexpr size_t kSmallest = 24;
constexpr size_t kClasses = 32;
// What one thread's lists may hold in all: enough for the objects of a
// large sync answer, so parsing the next one reuses them.
constexpr size_t kBytesPerThread = 2 * 1024 * 1024;
static_assert(kSmallest + (kClasses - 1) * kGrain >= kLargestPooled, "every block up to kLargestPooled has a class");

inline size_t classOf(size_t bytes) { return bytes <= kSmallest ? 0 : (bytes - kSmallest + kGrain - 1) / kGrain; }
inline size_t blockSize(size_t c) { return kSmallest + c * kGrain; }

struct Node {
  Node* next;
};

// Trivially destructible and constant-initialized, so using it costs no
// guard or wrapper call; the thread's drain empties it when the thread ends.
struct Lists {
  Node* head[kClasses];
  size_t bytes;
  bool registered;  // the drain is armed: the fast paths may keep blocks
  bool gone;        // the thread is ending: blocks go back to the heap
};
// Initial-exec: the runtime is linked into programs, never into a library
// loaded later, so the lists are at a fixed offset from the thread pointer.
extern thread_local constinit Lists lists __attribute__((tls_model("initial-exec")));

void* allocateSlow(size_t bytes);
void deallocateSlow(void* block, size_t bytes) noexcept;

}  // namespace detail

// Null when the heap has no room. The common cases, a block on the list and
// a block going back to it, are inline: a parse makes and frees hundreds.
inline void* allocate(size_t bytes) {
  using namespace detail;
  const size_t c = classOf(bytes);
  if (c < kClasses) {
    if (Node* n = lists.head[c]) {
      lists.head[c] = n->next;
      lists.bytes -= blockSize(c);
      return n;
    }
  }
  return allocateSlow(bytes);
}

inline void deallocate(void* block, size_t bytes) noexcept {
  using namespace detail;
  const size_t c = classOf(bytes);
  if (c < kClasses && lists.registered && !lists.gone && lists.bytes + blockSize(c) <= kBytesPerThread) {
    Node* n = static_cast<Node*>(block);
    n->next = lists.head[c];
    lists.head[c] = n;
    lists.bytes += blockSize(c);
    return;
  }
  deallocateSlow(block, bytes);
}

#endif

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
