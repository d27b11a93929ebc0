#include <gtest/gtest.h>

#include <vector>

#include "Vyr/MediaPayload/VyrTfrcTrackers.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kBase = 50000 * kMs;

struct DelayTracker {
  VyrDelayDiffTracker t;
  DelayTracker() { VyrDelayDiffTrackerConstruct(&t); }
  ~DelayTracker() { VyrDelayDiffTrackerDestruct(&t); }
  bool add(uint32_t sendUs, int64_t arrival, const VyrPacketReceiveRecord* rec = nullptr) {
    return VyrDelayDiffTrackerAddPacket_(&t, sendUs, "t", arrival, rec);
  }
};

TEST(DelayDiffTrackerTest, FirstDifferenceAfter200msWithFivePacketsAndSpacingRule) {
  DelayTracker d;
  // Packets 10 ms apart, one-way delay constant: the 21st packet (200 ms) computes.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(d.add(1000 + i * 10000, kBase + i * 10 * kMs)) << i;
  EXPECT_TRUE(d.add(1000 + 20 * 10000, kBase + 200 * kMs));
  EXPECT_EQ(d.t.avgDelayDiff, 0);
  EXPECT_EQ(d.t.avgArrivalDiff, (15 * 10000000LL + 200 * kMs) >> 4);
  // 5 ms after the last queued: not queued, nothing computed.
  size_t count = d.t.count;
  EXPECT_FALSE(d.add(1000 + 205 * 1000, kBase + 205 * kMs));
  EXPECT_EQ(d.t.count, count);
  // Before the last queued: dropped too.
  EXPECT_FALSE(d.add(1000, kBase + 100 * kMs));
}

TEST(DelayDiffTrackerTest, FewerThanFiveQueuedComputesNothing) {
  DelayTracker d;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(d.add(i * 100000, kBase + i * 100 * kMs));
  EXPECT_TRUE(d.add(4 * 100000, kBase + 400 * kMs));
}

TEST(DelayDiffTrackerTest, QueueBuildingGivesGrowingDifferencesAndWrapIsSigned) {
  DelayTracker d;
  // Send times start just below 2^32 µs and wrap; each packet waits 1 ms more.
  uint32_t send0 = 0xFFFFFFFFu - 50000;
  int64_t prev = 0;
  int computed = 0;
  for (int i = 0; i < 150; ++i) {
    if (d.add(send0 + static_cast<uint32_t>(i) * 10000, kBase + i * 11 * kMs)) {
      EXPECT_GT(d.t.avgDelayDiff, prev) << i;
      prev = d.t.avgDelayDiff;
      ++computed;
    }
  }
  EXPECT_GT(computed, 100);
  // Steady state: the reference is ~1 s back, ~90 packets ago: dd ~ 90 ms.
  EXPECT_GT(d.t.avgDelayDiff, 50 * kMs);
  EXPECT_LT(d.t.avgDelayDiff, 100 * kMs);
}

TEST(DelayDiffTrackerTest, WindowDropsOldReferenceAndQueueGrowsPastItsFirstSize) {
  DelayTracker d;
  for (int i = 0; i < 300; ++i) d.add(i * 4000, kBase + i * 4 * kMs);  // 4 ms: only every third queued
  EXPECT_LE(d.t.count, 101u);
  // Over a window: the reference is at most 1 s before the last.
  EXPECT_LE(d.t.lastAdded - d.t.referenceArrival, 1000 * kMs);
  // 10 ms spacing over a 1 s window needs 102 entries: the ring grows and
  // keeps its order (a constant delay stays at 0).
  DelayTracker h;
  for (int i = 0; i < 400; ++i) h.add(i * 10000, kBase + i * 10 * kMs);
  EXPECT_GT(h.t.queue.size(), 101u);
  EXPECT_EQ(h.t.avgDelayDiff, 0);
}

