// The bandwidth loop through the whole session on the virtual clock: a
// video source whose encoder makes what the split asks of it, the shaper,
// a 1 Mbit/s bottleneck with a 50 ms drop-tail queue and 2 % loss carrying
// the vendor's rate-control extension to the peer session, whose estimator
// feeds back over a plain 20 ms path; after 30 s the bottleneck steps down
// to 300 kbit/s. Prints the settled rate, the time to follow the step and
// the queueing delay, and holds the settled rate near the link.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x5150;
constexpr int32_t kRatePt = 96;
constexpr uint32_t kFps = kRateFps;
constexpr int64_t kBaseDelay = 20 * kMs;
constexpr int64_t kQueueLimit = 50 * kMs;
constexpr double kRandomLoss = 0.02;
constexpr int64_t kSecond = 1000 * kMs;

// Counts what arrives; asks for nothing, so the link carries media alone.
const VyrDecoderPlugIn* SinkDecoderPlugIn() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = [](const VyrClientSourceDescription&, const VyrClientFormat& media, VyrClientReceiver* receiver,
                     void*) -> VyrDecoder* {
      auto* d = new VyrDecoder;
      VyrDecoderConstruct(d, SinkDecoderPlugIn(), media, receiver);
      return d;
    };
    t.destroy = [](VyrDecoder* d) { delete d; };
    t.processPacket = [](VyrDecoder*, const VyrRtpHeader&, const std::vector<uint8_t>&) {};
    return t;
  }();
  return &table;
}

// A→B through the bottleneck: a packet leaves the queue when the link has
// sent what was ahead of it, is dropped when that would hold it longer than
// the queue allows, and is lost at random on the way.
class BottleneckLink : public TestLink {
 public:
  uint32_t SendRtp(const VyrRtpHeader& h, const std::vector<uint8_t>& p) override {
    const uint32_t size = static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + p.size() + VYR_CLIENT_PACKET_OVERHEAD);
    const int64_t now = plat::Clock::monotonicNanos();
    offeredBits += size * 8;
    const int64_t start = std::max(now, busyUntil);
    if (start - now > kQueueLimit) {
      ++queueDrops;
      return size;
    }
    busyUntil = start + static_cast<int64_t>(size) * 8 * kSecond / rateBps;
    if (lossDraw(random) < kRandomLoss) return size;
    uint32_t seq = 0;
    {
      std::lock_guard<std::recursive_mutex> g(self->aba.lock);
      self->aba.sessionSequence = (self->aba.sessionSequence + 1) & 0xFFFFFF;
      seq = self->aba.sessionSequence;
    }
    auto map = VendorExtensions(VyrAbaGetRtt(&self->aba), static_cast<uint32_t>(now / 1000), seq);
    VyrClientMediaSession* to = peer;
    const int64_t arrive = busyUntil + kBaseDelay;
    Stats* stats = &this->stats;
    events->push_back({arrive, [to, h, p, map, now, arrive, size, stats] {
                         stats->queueDelayMs.push_back(static_cast<double>(arrive - now - kBaseDelay) / kMs);
                         stats->deliveredBits += size * 8;
                         VyrClientMediaSessionOnRtpReceivedWithExtensions(to, VYR_CLIENT_SOURCE_VIDEO, h, p, &map,
                                                                          VYR_TIME_INFINITE);
                       }});
    return size;
  }

  struct Stats {
    std::vector<double> queueDelayMs;
    uint64_t deliveredBits = 0;
  };
  int64_t rateBps = 1000000;
  int64_t busyUntil = 0;
  uint64_t offeredBits = 0;
  uint64_t queueDrops = 0;
  Stats stats;
  std::mt19937 random{7};
  std::uniform_real_distribution<double> lossDraw{0.0, 1.0};
};

class SessionBottleneckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VyrRateShaperInitialize();
    VyrPacketCacheInitialize();
    a = VyrClientMediaSessionConstruct("a", "", &timers);
    b = VyrClientMediaSessionConstruct("b", "", &timers);
    ASSERT_TRUE(a && b);
    toB.events = toA.events = &events;
    toB.peer = b.get();
    toB.self = a.get();
    toA.peer = a.get();
    toA.self = b.get();
    toA.oneWay = kBaseDelay;
    toB.local = toA.local = toB.remote = toA.remote = {{kRatePt, "RATE", 90000, 1, -1}};
    VyrClientMediaSessionRegisterEncoderPlugIn(a.get(), "RATE", RateEncoderPlugIn(), &codec);
    VyrClientMediaSessionRegisterDecoderPlugIn(b.get(), "RATE", SinkDecoderPlugIn(), nullptr);
    ASSERT_TRUE(VyrClientMediaSessionAddConnection(a.get(), VYR_CLIENT_SOURCE_VIDEO, &toB));
    ASSERT_TRUE(VyrClientMediaSessionAddConnection(b.get(), VYR_CLIENT_SOURCE_VIDEO, &toA));
    VyrClientRegisterResult result;
    ASSERT_TRUE(VyrClientMediaSessionRegisterLocalSource(a.get(), VideoSource(kSsrc), 0, &result));
    ASSERT_TRUE(VyrClientMediaSessionSelectCodec(a.get(), kSsrc, {kRatePt, "RATE", 90000, 1, -1}));
    VyrClientMediaSessionStartLocalSource(a.get(), kSsrc, 640, 360, kFps);
    VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc), 0);
    toA.SetEnabled(true);
    VyrClientMediaSessionStartReallocation(a.get());
  }
  void TearDown() override {
    VyrClientMediaSessionDestruct(std::move(a));
    VyrClientMediaSessionDestruct(std::move(b));
  }

  // One millisecond: a frame every 1/30 s, the timers, what arrives.
  void Step(int64_t ms) {
    if (ms * kFps % 1000 < kFps) {
      VyrVideoFrame f;
      f.elapsedTime = ms;
      VyrClientMediaSessionSendFrame(a.get(), kSsrc, f);
    }
    timers.AdvanceBy(kMs);
    const int64_t now = plat::Clock::monotonicNanos();
    // What runs may schedule more: take the due ones out first.
    std::vector<std::function<void()>> due;
    for (auto it = events.begin(); it != events.end();) {
      if (it->at <= now) {
        due.push_back(std::move(it->run));
        it = events.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& run : due) run();
  }

  plat::ScopedVirtualClock clock{100 * 1000 * kMs};
  ManualTimerManager timers;
  std::deque<TestLink::Event> events;
  BottleneckLink toB;
  TestLink toA;
  RateCodec codec;
  std::unique_ptr<VyrClientMediaSession> a;
  std::unique_ptr<VyrClientMediaSession> b;
};

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

TEST_F(SessionBottleneckTest, OneMegabitThenAStepDownTo300Kilobits) {
  std::vector<double> sentHigh, sentLow, abaHigh, abaLow;
  int64_t followedMs = -1;
  size_t delaysAtStep = 0;
  uint64_t offeredAtLastSecond = 0;
  for (int64_t ms = 0; ms < 60000; ++ms) {
    if (ms == 30000) {
      toB.rateBps = 300000;
      delaysAtStep = toB.stats.queueDelayMs.size();
    }
    Step(ms);
    if (ms % 1000 != 999) continue;
    // What the shaper let onto the link over the last second.
    const double sent = static_cast<double>(toB.offeredBits - offeredAtLastSecond);
    offeredAtLastSecond = toB.offeredBits;
    const double aba = VyrAbaGetLocalRate(&a->aba);
    if (ms >= 20000 && ms < 30000) {
      sentHigh.push_back(sent);
      abaHigh.push_back(aba);
    }
    if (ms >= 50000) {
      sentLow.push_back(sent);
      abaLow.push_back(aba);
    }
    if (ms >= 30000 && followedMs < 0 && sent <= 1.1 * 300000) followedMs = ms + 1 - 30000;
  }
  const double high = Mean(sentHigh), low = Mean(sentLow);
  const auto& delays = toB.stats.queueDelayMs;
  std::vector<double> before(delays.begin(), delays.begin() + static_cast<ptrdiff_t>(delaysAtStep));
  std::vector<double> after(delays.begin() + static_cast<ptrdiff_t>(delaysAtStep), delays.end());
  printf("session: sent %.0f bps at 1 Mbit/s (%.0f %%, estimator %.0f), %.0f bps at 300 kbit/s (%.0f %%, estimator "
         "%.0f); step followed in %lld ms; mean queue delay %.1f ms before, %.1f ms after; queue drops %llu\n",
         high, high / 1e4, Mean(abaHigh), low, low / 3e3, Mean(abaLow), static_cast<long long>(followedMs),
         Mean(before), Mean(after), static_cast<unsigned long long>(toB.queueDrops));
  RecordProperty("session_sent_bps_1M", static_cast<int>(high));
  RecordProperty("session_sent_bps_300k", static_cast<int>(low));
  RecordProperty("session_step_followed_ms", static_cast<int>(followedMs));
  // The split obeys the estimator, which stays within its 20 % probing
  // headroom of what the link carries (and at 300 kbit/s a 50 ms queue holds
  // one or two packets, so the loop swings about that).
  EXPECT_GT(high, 0.7e6);
  EXPECT_LT(high, 1.2e6);
  EXPECT_LT(low, 1.3 * 300000);
  EXPECT_GT(low, 0.7 * 300000);
  EXPECT_GE(followedMs, 0);
  EXPECT_LT(Mean(before), 50.0);
}

}  // namespace
}  // namespace rellix::test
