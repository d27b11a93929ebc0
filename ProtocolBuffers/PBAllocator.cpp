#include "ProtocolBuffers/PBAllocator.h"

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define PB_POOL_PLAIN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PB_POOL_PLAIN 1
#endif
#endif

namespace pbpool {

#ifdef PB_POOL_PLAIN

void* allocate(size_t bytes) { return ::operator new(bytes, std::nothrow); }
void deallocate(void* block, size_t) noexcept { ::operator delete(block); }

#else

namespace {

// glibc's heap puts 8 bytes of its own before every block and rounds the
// two to 16, so blocks 8 short of a multiple of 16 waste nothing: 24, 40,
// ..., 520 bytes. (Blocks of 16k bytes each took 16k + 16.)
constexpr size_t kGrain = 16;
constexpr size_t kSmallest = 24;
constexpr size_t kClasses = 32;
// What one thread's lists may hold in all: enough for the objects of a
// large sync answer, so parsing the next one reuses them.
constexpr size_t kBytesPerThread = 2 * 1024 * 1024;

struct Node {
  Node* next;
};

// Trivially destructible, so using it costs no guard; Drain empties it when
// the thread ends.
struct Lists {
  Node* head[kClasses];
  size_t bytes;
  bool registered;
  bool gone;
};
thread_local Lists lists;

struct Drain {
  bool armed = false;
  ~Drain() {
    for (size_t c = 0; c < kClasses; ++c) {
      while (Node* n = lists.head[c]) {
        lists.head[c] = n->next;
        ::operator delete(n);
      }
    }
    lists.bytes = 0;
    lists.gone = true;
  }
};
thread_local Drain drain;

inline size_t classOf(size_t bytes) { return bytes <= kSmallest ? 0 : (bytes - kSmallest + kGrain - 1) / kGrain; }
inline size_t blockSize(size_t c) { return kSmallest + c * kGrain; }
static_assert(kSmallest + (kClasses - 1) * kGrain >= kLargestPooled, "every block up to kLargestPooled has a class");

}  // namespace

void* allocate(size_t bytes) {
  size_t c = classOf(bytes);
  if (c < kClasses) {
    if (Node* n = lists.head[c]) {
      lists.head[c] = n->next;
      lists.bytes -= blockSize(c);
      return n;
    }
    // The class's whole size, so the block can serve any size of its class later.
    return ::operator new(blockSize(c), std::nothrow);
  }
  return ::operator new(bytes, std::nothrow);
}

void deallocate(void* block, size_t bytes) noexcept {
  size_t c = classOf(bytes);
  if (c < kClasses && !lists.gone && lists.bytes + blockSize(c) <= kBytesPerThread) {
    if (!lists.registered) {
      lists.registered = true;
      drain.armed = true;  // constructs the thread's Drain, which empties the lists at exit
    }
    Node* n = static_cast<Node*>(block);
    n->next = lists.head[c];
    lists.head[c] = n;
    lists.bytes += blockSize(c);
    return;
  }
  ::operator delete(block);
}

#endif

}  // namespace pbpool
