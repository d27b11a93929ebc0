// The shaper fed from two threads while its timer loop releases packets on
// the real clock: every packet reaches exactly one callback, and the fields
// that feeding and release share stay consistent (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/RateShaper/VyrRateShaper.h"

namespace {

// Both callbacks and the feeders' refusal path record here, from several threads, so each access
// to the set takes the lock. A multiset keeps a second delivery of the same packet visible as a
// count of 2, which a plain set would hide.
struct Sink {
  std::mutex lock;
  std::multiset<intptr_t> seen;
};

// The packet pointer is just an integer id in disguise and must not be dereferenced.
int Send(void* user, void* packet, uint32_t, uint32_t) {
  auto* sink = static_cast<Sink*>(user);
  std::lock_guard<std::mutex> g(sink->lock);
  sink->seen.insert(reinterpret_cast<intptr_t>(packet));
  return 1;
}

// Drops go into the same set as sends, because the test asks that each packet comes out once, not
// which way.
void Drop(void* user, void* packet) { Send(user, packet, 0, 0); }

TEST(RateShaperThreadTest, FeedersAndTimerLoopShareTheShaper) {
  VyrRateShaperInitialize();
  VyrTimerLoop loop("VyrVideoEngine");
  Sink sink;
  auto shaper = VyrRateShaperConstruct(VyrRateShaperDefaultConfig(0), &loop, &sink, &Send, &Drop);
  ASSERT_TRUE(shaper);
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 20000000);
  std::atomic<int> refused{0};
  constexpr int kPerThread = 3000;
  auto feeder = [&](int base, uint32_t queue) {
    for (int i = 0; i < kPerThread; ++i) {
      // The ids run from 100000 to 102999 and from 200000 to 202999, so the two feeders never
      // share one.
      intptr_t id = base + i;
      if (!VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(id), 200 + i % 1000, i / 3, uint16_t(i),
                                   queue, i % 8, base / 100000)) {
        std::lock_guard<std::mutex> g(sink.lock);
        sink.seen.insert(id);  // refused packets stay with the caller
        refused++;
      }
      // Each feeder does this 15 times. The bandwidth falls to 5000000 at i = 200, 600 and so on
      // and returns to 20000000 at 0, 400 and so on, so both threads change it while packets are
      // queued.
      if (i % 200 == 0) {
        VyrRateShaperSetAvailableBandwidth(shaper.get(), i % 400 ? 5000000 : 20000000);
        uint32_t delay, packets, dropped;
        int32_t level;
        VyrRateShaperGetQueueStats(shaper.get(), queue, 1, 1, &delay, &packets, &dropped, &level);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  };
  std::thread a(feeder, 100000, VYR_RATE_SHAPER_NORM);
  std::thread b(feeder, 200000, VYR_RATE_SHAPER_HIGH);
  a.join();
  b.join();
  // Polls for up to about ten seconds and ends early once all 6000 ids are in. The inner scope
  // gives the lock back before the sleep, otherwise the callbacks could not record anything
  // meanwhile.
  for (int waited = 0; waited < 10000; waited += 10) {
    {
      std::lock_guard<std::mutex> g(sink.lock);
      if (sink.seen.size() == 2u * kPerThread) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The shaper goes before the lock is taken, so a callback running until then can still get it.
  VyrRateShaperDestruct(std::move(shaper));
  std::lock_guard<std::mutex> g(sink.lock);
  EXPECT_EQ(sink.seen.size(), 2u * kPerThread);
  // The total alone could hide one lost packet behind one delivered twice, so each id is checked.
  for (int base : {100000, 200000}) {
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(sink.seen.count(base + i), 1u) << base + i;
  }
}

}  // namespace
