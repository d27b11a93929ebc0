// Two media sessions over real media connections on loopback UDP: frames
// arrive through RTP, and a packet lost once comes back by RTX after the
// receiver's NACK has crossed as RTCP.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Vyr/Client/VyrClientConnectionLink.h"
#include "Vyr/MediaConnection/VyrConnectionFeedback.h"
#include "tests/Vyr/Client/ClientFixture.h"
#include "tests/Vyr/MediaConnection/DescriptionHelpers.h"
#include "tests/Vyr/UdpTestTransport.h"

namespace rellix::test {
namespace {

// Each endpoint ties together a media session, a link that carries its packets, and a connection
// with its own local description. Both tests build two endpoints, give each connection the other's
// local description, register the same source as remote on b and local on a, and then push frames
// into a. Delivery and feedback happen on other threads, so results are awaited under a lock or
// polled. Both endpoints are stopped before the link counters and decoder log are read. The link
// can swallow one chosen packet, which lets the first test tell a recovered packet from one that
// simply arrived.
constexpr uint32_t kSsrc = 0x6161;
constexpr uint32_t kRtxSsrc = 0x6262;
constexpr uint32_t kFrames = 20;

// Loses the first send of one sequence number on the primary SSRC.
class LossyLink : public VyrClientConnectionLink {
 public:
  using VyrClientConnectionLink::VyrClientConnectionLink;
  // The lock covers the bookkeeping and the base class send. The first primary packet seen fixes
  // firstSeq, and the loss target is counted from there because the starting sequence number is
  // not known beforehand.
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    std::lock_guard<std::mutex> g(lock);
    if (h.ssrc == kSsrc) {
      if (firstSeq < 0) firstSeq = h.sequenceNumber;
      // The sum is cut back to 16 bits so that the target wraps as RTP sequence numbers do: a
      // first number of 65530 with offset 10 gives 65540, which becomes 4. The lost flag lets a
      // second send of the same number through.
      if (h.sequenceNumber == static_cast<uint16_t>(firstSeq + loseOffset) && !lost) {
        lost = true;
        // Returns the packet's size without calling the base class, so the return value does not
        // show the caller that the packet went nowhere.
        return static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
      }
    }
    if (h.ssrc == kRtxSsrc) rtxSent++;
    return VyrClientConnectionLink::SendRtp(h, p);
  }
  std::mutex lock;
  // Wider than a sequence number so that -1 can mean no primary packet yet; 0 is a valid first
  // number.
  int32_t firstSeq = -1;
  uint16_t loseOffset = 10;
  bool lost = false;
  uint32_t rtxSent = 0;
};

// The link keeps the addresses of the session and the connection, and the connection is given the
// link, so an endpoint must stay where it is once Build has run.
struct Endpoint {
  VyrConnection description;
  VyrMediaConnection connection;
  std::unique_ptr<VyrClientMediaSession> session;
  std::unique_ptr<LossyLink> link;
  TestDecoderLog decoded;

