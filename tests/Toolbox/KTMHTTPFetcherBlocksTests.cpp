#include "Toolbox/KTMHTTPFetcherBlocks.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Toolbox/KTMHTTPFetcher.h"

namespace {

TEST(KTMHTTPFetcherBlocksTest, KeptBlocksOfTheListsSizeAreHandedOutAgainUpToTheCapacity) {
  KTMHTTPFetcherBlockList list(2);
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

TEST(KTMHTTPFetcherBlocksTest, OtherSizesAreNeitherKeptNorHandedOut) {
  KTMHTTPFetcherBlockList list(4);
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

TEST(KTMHTTPFetcherBlocksTest, FetchersReuseTheBlocksOfFetchersLetGoOnTheSameThread) {
  auto* list = KTMHTTPFetcherBlockList::forThisThread();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(list, nullptr);  // every block goes through the sanitizer's allocator
#endif
  if (!list) return;
  std::set<const void*> made;
  for (int round = 0; round < 3; ++round) {
    std::vector<KTMHTTPFetcher::Ptr> fetchers;
    for (int i = 0; i < 4; ++i) fetchers.push_back(KTMHTTPFetcher::fetcherWithURLString("http://127.0.0.1/x"));
    for (const auto& f : fetchers) made.insert(f.get());
  }
  EXPECT_EQ(made.size(), 4u);
  // One let go on another thread joins that thread's list, not this one's.
  const size_t kept = list->kept();
  auto fetcher = KTMHTTPFetcher::fetcherWithURLString("http://127.0.0.1/y");
  EXPECT_EQ(list->kept(), kept - 1);
  std::thread([f = std::move(fetcher)]() mutable { f.reset(); }).join();
  EXPECT_EQ(list->kept(), kept - 1);
}

}  // namespace
