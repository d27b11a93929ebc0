#include "ProtocolBuffers/PBAllocator.h"

#include <cstdlib>

namespace pbpool::detail {

namespace {

Region* takeRegion(Heap& heap) {
  Region* region = heap.spares;
  if (region != nullptr) {
    heap.spares = region->nextSpare;
    --heap.spareCount;
    return region;
  }
  void* memory = std::aligned_alloc(kRegionSize, kRegionSize);
  return memory == nullptr ? nullptr : new (memory) Region{};
}

// A region none of whose blocks is alive any more, on whichever thread the
// last one was freed.
void release(Heap& heap, Region* region) noexcept {
  if (!heap.gone && heap.spareCount < kMaxSpareRegions) {
    region->nextSpare = heap.spares;
    heap.spares = region;
    ++heap.spareCount;
    return;
  }
  std::free(region);
}

// The current region gives way to another: from now on its count is of the
// blocks still alive. Answers it when that is none (the heap may cut from it
// again at once), else null.
Region* seal(Heap& heap) noexcept {
  Region* region = heap.current;
  if (region == nullptr) return nullptr;
  flushPending(heap);
  heap.current = nullptr;
  heap.next = heap.end = nullptr;
  const int64_t unused = kBias - heap.cut;
  return region->live.fetch_sub(unused, std::memory_order_acq_rel) == unused ? region : nullptr;
}

}  // namespace

void flushPending(Heap& heap) noexcept {
  Region* region = heap.pending;
  if (region == nullptr) return;
  const int64_t frees = heap.pendingFrees;
  heap.pending = nullptr;
  heap.pendingFrees = 0;
  if (region->live.fetch_sub(frees, std::memory_order_acq_rel) == frees) release(heap, region);
}

void* allocateFromRegions(Heap& heap, size_t bytes) {
  const size_t size = roundUp(bytes);
  if (heap.gone) {
    // After the thread's drain (other thread-local objects letting go of
    // messages): a region of one block, sealed from the start.
    Region* region = takeRegion(heap);
    if (region == nullptr) return nullptr;
    region->live.store(1, std::memory_order_relaxed);
    return reinterpret_cast<char*>(region) + kRegionHeader;
  }
  if (static_cast<size_t>(heap.end - heap.next) < size) {
    Region* region = seal(heap);
    if (region == nullptr) region = takeRegion(heap);
    if (region == nullptr) return nullptr;
    region->live.store(kBias, std::memory_order_relaxed);
    heap.current = region;
    heap.next = reinterpret_cast<char*>(region) + kRegionHeader;
    heap.end = reinterpret_cast<char*>(region) + kRegionSize;
    heap.cut = 0;
  }
  char* block = heap.next;
  heap.next = block + size;
  ++heap.cut;
  return block;
}

void deallocateToRegions(Heap& heap, void* block) noexcept {
  Region* region = regionOf(block);
  if (heap.gone) {
    if (region->live.fetch_sub(1, std::memory_order_acq_rel) == 1) release(heap, region);
    return;
  }
  if (region == heap.pending) {
    ++heap.pendingFrees;
    return;
  }
  flushPending(heap);
  heap.pending = region;
  heap.pendingFrees = 1;
}

void drainHeap(Heap& heap) noexcept {
  flushPending(heap);
  if (Region* empty = seal(heap)) std::free(empty);
  while (Region* region = heap.spares) {
    heap.spares = region->nextSpare;
    std::free(region);
  }
  heap.spareCount = 0;
}

#ifndef PB_POOL_PLAIN

thread_local constinit Heap heap __attribute__((tls_model("initial-exec"))) = {};

namespace {

struct Drain {
  bool armed = false;
  ~Drain() {
    drainHeap(heap);
    heap.gone = true;
  }
};
thread_local Drain drain;

// A thread's first block or first free arms its drain, which settles its
// regions when the thread ends.
void arm() {
  if (!heap.registered && !heap.gone) {
    heap.registered = true;
    drain.armed = true;  // constructs the thread's Drain
  }
}

}  // namespace

void* allocateSlow(size_t bytes) {
  if (bytes > kLargestPooled) return ::operator new(bytes, std::nothrow);
  arm();
  return allocateFromRegions(heap, bytes);
}

void deallocateSlow(void* block) noexcept {
  arm();
  deallocateToRegions(heap, block);
}

#endif

}  // namespace pbpool::detail
