#include "Platform/Foundation/KeptBlocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using plat::KeptBlockAllocator;
using plat::KeptBlockList;

TEST(KeptBlocksTest, KeptBlocksOfTheListsSizeAreHandedOutAgainUpToTheCapacity) {
  KeptBlockList list(2);
  void* a = list.take(64);
  void* b = list.take(64);
  void* c = list.take(64);
  list.give(a, 64);
  list.give(b, 64);
  list.give(c, 64);  // past the capacity: back to the allocator
  EXPECT_EQ(list.kept(), 2u);
  // Last given, first taken; then the list is empty and the allocator serves.
  EXPECT_EQ(list.take(64), b);
  EXPECT_EQ(list.take(64), a);
  EXPECT_EQ(list.kept(), 0u);
  void* d = list.take(64);
  EXPECT_NE(d, a);
  EXPECT_NE(d, b);
  ::operator delete(a, 64);
  ::operator delete(b, 64);
  ::operator delete(d, 64);
}

TEST(KeptBlocksTest, OtherSizesAreNeitherKeptNorHandedOut) {
  KeptBlockList list(4);
  void* small = list.take(64);
  void* large = list.take(128);
  list.give(small, 64);  // sets the size
  list.give(large, 128);
  EXPECT_EQ(list.kept(), 1u);
  void* other = list.take(128);
  EXPECT_NE(other, small);
  EXPECT_EQ(list.kept(), 1u);
  ::operator delete(other, 128);
  // The list gives its kept block back as it goes (the leak checker sees it).
}

struct Thing {
  explicit Thing(int v) : value(v) {}
  int value;
  char payload[200] = {};
};

TEST(KeptBlocksTest, EachThreadReusesTheBlocksLetGoOnItUpToTheCapacity) {
  using Allocator = KeptBlockAllocator<Thing, 3>;
  Allocator allocator;
  KeptBlockList* list = Allocator::forThisThread();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(list, nullptr);  // every block goes through the sanitizer's allocator
#endif
  if (list) {
    std::set<const void*> made;
    for (int round = 0; round < 3; ++round) {
      std::vector<Thing*> things;
      for (int i = 0; i < 3; ++i) things.push_back(allocator.allocate(1));
      for (Thing* t : things) made.insert(t);
      for (Thing* t : things) allocator.deallocate(t, 1);
    }
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(list->kept(), 3u);
    // One let go on another thread joins that thread's list, not this one's.
    Thing* moved = allocator.allocate(1);
    EXPECT_EQ(list->kept(), 2u);
    std::thread([moved] {
      Allocator().deallocate(moved, 1);
      EXPECT_EQ(Allocator::forThisThread()->kept(), 1u);
    }).join();
    EXPECT_EQ(list->kept(), 2u);
    // A fourth kept block is past the capacity.
    std::vector<Thing*> things;
    for (int i = 0; i < 4; ++i) things.push_back(allocator.allocate(1));
    for (Thing* t : things) allocator.deallocate(t, 1);
    EXPECT_EQ(list->kept(), 3u);
    // Arrays are never kept, nor handed a kept block.
    Thing* one = allocator.allocate(1);
    Thing* several = allocator.allocate(2);
    EXPECT_EQ(list->kept(), 2u);
    allocator.deallocate(several, 2);
    EXPECT_EQ(list->kept(), 2u);
    allocator.deallocate(one, 1);
    EXPECT_EQ(list->kept(), 3u);
  }
  // Shared objects made through it hold their values as any others.
  std::vector<std::shared_ptr<Thing>> shared;
  for (int i = 0; i < 8; ++i) shared.push_back(std::allocate_shared<Thing>(allocator, i));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shared[static_cast<size_t>(i)]->value, i);
}

}  // namespace
