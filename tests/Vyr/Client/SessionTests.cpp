// The session's registries, source management and packet paths.
#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

// The tests call the session functions directly, then judge them by return codes, by the sessions'
// own maps, counters and shaper rates, and by what linkAB recorded. Sent frames go through a
// queue, so a test must Pump before it looks at linkAB.sent. The primary and RTX SSRCs differ, and
// kSsrc + 1, used as a second source, collides with neither.
constexpr uint32_t kSsrc = 0x7171;
constexpr uint32_t kRtxSsrc = 0x7272;

class SessionTest : public ClientPairTest {};

TEST_F(SessionTest, SameSsrcTwiceKeepsTheFirst) {
  VyrClientRegisterResult result;
  auto first = VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc), 0, &result);
  ASSERT_TRUE(first);
  // The refusal comes back as null, with its reason in result.
  EXPECT_FALSE(VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc), 0, &result));
  EXPECT_EQ(result, VYR_CLIENT_REGISTER_ALREADY_REGISTERED);
  bool secondary = false;
  // The lookup must still give the first sender: a refused registration may not replace the entry.
  EXPECT_EQ(VyrClientMediaSessionGetSender(a.get(), kSsrc, &secondary), first);
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0));
  EXPECT_FALSE(VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0));
}

TEST_F(SessionTest, SourceWithoutConnectionIsRefused) {
  VyrClientSourceDescription audio = VideoSource(kSsrc);
  // Only the type differs from a source that registers, so the missing audio connection is the
  // sole reason for the refusal.
  audio.sourceType = VYR_CLIENT_SOURCE_AUDIO;
  VyrClientRegisterResult result;
  EXPECT_FALSE(VyrClientMediaSessionRegisterLocalSource(a.get(), audio, 0, &result));
  EXPECT_EQ(result, VYR_CLIENT_REGISTER_NO_CONNECTION);
}

TEST_F(SessionTest, SecondarySsrcIsFoundAndUnregisteredWithThePrimary) {
  VyrClientRegisterResult result;
  auto s = VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result);
  ASSERT_TRUE(s);
  bool secondary = false;
  // The getter gives no sender for an RTX SSRC and says why through the flag, although the map
  // does hold an entry under that SSRC.
  EXPECT_FALSE(VyrClientMediaSessionGetSender(a.get(), kRtxSsrc, &secondary));
  EXPECT_TRUE(secondary);
  EXPECT_EQ(a->senders.count(kRtxSsrc), 1u);
  VyrClientMediaSessionUnregisterLocalSource(a.get(), kSsrc);
  EXPECT_TRUE(a->senders.empty());
  // One BYE goes out per SSRC, the secondary's first; the vector comparison fixes the order too.
  EXPECT_EQ(linkAB.byes, (std::vector<uint32_t>{kRtxSsrc, kSsrc}));
  // Unregistering through the secondary SSRC is not a thing.
  s = VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result);
  VyrClientMediaSessionUnregisterLocalSource(a.get(), kRtxSsrc);
  // Two entries are one source under its two SSRCs, so the call with the RTX SSRC removed nothing.
  EXPECT_EQ(a->senders.size(), 2u);
}

TEST_F(SessionTest, StoppingTheLastSourceDisablesTheLink) {
  ASSERT_TRUE(StartSender(kSsrc, 0));
  ASSERT_TRUE(StartSender(kSsrc + 1, 0));
  EXPECT_EQ(a->enabledCounts[VYR_CLIENT_SOURCE_VIDEO], 2u);
  VyrClientMediaSessionStopLocalSource(a.get(), kSsrc);
  EXPECT_TRUE(linkAB.IsEnabled());
  // The other source keeps the link enabled, so the refusal is about this source alone.
  EXPECT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_NOT_ENABLED);
  VyrClientMediaSessionStopLocalSource(a.get(), kSsrc + 1);
  EXPECT_EQ(a->enabledCounts[VYR_CLIENT_SOURCE_VIDEO], 0u);
  EXPECT_FALSE(linkAB.IsEnabled());
  // The same stopped source now gives a different code, because the link's state is looked at
  // before the source's.
  EXPECT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_NOT_READY);
  // An unknown SSRC is reported as such even while the link is disabled, so that check comes
  // before both others.
  EXPECT_EQ(SendFrame(0x9999, 0), VYR_CLIENT_FRAME_UNKNOWN_SSRC);
}

TEST_F(SessionTest, DataUsesTheVideoConnectionWhenItHasNone) {
  VyrClientSourceDescription data = VideoSource(kSsrc);
  data.sourceType = VYR_CLIENT_SOURCE_DATA;
  // Registering needs the type's own connection, so the sender is made here.
  auto s = VyrClientSenderCreate(data, a.get(), 0);
  a->senders[kSsrc] = s;
  VyrClientMediaSessionStartLocalSource(a.get(), kSsrc, 0, 0, 0);
  linkAB.SetEnabled(true);  // no video source enables it here
  VyrRtpHeader h;
  h.ssrc = kSsrc;
  h.payloadType = kTestPt;
  const std::vector<uint8_t> payload(100, 1);
  // The result is the size on the wire, not the payload's: header, 100 bytes of payload and the
  // fixed overhead.
  EXPECT_EQ(VyrClientMediaSessionSend(a.get(), VYR_CLIENT_SOURCE_DATA, h, {}, payload, 0, false, 0, 0, 0),
            VyrRtpHeaderGetSize(h) + payload.size() + VYR_CLIENT_PACKET_OVERHEAD);
  Pump(20 * kMs);
  ASSERT_EQ(linkAB.sent.size(), 1u);
  // Without a video connection either, nothing is sent.
  auto lone = VyrClientMediaSessionConstruct("c", "", &timers);
  // This session was given no connection at all, so there is nothing to fall back on and the
  // result is 0 bytes.
  EXPECT_EQ(VyrClientMediaSessionSend(lone.get(), VYR_CLIENT_SOURCE_DATA, h, {}, payload, 0, false, 0, 0, 0), 0u);
  VyrClientMediaSessionDestruct(std::move(lone));
  // Takes out the entry that was put into the map by hand above.
  a->senders.erase(kSsrc);
}

