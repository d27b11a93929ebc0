// The sender's answers to NACK and FIR, its link-limit raise and its lock
// order, on the virtual clock.
#include <atomic>
#include <thread>

#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x1111;
constexpr uint32_t kRtxSsrc = 0x2222;

class SenderTest : public ClientPairTest {
 protected:
  void SetUp() override {
    ClientPairTest::SetUp();
    VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0);
  }
  // Sends `frames` frames of three packets and lets the shaper send them.
  std::vector<uint16_t> SendFrames(uint32_t frames) {
    for (uint32_t n = 0; n < frames; ++n) {
      EXPECT_EQ(SendFrame(kSsrc, n), VYR_CLIENT_FRAME_SENT);
      Pump(33 * kMs);
    }
    std::vector<uint16_t> seqs;
    for (const auto& p : linkAB.sent) seqs.push_back(p.header.sequenceNumber);
    return seqs;
  }
  size_t Resends() const {
    size_t n = 0;
    for (size_t i = 0; i < linkAB.sent.size(); ++i) {
      if (linkAB.sent[i].header.ssrc == kRtxSsrc || i >= sentBefore_) n++;
    }
    return n;
  }
  void Mark() { sentBefore_ = linkAB.sent.size(); }
  size_t sentBefore_ = 0;
};

TEST_F(SenderTest, NackIsAnsweredWithRtx) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  ASSERT_TRUE(s);
  auto seqs = SendFrames(3);
  ASSERT_EQ(seqs.size(), 9u);
  Mark();
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), seqs[4]), VYR_NACK_RETRANSMITTED);
  Pump(10 * kMs);
  ASSERT_EQ(linkAB.sent.size(), sentBefore_ + 1);
  const WirePacket& rtx = linkAB.sent.back();
  EXPECT_EQ(rtx.header.ssrc, kRtxSsrc);
  EXPECT_EQ(rtx.header.payloadType, kRtxPt);
  EXPECT_EQ(rtx.header.timestamp, linkAB.sent[4].header.timestamp);
  ASSERT_EQ(rtx.payload.size(), linkAB.sent[4].payload.size() + 2);
  EXPECT_EQ(static_cast<uint16_t>(rtx.payload[0] << 8 | rtx.payload[1]), seqs[4]);
  EXPECT_TRUE(std::equal(rtx.payload.begin() + 2, rtx.payload.end(), linkAB.sent[4].payload.begin()));
  EXPECT_EQ(s->stats.packetsRetransmitted, 1u);
}

struct NackCase {
  const char* name;
  int64_t secondAfter;  // the second NACK for the same packet, after the first is sent
  VyrClientNackOutcome second;
};

class NackWindowTest : public SenderTest, public ::testing::WithParamInterface<NackCase> {};

// The measured round trip is 10 ms; the window is at least 50 ms.
TEST_P(NackWindowTest, RepeatedNackWaitsARoundTrip) {
  VyrClientMediaSessionSetRttMicros(a.get(), 10000);
  auto s = StartSender(kSsrc, kRtxSsrc);
  auto seqs = SendFrames(2);
  ASSERT_EQ(VyrClientSenderProcessNack(s.get(), seqs[1]), VYR_NACK_RETRANSMITTED);
  Pump(GetParam().secondAfter);
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), seqs[1]), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Windows, NackWindowTest,
                         ::testing::Values(NackCase{"WithinRoundTrip", 20 * kMs, VYR_NACK_WITHIN_ROUND_TRIP},
                                           NackCase{"JustBeforeWindow", 49 * kMs, VYR_NACK_WITHIN_ROUND_TRIP},
                                           NackCase{"AfterWindow", 60 * kMs, VYR_NACK_RETRANSMITTED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, NackOutcomes) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  auto seqs = SendFrames(2);
  // A packet still waiting in the shaper: queue one frame without pumping.
  ASSERT_EQ(SendFrame(kSsrc, 2), VYR_CLIENT_FRAME_SENT);
  const uint16_t queued = static_cast<uint16_t>(seqs.back() + 1);
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), queued), VYR_NACK_IN_SHAPER_QUEUE);
  Pump(20 * kMs);
  // Far ahead of anything sent: not tracked, so an intra frame instead.
  const uint32_t intras = codec.intraRequests;
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), static_cast<uint16_t>(seqs.back() + 1000)), VYR_NACK_INTRA_REQUESTED);
  EXPECT_EQ(codec.intraRequests, intras + 1);
  // Before the stream's first (intra-start) packet.
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), static_cast<uint16_t>(seqs.front() - 1)),
            VYR_NACK_BEFORE_STREAM_START);
  // The encoder says the packet is not worth it.
  codec.nackNeeded = false;
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), seqs[2]), VYR_NACK_NOT_NEEDED);
  codec.nackNeeded = true;
  // Sent more than 5 s ago: an intra frame instead of a resend.
  Pump(6000 * kMs);
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), seqs[3]), VYR_NACK_INTRA_REQUESTED);
  EXPECT_EQ(codec.intraRequests, intras + 2);
}

TEST_F(SenderTest, UncachedPacketIsNotResent) {
  codec.cache = false;
  auto s = StartSender(kSsrc, kRtxSsrc);
  auto seqs = SendFrames(1);
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), seqs[1]), VYR_NACK_NOT_CACHED);
}

