#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/Rtp/VyrNackTracker.h"

namespace {

std::set<uint16_t> Requested(const std::vector<VyrRtcpGenericNack>& nacks) {
  std::set<uint16_t> seqs;
  for (auto& n : nacks) {
    seqs.insert(n.pid);
    for (int b = 0; b < 16; ++b) {
      if (n.blp & (1 << b)) seqs.insert(static_cast<uint16_t>(n.pid + b + 1));
    }
  }
  return seqs;
}

TEST(NackTrackerTest, GroupsAndRequestsAgainUntilReceived) {
  auto t = VyrNackTrackerConstruct(64);
  for (uint16_t s : {1, 2, 5}) VyrNackTrackerPacketReceived(t.get(), s);
  VyrNackTrackerSendNack(t.get(), 3);
  VyrNackTrackerSendNack(t.get(), 4);
  std::vector<VyrRtcpGenericNack> nacks;
  ASSERT_TRUE(VyrNackTrackerAppendNackPackets(t.get(), 9, 8, &nacks));
  ASSERT_EQ(nacks.size(), 1u);
  EXPECT_EQ(nacks[0].pid, 3);
  EXPECT_EQ(nacks[0].blp, 0x0001);
  EXPECT_EQ(t->nackedCount, 2u);
  nacks.clear();
  VyrNackTrackerAppendNackPackets(t.get(), 9, 8, &nacks);
  EXPECT_EQ(nacks.size(), 1u);
  EXPECT_EQ(t->nackedCount, 2u);
  VyrNackTrackerPacketReceived(t.get(), 3);
  EXPECT_FALSE(VyrNackTrackerIsNacking(t.get(), 3));
  EXPECT_EQ(t->packetsNeeded, 1u);
  // Distance 17 is a new group.
  VyrNackTrackerSendNack(t.get(), 10);
  VyrNackTrackerSendNack(t.get(), 27);
  VyrNackTrackerClearNack(t.get(), 4);
  nacks.clear();
  VyrNackTrackerAppendNackPackets(t.get(), 9, 8, &nacks);
  ASSERT_EQ(nacks.size(), 2u);
  EXPECT_EQ(nacks[0].pid, 10);
  EXPECT_EQ(nacks[0].blp, 0);
  EXPECT_EQ(nacks[1].pid, 27);
}

// A path with jitter reorders packets: one found missing that comes within
// the reordering tolerance is never named; one still missing after it is,
// and from then on in every NACK until it comes.
TEST(NackTrackerTest, APacketReorderedWithinTheToleranceIsNeverNamed) {
  constexpr int64_t kMs = 1000 * 1000;
  plat::ScopedVirtualClock clock;
  auto t = VyrNackTrackerConstruct(64);
  VyrNackTrackerSetReorderTolerance(t.get(), 20 * kMs);
  const int64_t start = plat::Clock::monotonicNanos();
  struct Step {
    int64_t atMs;
    char what;  // 'r' received, 'n' asked for, 'b' a compound is built
    uint16_t seq;
    std::set<uint16_t> named;  // by the compound
  } steps[] = {
      {0, 'r', 10, {}},   {0, 'r', 12, {}},      {0, 'n', 11, {}},  {5, 'b', 0, {}},
      {8, 'r', 11, {}},   {9, 'r', 14, {}},      {9, 'n', 13, {}},  {19, 'b', 0, {}},
      {29, 'b', 0, {13}}, {30, 'r', 16, {}},     {30, 'n', 15, {}}, {35, 'b', 0, {13}},
      {60, 'b', 0, {13, 15}}, {61, 'r', 13, {}}, {62, 'b', 0, {15}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.atMs << " ms " << s.what << " " << s.seq);
    plat::VirtualClock::advance(start + s.atMs * kMs - plat::Clock::monotonicNanos());
    if (s.what == 'r') VyrNackTrackerPacketReceived(t.get(), s.seq);
    if (s.what == 'n') {
      ASSERT_TRUE(VyrNackTrackerSendNack(t.get(), s.seq));
    }
    if (s.what == 'b') {
      std::vector<VyrRtcpGenericNack> nacks;
      ASSERT_TRUE(VyrNackTrackerAppendNackPackets(t.get(), 9, 8, &nacks));
      EXPECT_EQ(Requested(nacks), s.named);
    }
  }
  // What waits in the tolerance says when it is due; nothing, 0.
  VyrNackTrackerPacketReceived(t.get(), 15);
  EXPECT_EQ(VyrNackTrackerNextNackTime(t.get()), 0);
  VyrNackTrackerPacketReceived(t.get(), 18);
  ASSERT_TRUE(VyrNackTrackerSendNack(t.get(), 17));
  EXPECT_EQ(VyrNackTrackerNextNackTime(t.get()), plat::Clock::monotonicNanos() + 20 * kMs);
  EXPECT_EQ(t->nackedCount, 2u);
}

TEST(NackTrackerTest, WindowJumpsLossFractionAndResize) {
  auto t = VyrNackTrackerConstruct(64);
  for (uint16_t s = 1; s <= 10; ++s) {
    if (s != 4 && s != 7) VyrNackTrackerPacketReceived(t.get(), s);
  }
  EXPECT_EQ(VyrNackTrackerGetLossFraction(t.get()), static_cast<uint32_t>(2 * (1ULL << 32) / 10));
  VyrNackTrackerSendNack(t.get(), 4);
  EXPECT_FALSE(VyrNackTrackerPacketReceived(t.get(), static_cast<uint16_t>(10 - 64))) << "too old";
  ASSERT_TRUE(VyrNackTrackerResize(t.get(), 128));
  EXPECT_EQ(t->packetsReceived, 8u);
  EXPECT_EQ(t->packetsNeeded, 1u);
  ASSERT_TRUE(VyrNackTrackerResize(t.get(), 4));
  EXPECT_EQ(t->packetsReceived, 3u) << "8, 9 and 10 stay; 7 was lost";
  // A whole window ahead resets everything first.
  VyrNackTrackerPacketReceived(t.get(), 500);
  EXPECT_EQ(t->packetsReceived, 1u);
  EXPECT_EQ(t->packetsNeeded, 0u);
  // Across the wrap the expected count stays small.
  auto w = VyrNackTrackerConstruct(64);
  for (uint16_t s = 65530; s != 4; ++s) {
    if (s != 65535) VyrNackTrackerPacketReceived(w.get(), s);
  }
  EXPECT_EQ(VyrNackTrackerGetLossFraction(w.get()), static_cast<uint32_t>((1ULL << 32) / 10));
}

// A sender with a 100-slot cache loses packets on the way; the receiver
// marks every gap needed. The NACK names exactly the lost packets, and the
// sender finds exactly those still in its cache.
TEST(NackTrackerTest, NacksNameExactlyTheLostPacketsStillCached) {
  plat::ScopedVirtualClock clock;
  auto cache = VyrRtpPacketCacheConstruct(100);
  auto receiver = VyrNackTrackerConstruct(512);
  std::set<uint16_t> lost;
  uint16_t last = 0;
  bool first = true;
  for (uint32_t i = 0; i < 300; ++i) {
    uint16_t s = static_cast<uint16_t>(65400 + i);  // crosses the wrap
    ostra::OstraRTPHeader h;
    h.header.sequenceNumber = s;
    auto payload = std::make_shared<const std::vector<uint8_t>>(10, static_cast<uint8_t>(i));
    ASSERT_TRUE(VyrRtpPacketCacheAddEntry(cache.get(), h, payload, true, i == 0));
    if (i % 7 == 3 || i % 11 == 5) {
      lost.insert(s);
      continue;
    }
    if (!first) {
      for (uint16_t g = static_cast<uint16_t>(last + 1); g != s; ++g) VyrNackTrackerSendNack(receiver.get(), g);
    }
    VyrNackTrackerPacketReceived(receiver.get(), s);
    last = s;
    first = false;
  }
  std::vector<VyrRtcpGenericNack> nacks;
  ASSERT_TRUE(VyrNackTrackerAppendNackPackets(receiver.get(), 1, 2, &nacks));
  EXPECT_EQ(Requested(nacks), lost);
  std::set<uint16_t> answered, expected;
  for (uint16_t s : Requested(nacks)) {
    if (auto* e = VyrRtpPacketCacheGetEntry(cache.get(), s)) {
      EXPECT_EQ(e->header.header.sequenceNumber, s);
      EXPECT_EQ(e->state, 2);
      answered.insert(s);
    }
  }
  const uint16_t newest = static_cast<uint16_t>(65400 + 299);
  for (uint16_t s : lost) {
    if (static_cast<uint16_t>(newest - s) < 100) expected.insert(s);
  }
  EXPECT_EQ(answered, expected);
  EXPECT_FALSE(answered.empty());
}

// The counters and the NACKs against a plain model of the window, across the
// sequence wrap, for windows that do and do not divide 65536: numbers on
// either side of the wrap must never share a slot.
TEST(NackTrackerTest, CountersAndNacksMatchTheStatesAcrossTheWrapForEveryWindow) {
  for (uint32_t window : {1u, 2u, 64u, 291u, 1000u, 1024u}) {
    SCOPED_TRACE(window);
    auto t = VyrNackTrackerConstruct(window);
    ASSERT_NE(t, nullptr);
    std::mt19937 random(window);
    // Extended numbers in the model; the tracker sees them modulo 65536.
    std::set<int64_t> received, needed;
    int64_t latest = 65536 - 3 * static_cast<int64_t>(window) - 50;
    auto drop_old = [&] {
      const int64_t oldest = latest - window + 1;
      received.erase(received.begin(), received.lower_bound(oldest));
      needed.erase(needed.begin(), needed.lower_bound(oldest));
    };
    VyrNackTrackerPacketReceived(t.get(), static_cast<uint16_t>(latest));
    received.insert(latest);
    while (latest < 65536 + 4 * static_cast<int64_t>(window) + 50) {
      const uint32_t op = random() % 8;
      const int64_t back = static_cast<int64_t>(random() % window);
      if (op < 3) {  // the next packets, some lost and asked for
        const int64_t next = latest + 1 + random() % 3;
        for (int64_t gap = latest + 1; gap < next; ++gap) {
          ASSERT_TRUE(VyrNackTrackerSendNack(t.get(), static_cast<uint16_t>(gap)));
          latest = gap;
          drop_old();
          needed.insert(gap);
        }
        ASSERT_TRUE(VyrNackTrackerPacketReceived(t.get(), static_cast<uint16_t>(next)));
        latest = next;
        drop_old();
        received.insert(next);
      } else if (op < 5) {  // a late or repaired packet inside the window
        const int64_t s = latest - back;
        ASSERT_TRUE(VyrNackTrackerPacketReceived(t.get(), static_cast<uint16_t>(s)));
        if (!received.count(s)) {
          needed.erase(s);
          received.insert(s);
        }
      } else if (op == 5) {  // given up
        const int64_t s = latest - back;
        ASSERT_TRUE(VyrNackTrackerClearNack(t.get(), static_cast<uint16_t>(s)));
        needed.erase(s);
      } else if (op == 6) {  // asked for late
        const int64_t s = latest - back;
        ASSERT_TRUE(VyrNackTrackerSendNack(t.get(), static_cast<uint16_t>(s)));
        if (!received.count(s)) needed.insert(s);
      } else {
        std::vector<VyrRtcpGenericNack> nacks;
        ASSERT_TRUE(VyrNackTrackerAppendNackPackets(t.get(), 1, 2, &nacks));
        std::set<uint16_t> expected;
        for (int64_t s : needed) expected.insert(static_cast<uint16_t>(s));
        ASSERT_EQ(Requested(nacks), expected) << "at " << latest;
      }
      ASSERT_EQ(t->packetsNeeded, needed.size()) << "at " << latest << " after op " << op;
      ASSERT_EQ(t->packetsReceived, received.size()) << "at " << latest << " after op " << op;
      if (window > 300 && random() % 32 != 0) continue;  // the recount walks the window
      uint32_t neededStates = 0, receivedStates = 0;
      for (uint8_t st : t->state) {
        neededStates += st == VYR_NACK_TRACKER_NEEDED || st == VYR_NACK_TRACKER_NACKED;
        receivedStates += st == VYR_NACK_TRACKER_RECEIVED;
      }
      ASSERT_EQ(neededStates, t->packetsNeeded);
      ASSERT_EQ(receivedStates, t->packetsReceived);
    }
    // Resizing keeps the most recent states, counted again, in slots that
    // stay apart across the wrap.
    const uint32_t other = window == 291 ? 1024 : 291;
    ASSERT_TRUE(VyrNackTrackerResize(t.get(), other));
    const int64_t kept = std::min(window, other);
    std::set<uint16_t> stillNeeded;
    for (int64_t s : needed) {
      if (s > latest - kept) stillNeeded.insert(static_cast<uint16_t>(s));
    }
    std::vector<VyrRtcpGenericNack> nacks;
    ASSERT_TRUE(VyrNackTrackerAppendNackPackets(t.get(), 1, 2, &nacks));
    EXPECT_EQ(Requested(nacks), stillNeeded);
  }
}

TEST(NackTrackerTest, AWindowWiderThanHalfTheSequenceSpaceIsRefused) {
  EXPECT_EQ(VyrNackTrackerConstruct(0), nullptr);
  EXPECT_EQ(VyrNackTrackerConstruct(VYR_NACK_TRACKER_MAX_WINDOW + 1), nullptr);
  auto t = VyrNackTrackerConstruct(VYR_NACK_TRACKER_MAX_WINDOW);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(VyrNackTrackerResize(t.get(), 1u << 30));
  EXPECT_EQ(t->state.size(), VYR_NACK_TRACKER_MAX_WINDOW) << "a refused size leaves it";
}

}  // namespace
