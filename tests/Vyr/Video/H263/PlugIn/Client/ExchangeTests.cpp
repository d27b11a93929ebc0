// Two media sessions whose peers offer only "H263" send each other video
// through the H.263 plug-ins: every frame arrives decoded and close to what
// was sent, both ways; a lost packet ends in a FIR and the stream heals.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263ClientPlugIn.h"
#include "Vyr/Video/H263/PlugIn/Client/VyrH263DecoderPlugIn.h"
#include "tests/Vyr/ManualTimerManager.h"
#include "tests/Vyr/Video/H263/PlugIn/Client/H263TestPictures.h"

namespace rellix::test {
namespace {

constexpr int32_t kPt = 96;
constexpr int32_t kWidth = 352, kHeight = 288;
constexpr VyrTime kFrame = VYR_TIME_NANOS_PER_SECOND / 30;
constexpr int64_t kMs = VYR_TIME_NANOS_PER_MILLI;
constexpr double kMinPsnr = 30.0;

// One session's link to the other: what it sends waits until the test
// delivers it on its own thread, whichever thread sent it.
class QueuedLink : public VyrClientLink {
 public:
  bool IsEnabled() override { return enabled_; }
  void SetEnabled(bool e) override { enabled_ = e; }
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    const uint32_t size = static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
    std::lock_guard<std::mutex> g(lock_);
    if (h.marker) markers_++;
    if (drop && drop(h)) return size;
    VyrClientMediaSession* to = peer;
    pending_.push_back([to, h, p] { VyrClientMediaSessionOnRtpReceived(to, VYR_CLIENT_SOURCE_VIDEO, h, p); });
    return size;
  }
  bool SendFir(uint32_t ssrc) override {
    std::lock_guard<std::mutex> g(lock_);
    firs++;
    VyrClientMediaSession* to = peer;
    const uint8_t sequence = static_cast<uint8_t>(firs);
    pending_.push_back([to, ssrc, sequence] { VyrClientMediaSessionOnFir(to, ssrc, sequence); });
    return true;
  }
  bool ClearFir(uint32_t) override { return true; }
  bool IsFirPending(uint32_t) override { return false; }
  bool SendNack(uint32_t, uint16_t) override { return true; }
  bool ClearNack(uint32_t, uint16_t) override { return true; }
  bool IsNacking(uint32_t, uint16_t) override { return false; }
  bool SetNackWindow(uint32_t, uint32_t) override { return true; }
  void SendBye(uint32_t) override {}
  std::vector<VyrClientFormat> LocalFormats() override { return {{kPt, "H263", 90000, 1, -1}}; }
  std::vector<VyrClientFormat> PeerFormats() override { return LocalFormats(); }

  // Runs what was sent so far; whether there was anything.
  bool Deliver() {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> g(lock_);
      run.swap(pending_);
    }
    for (auto& f : run) f();
    return !run.empty();
  }
  uint32_t markers() {
    std::lock_guard<std::mutex> g(lock_);
    return markers_;
  }
  uint32_t firCount() {
    std::lock_guard<std::mutex> g(lock_);
    return firs;
  }

  VyrClientMediaSession* peer = nullptr;
  std::function<bool(const VyrRtpHeader&)> drop;  // under lock_

 private:
  bool enabled_ = false;
  std::mutex lock_;
  std::vector<std::function<void()>> pending_;
  uint32_t firs = 0;
  uint32_t markers_ = 0;
};

