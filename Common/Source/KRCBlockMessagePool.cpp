#include "Common/Source/KRCBlockMessagePool.h"

#include <atomic>
#include <new>

namespace {

struct FreeBlock {
  FreeBlock* next;
};

// Pushed one at a time, only ever taken whole: with no single pops there is
// no stale head to compare against, so a compare-and-swap push is safe.
std::atomic<FreeBlock*> sharedBlocks{nullptr};

void DeleteChain(FreeBlock* head) {
  while (head) {
    FreeBlock* next = head->next;
    ::operator delete(static_cast<void*>(head), std::align_val_t{KRCBlockMessagePool::kBlockAlignment});
    head = next;
  }
}

// A thread's own blocks, taken from the shared stack; freed at thread exit.
struct LocalCache {
  FreeBlock* head = nullptr;
  ~LocalCache() { DeleteChain(head); }
};
thread_local LocalCache localCache;

}  // namespace

void* KRCBlockMessagePool::allocate() {
  LocalCache& cache = localCache;
  if (!cache.head) {
    FreeBlock* taken = sharedBlocks.exchange(nullptr, std::memory_order_acquire);
    // Keep at most kMaxCachedBlocks: a burst does not pin its peak for good.
    FreeBlock* last = taken;
    for (size_t kept = 1; last && kept < kMaxCachedBlocks; ++kept) last = last->next;
    if (last) {
      DeleteChain(last->next);
      last->next = nullptr;
    }
    cache.head = taken;
  }
  if (FreeBlock* block = cache.head) {
    cache.head = block->next;
    return block;
  }
  return ::operator new(kBlockSize, std::align_val_t{kBlockAlignment});
}

void KRCBlockMessagePool::release(void* p) {
  if (!p) return;
  auto* block = static_cast<FreeBlock*>(p);
  FreeBlock* head = sharedBlocks.load(std::memory_order_relaxed);
  do {
    block->next = head;
  } while (!sharedBlocks.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}
