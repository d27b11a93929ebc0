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

// The stream's current region gives way to another: from now on its count
// is of the blocks still alive. Answers it when that is none (the heap may
// cut from it again at once), else null.
Region* seal(Heap& heap, Cursor& cursor) noexcept {
  Region* region = cursor.current;
  if (region == nullptr) return nullptr;
  flushPending(heap);
  cursor.current = nullptr;
  cursor.next = cursor.end = nullptr;
  const int64_t unused = kBias - cursor.cut;
  return region->live.fetch_sub(unused, std::memory_order_acq_rel) == unused ? region : nullptr;
}

void count(Heap& heap, Region* region, int64_t frees) noexcept {
  if (region->live.fetch_sub(frees, std::memory_order_acq_rel) == frees) release(heap, region);
}

}  // namespace

void flushPending(Heap& heap) noexcept {
  for (int i = 0; i < 2; ++i) {
    Region* region = heap.pending[i];
    if (region == nullptr) continue;
    const int64_t frees = heap.pendingFrees[i];
    heap.pending[i] = nullptr;
    heap.pendingFrees[i] = 0;
    count(heap, region, frees);
  }
}

void* allocateFromRegions(Heap& heap, size_t bytes, Stream stream) {
  const size_t size = roundUp(bytes);
  if (heap.gone) {
    // After the thread's drain (other thread-local objects letting go of
    // messages): a region of one block, sealed from the start.
    Region* region = takeRegion(heap);
    if (region == nullptr) return nullptr;
    region->live.store(1, std::memory_order_relaxed);
    return reinterpret_cast<char*>(region) + kRegionHeader;
  }
  Cursor& cursor = stream == Stream::Hot ? heap.hot : heap.cold;
  if (static_cast<size_t>(cursor.end - cursor.next) < size) {
    Region* region = seal(heap, cursor);
    if (region == nullptr) region = takeRegion(heap);
    if (region == nullptr) return nullptr;
    region->live.store(kBias, std::memory_order_relaxed);
    cursor.current = region;
    cursor.next = reinterpret_cast<char*>(region) + kRegionHeader;
    cursor.end = reinterpret_cast<char*>(region) + kRegionSize;
    cursor.cut = 0;
  }
  char* block = cursor.next;
  cursor.next = block + size;
  ++cursor.cut;
  return block;
}

void deallocateToRegions(Heap& heap, void* block) noexcept {
  Region* region = regionOf(block);
  if (heap.gone) {
    count(heap, region, 1);
    return;
  }
  for (int i = 0; i < 2; ++i) {
    if (region == heap.pending[i]) {
      ++heap.pendingFrees[i];
      return;
    }
  }
  // The older of the two is counted and gives its place up.
  if (Region* older = heap.pending[1]) count(heap, older, heap.pendingFrees[1]);
  heap.pending[1] = heap.pending[0];
  heap.pendingFrees[1] = heap.pendingFrees[0];
  heap.pending[0] = region;
  heap.pendingFrees[0] = 1;
}

void reuseEmptyCurrentRegions(Heap& heap) noexcept {
  for (Cursor* cursor : {&heap.hot, &heap.cold}) {
    Region* region = cursor->current;
    if (region == nullptr || cursor->cut == 0) continue;
    int i = region == heap.pending[0] ? 0 : region == heap.pending[1] ? 1 : -1;
    const int64_t pending = i < 0 ? 0 : heap.pendingFrees[i];
    // Every block cut from it freed: counted, or pending here. Then no thread
    // holds one, so none touches its count.
    if (region->live.load(std::memory_order_acquire) - pending != kBias - cursor->cut) continue;
    if (i >= 0) {
      heap.pending[i] = nullptr;
      heap.pendingFrees[i] = 0;
    }
    region->live.store(kBias, std::memory_order_relaxed);
    cursor->next = reinterpret_cast<char*>(region) + kRegionHeader;
    cursor->cut = 0;
  }
}

void drainHeap(Heap& heap) noexcept {
  flushPending(heap);
  for (Cursor* cursor : {&heap.hot, &heap.cold}) {
    if (Region* empty = seal(heap, *cursor)) std::free(empty);
  }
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

void* allocateSlow(size_t bytes, Stream stream) {
  if (bytes > kLargestPooled) return ::operator new(bytes, std::nothrow);
  arm();
  return allocateFromRegions(heap, bytes, stream);
}

void deallocateSlow(void* block) noexcept {
  arm();
  deallocateToRegions(heap, block);
}

#endif

}  // namespace pbpool::detail