double LumaPsnr(const VyrYuvImage& a, const VyrYuvImage& b) {
  double sum = 0;
  const uint8_t* pa = VyrYuvImageGetPlane(a, VYR_YUV_PLANE_Y);
  const uint8_t* pb = VyrYuvImageGetPlane(b, VYR_YUV_PLANE_Y);
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      const double d = static_cast<double>(pa[y * a.pitch[0] + x]) - static_cast<double>(pb[y * b.pitch[0] + x]);
      sum += d * d;
    }
  }
  const double mse = sum / (double{1} * a.width * a.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Received {
  std::mutex lock;
  std::map<uint32_t, double> psnrOfFrame;  // frame number → luma PSNR
  bool sizeWrong = false;
  size_t count() {
    std::lock_guard<std::mutex> g(lock);
    return psnrOfFrame.size();
  }
};

class H263ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(VyrH263ClientPlugInInitialize());
    VyrRateShaperInitialize();
    VyrPacketCacheInitialize();
    a = VyrClientMediaSessionConstruct("a", "", &timers);
    b = VyrClientMediaSessionConstruct("b", "", &timers);
    ASSERT_TRUE(a && b);
    linkA.peer = b.get();
    linkB.peer = a.get();
    VyrClientMediaSessionAddConnection(a.get(), VYR_CLIENT_SOURCE_VIDEO, &linkA);
    VyrClientMediaSessionAddConnection(b.get(), VYR_CLIENT_SOURCE_VIDEO, &linkB);
    Join(a.get(), kSsrcA, kSsrcB, &receivedByA);
    Join(b.get(), kSsrcB, kSsrcA, &receivedByB);
  }
  void TearDown() override {
    VyrClientMediaSessionDestruct(std::move(a));
    VyrClientMediaSessionDestruct(std::move(b));
    VyrH263ClientPlugInUninitialize();
  }

  void Join(VyrClientMediaSession* m, uint32_t local, uint32_t remote, Received* received) {
    VyrH263ClientPlugInRegister(m, nullptr);
    VyrClientSourceDescription source;
    source.ssrc = remote;
    source.name = "video";
    ASSERT_TRUE(VyrClientMediaSessionRegisterRemoteSource(m, source, 0));
    m->callbacks.frameDelivered = [received](uint32_t, uint32_t, int32_t pt, const VyrVideoFrame& f) {
      EXPECT_EQ(pt, kPt);
      const uint32_t n = static_cast<uint32_t>((f.elapsedTime + kFrame / 2) / kFrame);
      VyrYuvImage sent = MakeTestImage(kWidth, kHeight, n);
      std::lock_guard<std::mutex> g(received->lock);
      if (f.image.width != kWidth || f.image.height != kHeight) {
        received->sizeWrong = true;
      } else {
        received->psnrOfFrame[n] = LumaPsnr(sent, f.image);
      }
      VyrYuvImageDestruct(&sent);
    };
    VyrClientRegisterResult result;
    source.ssrc = local;
    ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(m, source, 0, &result));
    ASSERT_EQ(result, VYR_CLIENT_REGISTER_OK);
    ASSERT_TRUE(VyrClientMediaSessionSelectCodec(m, local, {kPt, "H263", 90000, 1, -1}));
    VyrClientMediaSessionStartLocalSource(m, local, kWidth, kHeight, 30);
  }

  void SendFrame(VyrClientMediaSession* m, uint32_t ssrc, uint32_t n) {
    VyrYuvImage image = MakeTestImage(kWidth, kHeight, n);
    VyrVideoFrame frame;
    ASSERT_TRUE(VyrVideoFrameConstruct(&frame, image, 1, 1, static_cast<VyrTime>(n) * kFrame, VYR_TIME_INFINITE));
    EXPECT_EQ(VyrClientMediaSessionSendFrame(m, ssrc, frame), VYR_CLIENT_FRAME_SENT);
    VyrVideoFrameDestruct(&frame);
    VyrYuvImageDestruct(&image);
  }

  // Moves the virtual clock in 1 ms steps and delivers what the links carry
  // until `done` holds; the encoder and decoder threads run on real time.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      timers.AdvanceBy(kMs);
      const bool any = linkA.Deliver() | linkB.Deliver();
      if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  static constexpr uint32_t kSsrcA = 0xA1;
  static constexpr uint32_t kSsrcB = 0xB1;
  plat::ScopedVirtualClock clock{100 * 1000 * kMs};
  ManualTimerManager timers;
  QueuedLink linkA, linkB;
  Received receivedByA, receivedByB;
  std::unique_ptr<VyrClientMediaSession> a, b;
};

TEST_F(H263ExchangeTest, VideoGoesBothWays) {
  constexpr uint32_t kFrames = 20;
  for (uint32_t n = 0; n < kFrames; ++n) {
    SendFrame(a.get(), kSsrcA, n);
    SendFrame(b.get(), kSsrcB, n);
    ASSERT_TRUE(PumpUntil([&] { return receivedByB.count() > n && receivedByA.count() > n; })) << "frame " << n;
    timers.AdvanceBy(33 * kMs);
  }
  for (Received* r : {&receivedByA, &receivedByB}) {
    std::lock_guard<std::mutex> g(r->lock);
    EXPECT_FALSE(r->sizeWrong);
    ASSERT_EQ(r->psnrOfFrame.size(), kFrames);
    for (const auto& [n, psnr] : r->psnrOfFrame) EXPECT_GT(psnr, kMinPsnr) << "frame " << n;
  }
  EXPECT_EQ(linkA.firCount(), 0u);
  EXPECT_EQ(linkB.firCount(), 0u);
}

