// The send-rate shaper and its pacing timer step by step on the virtual
// clock, with the timers fired by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/Utils/VyrLog.h"
#include "tests/Vyr/ManualTimerManager.h"

namespace {

constexpr int64_t kMs = 1000000;

struct Event {
  bool sent;
  intptr_t id;
  int64_t time;
  uint32_t queue;
};

class ShaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VyrRateShaperInitialize();
    VyrLogSetAllLevels(VYR_LOG_DEBUG);
    VyrLogSetListener([this](const std::string&, int, const std::string& text) { lines.push_back(text); });
  }
  void TearDown() override {
    if (shaper) VyrRateShaperDestruct(std::move(shaper));
    VyrLogSetListener(nullptr);
    VyrLogSetAllLevels(VYR_LOG_WARNING);
  }

  void Make(VyrRateShaperConfig config = VyrRateShaperDefaultConfig(0), uint32_t bandwidth = 1000000) {
    shaper = VyrRateShaperConstruct(config, &timers, this, &ShaperTest::Send, &ShaperTest::Drop);
    ASSERT_TRUE(shaper);
    VyrRateShaperSetName(shaper.get(), "Video", 0);
    VyrRateShaperSetAvailableBandwidth(shaper.get(), bandwidth);
  }
  bool Feed(intptr_t id, uint32_t bytes, uint32_t queue = VYR_RATE_SHAPER_NORM, uint32_t category = 0,
            uint32_t rtpTs = 0) {
    return VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(id), bytes, rtpTs ? rtpTs : uint32_t(id),
                                   static_cast<uint16_t>(id), queue, category, 1);
  }
  static int Send(void* user, void* packet, uint32_t queue, uint32_t) {
    auto* self = static_cast<ShaperTest*>(user);
    self->events.push_back({true, reinterpret_cast<intptr_t>(packet), plat::Clock::monotonicNanos(), queue});
    if (self->destroyInSend) VyrRateShaperDestruct(std::move(self->shaper));
    return self->sendResult;
  }
  static void Drop(void* user, void* packet) {
    auto* self = static_cast<ShaperTest*>(user);
    self->events.push_back({false, reinterpret_cast<intptr_t>(packet), plat::Clock::monotonicNanos(), 0});
  }
  std::vector<intptr_t> Sent() const {
    std::vector<intptr_t> ids;
    for (auto& e : events) {
      if (e.sent) ids.push_back(e.id);
    }
    return ids;
  }
  std::vector<intptr_t> Dropped() const {
    std::vector<intptr_t> ids;
    for (auto& e : events) {
      if (!e.sent) ids.push_back(e.id);
    }
    return ids;
  }
  bool Logged(const std::string& part) const {
    for (auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  int64_t Now() const { return plat::Clock::monotonicNanos(); }
  uint32_t Count7Queued() {
    VyrRateShaperQueue& q = shaper->queues[VYR_RATE_SHAPER_NORM];
    uint32_t n = 0;
    for (uint32_t i = q.head; i != q.tail; i = (i + 1) % (q.capacity + 1)) {
      n += !q.ring[i].erased && q.ring[i].category == 7;
    }
    return n;
  }

  plat::ScopedVirtualClock clock{10 * 1000000000LL};
  rellix::test::ManualTimerManager timers;
  std::unique_ptr<VyrRateShaper> shaper;
  std::vector<Event> events;
  std::vector<std::string> lines;
  int sendResult = 1;
  bool destroyInSend = false;
};

TEST_F(ShaperTest, HighBeforeNormBeforeLowAndFeedOrderWithin) {
  Make();
  Feed(1, 100, VYR_RATE_SHAPER_LOW);
  Feed(2, 100, VYR_RATE_SHAPER_NORM);
  Feed(3, 100, VYR_RATE_SHAPER_HIGH);
  Feed(4, 100, VYR_RATE_SHAPER_NORM);
  Feed(5, 100, VYR_RATE_SHAPER_HIGH);
  timers.AdvanceBy(200 * kMs);
  EXPECT_EQ(Sent(), (std::vector<intptr_t>{3, 5, 2, 4, 1}));
  EXPECT_TRUE(Dropped().empty());
}

TEST_F(ShaperTest, PacesAtTheAvailableBandwidthInBurstsOfAtLeastFiveMs) {
  Make(VyrRateShaperDefaultConfig(0), 1000000);
  // 1250 bytes at 1 Mbit/s: one packet due every 10 ms.
  for (int i = 1; i <= 100; ++i) Feed(i, 1250, VYR_RATE_SHAPER_NORM, 0, 1000 + i);
  timers.AdvanceBy(500 * kMs);
  size_t sent = Sent().size();
  EXPECT_GE(sent, 49u);
  EXPECT_LE(sent, 52u);
  // Wake-ups are never closer than 5 ms apart.
  for (size_t i = 1; i < events.size(); ++i) {
    int64_t gap = events[i].time - events[i - 1].time;
    EXPECT_TRUE(gap == 0 || gap >= 5 * kMs - 50000) << i << " gap " << gap;
  }
  timers.AdvanceBy(600 * kMs);
  EXPECT_EQ(Sent().size(), 100u);
  timers.AdvanceBy(100 * kMs);
  EXPECT_TRUE(Logged("Timer not reset: no more packets to send"));
}

TEST_F(ShaperTest, PacketDueOneMsLaterWaitsForTheFiveMsFloor) {
  Make(VyrRateShaperDefaultConfig(0), 8000000);
  // 1000 bytes at 8 Mbit/s is 1 ms of sending.
  Feed(1, 1000);
  Feed(2, 1000);
  Feed(3, 1000);
  timers.RunDue();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(timers.Expiry(shaper->timer), Now() + 5 * kMs);
  timers.AdvanceBy(5 * kMs);
  // Both later packets were due by then and go out in one burst.
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(events[1].time, events[2].time);
}

TEST_F(ShaperTest, NoBandwidthSendsNothingAndPollsEveryTenMs) {
  Make(VyrRateShaperDefaultConfig(0), 0);
  Feed(1, 500);
  timers.RunDue();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(timers.Expiry(shaper->timer), Now() + 10 * kMs - 50000);
  EXPECT_EQ(VyrRateShaperGetQueueDelay(shaper.get(), VYR_RATE_SHAPER_NORM, 0, 0, Now()), 0xFFFFFFFFu);
  timers.AdvanceBy(100 * kMs);
  EXPECT_TRUE(Sent().empty());
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 1000000);
  timers.AdvanceBy(20 * kMs);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(ShaperTest, WatchModeWaitsForTheBurstAtTheCurrentBandwidth) {
  Make(VyrRateShaperDefaultConfig(0), 100000);
  Feed(1, 1500);
  Feed(2, 1500);
  timers.RunDue();
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_TRUE(Logged("WATCH ON"));
  // 1500 bytes at 100 kbit/s take 120 ms; polling every 10 ms until then.
  EXPECT_EQ(timers.Expiry(shaper->timer), Now() + 10 * kMs - 50000);
  timers.AdvanceBy(60 * kMs);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_TRUE(Logged("WATCH CONT"));
  // A higher bandwidth shortens the wait: the burst has finished at 200 kbit/s.
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 200000);
  timers.AdvanceBy(11 * kMs);
  EXPECT_TRUE(Logged("WATCH OFF"));
  EXPECT_EQ(Sent().size(), 2u);
}

