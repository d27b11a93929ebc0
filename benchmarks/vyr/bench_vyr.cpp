// Cost per packet of the video rate-control path at 2,000 packets per second
// (500 µs apart on the virtual clock): the shaper fed and releasing through
// its pacing timer, the rate trackers, the sent-packet cache, the NACK
// tracker and the delay-difference and loss-event trackers. Each benchmark
// reports ns per packet (goal: at most 1 µs).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/MediaPayload/VyrTfrcTrackers.h"
#include "Vyr/PacketCache/VyrRtpPacketCache.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/RateShaper/VyrRateTracker.h"
#include "Vyr/Rtp/VyrNackTracker.h"
#include "tests/Vyr/ManualTimerManager.h"

namespace {

constexpr int64_t kPacketSpacingNanos = 500000;  // 2,000 packets per second
constexpr uint32_t kPacketBytes = 1000;

int CountSent(void* user, VyrRateShaperPacketHandle, uint32_t, uint32_t) {
  ++*static_cast<int64_t*>(user);
  return 0;
}
void CountDropped(void* user, VyrRateShaperPacketHandle) { ++*static_cast<int64_t*>(user); }

// 16 Mbit/s for 2,000 packets of 1,000 bytes a second: the queue stays
// short and every packet passes the timer once.
void BM_ShaperFeedAndRelease(benchmark::State& state) {
  plat::ScopedVirtualClock clock;
  VyrRateShaperInitialize();
  rellix::test::ManualTimerManager timers;
  int64_t handled = 0;
  auto shaper = VyrRateShaperConstruct(VyrRateShaperDefaultConfig(0), &timers, &handled, CountSent, CountDropped);
  VyrRateShaperSetAvailableBandwidth(shaper.get(), 20000000);
  VyrRateShaperStart(shaper.get());
  uint16_t seq = 0;
  uint32_t ts = 0;
  for (auto _ : state) {
    VyrRateShaperFeedPacket(shaper.get(), reinterpret_cast<void*>(uintptr_t{1} + seq), kPacketBytes, ts, seq,
                            VYR_RATE_SHAPER_NORM, 0, 1);
    timers.AdvanceBy(kPacketSpacingNanos);
    ++seq;
    if (seq % 16 == 0) ts += 3000;
  }
  state.counters["ns/packet"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["handled"] = static_cast<double>(handled);
  VyrRateShaperStop(shaper.get());
  VyrRateShaperDestruct(std::move(shaper));
}
BENCHMARK(BM_ShaperFeedAndRelease)->Unit(benchmark::kNanosecond);

// What the send path keeps per packet: 60 ms, 1 s and 2 s rate trackers and
// the sent-packet cache (payload kept for retransmission).
void BM_SendTrackersAndCache(benchmark::State& state) {
  plat::ScopedVirtualClock clock;
  VyrRateTrackerInitialize();
  VyrPacketCacheInitialize();
  VyrRateTracker fast, second, fed;
  VyrRateTrackerConstruct(&fast, 60000000);
  VyrRateTrackerConstruct(&second, 1000000000);
  VyrRateTrackerConstruct(&fed, 2000000000);
  auto cache = VyrRtpPacketCacheConstruct(4096);
  auto payload = std::make_shared<const std::vector<uint8_t>>(kPacketBytes, 0x5A);
  ostra::OstraRTPHeader header{};
  header.header.payloadType = 96;
  header.header.ssrc = 0x12345678;
  uint16_t seq = 0;
  uint32_t rates = 0;
  for (auto _ : state) {
    const int64_t now = plat::Clock::monotonicNanos();
    VyrRateTrackerUpdate(&fast, kPacketBytes * 8, now);
    VyrRateTrackerUpdate(&second, kPacketBytes * 8, now);
    rates += VyrRateTrackerUpdateAndGetRate(&fed, kPacketBytes * 8, now);
    header.header.sequenceNumber = seq;
    header.header.timestamp = seq * 90u;
    VyrRtpPacketCacheAddEntry(cache.get(), header, payload, true, seq % 16 == 0);
    ++seq;
    plat::VirtualClock::advance(kPacketSpacingNanos);
  }
  benchmark::DoNotOptimize(rates);
  state.counters["ns/packet"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  VyrRateTrackerDestruct(&fast);
  VyrRateTrackerDestruct(&second);
  VyrRateTrackerDestruct(&fed);
}
BENCHMARK(BM_SendTrackersAndCache)->Unit(benchmark::kNanosecond);

// What the receive path keeps per packet, with one packet in 50 lost: the
// NACK tracker, the delay-difference tracker and the loss-event tracker.
void BM_ReceiveTrackers(benchmark::State& state) {
  plat::ScopedVirtualClock clock;
  VyrTfrcTrackersInitialize();
  auto nack = VyrNackTrackerConstruct(1024);
  VyrDelayDiffTracker delays;
  VyrDelayDiffTrackerConstruct(&delays);
  VyrLossEventTracker losses;
  VyrLossEventTrackerConstruct(&losses);
  uint32_t seq = 0;
  uint32_t sendMicros = 0;
  bool event = false;
  for (auto _ : state) {
    if (seq % 50 != 49) {
      const int64_t now = plat::Clock::monotonicNanos();
      VyrNackTrackerPacketReceived(nack.get(), static_cast<uint16_t>(seq));
      VyrPacketReceiveRecord record;
      record.receptionTime = now;
      VyrDelayDiffTrackerAddPacket_(&delays, sendMicros, "bench", now, &record);
      VyrLossEventTrackerUpdate(&losses, seq, 40000, now, &event);
    }
    ++seq;
    sendMicros += 500;
    plat::VirtualClock::advance(kPacketSpacingNanos);
  }
  benchmark::DoNotOptimize(event);
  state.counters["ns/packet"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  VyrDelayDiffTrackerDestruct(&delays);
  VyrLossEventTrackerDestruct(&losses);
}
BENCHMARK(BM_ReceiveTrackers)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
