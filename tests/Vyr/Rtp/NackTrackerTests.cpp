#include <gtest/gtest.h>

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

}  // namespace