TEST_F(SenderTest, WithoutPeerRtxTheOriginalIsResent) {
  linkAB.remote = TestFormats(false);
  auto s = StartSender(kSsrc, kRtxSsrc);
  auto seqs = SendFrames(1);
  Mark();
  EXPECT_EQ(VyrClientSenderProcessNack(s.get(), seqs[2]), VYR_NACK_RETRANSMITTED);
  Pump(10 * kMs);
  ASSERT_EQ(linkAB.sent.size(), sentBefore_ + 1);
  EXPECT_EQ(linkAB.sent.back().header.ssrc, kSsrc);
  EXPECT_EQ(linkAB.sent.back().header.sequenceNumber, seqs[2]);
  EXPECT_EQ(linkAB.sent.back().header.payloadType, kTestPt);
  EXPECT_EQ(linkAB.sent.back().payload, linkAB.sent[2].payload);
}

TEST_F(SenderTest, GenericNackAsksForEachMaskedPacket) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  std::vector<uint16_t> asked;
  a->callbacks.nackFilter = [&](uint32_t ssrc, uint16_t seq) {
    EXPECT_EQ(ssrc, kSsrc);
    asked.push_back(seq);
    return true;
  };
  VyrClientMediaSessionOnNack(a.get(), kSsrc, 100, 0x0005);
  EXPECT_EQ(asked, (std::vector<uint16_t>{100, 101, 103}));
  // Feedback for the RTX SSRC is not the sender's to answer.
  asked.clear();
  VyrClientMediaSessionOnNack(a.get(), kRtxSsrc, 100, 0);
  EXPECT_TRUE(asked.empty());
  const uint32_t intras = codec.intraRequests;
  VyrClientMediaSessionOnFir(a.get(), kRtxSsrc, 1);
  EXPECT_EQ(codec.intraRequests, intras);
}

struct FirCase {
  const char* name;
  int64_t after;
  uint8_t secondSequence;
  VyrClientFirOutcome second;
};

class FirWindowTest : public SenderTest, public ::testing::WithParamInterface<FirCase> {};

// A 10 ms round trip: the repeat window is 2 × 50 ms.
TEST_P(FirWindowTest, RepeatedFirFollowsTheRoundTrip) {
  VyrClientMediaSessionSetRttMicros(a.get(), 10000);
  auto s = StartSender(kSsrc, kRtxSsrc);
  SendFrames(1);
  const uint32_t intras = codec.intraRequests;
  ASSERT_EQ(VyrClientSenderProcessFir(s.get(), 7), VYR_FIR_HONOURED);
  Pump(GetParam().after);
  EXPECT_EQ(VyrClientSenderProcessFir(s.get(), GetParam().secondSequence), GetParam().second);
  EXPECT_EQ(codec.intraRequests, intras + (GetParam().second == VYR_FIR_HONOURED ? 2 : 1));
}

INSTANTIATE_TEST_SUITE_P(Windows, FirWindowTest,
                         ::testing::Values(FirCase{"SameWithin", 60 * kMs, 7, VYR_FIR_REPEATED},
                                           FirCase{"SameAfter", 110 * kMs, 7, VYR_FIR_HONOURED},
                                           FirCase{"NewSequence", 10 * kMs, 8, VYR_FIR_HONOURED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, FirRefusals) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  // Intra packets still queued in the shaper.
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  EXPECT_EQ(VyrClientSenderProcessFir(s.get(), 1), VYR_FIR_INTRA_QUEUED);
  Pump(20 * kMs);
  EXPECT_EQ(s->queuedIntraPackets, 0u);
  VyrClientMediaSessionStopLocalSource(a.get(), kSsrc);
  EXPECT_EQ(VyrClientSenderProcessFir(s.get(), 2), VYR_FIR_NOT_ENABLED);
}

// Each sender counts once in the link limit it raises, and a limit the peer
// announced stands.
TEST_F(SenderTest, LinkLimitCountsEachSenderOnce) {
  TestCodecState second;
  second.nominal = 200000;
  VyrClientMediaSessionRegisterEncoderPlugIn(a.get(), "TEST2", TestEncoderPlugIn(), &second);
  codec.nominal = 300000;
  ASSERT_TRUE(StartSender(kSsrc, kRtxSsrc));
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  EXPECT_EQ(VyrClientMediaSessionGetLinkBitRateLimit(a.get()), 300000u);
  ASSERT_TRUE(StartSender(0x3333, 0x4444, kTestPt2));
  ASSERT_EQ(SendFrame(0x3333, 0), VYR_CLIENT_FRAME_SENT);
  ASSERT_EQ(SendFrame(kSsrc, 1), VYR_CLIENT_FRAME_SENT);
  EXPECT_EQ(VyrClientMediaSessionGetLinkBitRateLimit(a.get()), 500000u);
  VyrClientMediaSessionOnAvailableLinkBitRate(a.get(), 250000);
  ASSERT_EQ(SendFrame(kSsrc, 2), VYR_CLIENT_FRAME_SENT);
  ASSERT_EQ(SendFrame(0x3333, 1), VYR_CLIENT_FRAME_SENT);
  EXPECT_EQ(VyrClientMediaSessionGetLinkBitRateLimit(a.get()), 250000u);
}

// The send path takes the local-source lock, which comes before a sender's:
// a sender hands its packets on with its own lock released.
TEST_F(SenderTest, PacketsLeaveWithTheSenderLockReleased) {
  auto s = StartSender(kSsrc, kRtxSsrc);
  auto seqs = SendFrames(1);
  int checked = 0;
  a->callbacks.sendObserver = [&](uint32_t, const VyrRtpHeader&, VyrTime, bool) {
    std::atomic<bool> free{false};
    std::thread probe([&] {
      if (s->lock.try_lock()) {
        free = true;
        s->lock.unlock();
      }
    });
    probe.join();
    EXPECT_TRUE(free) << "the sender's lock is held while the packet is handed on";
    checked++;
  };
  ASSERT_EQ(SendFrame(kSsrc, 1), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  ASSERT_EQ(VyrClientSenderProcessNack(s.get(), seqs[0]), VYR_NACK_RETRANSMITTED);
  EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace rellix::test
