#include "Toolbox/KTMHTTPFetcherBlocks.h"

namespace {

// Enough for the fetchers a service runs at once on one thread (ten per
// host by default) with room for a burst.
constexpr size_t kBlocksPerThread = 16;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsBlocks = false;
#else
constexpr bool kKeepsBlocks = true;
#endif

}  // namespace

KTMHTTPFetcherBlockList::~KTMHTTPFetcherBlockList() {
  while (head_) {
    FreeBlock* block = head_;
    head_ = block->next;
    ::operator delete(block, size_);
  }
  count_ = 0;
}

void* KTMHTTPFetcherBlockList::take(size_t size) {
  if (head_ && size == size_) {
    FreeBlock* block = head_;
    head_ = block->next;
    --count_;
    return block;
  }
  return ::operator new(size);
}

void KTMHTTPFetcherBlockList::give(void* block, size_t size) noexcept {
  if (size_ == 0 && size >= sizeof(FreeBlock)) size_ = size;
  if (size != size_ || count_ >= capacity_) {
    ::operator delete(block, size);
    return;
  }
  auto* free = static_cast<FreeBlock*>(block);
  free->next = head_;
  head_ = free;
  ++count_;
}

namespace {

// Set as the thread's list goes: a fetcher freed after that on the thread
// (from another thread-local's destructor) goes to the allocator.
constinit thread_local bool t_listClosed = false;

struct ThreadList {
  KTMHTTPFetcherBlockList list{kBlocksPerThread};
  ~ThreadList() { t_listClosed = true; }
};

}  // namespace

KTMHTTPFetcherBlockList* KTMHTTPFetcherBlockList::forThisThread() {
  if constexpr (!kKeepsBlocks) return nullptr;
  if (t_listClosed) return nullptr;
  static thread_local ThreadList holder;
  return &holder.list;
}