  bool Build(uint32_t memberSsrc, VyrTimerManager* timers, TestCodecState* codec) {
    vyr_test::MakeDescription(&description, VYR_SOURCE_TYPE_VIDEO, VYR_CONNECTION_PROFILE_AVPF,
                              {{kTestPt, "TEST"}, {kRtxPt, "rtx", kTestPt}});
    if (!VyrConnectionAddExtensionHeaders(&description, nullptr) ||
        !VyrConnectionAddFeedbackMessages(&description, nullptr)) {
      return false;
    }
    session = VyrClientMediaSessionConstruct("c", "", timers);
    if (!session) return false;
    // The link takes the address of a connection that is constructed only by the next call, which
    // in turn needs the link. The session has to exist before both.
    link = std::make_unique<LossyLink>(session.get(), VYR_CLIENT_SOURCE_VIDEO, &connection);
    if (!VyrMediaConnectionConstruct(&connection, VyrClientConnectionLink::Callbacks(), description, "cname", "",
                                     memberSsrc, timers, 90000, link.get(), nullptr)) {
      return false;
    }
    VyrClientMediaSessionAddConnection(session.get(), VYR_CLIENT_SOURCE_VIDEO, link.get());
    VyrClientMediaSessionRegisterEncoderPlugIn(session.get(), "TEST", TestEncoderPlugIn(), codec);
    VyrClientMediaSessionRegisterDecoderPlugIn(session.get(), "TEST", TestDecoderPlugIn(), &decoded);
    return true;
  }
  void Stop() {
    // The session goes first, while the connection and link it uses still exist. The link and the
    // decoder log outlive this call, which is why the tests can still read them, but session is
    // null afterwards.
    VyrClientMediaSessionDestruct(std::move(session));
    VyrMediaConnectionDestruct(&connection);
    VyrConnectionDestruct(&description);
  }
};

TEST(ConnectionLinkTest, FramesAndRtxCrossRealConnections) {
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("client-link-test");
  TestCodecState codec;
  Endpoint a, b;
  ASSERT_TRUE(a.Build(0xA, &timers, &codec));
  ASSERT_TRUE(b.Build(0xB, &timers, &codec));
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&a.connection, b.connection.local, true));
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&b.connection, a.connection.local, true));

  std::mutex lock;
  std::condition_variable changed;
  std::set<uint32_t> frames;
  // Set before any source is registered, so no frame is missed. The frame number travels in
  // elapsedTime, and the set counts a frame delivered twice only once.
  b.session->callbacks.frameDelivered = [&](uint32_t, uint32_t, int32_t, const VyrVideoFrame& f) {
    std::lock_guard<std::mutex> g(lock);
    frames.insert(static_cast<uint32_t>(f.elapsedTime));
    changed.notify_all();
  };
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.session.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.session.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result));
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(a.session.get(), kSsrc, {kTestPt, "TEST", 90000, 1, -1}));
  VyrClientMediaSessionStartLocalSource(a.session.get(), kSsrc, 640, 360, 30);
  // The receiving side's connection takes part once enabled.
  b.link->SetEnabled(true);
  for (uint32_t n = 0; n < kFrames; ++n) {
    VyrVideoFrame f;
    f.elapsedTime = n;
    ASSERT_EQ(VyrClientMediaSessionSendFrame(a.session.get(), kSsrc, f), VYR_CLIENT_FRAME_SENT);
  }
  {
    std::unique_lock<std::mutex> g(lock);
    // The lost packet's frame completes only through RTX; later packets keep
    // the receiver asking for it.
    EXPECT_TRUE(changed.wait_for(g, std::chrono::seconds(30), [&] { return frames.size() == kFrames; }))
        << frames.size() << " frames";
  }
  // Stopping both ends first means nothing is still sending or decoding when the link counters and
  // the decoder log are read without a lock, and no callback can touch the locals it captured.
  a.Stop();
  b.Stop();
  EXPECT_TRUE(a.link->lost);
  EXPECT_GE(a.link->rtxSent, 1u);
  size_t recovered = 0;
  for (const auto& p : b.decoded.packets) {
    EXPECT_EQ(p.ssrc, kSsrc);
    EXPECT_EQ(p.payloadType, kTestPt);
    // The first send of this number never left the link, so its presence in the decoder's log
    // shows a resend. With a first number of 100, the packet looked for is 110.
    if (p.sequence == static_cast<uint16_t>(a.link->firstSeq + a.link->loseOffset)) recovered++;
  }
  EXPECT_GE(recovered, 1u);
}

// The rate-control extension crosses on RTP, the receiving session's
// estimator answers in RTCP, and the sending session's estimator takes the
// answer: its round trip reaches the connection.
TEST(ConnectionLinkTest, BandwidthFeedbackCrossesRealConnections) {
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  vyr_test::UdpTestTransport transport;
  ASSERT_TRUE(transport.registered());
  VyrTimerLoop timers("client-feedback-test");
  TestCodecState codec;
  Endpoint a, b;
  ASSERT_TRUE(a.Build(0xA, &timers, &codec));
  ASSERT_TRUE(b.Build(0xB, &timers, &codec));
  // The target becomes firstSeq + 65535, which is firstSeq - 1 in 16 bits: a first number of 100
  // gives 99, reached only after 65535 more packets. Thirty seconds at one frame per 33 ms is
  // about 900 frames, far short of that.
  a.link->loseOffset = UINT16_MAX;  // nothing lost here
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&a.connection, b.connection.local, true));
  ASSERT_TRUE(VyrMediaConnectionSetRemoteConnection(&b.connection, a.connection.local, true));
  // The form b answers in is taken from a's own description, since a is the end that has to
  // understand it.
  VyrClientMediaSessionSetFeedbackForm(b.session.get(), VyrConnectionGetAbaFeedbackForm(&a.connection.local));
  ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(b.session.get(), VideoSource(kSsrc, kRtxSsrc), 0));
  VyrClientRegisterResult result;
  ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.session.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result));
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(a.session.get(), kSsrc, {kTestPt, "TEST", 90000, 1, -1}));
  VyrClientMediaSessionStartLocalSource(a.session.get(), kSsrc, 640, 360, 30);
  b.link->SetEnabled(true);
  auto answered = [&] {
    std::lock_guard<std::recursive_mutex> g(a.session->aba.lock);
    return a.session->aba.feedbackReceived;
  };
  // The receiving end answers only after its first second; frames go on
  // until the answer is in (or half a minute has gone).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint32_t n = 0; !answered() && std::chrono::steady_clock::now() < deadline; ++n) {
    VyrVideoFrame f;
    f.elapsedTime = n;
    VyrClientMediaSessionSendFrame(a.session.get(), kSsrc, f);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  const bool gotIt = answered();
  // Read before Stop destructs the connection that holds it.
  const uint32_t rtt = a.connection.roundTripMicros;
  a.Stop();
  b.Stop();
  EXPECT_TRUE(gotIt);
  // Loopback: far below the 100 ms the connection starts with.
  EXPECT_LT(rtt, VYR_MEDIA_CONNECTION_INITIAL_RTT_MICROS);
}

}  // namespace
}  // namespace rellix::test
