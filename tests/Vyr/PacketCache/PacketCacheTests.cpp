// The sent-packet cache: the window it keeps, a start packet that resets
// it, resizing and switching it off.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"

namespace {

TEST(PacketCacheTest, WindowStartsAndResizing) {
  plat::ScopedVirtualClock clock;
  auto c = VyrRtpPacketCacheConstruct(100);
  ostra::OstraRTPHeader h;
  for (uint16_t s = 1; s <= 150; ++s) {
    h.header.sequenceNumber = s;
    VyrRtpPacketCacheAddEntry(c.get(), h, nullptr, false, false);
  }
  EXPECT_EQ(c->startSeq, 51);
  EXPECT_EQ(c->endSeq, 150);
  EXPECT_EQ(VyrRtpPacketCacheGetEntry(c.get(), 50), nullptr);
  EXPECT_EQ(VyrRtpPacketCacheGetEntry(c.get(), 120), &c->entries[20]);
  h.header.sequenceNumber = 40;
  EXPECT_FALSE(VyrRtpPacketCacheAddEntry(c.get(), h, nullptr, false, false));
  h.header.sequenceNumber = 130;
  EXPECT_TRUE(VyrRtpPacketCacheAddEntry(c.get(), h, nullptr, false, true));
  EXPECT_EQ(c->startSeq, 130);
  EXPECT_EQ(VyrRtpPacketCacheGetEntry(c.get(), 129), nullptr);
  ASSERT_TRUE(VyrRtpPacketCacheSetSize(c.get(), 10));
  for (uint16_t s = 141; s <= 150; ++s) EXPECT_NE(VyrRtpPacketCacheGetEntry(c.get(), s), nullptr) << s;
  h.header.sequenceNumber = 20;
  EXPECT_TRUE(VyrRtpPacketCacheAddEntry(c.get(), h, nullptr, false, true)) << "an old start packet resets";
  EXPECT_EQ(c->startSeq, 20);
  EXPECT_EQ(c->endSeq, 20);
  EXPECT_EQ(VyrRtpPacketCacheGetEntry(c.get(), 150), nullptr);
  EXPECT_EQ(VyrRtpPacketCacheConstruct(40000)->entries.size(), 32767u);
  ASSERT_TRUE(VyrRtpPacketCacheSetSize(c.get(), 0));
  EXPECT_FALSE(c->active);
  EXPECT_FALSE(VyrRtpPacketCacheAddEntry(c.get(), h, nullptr, false, false));
}

}  // namespace