// A packet of the fifth picture is lost: B asks for an intra frame, A
// answers with one, and frames arrive again.
TEST_F(H263ExchangeTest, LostPacketHealsThroughFir) {
  uint32_t packets = 0;
  linkA.drop = [&](const VyrRtpHeader&) { return ++packets == 12; };
  constexpr uint32_t kFrames = 30;
  for (uint32_t n = 0; n < kFrames; ++n) {
    SendFrame(a.get(), kSsrcA, n);
    ASSERT_TRUE(PumpUntil([&] { return linkA.markers() > n; })) << "frame " << n;
    timers.AdvanceBy(33 * kMs);
  }
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(receivedByB.lock);
    return receivedByB.psnrOfFrame.count(kFrames - 1) > 0;
  })) << "the stream never healed";
  EXPECT_GE(linkB.firCount(), 1u);
  EXPECT_LT(receivedByB.count(), kFrames);
}

// A session destroyed while its encoder thread is in the middle of a
// picture: the thread ends before the shapers it sends into go, and the
// destruction does not wait on it under a lock its send path needs.
TEST_F(H263ExchangeTest, SessionGoesWhileItsEncoderWorks) {
  constexpr int kRounds = 5;
  constexpr int32_t kBigWidth = 1280, kBigHeight = 720;
  VyrYuvImage image = MakeTestImage(kBigWidth, kBigHeight, 0, 32);
  for (int round = 0; round < kRounds; ++round) {
    QueuedLink link;
    link.peer = b.get();
    auto c = VyrClientMediaSessionConstruct("c", "", &timers);
    ASSERT_TRUE(c);
    VyrClientMediaSessionAddConnection(c.get(), VYR_CLIENT_SOURCE_VIDEO, &link);
    VyrH263ClientPlugInRegister(c.get(), nullptr);
    VyrClientSourceDescription source;
    source.ssrc = 0xC1;
    VyrClientRegisterResult result;
    ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(c.get(), source, 0, &result));
    ASSERT_TRUE(VyrClientMediaSessionSelectCodec(c.get(), source.ssrc, {kPt, "H263", 90000, 1, -1}));
    VyrClientMediaSessionStartLocalSource(c.get(), source.ssrc, kBigWidth, kBigHeight, 30);
    for (int n = 0; n < 3; ++n) {
      VyrVideoFrame frame;
      ASSERT_TRUE(VyrVideoFrameConstruct(&frame, image, 1, 1, n * kFrame, VYR_TIME_INFINITE));
      EXPECT_EQ(VyrClientMediaSessionSendFrame(c.get(), source.ssrc, frame), VYR_CLIENT_FRAME_SENT);
      VyrVideoFrameDestruct(&frame);
    }
    VyrClientMediaSessionDestruct(std::move(c));
  }
  VyrYuvImageDestruct(&image);
}

// The decoder asks for an intra frame only while no intra packet waits in
// its queue: that packet may be the answer to its last request.
TEST_F(H263ExchangeTest, NoFirWhileAnIntraPacketIsQueued) {
  SendFrame(a.get(), kSsrcA, 0);
  ASSERT_TRUE(PumpUntil([&] { return receivedByB.count() > 0; }));
  auto receiver = VyrClientMediaSessionGetReceiver(b.get(), kSsrcA);
  ASSERT_TRUE(receiver);
  VyrDecoder* base = VyrClientReceiverGetDecoder(receiver.get(), kPt, false);
  ASSERT_NE(base, nullptr);
  auto* decoder = static_cast<VyrH263DecoderPlugIn*>(base);
  const uint32_t before = linkB.firCount();
  {
    std::lock_guard<std::recursive_mutex> g(decoder->lock);
    decoder->intraPacketsQueued++;
  }
  EXPECT_FALSE(VyrH263DecoderPlugInRequestIntra(decoder));
  EXPECT_EQ(linkB.firCount(), before);
  {
    std::lock_guard<std::recursive_mutex> g(decoder->lock);
    decoder->intraPacketsQueued--;
  }
  EXPECT_TRUE(VyrH263DecoderPlugInRequestIntra(decoder));
  EXPECT_EQ(linkB.firCount(), before + 1);
  VyrDecoderRelease(base);
}

