// Small blocks for the runtime's own objects (messages, strings, bytes,
// arrays and their element blocks). A parse makes hundreds of them, and the
// size and write passes that follow walk them in the order they were made,
// so each thread cuts its blocks one after the other out of regions of
// kRegionSize bytes (an arena): a parsed tree lies packed in parse order,
// without a heap header or a size class's rounding per block. A region
// counts the blocks still alive in it and goes back (to its thread's spares,
// or the heap) when the last one is freed, on whichever thread that is; a
// block that outlives its message keeps only its own region. Frees are
// counted per run of blocks of one region, so freeing a tree costs about one
// atomic operation per region rather than per block. Blocks past
// kLargestPooled are plain heap blocks. Under AddressSanitizer every block is
// a plain heap block, so use after free is still caught; the regions
// themselves are tested directly (detail::RegionHeap).
// Thread context: any thread; each thread cuts from regions of its own and
// takes no locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Blocks of up to this size come from the regions.
constexpr size_t kLargestPooled = 512;
// Every block is aligned to this (the runtime's objects need no more).
constexpr size_t kBlockAlignment = 8;

namespace detail {

// Regions are aligned to their size, so a block's region is its address
// with the low bits cleared. Small enough that a sub-message kept long after
// its tree keeps little memory, large enough that a large answer takes a
// handful.
constexpr size_t kRegionSize = 32 * 1024;

struct Region {
  // kBias minus the blocks freed, while the region is its thread's current
  // one; the blocks cut from it minus those freed once it is sealed (the
  // thread took another). Whoever brings a sealed region to 0 releases it.
  std::atomic<int64_t> live;
  Region* nextSpare;  // while kept empty among its thread's spares
};
constexpr int64_t kBias = int64_t{1} << 40;
constexpr size_t kRegionHeader = 64;  // the counter on a line of its own
static_assert(kRegionHeader >= sizeof(Region) && kRegionHeader % kBlockAlignment == 0);

inline Region* regionOf(const void* block) {
  return reinterpret_cast<Region*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kRegionSize} - 1));
}

// Where blocks are cut: each stream has a current region of its own.
struct Cursor {
  char* next;       // where the next block is cut
  char* end;        // the current region's end
  Region* current;  // null before the first block
  int64_t cut;      // blocks cut from the current region
};
// The hot stream holds what a walk over a tree reads (messages, string
// objects, arrays); the cold one what it mostly passes over (the bytes of
// strings), so a size pass reads fewer lines.
enum class Stream { Hot, Cold };

// One thread's cutting state. Trivially destructible and constant-
// initialized, so using it costs no guard or wrapper call; the thread's
// drain settles it when the thread ends.
struct Heap {
  Cursor hot;
  Cursor cold;
  // The regions of the frees not yet counted: the two last freed into, as
  // freeing a tree alternates between the two streams' regions.
  Region* pending[2];
  int64_t pendingFrees[2];
  Region* spares;  // empty regions kept for reuse (linked through nextSpare)
  size_t spareCount;
  bool registered;  // the drain is armed
  bool gone;        // the thread is ending: no batching, no current region
};

// The region code, over a Heap the caller names: the runtime's blocks use
// the thread's own (below); tests drive one of their own too, under any
// sanitizer.
void* allocateFromRegions(Heap& heap, size_t bytes, Stream stream = Stream::Hot);
void deallocateToRegions(Heap& heap, void* block) noexcept;
// Counts the pending frees: afterwards every region whose blocks are all
// freed has been released.
void flushPending(Heap& heap) noexcept;
// Each stream's current region whose blocks have all been freed again is
// cut from its start again.
void reuseEmptyCurrentRegions(Heap& heap) noexcept;
// Counts the pending frees, seals the current regions and frees the spares:
// the heap keeps nothing afterwards.
void drainHeap(Heap& heap) noexcept;
// Empty regions the heap keeps for reuse, at most this many.
constexpr size_t kMaxSpareRegions = 64;

// At least one alignment step, so every block has an address of its own.
inline size_t roundUp(size_t bytes) {
  return bytes == 0 ? kBlockAlignment : (bytes + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
}

#ifndef PB_POOL_PLAIN
// Initial-exec: the runtime is linked into programs, never into a library
// loaded later, so the state is at a fixed offset from the thread pointer.
extern thread_local constinit Heap heap __attribute__((tls_model("initial-exec")));
void* allocateSlow(size_t bytes, Stream stream);
void deallocateSlow(void* block) noexcept;
#endif

}  // namespace detail

#ifdef PB_POOL_PLAIN

inline void* allocate(size_t bytes) { return ::operator new(bytes, std::nothrow); }
inline void* allocateCold(size_t bytes) { return ::operator new(bytes, std::nothrow); }
inline void deallocate(void* block, size_t) noexcept { ::operator delete(block); }
inline void reuseEmptyRegions() noexcept {}
inline void* tryAllocateColdInPlace(size_t) { return nullptr; }

#else

namespace detail {
inline void* cutFrom(Cursor& cursor, size_t bytes, Stream stream) {
  if (bytes <= kLargestPooled) {
    const size_t size = roundUp(bytes);
    char* block = cursor.next;
    if (static_cast<size_t>(cursor.end - block) >= size) {
      cursor.next = block + size;
      ++cursor.cut;
      return block;
    }
  }
  return allocateSlow(bytes, stream);
}
}  // namespace detail

// Null when the heap has no room. The common cases, a block cut from the
// current region and a block freed into a region freed into just before,
// are inline: a parse makes and frees hundreds.
inline void* allocate(size_t bytes) { return detail::cutFrom(detail::heap.hot, bytes, detail::Stream::Hot); }
// The same for bytes that walks over the tree pass over (a string's text).
inline void* allocateCold(size_t bytes) { return detail::cutFrom(detail::heap.cold, bytes, detail::Stream::Cold); }
// A cold block cut from the current region, else null (the caller then
// takes allocateCold): no call, so a caller's fast path need save nothing.
inline void* tryAllocateColdInPlace(size_t bytes) {
  detail::Cursor& cursor = detail::heap.cold;
  const size_t size = detail::roundUp(bytes);
  char* block = cursor.next;
  if (bytes > kLargestPooled || static_cast<size_t>(cursor.end - block) < size) return nullptr;
  cursor.next = block + size;
  ++cursor.cut;
  return block;
}

inline void deallocate(void* block, size_t bytes) noexcept {
  using namespace detail;
  if (bytes > kLargestPooled) {
    ::operator delete(block);
    return;
  }
  // A thread that is ending keeps no pending region, so its frees take the
  // slow path.
  Region* region = regionOf(block);
  if (region == heap.pending[0]) {
    ++heap.pendingFrees[0];
    return;
  }
  if (region == heap.pending[1]) {
    ++heap.pendingFrees[1];
    return;
  }
  deallocateSlow(block);
}

// Before a parse: when the tree parsed before it has been let go, its
// blocks are cut again from the same, still warm lines instead of from
// fresh ones further on (an arena that is reset).
inline void reuseEmptyRegions() noexcept { detail::reuseEmptyCurrentRegions(detail::heap); }

#endif

}  // namespace pbpool

template <class T>
struct PBPoolAllocator {
  static_assert(alignof(T) <= pbpool::kBlockAlignment, "pooled blocks are 8-byte aligned");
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