TEST_F(SessionTest, QueuedPacketOfADisabledLinkIsHandledUnsent) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  // The frame's packets are already queued here; the link goes off before the pump lets them out.
  linkAB.SetEnabled(false);
  Pump(50 * kMs);
  EXPECT_TRUE(linkAB.sent.empty());
  // The count must fall to zero for unsent packets too, or the sender would go on waiting for
  // packets that have left the queue.
  EXPECT_EQ(s->queuedIntraPackets, 0u);
}

TEST_F(SessionTest, RetransmissionIsNotOfferedTraffic) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  const int64_t now = plat::Clock::monotonicNanos();
  const uint32_t offered = VyrRateShaperGroupGetRate(a->shapers.get(), 0, VYR_CLIENT_RATE_OFFERED, now);
  const uint16_t seq = linkAB.sent[0].header.sequenceNumber;
  ASSERT_EQ(VyrClientSenderProcessNack(s.get(), seq), VYR_NACK_RETRANSMITTED);
  Pump(5 * kMs);
  const int64_t later = plat::Clock::monotonicNanos();
  // The resend lies between the two times, so equal rates show that it was not added to the
  // offered traffic.
  EXPECT_EQ(VyrRateShaperGroupGetRate(a->shapers.get(), 0, VYR_CLIENT_RATE_OFFERED, later),
            VyrRateShaperGroupGetRate(a->shapers.get(), 0, VYR_CLIENT_RATE_OFFERED, now));
  // Without this, the equality above would also hold if nothing had ever been counted.
  EXPECT_GT(offered, 0u);
  EXPECT_GT(VyrRateShaperGroupGetRate(a->shapers.get(), 0, VYR_CLIENT_RATE_RETRANSMITTED, later), 0u);
  VyrRtpPacketCacheEntry* e = VyrRtpPacketCacheGetEntry(s->cache.get(), seq);
  ASSERT_TRUE(e);
  EXPECT_NE(e->resendTime, VYR_TIME_INFINITE);
}

// Packets of unknown sources are received traffic too, and nothing of them
// is kept (LeakSanitizer checks the 10,000 forged SSRCs).
TEST_F(SessionTest, ForgedSourcesAreCountedAndFreed) {
  // Only a knows kSsrc, so the same traffic is known at a and unknown at b.
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(a.get(), VideoSource(kSsrc), 0));
  const std::vector<uint8_t> payload(100, 7);
  VyrRtpHeader h;
  h.payloadType = kTestPt;
  uint32_t unknownCalls = 0;
  b->callbacks.unknownRemoteSource = [&](uint32_t, uint32_t, int32_t) {
    unknownCalls++;
    // Returning false declines the source, so no receiver may be made for it.
    return false;
  };
  constexpr uint32_t kForged = 10000;
  for (uint32_t i = 0; i < kForged; ++i) {
    // The SSRCs run from 0x10000 to 0x1270F, each used once and none equal to kSsrc, so the
    // callback is due once per packet.
    h.ssrc = 0x10000 + i;
    h.sequenceNumber = static_cast<uint16_t>(i);
    VyrClientMediaSessionOnRtpReceived(b.get(), VYR_CLIENT_SOURCE_VIDEO, h, payload);
    h.ssrc = kSsrc;
    VyrClientMediaSessionOnRtpReceived(a.get(), VYR_CLIENT_SOURCE_VIDEO, h, payload);
  }
  EXPECT_EQ(unknownCalls, kForged);
  const int64_t now = plat::Clock::monotonicNanos();
  const uint32_t known = VyrRateShaperGroupGetRate(a->shapers.get(), 0, VYR_CLIENT_RATE_RECEIVED, now);
  EXPECT_GT(known, 0u);
  // Both sessions got equally many packets of equal size and are read at the same instant, so the
  // rates match only if unknown packets are counted in full.
  EXPECT_EQ(VyrRateShaperGroupGetRate(b->shapers.get(), 0, VYR_CLIENT_RATE_RECEIVED, now), known);
  EXPECT_TRUE(b->receivers.empty());
}

TEST_F(SessionTest, UnknownSourceCallbackMayRegisterIt) {
  b->callbacks.unknownRemoteSource = [&](uint32_t ssrc, uint32_t type, int32_t pt) {
    EXPECT_EQ(type, VYR_CLIENT_SOURCE_VIDEO);
    EXPECT_EQ(pt, kTestPt);
    // Registers from inside the callback, while the packet that caused it is still being handled.
    return VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(ssrc), 0) != nullptr;
  };
  ASSERT_TRUE(StartSender(kSsrc, 0));
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  // One frame makes three packets here. All three must be decoded, including the first, which
  // arrived before its receiver existed.
  EXPECT_EQ(decoded.packets.size(), 3u);
}

}  // namespace
}  // namespace rellix::test
