// The regions the runtime cuts its small blocks from, driven through heaps
// of the test's own (the runtime's per-thread heaps are plain heap blocks
// under AddressSanitizer, so these tests are what checks the regions there;
// LeakSanitizer catches a region never released).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "ProtocolBuffers/PBAllocator.h"

using namespace pbpool::detail;

namespace {

size_t spares(const Heap& heap) {
  size_t n = 0;
  for (Region* r = heap.spares; r != nullptr; r = r->nextSpare) ++n;
  EXPECT_EQ(n, heap.spareCount);
  return n;
}

// Enough blocks of one size to fill the given number of regions and start
// the next.
std::vector<void*> cut(Heap& heap, size_t bytes, size_t regions, Stream stream = Stream::Hot) {
  const size_t perRegion = (kRegionSize - kRegionHeader) / roundUp(bytes);
  std::vector<void*> blocks;
  for (size_t i = 0; i < regions * perRegion + 1; ++i) blocks.push_back(allocateFromRegions(heap, bytes, stream));
  return blocks;
}

}  // namespace

TEST(RegionHeap, CutsAlignedBlocksOneAfterAnotherInsideTheirRegion) {
  struct Case {
    size_t bytes;
    size_t step;
  };
  const Case cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {72, 72}, {500, 504}, {512, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Heap heap{};
    std::vector<void*> blocks = cut(heap, c.bytes, 2);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      auto at = reinterpret_cast<uintptr_t>(blocks[i]);
      EXPECT_EQ(at % pbpool::kBlockAlignment, 0u);
      auto base = reinterpret_cast<uintptr_t>(regionOf(blocks[i]));
      EXPECT_GE(at, base + kRegionHeader);
      EXPECT_LE(at + c.bytes, base + kRegionSize);
      if (i > 0 && regionOf(blocks[i]) == regionOf(blocks[i - 1])) {
        EXPECT_EQ(at - reinterpret_cast<uintptr_t>(blocks[i - 1]), c.step);
      }
    }
    for (void* b : blocks) deallocateToRegions(heap, b);
    drainHeap(heap);
  }
}

TEST(RegionHeap, ARegionComesBackOnlyWhenItsLastBlockIsFreed) {
  Heap heap{};
  std::vector<void*> blocks = cut(heap, 40, 3);  // three sealed regions and a current one
  std::vector<Region*> regions;
  for (void* b : blocks) {
    if (regions.empty() || regions.back() != regionOf(b)) regions.push_back(regionOf(b));
  }
  ASSERT_EQ(regions.size(), 4u);
  // One block of the first region outlives all the others.
  void* survivor = blocks[1];
  for (void* b : blocks) {
    if (b != survivor) deallocateToRegions(heap, b);
  }
  flushPending(heap);
  EXPECT_EQ(spares(heap), 2u);  // the second and third; the first is held, the fourth is current
  deallocateToRegions(heap, survivor);
  flushPending(heap);
  EXPECT_EQ(spares(heap), 3u);
  // The current region, empty now, is cut from again when it is full rather
  // than replaced; the spares are reused before any new region.
  std::set<Region*> before(regions.begin(), regions.end());
  std::vector<void*> again = cut(heap, 40, 3);
  for (void* b : again) EXPECT_TRUE(before.count(regionOf(b))) << "a new region while spares were kept";
  for (void* b : again) deallocateToRegions(heap, b);
  drainHeap(heap);
  EXPECT_EQ(spares(heap), 0u);
  EXPECT_EQ(heap.hot.current, nullptr);
}

TEST(RegionHeap, TheTwoStreamsCutFromRegionsApartAndAlternatingFreesReleaseBoth) {
  // A parsed string's object is hot and its bytes cold: freeing a tree
  // alternates between the two streams' regions.
  Heap heap{};
  std::vector<void*> hot, cold;
  for (int i = 0; i < 3000; ++i) {
    hot.push_back(allocateFromRegions(heap, 48, Stream::Hot));
    cold.push_back(allocateFromRegions(heap, 24, Stream::Cold));
  }
  std::set<Region*> hotRegions, coldRegions;
  for (void* b : hot) hotRegions.insert(regionOf(b));
  for (void* b : cold) coldRegions.insert(regionOf(b));
  for (Region* r : hotRegions) EXPECT_EQ(coldRegions.count(r), 0u);
  for (size_t i = 0; i < hot.size(); ++i) {
    deallocateToRegions(heap, hot[i]);
    deallocateToRegions(heap, cold[i]);
  }
  flushPending(heap);
  EXPECT_EQ(spares(heap), hotRegions.size() + coldRegions.size() - 2);  // all but the two current ones
  drainHeap(heap);
  EXPECT_EQ(heap.hot.current, nullptr);
  EXPECT_EQ(heap.cold.current, nullptr);
}

