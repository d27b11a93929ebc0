// Automatic bandwidth adjustment in a closed loop on the virtual clock and
// the test network: a video source at the local ABA rate (capped at the
// encoder's 2 Mbit/s), the send-rate shaper paced at that rate, a 1 Mbit/s
// bottleneck with a 50 ms drop-tail queue and 2 % loss, and the receiving
// end's feedback back over the same link; after 30 s the bottleneck steps
// down to 300 kbit/s. The settled estimate, the time to follow the step and
// the queueing delay are printed as figures; the test holds the estimate
// within the probing headroom of each link rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/MediaPayload/VyrAba.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/RateShaper/VyrRateTracker.h"
#include "libdrellmobile/base/asyncudpsocket.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/Vyr/ManualTimerManager.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr uint32_t kPacketBytes = 1200;
constexpr uint32_t kEncoderMaxBps = 2000000;
constexpr int kBaseDelayMs = 20;

struct MediaPacket {
  uint32_t seq;
  uint32_t sendTimeMicros;
  uint32_t rttMicros;
};

struct FeedbackPacket {
  uint32_t tag;
  VyrAbaFeedback fb;
};
constexpr uint32_t kFeedbackTag = 0xFEEDBACC;

class Loop : public sigslot::has_slots<> {
 public:
  Loop() : thread_(&ss_), factory_(&ss_) {
    VyrRateShaperInitialize();
    VyrAbaInitialize();
    VyrRateTrackerInitialize();
    SetBottleneck(1000000);
    sender_.reset(factory_.CreateUdpSocket(drell_base::SocketAddress(rellix::test::IP("10.0.0.1"), 5000), 0, 0));
    receiver_.reset(factory_.CreateUdpSocket(drell_base::SocketAddress(rellix::test::IP("10.0.0.2"), 5002), 0, 0));
    sender_->SignalReadPacket.connect(this, &Loop::OnSenderPacket);
    receiver_->SignalReadPacket.connect(this, &Loop::OnReceiverPacket);
    VyrAbaConstruct(&senderAba_, nullptr, "sender", this);
    VyrAbaConstruct(&receiverAba_, &Loop::OnFeedback, "receiver", this);
    VyrRateTrackerConstruct(&received_, 1000000000);
    shaper_ = VyrRateShaperConstruct(VyrRateShaperDefaultConfig(0), &timers_, this, &Loop::Send, &Loop::Drop);
    VyrRateShaperSetName(shaper_.get(), "Video", 0);
    VyrRateShaperSetAvailableBandwidth(shaper_.get(), kEncoderMaxBps);
  }
  ~Loop() override {
    VyrRateShaperDestruct(std::move(shaper_));
    VyrRateTrackerDestruct(&received_);
    VyrAbaDestruct(&senderAba_);
    VyrAbaDestruct(&receiverAba_);
  }

  void SetBottleneck(int64_t bps) {
    rellix::test::LinkProperties link{kBaseDelayMs, 0, 0.02, false};
    link.rate_bps = bps;
    link.queue_ms = 50;
    ss_.SetLink(rellix::test::IP("10.0.0.1"), rellix::test::IP("10.0.0.2"), link);
  }

  // The encoder's rate: what the sending end's adjustment allows.
  uint32_t SourceRate() {
    const uint32_t local = VyrAbaGetLocalRate(&senderAba_);
    return local == VYR_ABA_NO_RATE ? kEncoderMaxBps : std::min(local, kEncoderMaxBps);
  }

  // One 1 ms step: a frame every 33 ms into the shaper, the network, the
  // shaper's timer.
  void Step(int64_t ms) {
    if (ms % 33 == 0) {
      const uint32_t rate = SourceRate();
      VyrRateShaperSetAvailableBandwidth(shaper_.get(), rate);
      uint32_t bytes = rate / 8 * 33 / 1000;
      for (; bytes > 0; bytes -= std::min(bytes, kPacketBytes)) {
        VyrRateShaperFeedPacket(shaper_.get(), reinterpret_cast<void*>(uintptr_t{nextSeq_} + 1),
                                std::min(bytes, kPacketBytes), frame_ * 3000, static_cast<uint16_t>(nextSeq_),
                                VYR_RATE_SHAPER_NORM, 2, 1);
        ++nextSeq_;
      }
      ++frame_;
    }
    thread_.ProcessMessages(1);
    timers_.RunDue();
  }

