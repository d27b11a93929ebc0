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

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 32;                // blocks of 16 to 512 bytes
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

inline size_t classOf(size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }

}  // namespace

void* allocate(size_t bytes) {
  size_t c = classOf(bytes);
  if (c < kClasses) {
    if (Node* n = lists.head[c]) {
      lists.head[c] = n->next;
      lists.bytes -= (c + 1) * kGrain;
      return n;
    }
    // Whole grains, so the block can serve any size of its class later.
    return ::operator new((c + 1) * kGrain, std::nothrow);
  }
  return ::operator new(bytes, std::nothrow);
}

void deallocate(void* block, size_t bytes) noexcept {
  size_t c = classOf(bytes);
  if (c < kClasses && !lists.gone && lists.bytes + (c + 1) * kGrain <= kBytesPerThread) {
    if (!lists.registered) {
      lists.registered = true;
      drain.armed = true;  // constructs the thread's Drain, which empties the lists at exit
    }
    Node* n = static_cast<Node*>(block);
    n->next = lists.head[c];
    lists.head[c] = n;
    lists.bytes += (c + 1) * kGrain;
    return;
  }
  ::operator delete(block);
}

#endif

}  // namespace pbpool
