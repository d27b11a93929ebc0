#include "libdrellmobile/base/xmlnodecache.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/base/xmlelement.h"

namespace vesk {
namespace {

TEST(XmlNodeCacheTest, KeepsFreedBlocksOfItsSizeUpToItsCapacity) {
  XmlNodeCache cache(2);
  void* a = cache.Allocate(XmlNodeCache::kText, 48);
  void* b = cache.Allocate(XmlNodeCache::kText, 48);
  void* c = cache.Allocate(XmlNodeCache::kText, 48);
  EXPECT_EQ(3u, std::set<void*>({a, b, c}).size());
  cache.Release(XmlNodeCache::kText, a, 48);
  cache.Release(XmlNodeCache::kText, b, 48);
  cache.Release(XmlNodeCache::kText, c, 48);  // over capacity: back to the allocator
  EXPECT_EQ(2u, cache.Kept(XmlNodeCache::kText));
  EXPECT_EQ(0u, cache.Kept(XmlNodeCache::kElement));

  // The last one kept comes back first; a block of another size is not kept.
  void* again = cache.Allocate(XmlNodeCache::kText, 48);
  EXPECT_EQ(b, again);
  void* other = cache.Allocate(XmlNodeCache::kText, 64);
  EXPECT_NE(a, other);
  cache.Release(XmlNodeCache::kText, other, 64);
  EXPECT_EQ(1u, cache.Kept(XmlNodeCache::kText));

  // Each kind has its own list and size.
  void* attr = cache.Allocate(XmlNodeCache::kAttribute, 80);
  cache.Release(XmlNodeCache::kAttribute, attr, 80);
  EXPECT_EQ(1u, cache.Kept(XmlNodeCache::kAttribute));
  EXPECT_EQ(a, cache.Allocate(XmlNodeCache::kText, 48));
  cache.Release(XmlNodeCache::kText, a, 48);
  cache.Release(XmlNodeCache::kText, again, 48);

  cache.Drain();
  EXPECT_EQ(0u, cache.Kept(XmlNodeCache::kText));
  EXPECT_EQ(0u, cache.Kept(XmlNodeCache::kAttribute));
  // Still usable after draining; the destructor gives back what is left.
  cache.Release(XmlNodeCache::kText, cache.Allocate(XmlNodeCache::kText, 48), 48);
  EXPECT_EQ(1u, cache.Kept(XmlNodeCache::kText));
}

// A chain of `n` fresh blocks of `size` bytes, as a node's attributes are
// given back; answers its last block.
void* Chain(XmlNodeCache* cache, std::vector<void*>* blocks, size_t n, size_t size) {
  blocks->clear();
  for (size_t i = 0; i < n; ++i) blocks->push_back(cache->Allocate(XmlNodeCache::kAttribute, size));
  for (size_t i = 0; i < n; ++i) XmlNodeCache::LinkBlock((*blocks)[i], i + 1 < n ? (*blocks)[i + 1] : nullptr);
  return blocks->back();
}

TEST(XmlNodeCacheTest, AChainIsKeptUpToTheCapacityAndInOrder) {
  const size_t kSize = 80;
  XmlNodeCache cache(4);
  std::vector<void*> blocks;
  struct Case {
    size_t kept_before, chain, size, kept_after;
  } cases[] = {
      {0, 3, kSize, 3},      // room for all: kept whole
      {1, 3, kSize, 4},      // exactly full
      {2, 3, kSize, 4},      // one over: what fits is kept, the rest freed
      {0, 2, kSize + 8, 0},  // another size: none kept
  };
  // The list takes its size from the first block asked for.
  cache.Release(XmlNodeCache::kAttribute, cache.Allocate(XmlNodeCache::kAttribute, kSize), kSize);
  for (const Case& c : cases) {
    cache.Drain();
    void* last = Chain(&cache, &blocks, c.chain, c.size);
    for (size_t i = 0; i < c.kept_before; ++i) cache.Release(XmlNodeCache::kAttribute, ::operator new(kSize), kSize);
    ASSERT_EQ(c.kept_before, cache.Kept(XmlNodeCache::kAttribute));
    cache.ReleaseChain(XmlNodeCache::kAttribute, blocks.front(), last, c.chain, c.size);
    EXPECT_EQ(c.kept_after, cache.Kept(XmlNodeCache::kAttribute)) << c.kept_before << " + " << c.chain;
    if (c.kept_before == 0 && c.size == kSize) {
      // The chain's first block comes back first, then the rest in order.
      for (void* block : blocks) EXPECT_EQ(block, cache.Allocate(XmlNodeCache::kAttribute, kSize));
      for (void* block : blocks) cache.Release(XmlNodeCache::kAttribute, block, kSize);
    }
  }
}

std::unique_ptr<XmlElement> Stanza(int i) {
  std::unique_ptr<XmlElement> iq(new XmlElement(QName("jabber:client", "iq")));
  iq->AddAttr(QName("", "id"), "id" + std::to_string(i));
  auto* query = new XmlElement(QName("urn:xmpp:ping", "ping"), true);
  query->AddText("text " + std::to_string(i));
  iq->AddElement(query);
  return iq;
}

TEST(XmlNodeCacheTest, TreesMadeOnOneThreadAreFreedOnAnother) {
  // Each thread keeps its own recycled nodes; a node freed far from where
  // it was made joins the freeing thread's, and every thread's go back to
  // the allocator when it ends (the leak checker would see them otherwise).
  std::vector<std::unique_ptr<XmlElement>> made;
  std::thread maker([&made] {
    for (int i = 0; i < 2000; ++i) made.push_back(Stanza(i));
    for (int i = 0; i < 1000; ++i) made[static_cast<size_t>(i)].reset();  // some freed here
  });
  maker.join();
  std::thread freer([&made] {
    for (size_t i = 1000; i < made.size(); ++i) {
      EXPECT_EQ("id" + std::to_string(i), made[i]->Attr(QName("", "id")));
      made[i].reset();
    }
    for (int i = 0; i < 500; ++i) EXPECT_EQ("text 7", Stanza(7)->FirstElement()->BodyText());
  });
  freer.join();
  for (int i = 0; i < 500; ++i) EXPECT_EQ("id3", Stanza(3)->Attr(QName("", "id")));
}

}  // namespace
}  // namespace vesk