TEST(RegionHeap, BlocksFreedOnAnotherHeapReleaseTheirRegionExactlyOnce) {
  // Two threads free the blocks of the same regions at once, each through
  // its own heap; every region must be released once, by whichever freed
  // its last block, and none twice.
  Heap maker{};
  std::vector<void*> blocks = cut(maker, 24, 8);
  std::set<Region*> regions;
  for (void* b : blocks) regions.insert(regionOf(b));
  Region* current = maker.hot.current;
  Heap left{}, right{};
  std::thread a([&] {
    for (size_t i = 0; i < blocks.size(); i += 2) deallocateToRegions(left, blocks[i]);
    flushPending(left);
  });
  std::thread b([&] {
    for (size_t i = 1; i < blocks.size(); i += 2) deallocateToRegions(right, blocks[i]);
    flushPending(right);
  });
  a.join();
  b.join();
  std::multiset<Region*> released;
  for (Heap* h : {&left, &right}) {
    for (Region* r = h->spares; r != nullptr; r = r->nextSpare) released.insert(r);
  }
  EXPECT_EQ(released.size(), regions.size() - 1);  // all but the maker's current one
  for (Region* r : regions) EXPECT_EQ(released.count(r), r == current ? 0u : 1u);
  drainHeap(maker);  // its current region is empty: freed here
  drainHeap(left);
  drainHeap(right);
}

TEST(RegionHeap, AfterItsDrainAHeapStillServesAndFreesBlocks) {
  Heap heap{};
  void* kept = allocateFromRegions(heap, 64);
  drainHeap(heap);  // the block is alive: its region stays
  heap.gone = true;
  void* late = allocateFromRegions(heap, 100);
  ASSERT_NE(late, nullptr);
  EXPECT_NE(regionOf(late), regionOf(kept));
  deallocateToRegions(heap, late);  // its own region, released at once
  deallocateToRegions(heap, kept);  // the last block of the drained region
  EXPECT_EQ(heap.pending[0], nullptr);
  EXPECT_EQ(heap.pending[1], nullptr);
  EXPECT_EQ(spares(heap), 0u);
}

// Before a parse, a current region whose blocks are all freed again (the
// frees counted or still pending) is cut from its start again; one block
// still alive, in either stream, keeps that stream's cursor where it is.
TEST(RegionHeap, AnEmptyCurrentRegionIsCutAgainFromItsStart) {
  struct Case {
    const char* name;
    bool flushFirst;   // the frees counted rather than pending
    int survivor;      // index of a block left alive, or -1
    Stream survivorStream;
  };
  const Case cases[] = {
      {"all freed, pending", false, -1, Stream::Hot},
      {"all freed, counted", true, -1, Stream::Hot},
      {"one hot block alive", false, 2, Stream::Hot},
      {"one cold block alive, counted", true, 0, Stream::Cold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heap heap{};
    std::vector<void*> hot, cold;
    for (int i = 0; i < 5; ++i) {
      hot.push_back(allocateFromRegions(heap, 48, Stream::Hot));
      cold.push_back(allocateFromRegions(heap, 24, Stream::Cold));
    }
    void* survivor = c.survivor < 0 ? nullptr : (c.survivorStream == Stream::Hot ? hot : cold)[c.survivor];
    for (void* b : hot) {
      if (b != survivor) deallocateToRegions(heap, b);
    }
    for (void* b : cold) {
      if (b != survivor) deallocateToRegions(heap, b);
    }
    if (c.flushFirst) flushPending(heap);
    reuseEmptyCurrentRegions(heap);
    void* nextHot = allocateFromRegions(heap, 48, Stream::Hot);
    void* nextCold = allocateFromRegions(heap, 24, Stream::Cold);
    const bool hotHeld = survivor != nullptr && c.survivorStream == Stream::Hot;
    const bool coldHeld = survivor != nullptr && c.survivorStream == Stream::Cold;
    EXPECT_EQ(nextHot, hotHeld ? static_cast<char*>(hot.back()) + 48 : hot.front());
    EXPECT_EQ(nextCold, coldHeld ? static_cast<char*>(cold.back()) + 24 : cold.front());
    // The counts stay right: freeing what is left releases both regions.
    for (void* b : {nextHot, nextCold, survivor}) {
      if (b != nullptr) deallocateToRegions(heap, b);
    }
    drainHeap(heap);
  }
}