// B's decoder thread is held delivering a picture (the test holds what its
// frame callback takes) while the receiver's thread hands over more packets
// than the queue holds: every call returns, the packets beyond the queue are
// dropped, an intra frame is asked for, and the stream goes on from the
// intra frame A answers with.
TEST_F(H263ExchangeTest, AFullQueueDropsPacketsInsteadOfHoldingTheReceiversThread) {
  uint16_t lastSeq = 0;
  uint32_t lastTimestamp = 0;
  linkA.drop = [&](const VyrRtpHeader& h) {
    lastSeq = h.sequenceNumber;
    lastTimestamp = h.timestamp;
    return false;
  };
  SendFrame(a.get(), kSsrcA, 0);
  ASSERT_TRUE(PumpUntil([&] { return receivedByB.count() > 0; }));
  auto receiver = VyrClientMediaSessionGetReceiver(b.get(), kSsrcA);
  ASSERT_TRUE(receiver);
  VyrDecoder* base = VyrClientReceiverGetDecoder(receiver.get(), kPt, false);
  ASSERT_NE(base, nullptr);
  auto* decoder = static_cast<VyrH263DecoderPlugIn*>(base);
  const uint32_t firsBefore = linkB.firCount();
  constexpr uint32_t kHanded = VYR_H263_DECODER_QUEUE_SIZE + 40;
  uint32_t dropped = 0;
  {
    std::unique_lock<std::mutex> held(receivedByB.lock);
    timers.AdvanceBy(33 * kMs);
    SendFrame(a.get(), kSsrcA, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while (linkA.markers() < 2 && std::chrono::steady_clock::now() < deadline) {
      timers.AdvanceBy(kMs);
      linkA.Deliver();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    linkA.Deliver();
    ASSERT_EQ(linkA.markers(), 2u);
    // Later packets of a picture (no picture start), past frame 1's.
    std::vector<uint8_t> payload(40, 0x5A);
    payload[0] = payload[1] = 0;
    VyrRtpHeader header;
    header.ssrc = kSsrcA;
    header.payloadType = kPt;
    header.timestamp = lastTimestamp + 3000;
    auto handed = std::async(std::launch::async, [&, header]() mutable {
      for (uint32_t i = 1; i <= kHanded; ++i) {
        header.sequenceNumber = static_cast<uint16_t>(lastSeq + i);
        VyrH263DecoderPlugInProcessPacket(base, header, payload);
      }
    });
    // A bound for a failure, not a pace: the calls return at once.
    const bool returned = handed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    dropped = decoder->packetsDropped;
    held.unlock();
    ASSERT_TRUE(returned) << "the receiver's thread waited for the decoder thread";
  }
  // Frame 1's packets may have been taken before the thread was held.
  EXPECT_GE(dropped, kHanded - VYR_H263_DECODER_QUEUE_SIZE);
  EXPECT_LE(dropped, kHanded);
  EXPECT_GT(linkB.firCount(), firsBefore);
  // The decoder thread works through what it queued before A's answer
  // comes, as the answer's round trip gives it time to: an intra packet
  // that still found the queue full would be dropped too, and the next
  // answer is a second away.
  ASSERT_TRUE(PumpUntil([&] { return decoder->queue.size() == 0; })) << "the queue drains";
  // A answers with an intra frame, and B shows it and the frames after.
  linkA.drop = nullptr;
  for (uint32_t n = 2; n < 8; ++n) {
    timers.AdvanceBy(33 * kMs);
    SendFrame(a.get(), kSsrcA, n);
    ASSERT_TRUE(PumpUntil([&] { return linkA.markers() > n; })) << "frame " << n;
  }
  EXPECT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(receivedByB.lock);
    return receivedByB.psnrOfFrame.count(7) > 0;
  })) << "the stream never went on";
  VyrDecoderRelease(base);
}

}  // namespace
}  // namespace rellix::test
