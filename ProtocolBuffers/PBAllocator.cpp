#include "ProtocolBuffers/PBAllocator.h"

#include <cstdint>
#include <cstdlib>

namespace pbpool {

#ifndef PB_POOL_PLAIN

namespace detail {

thread_local constinit Lists lists __attribute__((tls_model("initial-exec"))) = {};

namespace {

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

}  // namespace

void* allocateSlow(size_t bytes) {
  size_t c = classOf(bytes);
  // The class's whole size, so the block can serve any size of its class later.
  if (c < kClasses) return ::operator new(blockSize(c), std::nothrow);
  return ::operator new(bytes, std::nothrow);
}

void deallocateSlow(void* block, size_t bytes) noexcept {
  size_t c = classOf(bytes);
  if (c < kClasses && !lists.gone && !lists.registered) {
    lists.registered = true;
    drain.armed = true;  // constructs the thread's Drain, which empties the lists at exit
    deallocate(block, bytes);
    return;
  }
  ::operator delete(block);
}

}  // namespace detail

#endif

}  // namespace pbpool
