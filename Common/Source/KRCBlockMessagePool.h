// Recycled storage for the signaling thread's closure payloads. Posters make
// payloads on their own threads and the signaling thread frees them, so
// plain new and delete moved every block between the threads' allocator
// caches (a third of a post's cost). Freed blocks go onto one shared stack;
// a thread that runs out takes the whole stack into a cache of its own, so
// a steady stream of posts allocates nothing and meets the other side on one
// atomic exchange per refill rather than on the allocator.
//
// Thread-safe: any thread may allocate and release.
#pragma once

#include <cstddef>

class KRCBlockMessagePool {
 public:
  // Blocks of `kBlockSize` bytes (the payload's size, checked where it is used).
  static constexpr size_t kBlockSize = 64;
  // Blocks start on a cache line, so a payload moves between the posting
  // and the running core as one line rather than two.
  static constexpr size_t kBlockAlignment = 64;

  static void* allocate();
  static void release(void* block);

  // A thread taking the shared stack keeps this many blocks and gives the
  // rest back to the allocator. Sized for a burst: a poster that runs ahead
  // of the signaling thread takes back the whole of its last burst, where a
  // smaller cap freed the excess at once and made it anew from the
  // allocator on the next burst (1 MB of blocks at the most).
  static constexpr size_t kMaxCachedBlocks = 16384;
};