// The watch's last wake-up falls on the burst's end (each one is at most
// 10 ms on, and the last at the end itself), and the burst is then over:
// the timer is not armed again for the same instant, where on a clock that
// has not moved it would fire for ever.
TEST_F(ShaperTest, WatchEndsWhenTheBurstEndsAtTheWakeUp) {
  Make(VyrRateShaperDefaultConfig(0), 100000);
  Feed(1, 1500);
  Feed(2, 1500);
  timers.RunDue();
  ASSERT_EQ(Sent().size(), 1u);
  ASSERT_TRUE(Logged("WATCH ON"));
  for (int wakeUps = 0; wakeUps < 20 && !Logged("WATCH OFF"); ++wakeUps) {
    const int64_t wake = timers.Expiry(shaper->timer);
    ASSERT_GT(wake, Now()) << "armed for the instant it ran at, wake-up " << wakeUps;
    plat::VirtualClock::advance(wake - Now());
    VyrRateShaperTimerCallback(shaper.get());
  }
  EXPECT_TRUE(Logged("WATCH OFF"));
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(ShaperTest, DelayDropsAtReleaseSpareCategoriesBelowTheReference) {
  Make(VyrRateShaperDefaultConfig(0), 100000);
  // Category 5 is active, so the reference category A is 5.
  uint32_t ts = 1;
  for (int i = 1; i <= 8; ++i) Feed(i, 100, VYR_RATE_SHAPER_NORM, i % 2 ? 5 : 4, ts++);
  // Old enough that the NORM actual delay passes every threshold (60..200 ms).
  plat::VirtualClock::advance(300 * kMs);
  timers.AdvanceBy(100 * kMs);
  // Category 5 (>= A) is dropped, category 4 (< A) still sent, while at
  // least frameLimit (2) frames stay queued behind the packet; the last
  // frame is sent whatever its category.
  EXPECT_EQ(Dropped(), (std::vector<intptr_t>{1, 3, 5}));
  EXPECT_EQ(Sent(), (std::vector<intptr_t>{2, 4, 6, 7, 8}));
}

TEST_F(ShaperTest, FewerFramesThanTheLimitDropOnlyByCategory) {
  Make(VyrRateShaperDefaultConfig(0), 1000000);
  // One frame (one time stamp): frameCount 1 < frameLimit 2.
  for (int i = 1; i <= 4; ++i) Feed(i, 100, VYR_RATE_SHAPER_NORM, 7, 42);
  plat::VirtualClock::advance(300 * kMs);
  timers.RunDue();
  EXPECT_EQ(Sent().size(), 4u);
  EXPECT_TRUE(Dropped().empty());
}

TEST_F(ShaperTest, DropLevelFallsAfter250MsOfReferenceDropsAndErasesTheQueue) {
  Make(VyrRateShaperDefaultConfig(0), 200000);
  // An overload of category 2 (sent, below the reference) and category 7
  // (the reference A, dropped once delayed): odd ids are category 7.
  uint32_t ts = 1;
  int id = 0;
  int64_t fellAt = 0;
  const int64_t start = Now();
  for (int step = 0; step < 60 && !fellAt; ++step) {
    for (int k = 0; k < 4; ++k) {
      ++id;
      Feed(id, 200, VYR_RATE_SHAPER_NORM, id % 2 ? 7 : 2, ts++);
    }
    timers.AdvanceBy(10 * kMs);
    if (VyrRateShaperGetDropLevel(shaper.get()) == 7) fellAt = Now();
  }
  ASSERT_NE(fellAt, 0);
  EXPECT_GT(fellAt - start, 250 * kMs);
  EXPECT_TRUE(Logged("Drop level set to 7"));
  EXPECT_EQ(Count7Queued(), 0u) << "the queue's category-7 entries were erased";
  // From now on category 7 is at or above the drop level: never sent.
  size_t sent7 = 0;
  for (intptr_t s : Sent()) sent7 += s % 2;
  for (int k = 0; k < 6; ++k) {
    ++id;
    Feed(id, 200, VYR_RATE_SHAPER_NORM, id % 2 ? 7 : 2, ts++);
  }
  timers.AdvanceBy(200 * kMs);
  size_t sent7After = 0;
  for (intptr_t s : Sent()) sent7After += s % 2;
  EXPECT_EQ(sent7After, sent7);
}

TEST_F(ShaperTest, DropLevelRisesAfter250MsOfCalmFeeds) {
  Make(VyrRateShaperDefaultConfig(0), 10000000);
  shaper->dropLevel = 6;
  for (int i = 0; i < 30; ++i) {
    Feed(i + 1, 100, VYR_RATE_SHAPER_NORM, 2, i + 1);
    timers.AdvanceBy(10 * kMs);
  }
  EXPECT_EQ(VyrRateShaperGetDropLevel(shaper.get()), 7);
}

TEST_F(ShaperTest, RefusalsTable) {
  struct Case {
    const char* name;
    int config;
    uint32_t queue;
    uint32_t category;
    bool expect;
    const char* line;
  } cases[] = {
      {"invalid category", 0, VYR_RATE_SHAPER_NORM, 8, false, "Invalid drop category 8"},
      {"video NORM category 7 passes", 0, VYR_RATE_SHAPER_NORM, 7, true, nullptr},
      {"data NORM below drop level passes", 2, VYR_RATE_SHAPER_NORM, 7, true, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    Make(VyrRateShaperDefaultConfig(c.config));
    EXPECT_EQ(Feed(1, 100, c.queue, c.category), c.expect);
    if (c.line) {
      EXPECT_TRUE(Logged(c.line));
    }
    VyrRateShaperDestruct(std::move(shaper));
  }
  // Data: with the drop level lowered to 5, category 5 is refused at feed.
  Make(VyrRateShaperDefaultConfig(2));
  shaper->dropLevel = 5;
  EXPECT_FALSE(Feed(2, 100, VYR_RATE_SHAPER_NORM, 5));
  EXPECT_TRUE(Logged("Drop (feed)"));
  EXPECT_TRUE(Feed(3, 100, VYR_RATE_SHAPER_NORM, 4));
  // A stopped shaper refuses and never gives the packet to a callback.
  VyrRateShaperStop(shaper.get());
  EXPECT_FALSE(Feed(4, 100));
  EXPECT_TRUE(Logged("(Rate Shaper is stopped)"));
}

TEST_F(ShaperTest, DisabledShaperRefusesEverythingQuietly) {
  shaper = VyrRateShaperConstruct(VyrRateShaperDefaultConfig(1), &timers, this, &Send, &Drop);
  ASSERT_TRUE(shaper);
  lines.clear();
  EXPECT_FALSE(Feed(1, 100));
  EXPECT_EQ(VyrRateShaperGetQueuedPackets(shaper.get(), 1), 0u);
  EXPECT_EQ(VyrRateShaperGetQueueDelay(shaper.get(), 1, 1, 0, Now()), 0u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ShaperTest, FullRingsOverflowAndThinning) {
  VyrRateShaperConfig config = VyrRateShaperDefaultConfig(0);
  config.capacity = 10;
  Make(config, 0);
  // 8 of 10 packets (80 %) do not thin; the 9th sees 80 % and still does not.
  for (int i = 1; i <= 9; ++i) EXPECT_TRUE(Feed(i, 100, VYR_RATE_SHAPER_NORM, 2, i));
  EXPECT_EQ(VyrRateShaperGetQueuedPackets(shaper.get(), 1), 9u);
  EXPECT_FALSE(Logged("thinned"));
  // At 90 % the next feed erases every category >= 2 entry, then queues.
  EXPECT_TRUE(Feed(10, 100, VYR_RATE_SHAPER_NORM, 2, 10));
  EXPECT_TRUE(Logged("Queue 1 thinned, 9 packets removed"));
  EXPECT_FALSE(Feed(11, 100, VYR_RATE_SHAPER_NORM, 0, 11)) << "ring full";
  EXPECT_TRUE(Logged("Drop (overflow)"));
  for (int i = 1; i <= 10; ++i) Feed(100 + i, 100, VYR_RATE_SHAPER_LOW, 0, 100 + i);
  lines.clear();
  EXPECT_FALSE(Feed(200, 100, VYR_RATE_SHAPER_LOW, 0, 200));
  EXPECT_FALSE(Logged("overflow")) << "a full LOW ring refuses silently";
  // The erased entries go to dropCb when released; packet 10 was thinned
  // too, by the refused feed of 11 (a full ring is above 80 %).
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 10000000);
  timers.AdvanceBy(100 * kMs);
  EXPECT_EQ(Dropped().size(), 10u);
  EXPECT_EQ(Sent().size(), 10u);
}

TEST_F(ShaperTest, EraseSourceKeepsProtectedCategory) {
  Make(VyrRateShaperDefaultConfig(0), 0);
  VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(1), 100, 1, 1, 1, 0, 9);
  VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(2), 100, 2, 2, 1, 3, 9);
  VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(3), 100, 3, 3, 2, 1, 9);
  VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(4), 100, 4, 4, 1, 3, 8);
  EXPECT_EQ(VyrRateShaperEraseSource(shaper.get(), 3, 9, 0, 0, 0), 2u);
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 10000000);
  timers.AdvanceBy(50 * kMs);
  EXPECT_EQ(Sent(), (std::vector<intptr_t>{1, 4}));
  EXPECT_EQ(Dropped(), (std::vector<intptr_t>{3, 2}));
}

