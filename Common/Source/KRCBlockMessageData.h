// A base-library message payload that carries one closure to the signaling
// thread, for a post that goes through the payload pointer; the async
// queues' own posts carry their closures in the message itself, which needs
// no payload at all. The payload owns the closure; deleting the payload
// releases it (and whatever the closure captured). Payloads live in recycled
// blocks (KRCBlockMessagePool), since they are made on one thread and freed
// on another.
//
// Created on any thread, run and deleted on the signaling thread (or deleted
// wherever the message is cleared).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Common/Source/KRCBlockMessagePool.h"
#include "Platform/Dispatch/Block.h"
#include "libdrellmobile/base/messagequeue.h"

// Payloads made and payloads gone, on cache lines of their own: posters
// write the first, mostly the signaling thread the second, so neither side
// pulls the other's line on every closure. Alive = made - gone.
struct KRCBlockMessageCounts {
  alignas(64) std::atomic<uint64_t> made{0};
  alignas(64) std::atomic<uint64_t> gone{0};

  // True when every payload made before the call is gone. Gone is read
  // first: made can only have grown since, so equal counts mean none is left.
  bool noneAlive() const {
    const uint64_t goneSoFar = gone.load(std::memory_order_acquire);
    return made.load(std::memory_order_acquire) == goneSoFar;
  }
};

class KRCBlockMessageData : public drell_base::MessageData {
 public:
  // `counts`, when given, counts the payloads alive (queued or running) and
  // must outlive the payload.
  explicit KRCBlockMessageData(plat::Block block, KRCBlockMessageCounts* counts = nullptr)
      : counts_(counts), block_(std::move(block)) {
    if (counts_) counts_->made.fetch_add(1, std::memory_order_relaxed);
  }
  ~KRCBlockMessageData() override {
    block_ = nullptr;  // release what the closure captured first
    if (counts_) counts_->gone.fetch_add(1, std::memory_order_release);
  }

  void run() {
    if (block_) block_();
  }

  static void* operator new(size_t size) {
    static_assert(sizeof(KRCBlockMessageData) <= KRCBlockMessagePool::kBlockSize);
    static_assert(alignof(KRCBlockMessageData) <= alignof(std::max_align_t));
    if (size > KRCBlockMessagePool::kBlockSize) return ::operator new(size);
    return KRCBlockMessagePool::allocate();
  }
  static void operator delete(void* p, size_t size) {
    if (size > KRCBlockMessagePool::kBlockSize) {
      ::operator delete(p);
      return;
    }
    KRCBlockMessagePool::release(p);
  }

 private:
  // The counts first: behind the table pointer they fill the gap the
  // closure's alignment leaves, so the payload is one cache line.
  KRCBlockMessageCounts* counts_;
  plat::Block block_;
};
