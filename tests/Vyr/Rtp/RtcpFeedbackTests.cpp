/*
 * Checks the bytes of RTCP feedback packets and the queue that sends them. The first three tests
 * write or hand-build packets in a byte vector and read them back through Parse, bending length,
 * padding and identifier bytes to see what is refused, skipped or kept raw. The last test queues
 * feedback on a session under a virtual clock, then writes and parses the queue, so that merging
 * and the delay figure come out exact.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/Rtp/VyrRtcpPacket.h"
#include "Vyr/Rtp/VyrRtcpSession.h"

namespace {

// Drops the parser's verdict unless ok is given, so calls without it check only the items that
// came out.
std::vector<VyrRtcpFeedbackItem> Parse(const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
  std::vector<VyrRtcpFeedbackItem> items;
  bool r = VyrRtcpParseFeedback(bytes.data(), bytes.size(), &items);
  if (ok) *ok = r;
  return items;
}

TEST(RtcpFeedbackTest, MessagesByteForByteAndBack) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(VyrRtcpRtpfbAbafbWritePacket(VyrRtcpRtpfbAbafbMake(0x11223344, 5, 6, 7, 8, 9), &out));
  // The length field counts 32-bit words less one: 32 bytes are 8 words, so out[3] is 7. 0x9E is
  // version 2, no padding, format 30.
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out[0], 0x9E);
  EXPECT_EQ(out[1], 205);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(out[4], 0x11);
  EXPECT_EQ(out[31], 9);
  ASSERT_TRUE(VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAbafbMake(1, 2, 3, 4, 5, 6, -7, 8), &out));
  ASSERT_TRUE(VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAlbrMake(1, 300000), &out));
  // The writers append to out, so the packets start at 0, 32 and 76; lengths 10 and 4 stand for 11
  // * 4 = 44 and 5 * 4 = 20 bytes.
  ASSERT_EQ(out.size(), 32u + 44u + 20u);
  EXPECT_EQ(out[32], 0x8F);
  EXPECT_EQ(out[32 + 3], 10);
  EXPECT_EQ(out[32 + 12], 'V');
  EXPECT_EQ(out[32 + 13], 'y');
  EXPECT_EQ(out[32 + 15], 1);
  EXPECT_EQ(out[76 + 3], 4);
  EXPECT_EQ(out[76 + 15], 2);
  auto items = Parse(out);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rtpfb.bandwidth, 9u);
  EXPECT_EQ(items[0].rtpfb.delay.value, 6u);
  EXPECT_EQ(items[1].afb.kind, VYR_RTCP_PSFB_AFB_ABAFB);
  EXPECT_EQ(items[1].afb.avgDelayDiff, -7);
  EXPECT_EQ(items[1].afb.avgArrivalDiff, 8u);
  EXPECT_EQ(items[2].afb.bitrate, 300000u);
}

TEST(RtcpFeedbackTest, LengthsAreCheckedBeforeReading) {
  std::vector<uint8_t> good;
  VyrRtcpRtpfbAbafbWritePacket(VyrRtcpRtpfbAbafbMake(1, 2, 3, 4, 5, 6), &good);
  // Length word 8: one word too long for the RTPFB ABA feedback, and past
  // the datagram.
  auto longer = good;
  longer[3] = 8;
  bool ok = true;
  EXPECT_TRUE(Parse(longer, &ok).empty());
  EXPECT_FALSE(ok);
  // Now all 36 declared bytes are there, so parsing succeeds but skips the packet: after the
  // 4-byte header it has 32 bytes, not 28.
  longer.insert(longer.end(), 4, 0);
  EXPECT_TRUE(Parse(longer, &ok).empty()) << "28 bytes exactly, or not parsed";
  EXPECT_TRUE(ok);
  // An ABAFB with 4 trailing bytes is accepted; one cut short is not.
  std::vector<uint8_t> afb;
  VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAbafbMake(1, 2, 3, 4, 5, 6, 7, 8), &afb);
  afb[3] = 11;
  afb.insert(afb.end(), 4, 0xEE);
  ASSERT_EQ(Parse(afb).size(), 1u);
  EXPECT_EQ(Parse(afb)[0].afb.avgArrivalDiff, 8u);
  std::vector<uint8_t> shortAfb(afb.begin(), afb.begin() + 40);
  // Length 9 matches the 40 bytes, so the item is refused for its short body and not for
  // overrunning the datagram.
  shortAfb[3] = 9;
  EXPECT_TRUE(Parse(shortAfb).empty());
  // Every cut of a compound datagram: no read past its end, no bogus item.
  std::vector<uint8_t> all = good;
  VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAlbrMake(1, 2), &all);
  for (size_t n = 0; n < all.size(); ++n) {
    std::vector<uint8_t> cut(all.begin(), all.begin() + n);
    auto items = Parse(cut);
    // The ALBR takes bytes 32 to 51 and n stops at 51, so it is never whole.
    EXPECT_LE(items.size(), n >= 32 ? 1u : 0u) << n;
  }
  // Padding count larger than the message.
  std::vector<uint8_t> padded;
  VyrRtcpPsfbAfbWritePacket(VyrRtcpPsfbAfbAlbrMake(1, 2), &padded, true);
  padded.back() = 200;
  std::vector<VyrRtcpFeedbackItem> none;
  EXPECT_FALSE(VyrRtcpParseFeedback(padded.data(), padded.size(), &none));
  EXPECT_TRUE(none.empty());
}

TEST(RtcpFeedbackTest, UnknownAfbIsKeptRawAndWrittenBack) {
  // The second identifier shares the 'V', 'y' prefix but ends in 3, where ABAFB has 1 and ALBR 2:
  // the prefix alone must not decide the kind.
  for (auto ident : {std::vector<uint8_t>{'X', 'y', 0, 1}, std::vector<uint8_t>{'V', 'y', 0, 3}}) {
    std::vector<uint8_t> msg = {0x8F, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0};
    msg.insert(msg.end(), ident.begin(), ident.end());
    msg.insert(msg.end(), {1, 2, 3, 4});
    auto items = Parse(msg);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].afb.kind, VYR_RTCP_PSFB_AFB_unknown);
    std::vector<uint8_t> back;
    ASSERT_TRUE(VyrRtcpPsfbAfbWritePacket(items[0].afb, &back));
    EXPECT_EQ(back, msg);
  }
}

TEST(RtcpFeedbackTest, SessionMergesPendingAfbAndMeasuresDelay) {
  plat::ScopedVirtualClock clock;
  VyrRtcpSession session;
  session.localSsrc = 77;
  EXPECT_TRUE(VyrRtcpSessionSendAbaFeedback(&session, 1, 0, 100, 0, 1000, 0, 10));
  EXPECT_TRUE(VyrRtcpSessionSendAvailableLinkBitrate(&session, 5000));
  EXPECT_TRUE(VyrRtcpSessionSendAbaFeedback(&session, 2, 0, 200, 0, 2000, 0, 20));
  EXPECT_TRUE(VyrRtcpSessionSendOldAbaFeedback(&session, 3, 0, 1, 2, 3));
  EXPECT_TRUE(VyrRtcpSessionSendOldAbaFeedback(&session, 4, 0, 1, 2, 3));
  ASSERT_EQ(session.pendingFeedback.size(), 4u) << "one ABAFB, one ALBR, two RTPFB";
  plat::VirtualClock::advance(30000000);
  std::vector<uint8_t> out;
  ASSERT_TRUE(VyrRtcpSessionWritePendingFeedback(&session, &out));
  auto items = Parse(out);
  ASSERT_EQ(items.size(), 4u);
  // The second ABA feedback took the first one's place, still ahead of the ALBR; its delay is the
  // 30000000 ns it waited, in microseconds.
  EXPECT_EQ(items[0].afb.rate, 200u);
  EXPECT_EQ(items[0].afb.delay.value, 30000u);
  EXPECT_EQ(items[0].afb.senderSsrc, 77u);
  EXPECT_EQ(items[1].afb.kind, VYR_RTCP_PSFB_AFB_ALBR);
  session.profile = VYR_RTP_PROFILE_AVP;
  EXPECT_FALSE(VyrRtcpSessionSendAbaFeedback(&session, 1, 0, 1, 1, 1, 1, 1));
  EXPECT_FALSE(VyrRtcpSessionSendOldAbaFeedback(&session, 1, 0, 1, 1, 1));
  EXPECT_FALSE(VyrRtcpSessionSendAvailableLinkBitrate(&session, 1));
  // The earlier write emptied the queue, and the refused calls must add nothing to it.
  EXPECT_TRUE(session.pendingFeedback.empty());
}

}  // namespace