TEST_F(ShaperTest, SendFailureConsumesThePacketAndLapseRestarts) {
  Make();
  sendResult = 0;
  Feed(1, 100);
  timers.AdvanceBy(20 * kMs);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_TRUE(Logged("Timer not reset"));
  EXPECT_FALSE(shaper->timerRunning);
  sendResult = 1;
  Feed(2, 100);
  EXPECT_TRUE(shaper->timerRunning);
  timers.AdvanceBy(20 * kMs);
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(ShaperTest, StoppedShaperFlushesOnItsNextCallback) {
  Make(VyrRateShaperDefaultConfig(0), 0);
  Feed(1, 100);
  Feed(2, 100, VYR_RATE_SHAPER_HIGH);
  VyrRateShaperStop(shaper.get());
  timers.AdvanceBy(20 * kMs);
  EXPECT_EQ(Dropped(), (std::vector<intptr_t>{1, 2}));
  EXPECT_TRUE(Logged("has been flushed"));
}

TEST_F(ShaperTest, DestroyFromInsideSendEndsTheCallback) {
  Make();
  Feed(1, 100);
  Feed(2, 100);
  destroyInSend = true;
  timers.RunDue();
  EXPECT_FALSE(shaper);
  // The running callback stopped after the first send; destruction flushed 2.
  EXPECT_EQ(Sent(), (std::vector<intptr_t>{1}));
  EXPECT_EQ(Dropped(), (std::vector<intptr_t>{2}));
}

TEST_F(ShaperTest, ThresholdsNotifyOnChangeAndOnEmpty) {
  Make(VyrRateShaperDefaultConfig(0), 0);
  std::vector<std::pair<uint32_t, bool>> calls;
  auto cb = [](void* user, uint32_t type, bool crossed) {
    static_cast<std::vector<std::pair<uint32_t, bool>>*>(user)->push_back({type, crossed});
  };
  VyrRateShaperRegisterThreshold(shaper.get(), 0, 250, cb, &calls);
  Feed(1, 100);
  Feed(2, 100);
  EXPECT_TRUE(calls.empty());
  Feed(3, 100);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(0u, true));
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 10000000);
  timers.AdvanceBy(20 * kMs);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), std::make_pair(0u, false));
}

TEST_F(ShaperTest, ScaledThresholdsKeepTheirPercentages) {
  Make();
  VyrRateShaperScaleThresholds(shaper.get(), 120);
  // 200/60 and 80/60 of 120 ms, rounded percentages 333 % and 133 %.
  EXPECT_EQ(shaper->config.threshold[2], 399u);
  EXPECT_EQ(shaper->config.threshold[6], 159u);
  EXPECT_EQ(shaper->config.threshold[7], 120u);
  EXPECT_EQ(shaper->config.threshold[0], 0xFFFFFFFFu);
}

}  // namespace
