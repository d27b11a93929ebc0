// Frames, NACKs, FIRs, report blocks and reallocations from their own
// threads at once, with the shaper on a real timer thread: nothing
// deadlocks, and under ThreadSanitizer no lock is taken in both orders.
#include <atomic>
#include <condition_variable>
#include <thread>

#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x8181;
constexpr uint32_t kRtxSsrc = 0x8282;
constexpr uint32_t kFrames = 300;
constexpr uint32_t kRounds = 2000;

// A link that accepts everything and sends nothing: it counts packets and remembers the newest
// primary sequence number, which the feedback thread uses to name packets that were really sent.
// The calls a receiver would make are stubs, since this session only sends.
class CountingLink : public VyrClientLink {
 public:
  bool IsEnabled() override { return enabled_; }
  void SetEnabled(bool e) override { enabled_ = e; }
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    std::lock_guard<std::mutex> g(lock_);
    sent_++;
    // The RTX stream numbers its packets separately, so its sequence numbers must not end up in
    // the NACKs for the primary SSRC.
    if (h.ssrc == kSsrc) lastSeq_ = h.sequenceNumber;
    changed_.notify_all();
    return static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
  }
  bool SendNack(uint32_t, uint16_t) override { return true; }
  bool ClearNack(uint32_t, uint16_t) override { return true; }
  bool IsNacking(uint32_t, uint16_t) override { return false; }
  bool SetNackWindow(uint32_t, uint32_t) override { return true; }
  bool SendFir(uint32_t) override { return true; }
  bool ClearFir(uint32_t) override { return true; }
  bool IsFirPending(uint32_t) override { return false; }
  void SendBye(uint32_t) override {}
  std::vector<VyrClientFormat> LocalFormats() override { return TestFormats(true); }
  std::vector<VyrClientFormat> PeerFormats() override { return TestFormats(true); }

  uint16_t lastSeq() {
    std::lock_guard<std::mutex> g(lock_);
    return lastSeq_;
  }
  // Counts packets of both SSRCs. After 30 s without enough of them it returns false, so a stalled
  // sender fails the check and does not block here for good.
  bool WaitForSent(uint32_t count) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(30), [&] { return sent_ >= count; });
  }

 private:
  // Atomic because it is read and written without lock_; the two fields below are guarded by
  // lock_.
  std::atomic<bool> enabled_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  uint32_t sent_ = 0;
  uint16_t lastSeq_ = 0;
};

TEST(ClientThreadTest, FeedbackWhileSending) {
  VyrRateShaperInitialize();
  VyrPacketCacheInitialize();
  // The timers, link and codec state are declared before the session that is given pointers to
  // them, so they outlive it.
  VyrTimerLoop timers("client-thread-test");
  CountingLink link;
  TestCodecState codec;
  codec.layerSizes = {200, 200};
  auto m = VyrClientMediaSessionConstruct("t", "", &timers);
  ASSERT_TRUE(m);
  VyrClientMediaSessionAddConnection(m.get(), VYR_CLIENT_SOURCE_VIDEO, &link);
  VyrClientMediaSessionRegisterEncoderPlugIn(m.get(), "TEST", TestEncoderPlugIn(), &codec);
  VyrClientRegisterResult result;
  auto s = VyrClientMediaSessionRegisterLocalSource(m.get(), VideoSource(kSsrc, kRtxSsrc), 0, &result);
  ASSERT_TRUE(s);
  ASSERT_TRUE(VyrClientMediaSessionSelectCodec(m.get(), kSsrc, {kTestPt, "TEST", 90000, 1, -1}));
  VyrClientMediaSessionStartLocalSource(m.get(), kSsrc, 320, 180, 30);
  VyrClientMediaSessionStartReallocation(m.get());

  std::atomic<bool> sending{true};
  std::thread feedback([&] {
    for (uint32_t i = 0; i < kRounds && sending; ++i) {
      const uint16_t seq = link.lastSeq();
      // Read as a generic NACK, the mask 0x0003 adds the two packets after the named one: with seq
      // 100 it asks for 97, 98 and 99. The cast wraps, so seq 1 gives 65534.
      VyrClientMediaSessionOnNack(m.get(), kSsrc, static_cast<uint16_t>(seq - 3), 0x0003);
      // The number wraps after 255 but differs from the one before, so no FIR looks like a repeat.
      VyrClientMediaSessionOnFir(m.get(), kSsrc, static_cast<uint8_t>(i));
      VyrClientMediaSessionOnReportBlock(m.get(), kSsrc, 10, static_cast<int32_t>(i));
    }
  });
  std::thread reallocation([&] {
    for (uint32_t i = 0; i < kRounds / 10 && sending; ++i) {
      // The limit swaps between 3,000,000 and 2,000,000 around the link's 2,500,000, so the lower
      // of the two values changes each round and there is something to reallocate.
      VyrClientMediaSessionSetMaxSendBandwidth(m.get(), i % 2 ? 2000000 : 3000000);
      VyrClientMediaSessionOnAvailableLinkBitRate(m.get(), 2500000);
    }
  });
  for (uint32_t n = 0; n < kFrames; ++n) {
    VyrVideoFrame f;
    f.elapsedTime = n;
    const VyrClientSendFrameResult r = VyrClientMediaSessionSendFrame(m.get(), kSsrc, f);
    // Paused is a valid outcome too, as the bandwidth changes under the sender.
    ASSERT_TRUE(r == VYR_CLIENT_FRAME_SENT || r == VYR_CLIENT_FRAME_PAUSED) << r;
  }
  // This waits for 300 packets, not frames; retransmissions count as well.
  EXPECT_TRUE(link.WaitForSent(kFrames));
  sending = false;
  // Both threads use the session through a plain pointer, so they must have ended before it is
  // unregistered from and destructed.
  feedback.join();
  reallocation.join();
  VyrClientMediaSessionUnregisterLocalSource(m.get(), kSsrc);
  VyrClientMediaSessionDestruct(std::move(m));
}

}  // namespace
}  // namespace rellix::test
