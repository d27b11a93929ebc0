/*
 * Chains freed blocks of one size into a last-in, first-out list whose links are stored in the
 * blocks themselves.
 */
#include "Platform/Foundation/KeptBlocks.h"

namespace plat {

KeptBlockList::~KeptBlockList() {
  while (head_) {
    FreeBlock* block = head_;
    head_ = block->next;
    ::operator delete(block, size_);
  }
  count_ = 0;
}

void* KeptBlockList::take(size_t size) {
  if (head_ && size == size_) {
    FreeBlock* block = head_;
    head_ = block->next;
    --count_;
    return block;
  }
  return ::operator new(size);
}

void KeptBlockList::give(void* block, size_t size) noexcept {
  // 0 means no size is set yet. A block too small for the link never sets it and is deleted below.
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

}  // namespace plat