TEST(DelayDiffTrackerTest, SystemDelayDiscardsWithInfoLineAndLargeDelayIsLimited) {
  VyrTfrcTrackersInitialize();
  VyrLogSetLevel("VyrDelayDiffTracker", VYR_LOG_INFO);
  std::vector<std::string> lines;
  VyrLogSetListener([&](const std::string&, int, const std::string& text) { lines.push_back(text); });
  DelayTracker d;
  VyrPacketReceiveRecord rec;
  rec.receptionTime = kBase - 60 * kMs;
  EXPECT_FALSE(d.add(0, kBase, &rec));
  EXPECT_EQ(d.t.count, 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Packet discarded due to system delay of 60 ms");
  rec.receptionTime = kBase - 50 * kMs;  // exactly 50 ms: kept
  d.add(0, kBase, &rec);
  EXPECT_EQ(d.t.count, 1u);
  // A send time 2 s before the reference's gives a 2.25 s difference: limited to 1 s.
  for (int i = 1; i < 25; ++i) d.add(i * 10000, kBase + i * 10 * kMs);
  d.t.avgDelayDiff = 0;
  lines.clear();
  EXPECT_TRUE(d.add(0u - 2000000u, kBase + 250 * kMs));
  EXPECT_EQ(d.t.avgDelayDiff, 1000 * kMs / 16);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[t]: Delay difference is too large: dd = 2250000000 ns", 0), 0u) << lines[0];
  VyrLogSetListener({});
  VyrLogSetLevel("VyrDelayDiffTracker", VYR_LOG_WARNING);
}

// ---------------------------------------------------------------------------

struct LossTracker {
  VyrLossEventTracker t;
  LossTracker() { VyrLossEventTrackerConstruct(&t); }
  bool update(uint32_t seq, int64_t arrival, uint32_t rtt = 100000) {
    bool fresh = false;
    VyrLossEventTrackerUpdate(&t, seq, rtt, arrival, &fresh);
    return fresh;
  }
  const VyrLossEventTracker::Interval& open() const { return t.intervals[t.latestInterval]; }
};

TEST(SeqArithmeticTest, WrapsAt24Bits) {
  EXPECT_TRUE(VyrSeqLess(0xFFFFFF, 0));
  EXPECT_FALSE(VyrSeqLess(0, 0xFFFFFF));
  EXPECT_FALSE(VyrSeqLess(5, 5));
  EXPECT_EQ(VyrSeqDist(0xFFFFFE, 1), 3u);
  EXPECT_EQ(VyrSeqNext(0xFFFFFF), 0u);
}

TEST(LossEventTrackerTest, LateHoleIsLostHalfwayWhenThreeLaterArrive) {
  LossTracker l;
  EXPECT_FALSE(l.update(1, kBase));
  EXPECT_FALSE(l.update(2, kBase + 10 * kMs));
  EXPECT_FALSE(l.update(4, kBase + 30 * kMs));
  EXPECT_FALSE(l.update(5, kBase + 40 * kMs));
  EXPECT_EQ(l.t.numIntervals, 1u);
  EXPECT_TRUE(l.update(6, kBase + 50 * kMs));
  EXPECT_EQ(l.t.numIntervals, 2u);
  EXPECT_EQ(l.open().seqStart, 3u);
  EXPECT_EQ(l.open().startTime, kBase + 20 * kMs) << "halfway between 2 and 4";
  EXPECT_EQ(l.open().seqEnd, 6u);
  EXPECT_EQ(l.t.beforeRecent.seq, 6u);
  EXPECT_EQ(l.t.numRecent, 0u);
}

TEST(LossEventTrackerTest, ReorderedPacketFillsTheHole) {
  LossTracker l;
  l.update(1, kBase);
  l.update(2, kBase + 10 * kMs);
  l.update(4, kBase + 30 * kMs);
  l.update(5, kBase + 40 * kMs);
  EXPECT_FALSE(l.update(3, kBase + 45 * kMs));
  EXPECT_FALSE(l.update(6, kBase + 50 * kMs));
  EXPECT_EQ(l.t.numIntervals, 1u);
  EXPECT_EQ(l.open().seqEnd, 6u);
  EXPECT_EQ(l.t.numRecent, 0u);
  // Old and duplicate packets are ignored.
  EXPECT_FALSE(l.update(6, kBase + 60 * kMs));
  EXPECT_FALSE(l.update(2, kBase + 60 * kMs));
  EXPECT_EQ(l.open().seqEnd, 6u);
}

TEST(LossEventTrackerTest, LossesWithinOneRttFormOneEvent) {
  // 100 ms RTT; packets 10 and 30 lost. Packets 0.25 ms apart put the losses
  // 5 ms apart; a 200 ms pause after packet 20 puts them 205 ms apart.
  for (int64_t pause : {int64_t{0}, 200 * kMs}) {
    LossTracker l;
    uint32_t newEvents = 0;
    int64_t t = kBase;
    for (uint32_t s = 1; s <= 40; ++s) {
      t += kMs / 4 + (s == 21 ? pause : 0);
      if (s == 10 || s == 30) continue;
      newEvents += l.update(s, t) ? 1 : 0;
    }
    uint32_t events = pause ? 2 : 1;
    EXPECT_EQ(newEvents, events) << pause;
    EXPECT_EQ(l.t.numIntervals, 1 + events) << pause;
  }
}

TEST(LossEventTrackerTest, LargeGapSettlesDeepLossesAtOnce) {
  LossTracker l;
  l.update(100, kBase);
  // 101..109 missing; 110 arrives: 101..107 lost now (one event), 108, 109 wait.
  EXPECT_TRUE(l.update(110, kBase + 100 * kMs));
  EXPECT_EQ(l.t.numRecent, 3u);
  EXPECT_EQ(l.open().seqStart, 101u);
  EXPECT_EQ(l.open().seqEnd, 107u);
  EXPECT_EQ(l.open().startTime, kBase + 10 * kMs);
  // 108 arrives late, 109 stays missing; three more packets settle 109 into the same event.
  l.update(108, kBase + 101 * kMs);
  l.update(111, kBase + 102 * kMs);
  EXPECT_FALSE(l.update(112, kBase + 103 * kMs));
  EXPECT_EQ(l.t.numIntervals, 2u);
  EXPECT_EQ(l.open().seqEnd, 112u);
}

TEST(LossEventTrackerTest, RateUsesTheNineNewestIntervals) {
  LossTracker l;
  EXPECT_EQ(VyrLossEventTrackerGetLossEventRate(&l.t), 0u);
  uint32_t s = 0;
  int64_t t = kBase;
  l.update(s, t);
  // 20 loss events one second apart, each interval 100 packets long.
  for (int e = 0; e < 20; ++e) {
    for (int k = 0; k < 100; ++k) {
      ++s;
      t += 10 * kMs;
      if (k == 50) continue;  // lost
      l.update(s, t);
    }
  }
  EXPECT_EQ(l.t.numIntervals, 9u);
  // Every closed interval is 100 long; the open one shorter: T = max(T0, T1) = 100 W.
  uint32_t rate = VyrLossEventTrackerGetLossEventRate(&l.t);
  EXPECT_EQ(rate, static_cast<uint32_t>((uint64_t{1} << 32) / 100));
  // A loss at every packet's turn gives intervals of 1: rate 0xFFFFFFFF.
  LossTracker all;
  all.t.numIntervals = 3;
  all.t.latestInterval = 2;
  for (auto& iv : all.t.intervals) iv = {7, 7, 0};
  EXPECT_EQ(VyrLossEventTrackerGetLossEventRate(&all.t), 0xFFFFFFFFu);
}

TEST(LossEventTrackerTest, SequenceWrapIsInOrder) {
  LossTracker l;
  l.update(0xFFFFFD, kBase);
  l.update(0xFFFFFE, kBase + kMs);
  l.update(0xFFFFFF, kBase + 2 * kMs);
  l.update(0, kBase + 3 * kMs);
  l.update(1, kBase + 4 * kMs);
  EXPECT_EQ(l.t.numIntervals, 1u);
  EXPECT_EQ(l.open().seqEnd, 1u);
  EXPECT_EQ(l.t.numRecent, 0u);
  // A loss across the wrap.
  l.update(3, kBase + 6 * kMs);
  l.update(4, kBase + 7 * kMs);
  EXPECT_TRUE(l.update(5, kBase + 8 * kMs));
  EXPECT_EQ(l.open().seqStart, 2u);
  EXPECT_EQ(l.open().startTime, kBase + 5 * kMs);
}

TEST(LossEventTrackerTest, ResetEmptiesEverything) {
  LossTracker l;
  l.update(1, kBase);
  l.update(5, kBase + kMs);
  VyrLossEventTrackerReset(&l.t);
  EXPECT_EQ(l.t.numRecent, 0u);
  EXPECT_EQ(l.t.numIntervals, 0u);
  EXPECT_FALSE(l.t.beforeRecent.valid);
  l.update(900, kBase + 2 * kMs);
  EXPECT_EQ(l.t.beforeRecent.seq, 900u);
  EXPECT_EQ(l.t.numIntervals, 1u);
}

}  // namespace
