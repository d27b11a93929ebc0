// The closure payloads' recycled blocks: a block freed on one thread is
// handed out again on another, and blocks in use are never handed out twice
// while posters and a receiver trade them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Common/Source/KRCBlockMessageData.h"
#include "Common/Source/KRCBlockMessagePool.h"

namespace {

TEST(KRCBlockMessagePool, BlocksFreedElsewhereComeBackAndPayloadsStillCount) {
  std::vector<void*> freed;
  std::thread other([&] {
    for (int i = 0; i < 8; ++i) freed.push_back(KRCBlockMessagePool::allocate());
    for (void* p : freed) KRCBlockMessagePool::release(p);
  });
  other.join();
  // This thread's cache is empty or holds earlier blocks: draining it
  // reaches the shared stack, where the other thread's blocks wait.
  std::set<void*> seen;
  std::vector<void*> taken;
  for (int i = 0; i < 8 + static_cast<int>(KRCBlockMessagePool::kMaxCachedBlocks); ++i) {
    void* p = KRCBlockMessagePool::allocate();
    taken.push_back(p);
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), taken.size()) << "a block was handed out twice";
  size_t reused = 0;
  for (void* p : freed) reused += seen.count(p);
  EXPECT_EQ(reused, freed.size());
  for (void* p : taken) KRCBlockMessagePool::release(p);

  KRCBlockMessageCounts counts;
  int ran = 0;
  auto* data = new KRCBlockMessageData([&ran] { ++ran; }, &counts);
  EXPECT_FALSE(counts.noneAlive());
  data->run();
  delete data;
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(counts.noneAlive());
}

TEST(KRCBlockMessagePool, BlocksNewAndRecycledStartOnACacheLineAndHoldAPayload) {
  // A payload is meant to move between the cores as one line: every block,
  // made fresh or handed out again, starts on a line and holds one whole.
  static_assert(sizeof(KRCBlockMessageData) <= KRCBlockMessagePool::kBlockSize);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(KRCBlockMessagePool::allocate());
  std::thread other([&] {
    for (void* p : blocks) KRCBlockMessagePool::release(p);
  });
  other.join();
  for (int round = 0; round < 2; ++round) {
    std::vector<void*> taken;
    for (int i = 0; i < 128; ++i) {
      void* p = KRCBlockMessagePool::allocate();
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % KRCBlockMessagePool::kBlockAlignment, 0u) << "block " << i;
      std::memset(p, 0xA5, KRCBlockMessagePool::kBlockSize);
      taken.push_back(p);
    }
    for (void* p : taken) KRCBlockMessagePool::release(p);
  }
}

TEST(KRCBlockMessagePool, ABurstFreedByTheReceiverIsHandedOutWholeOnTheNextBurst) {
  // A poster that ran ahead of the receiver: its whole burst was made
  // before any of it was freed. The next burst, on a poster whose cache is
  // empty, must take every one of those blocks back rather than the
  // allocator's.
  constexpr size_t kBurst = 10000;
  std::vector<void*> burst;
  std::thread poster([&] {
    for (size_t i = 0; i < kBurst; ++i) burst.push_back(KRCBlockMessagePool::allocate());
  });
  poster.join();
  std::thread receiver([&] {
    for (void* p : burst) KRCBlockMessagePool::release(p);
  });
  receiver.join();
  const std::set<void*> freed(burst.begin(), burst.end());
  std::vector<void*> next;
  std::thread nextPoster([&] {
    for (size_t i = 0; i < kBurst; ++i) next.push_back(KRCBlockMessagePool::allocate());
  });
  nextPoster.join();
  size_t reused = 0;
  for (void* p : next) reused += freed.count(p);
  EXPECT_EQ(reused, kBurst);
  for (void* p : next) KRCBlockMessagePool::release(p);
}

TEST(KRCBlockMessagePool, ABurstLargerThanThePoolIsCutToItsSizeAndStillHandsOutDistinctBlocks) {
  // The blocks past the pool's size go back to the allocator when a poster
  // takes the stack; the kept ones must end where those begin.
  const size_t burstSize = KRCBlockMessagePool::kMaxCachedBlocks + 100;
  std::vector<void*> burst;
  std::thread poster([&] {
    for (size_t i = 0; i < burstSize; ++i) burst.push_back(KRCBlockMessagePool::allocate());
    for (void* p : burst) KRCBlockMessagePool::release(p);
  });
  poster.join();
  const std::set<void*> freed(burst.begin(), burst.end());
  std::set<void*> seen;
  size_t reused = 0;
  std::thread nextPoster([&] {
    std::vector<void*> next;
    for (size_t i = 0; i < burstSize; ++i) {
      void* p = KRCBlockMessagePool::allocate();
      std::memset(p, 0, KRCBlockMessagePool::kBlockSize);
      next.push_back(p);
      seen.insert(p);
      if (i < KRCBlockMessagePool::kMaxCachedBlocks) reused += freed.count(p);
    }
    for (void* p : next) KRCBlockMessagePool::release(p);
  });
  nextPoster.join();
  EXPECT_EQ(seen.size(), burstSize) << "a block was handed out twice";
  EXPECT_EQ(reused, KRCBlockMessagePool::kMaxCachedBlocks);
}

TEST(KRCBlockMessagePool, PostersAndReceiverNeverShareABlock) {
  // Four posters hand payloads through a lock-free mailbox to one receiver,
  // which checks each block's stamp before freeing it; a block handed out
  // while still in use would be restamped under it.
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 20000;
  std::vector<std::atomic<void*>> mailbox(kPosters * 64);
  for (auto& slot : mailbox) slot.store(nullptr);
  std::atomic<int> received{0};
  std::atomic<bool> corrupted{false};
  std::thread receiver([&] {
    while (received.load() < kPosters * kPerPoster) {
      for (auto& slot : mailbox) {
        void* p = slot.exchange(nullptr, std::memory_order_acquire);
        if (!p) continue;
        uint64_t stamp[2];
        std::memcpy(stamp, p, sizeof stamp);
        if (stamp[0] != ~stamp[1]) corrupted.store(true);
        KRCBlockMessagePool::release(p);
        received.fetch_add(1);
      }
    }
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerPoster; ++i) {
        void* p = KRCBlockMessagePool::allocate();
        const uint64_t stamp[2] = {uint64_t(t) << 32 | uint64_t(i), ~(uint64_t(t) << 32 | uint64_t(i))};
        std::memcpy(p, stamp, sizeof stamp);
        std::atomic<void*>& slot = mailbox[size_t(t) * 64 + size_t(i % 64)];
        void* expected = nullptr;
        while (!slot.compare_exchange_weak(expected, p, std::memory_order_release)) {
          expected = nullptr;
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& poster : posters) poster.join();
  receiver.join();
  EXPECT_FALSE(corrupted.load());
  EXPECT_EQ(received.load(), kPosters * kPerPoster);
}

}  // namespace