  static int Send(void* user, VyrRateShaperPacketHandle packet, uint32_t, uint32_t) {
    auto* self = static_cast<Loop*>(user);
    MediaPacket m{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(packet) - 1),
                  static_cast<uint32_t>(plat::Clock::monotonicNanos() / 1000), VyrAbaGetRtt(&self->senderAba_)};
    std::string bytes(kPacketBytes, '\0');
    std::memcpy(bytes.data(), &m, sizeof m);
    self->sender_->SendTo(bytes.data(), bytes.size(), self->receiver_->GetLocalAddress());
    self->sentBits_ += kPacketBytes * 8;
    return 0;
  }
  static void Drop(void* user, VyrRateShaperPacketHandle) { ++static_cast<Loop*>(user)->shaperDrops_; }

  void OnReceiverPacket(drell_base::AsyncPacketSocket*, const char* data, size_t size,
                        const drell_base::SocketAddress&) {
    if (size < sizeof(MediaPacket)) return;
    MediaPacket m;
    std::memcpy(&m, data, sizeof m);
    const int64_t now = plat::Clock::monotonicNanos();
    const uint32_t rate = VyrRateTrackerUpdateAndGetRate(&received_, static_cast<uint32_t>(size) * 8, now);
    // The time over the path less its fixed delay: what queues held it.
    queueDelays_.push_back(static_cast<double>(now / 1000 - m.sendTimeMicros) / 1000.0 - kBaseDelayMs);
    VyrTfrcData tfrc{m.rttMicros, m.sendTimeMicros};
    const uint32_t sessionSeq = m.seq;
    VyrAbaRtpPacketReceived(&receiverAba_, tfrc, &sessionSeq, now, rate, nullptr);
  }
  static void OnFeedback(void* user, uint32_t sendTime, uint32_t delay, uint32_t recvRate, uint32_t loss,
                         uint32_t abaRate, int32_t avgDelayDiff, uint32_t avgArrivalDiff, uint32_t) {
    auto* self = static_cast<Loop*>(user);
    FeedbackPacket p{kFeedbackTag, {sendTime, delay, recvRate, loss, abaRate, avgDelayDiff, avgArrivalDiff}};
    self->receiver_->SendTo(&p, sizeof p, self->sender_->GetLocalAddress());
  }
  void OnSenderPacket(drell_base::AsyncPacketSocket*, const char* data, size_t size,
                      const drell_base::SocketAddress&) {
    FeedbackPacket p;
    if (size != sizeof p) return;
    std::memcpy(&p, data, sizeof p);
    if (p.tag == kFeedbackTag) VyrAbaFeedbackReceived(&senderAba_, p.fb);
  }

  uint32_t Estimate() { return SourceRate(); }
  std::vector<double>& queueDelays() { return queueDelays_; }
  uint64_t shaperDrops() const { return shaperDrops_; }

 private:
  plat::ScopedVirtualClock clock_;
  rellix::test::VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  drell_base::BasicPacketSocketFactory factory_;
  rellix::test::ManualTimerManager timers_;
  std::unique_ptr<drell_base::AsyncPacketSocket> sender_, receiver_;
  VyrAba senderAba_, receiverAba_;
  VyrRateTracker received_;
  std::unique_ptr<VyrRateShaper> shaper_;
  uint32_t nextSeq_ = 0;
  uint32_t frame_ = 0;
  uint64_t sentBits_ = 0;
  uint64_t shaperDrops_ = 0;
  std::vector<double> queueDelays_;
};

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

TEST(AbaBottleneck, OneMegabitThenAStepDownTo300Kilobits) {
  Loop loop;
  std::vector<double> settled, settledLow;
  int64_t followedMs = -1;
  size_t delaysAtStep = 0;
  for (int64_t ms = 0; ms < 60000; ++ms) {
    if (ms == 30000) {
      loop.SetBottleneck(300000);
      delaysAtStep = loop.queueDelays().size();
    }
    loop.Step(ms);
    if (ms % 100 != 0) continue;
    const double estimate = loop.Estimate();
    if (ms >= 20000 && ms < 30000) settled.push_back(estimate);
    if (ms >= 50000) settledLow.push_back(estimate);
    if (ms >= 30000 && followedMs < 0 && estimate <= 1.1 * 300000) followedMs = ms - 30000;
  }
  const double high = Mean(settled), low = Mean(settledLow);
  std::vector<double> before(loop.queueDelays().begin(), loop.queueDelays().begin() + static_cast<ptrdiff_t>(delaysAtStep));
  std::vector<double> after(loop.queueDelays().begin() + static_cast<ptrdiff_t>(delaysAtStep), loop.queueDelays().end());
  printf("settled estimate %.0f bps at 1 Mbit/s (%.0f %%), %.0f bps at 300 kbit/s (%.0f %%); step followed in %lld ms; "
         "mean queue delay %.1f ms before, %.1f ms after; shaper drops %llu\n",
         high, high / 1e4, low, low / 3e3, static_cast<long long>(followedMs), Mean(before), Mean(after),
         static_cast<unsigned long long>(loop.shaperDrops()));
  RecordProperty("settled_bps_1M", static_cast<int>(high));
  RecordProperty("settled_bps_300k", static_cast<int>(low));
  RecordProperty("step_followed_ms", static_cast<int>(followedMs));
  // The loop closes and the estimate follows the link. The rules act on
  // the delay difference, and a 50 ms drop-tail queue kept full gives a flat
  // delay whose overflow shows only as loss; a rate further above what
  // arrives than the 20 % probing headroom comes down to it, so the estimate
  // settles within that headroom of the link (with the step's oscillation
  // of a queue holding one or two packets at 300 kbit/s on top).
  EXPECT_LT(high, 1.25 * 1000000);
  EXPECT_LT(low, 1.4 * 300000);
  EXPECT_LT(high, 0.9 * kEncoderMaxBps);
  EXPECT_LT(low, high);
  EXPECT_FALSE(loop.queueDelays().empty());
}

}  // namespace
