/*
 * Splits the session's send bandwidth among audio, video and data, and turns the split into shaper
 * rates and encoder targets. A request raises a flag; the one thread holding reallocationLock then
 * copies limits, rates and queue delays into an input struct, runs a computation that touches no
 * session state, and applies its result. Audio is served first, and queue delays decide between
 * video and data. Each type's target is then spread over its senders by their limits and recent
 * use, pausing video or data senders that fall short of their minimum. The data delay is carried
 * into the next pass.
 */
#include "Vyr/Client/VyrBandwidthReallocation.h"

#include <algorithm>
#include <atomic>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kBwCat = "VyrClientBw";
constexpr const char* kRateCat = "VyrClientBitRate";
constexpr uint32_t kVideo = VYR_CLIENT_SOURCE_VIDEO;
constexpr uint32_t kAudio = VYR_CLIENT_SOURCE_AUDIO;
constexpr uint32_t kData = VYR_CLIENT_SOURCE_DATA;
// Read in pairs with kDelayTableY. X must keep growing strictly and both tables need the same
// length, or the interpolation divides by zero or reads past the end.
constexpr uint32_t kDelayTableX[] = {1, 2, 5, 30, 50, 60, 90, 100};
constexpr uint32_t kDelayTableY[] = {5, 10, 20, 30, 50, 60, 75, 100};
constexpr uint32_t kFullShare = 100;
constexpr uint32_t kVideoFloorPercent = 60;  // of the bandwidth, never given to data
constexpr uint32_t kDataOnlyShareWhenBelowMin = 5;  // data gets a fifth
constexpr uint32_t kDataMinimumAlloc = 1000;
constexpr uint32_t kQueueCalmMs = 50;
constexpr uint32_t kVideoHeadroomPercent = 110;
constexpr uint32_t kDataLowQualityPercent = 40;
constexpr uint32_t kDataDropDelayMs = 1000;
constexpr uint32_t kDataMinimumDelayMs = 500;
// Control traffic gets a twentieth (5 %) of the larger of the allocated and received rates, but at
// most a fifth of the allocation.
constexpr uint32_t kRtcpDivisor = 20;
constexpr uint32_t kRtcpCapDivisor = 5;
constexpr uint32_t kNearMinimum = 100;

// Rounds down. The 64-bit product matters: in 32 bits, a rate above about 42.9 Mbit/s times 100
// would overflow.
uint32_t pct(uint64_t value, uint64_t percent) { return static_cast<uint32_t>(value * percent / kFullShare); }

}  // namespace

// Interpolates linearly between the table's points and clamps at both ends. For 40, between the
// points 30 and 50, the result is 30 + 20 * 10 / 20 = 40; for 75 it is 60 + 15 * 15 / 30 = 67.
// Anything above 100 gives 100.
uint32_t VyrBandwidthDelayTable(uint32_t x) {
  if (x <= kDelayTableX[0]) return kDelayTableY[0];
  for (size_t i = 1; i < std::size(kDelayTableX); ++i) {
    if (kDelayTableX[i] >= x) {
      const uint32_t x1 = kDelayTableX[i - 1], x2 = kDelayTableX[i];
      const uint32_t y1 = kDelayTableY[i - 1], y2 = kDelayTableY[i];
      return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
    }
  }
  return kDelayTableY[std::size(kDelayTableY) - 1];
}

// Tells how much of the part open to data it should get, in percent, growing with its queue delay
// d in ms. An empty queue gets nothing; an unknown delay or a quality level below 3 gets all.
// Under 20 ms it is 5 %, 400 ms gives 40 %, and from 1000 ms on it is 100 %.
uint32_t VyrBandwidthDataPercent(uint32_t d, uint32_t m) {
  if (d == 0) return 0;
  if (d == VYR_REALLOCATION_UNKNOWN_DELAY || m < 3) return kFullShare;
  if (static_cast<uint64_t>(d) * 100 < 2000) return kDelayTableY[0];
  return VyrBandwidthDelayTable(std::min<uint32_t>(d / 10, 100));
}

// Three frame times, so 30 frames a second give 3 * 33 = 99 ms, capped at the maximum. Rates
// outside 2 to 99 give 0, which callers take as no threshold known.
uint32_t VyrBandwidthVideoDelayThreshold(uint32_t fps) {
  if (fps < 2 || fps > 99) return 0;
  return std::min<uint32_t>(3 * (1000 / fps), VYR_REALLOCATION_MAX_DELAY_THRESHOLD_MS);
}

// Works on its input alone. Encode targets start at each type's maximum and are lowered below for
// video and data only. With noBandwidth set or ran left false, the result is not meant to be
// applied, and Reallocate returns early.
VyrReallocationResult VyrBandwidthReallocationCompute(const VyrReallocationInput& in) {
  VyrReallocationResult out;
  for (uint32_t t = 0; t < VYR_REALLOCATION_TYPES; ++t) out.encode[t] = in.maxRate[t];
  out.dataDelay = in.previousDataDelay;
  uint32_t avail = std::min({in.maxSendBandwidth, in.linkLimit, in.availableBandwidth});
  if (avail == 0) {
    out.noBandwidth = true;
    return out;
  }
  if (in.enabled[kAudio]) {
    // Audio gets the top of its range when that fits and the bottom otherwise. With 50000
    // available and a range of 16000 to 64000 it gets 16000, which leaves 34000 for the others.
    uint32_t a = avail < in.rangeMax[kAudio] ? in.rangeMin[kAudio] : in.rangeMax[kAudio];
    a = std::min(a, in.maxRate[kAudio]);
    out.alloc[kAudio] = a;
    // The inner min keeps the unsigned remainder at 0 when audio's share is larger than what is
    // available.
    avail -= std::min(a, avail);
  }
  if (!in.enabled[kAudio] && !in.enabled[kVideo] && !in.enabled[kData]) return out;
  out.ran = true;
  const bool video = in.enabled[kVideo] > 0, data = in.enabled[kData] > 0;
  const uint32_t vmin = in.rangeMin[kVideo];
  // Set only where video and data truly share the bandwidth; it stays 0 otherwise, so the
  // low-quality rule for data further down does not apply when data is alone.
  uint32_t m = 0;
  if (video && !data) {
    out.alloc[kVideo] = avail;
  } else if (data && !video) {
    out.alloc[kData] = avail;
  } else if (video && data) {
    if (vmin > avail) {
      out.alloc[kData] = avail / kDataOnlyShareWhenBelowMin;
      out.alloc[kVideo] = static_cast<uint32_t>(4ULL * avail / kDataOnlyShareWhenBelowMin);
    } else {
      m = in.dataQualityLevel;
      uint32_t d = in.dataQueueDelay;
      // An empty queue does not cut data off at once. The remembered delay halves with each pass,
      // 400 to 200 to 100, so the share shrinks step by step until rounding brings it to 0.
      if (d == 0) d = pct(in.previousDataDelay, 50);
      const uint32_t p = VyrBandwidthDataPercent(d, m);
      out.dataDelay = d;
      // Data competes only for what lies above video's floor. Of 1000000 available, 400000 is open
      // to it; at 40 % it gets 160000 and video keeps 840000.
      const uint32_t share = pct(avail - pct(avail, kVideoFloorPercent), p);
      out.alloc[kVideo] = avail - share;
      out.alloc[kData] = share ? share : kDataMinimumAlloc;
    }
  }
  if (video) {
    const uint32_t vmax = in.maxRate[kVideo];
    uint32_t f = 0, g = 0;
    // Without room between minimum and maximum there is nothing to scale: the maximum is the
    // target, and f stays 0, so the checks below treat the queue as calm.
    if (vmin < vmax) {
      const uint32_t e = VyrBandwidthVideoDelayThreshold(in.videoFrameRate);
      out.videoDelayThreshold = e;
      f = in.videoQueueDelay;
      if (f > e) {
        // The encoder is slowed in proportion to the delay and reaches 0 at six thresholds. With e
        // = 99 and f = 198, r is 19800 / 594 = 33, which leaves 67 % of video's allocation.
        const uint32_t denom = e ? 6 * e : VYR_REALLOCATION_MAX_DELAY_THRESHOLD_MS;
        const uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(f) * 100 / denom);
        // The test on r comes first because kFullShare - r is unsigned and would wrap for a delay
        // beyond the full range.
        g = r > kFullShare ? 0 : pct(out.alloc[kVideo], kFullShare - r);
      } else {
        g = vmax;
      }
    } else {
      g = vmax;
    }
    uint32_t enc = std::min({g, vmax, out.alloc[kVideo]});
    // The minimum is restored only while the queue is short. With a longer queue the target may
    // stay below it, which can lead to paused senders when the target is distributed.
    if (enc < vmin && f < kQueueCalmMs) enc = vmin;
    out.encode[kVideo] = enc;
    const uint32_t headroom = pct(enc, kVideoHeadroomPercent);
    // Video keeps a tenth above what it encodes and data gets the rest. With 2000000 available and
    // a video target of 1000000, video holds 1100000 and data gets 900000. As headroom is below
    // video's allocation, the subtraction cannot go under 0.
    if (enc != 0 && data && f < kQueueCalmMs && headroom < out.alloc[kVideo]) {
      out.alloc[kVideo] = headroom;
      out.alloc[kData] = avail - headroom;
    }
  }
  if (data) {
    const uint32_t E = in.dataActualDelay;
    // Runs after the headroom step on purpose of effect: at quality level 1 data is set to 40 % of
    // the bandwidth, whatever video left over.
    if (m == 1) out.alloc[kData] = pct(avail, kDataLowQualityPercent);
    uint32_t enc = std::min(out.alloc[kData], in.maxRate[kData]);
    if (E > kDataDropDelayMs && VyrBandwidthDelayTable(std::min<uint32_t>(E / 10, 100)) == kFullShare) enc = 0;
    // Data's minimum is granted only below 500 ms of delay. From there to 1000 ms a lower target
    // stands, and beyond that the 0 set above stays.
    if (enc < in.rangeMin[kData] && E < kDataMinimumDelayMs) enc = in.rangeMin[kData];
    out.encode[kData] = enc;
  }
  for (uint32_t t = 0; t < VYR_REALLOCATION_TYPES; ++t) {
    if (!in.hasConnection[t]) continue;
    uint32_t r = std::max(out.alloc[t], in.receivedRate[t]) / kRtcpDivisor;
    // A type that mostly receives would otherwise spend too much on control traffic. With 100000
    // allocated and 1000000 received, 50000 is cut to 20000. Without an allocation there is no
    // cap, and the fixed minimum holds in each case.
    if (out.alloc[t] != 0) r = std::min(r, out.alloc[t] / kRtcpCapDivisor);
    out.rtcp[t] = std::max(r, VYR_REALLOCATION_MIN_RTCP_BANDWIDTH);
  }
  return out;
}

// Splits B over the senders in proportion to maximum rate times use, settles limits by lending and
// returning, and writes each alloc. False, with nothing allocated, when the maxima add up to 0, as
// they do for an empty list.
bool VyrBandwidthDistributeTarget(std::vector<VyrTargetShare>* shares, uint32_t B) {
  uint64_t sumMin = 0, sumMax = 0, W = 0;
  std::vector<uint32_t> util(shares->size());
  for (size_t i = 0; i < shares->size(); ++i) {
    const VyrTargetShare& s = (*shares)[i];
    // Use is the percentage of its last target that a sender really sent. One that has not sent
    // yet, or has no target, counts as fully used so that it can get started.
    util[i] = s.hasSent && s.currentTarget ? static_cast<uint32_t>(uint64_t{s.actualRate} * 100 / s.currentTarget)
                                           : kFullShare;
    sumMin += s.minimum;
    sumMax += s.maxBitRate;
    W += uint64_t{util[i]} * s.maxBitRate / 100;
  }
  if (sumMax == 0) return false;
  uint64_t reserve = 0, borrowed = 0;
  for (size_t i = 0; i < shares->size(); ++i) {
    VyrTargetShare& s = (*shares)[i];
    // A whole percentage, rounded down. Two senders with a maximum of 1000000 and use of 100 and
    // 50 give W = 1500000 and ratios of 66 and 33, so B = 900000 becomes 594000 and 297000. When W
    // is 0, the maxima alone decide.
    const uint64_t ratio = W ? uint64_t{util[i]} * s.maxBitRate / W : uint64_t{s.maxBitRate} * 100 / sumMax;
    uint64_t alloc = ratio * B / 100;
    if (alloc > s.maxBitRate) {
      reserve += alloc - s.maxBitRate;
      // Minimums are filled up here only if all of them fit into B together; otherwise the last
      // loop decides who goes without.
      alloc = s.maxBitRate;
    } else if (alloc < s.minimum && sumMin <= B) {
      borrowed += s.minimum - alloc;
      alloc = s.minimum;
    }
    s.alloc = static_cast<uint32_t>(alloc);
  }
  // Pays for the raised minimums by taking from senders above their own, in list order and never
  // below that minimum.
  for (auto& s : *shares) {
    if (borrowed == 0) break;
    if (s.alloc > s.minimum) {
      const uint64_t give = std::min<uint64_t>(s.alloc - s.minimum, borrowed);
      s.alloc -= static_cast<uint32_t>(give);
      borrowed -= give;
    }
  }
  // Hands the excess of capped senders to those with room, in list order. A sender still well
  // short of its minimum gives up its share for the ones after it. Three senders with a minimum of
  // 200000, a maximum of 1000000 and B = 300000 start at 99000 each and end at 0, 0 and 297000:
  // one usable stream instead of three starved ones.
  for (auto& s : *shares) {
    if (reserve > 0 && s.alloc < s.maxBitRate) {
      const uint64_t take = std::min<uint64_t>(s.maxBitRate - s.alloc, reserve);
      s.alloc += static_cast<uint32_t>(take);
      reserve -= take;
    }
    // A shortfall under 100 is mostly rounding and not worth stopping a sender for.
    if (s.alloc < s.minimum && s.minimum - s.alloc < kNearMinimum) {
      s.alloc = s.minimum;
    } else if (s.alloc < s.minimum) {
      if (s.alloc + reserve < s.minimum) {
        reserve += s.alloc;
        s.alloc = 0;
      } else {
        reserve -= s.minimum - s.alloc;
        s.alloc = s.minimum;
      }
    }
  }
  return true;
}

namespace {

constexpr VyrTime kSummaryPeriod = 500 * VYR_TIME_NANOS_PER_MILLI;
constexpr uint32_t kBitsPerKilobit = 1000;

uint32_t kbps(uint32_t bps) { return bps / kBitsPerKilobit; }

// One summary of the split for all sessions at most every half second.
std::atomic<VyrTime> gLastSummary{0};

void logSummary(VyrClientMediaSession* m, const VyrReallocationInput& in, const VyrReallocationResult& r, VyrTime now) {
  VyrTime last = gLastSummary.load();
  // A clock that went back (a fresh virtual clock) counts as due.
  if (now >= last && now - last < kSummaryPeriod) return;
  // When several sessions find the summary due at once, only the thread that moves the time
  // forward writes it.
  if (!gLastSummary.compare_exchange_strong(last, now)) return;
  if (!VyrLogIsEnabled(kBwCat, VYR_LOG_INFO)) return;
  uint32_t sent[VYR_REALLOCATION_TYPES] = {}, offered[VYR_REALLOCATION_TYPES] = {};
  uint32_t allocSum = 0, rtcpSum = 0, offeredSum = 0;
  for (uint32_t t = 0; t < VYR_REALLOCATION_TYPES; ++t) {
    if (!in.hasConnection[t]) continue;
    sent[t] = VyrRateShaperGroupGetRate(m->shapers.get(), t, VYR_CLIENT_RATE_SENT, now);
    offered[t] = VyrRateShaperGroupGetRate(m->shapers.get(), t, VYR_CLIENT_RATE_OFFERED, now);
    allocSum += r.alloc[t];
    rtcpSum += r.rtcp[t];
    offeredSum += offered[t];
  }
  const uint32_t total = VyrRateShaperGroupGetRate(m->shapers.get(), VYR_CLIENT_SOURCE_ALL, VYR_CLIENT_RATE_ALL_SENT, now);
  VyrLog(kBwCat, VYR_LOG_INFO,
         "\nAudio: tx-br %5u, alloc %5u, rtcpBw %5u, enc-br %5u (tar %5u, max %5u), sources %u\nVideo: tx-br %5u, "
         "alloc %5u, rtcpBw %5u, enc-br %5u (tar %5u, max %5u), sources %u, delay %4u, delayThresh %u, fps %u\nData : "
         "tx-br %5u, alloc %5u, rtcpBw %5u, enc-br %5u (tar %5u, max %5u), sources %u, delay %4u\nTotal: tx-br %5u, "
         "alloc %5u, rtcpBw %5u, enc-br %5u, maxBw %5u, remoteBw %5u, availBw %6u",
         kbps(sent[kAudio]), kbps(r.alloc[kAudio]), kbps(r.rtcp[kAudio]), kbps(offered[kAudio]),
         kbps(r.encode[kAudio]), kbps(in.maxRate[kAudio]), in.enabled[kAudio], kbps(sent[kVideo]),
         kbps(r.alloc[kVideo]), kbps(r.rtcp[kVideo]), kbps(offered[kVideo]), kbps(r.encode[kVideo]),
         kbps(in.maxRate[kVideo]), in.enabled[kVideo], in.videoQueueDelay, r.videoDelayThreshold, in.videoFrameRate,
         kbps(sent[kData]), kbps(r.alloc[kData]), kbps(r.rtcp[kData]), kbps(offered[kData]), kbps(r.encode[kData]),
         kbps(in.maxRate[kData]), in.enabled[kData], r.dataDelay, kbps(total), kbps(allocSum), kbps(rtcpSum),
         kbps(offeredSum), kbps(in.maxSendBandwidth), kbps(in.linkLimit), kbps(in.availableBandwidth));
}

// One pass: collect the inputs, compute, apply. The source lock is held only for short copies,
// since the calls that follow take locks of their own.
void Reallocate(VyrClientMediaSession* m) {
  VyrReallocationInput in;
  in.maxSendBandwidth = m->maxSendBandwidth;
  // The rate the estimator's sending end allows bounds the link like the
  // peer's announced rate does; neither is lifted by what senders encode.
  in.linkLimit = std::min(VyrClientMediaSessionGetLinkBitRateLimit(m), VyrAbaGetLocalRate(&m->aba));
  in.availableBandwidth = m->availableBandwidth;
  {
    std::lock_guard<std::recursive_mutex> g(m->localSourceLock);
    for (uint32_t t = 0; t < VYR_REALLOCATION_TYPES; ++t) {
      in.hasConnection[t] = m->links[m->connectionMap[t]] != nullptr;
      in.enabled[t] = m->enabledCounts[t];
    }
  }
  const VyrTime now = plat::Clock::monotonicNanos();
  for (uint32_t t = 0; t < VYR_REALLOCATION_TYPES; ++t) {
    if (!in.hasConnection[t]) continue;
    in.maxRate[t] = VyrClientMediaSessionGetSumMaxBitRate(m, t);
    VyrClientMediaSessionGetBitRateRange(m, t, &in.rangeMin[t], &in.rangeMax[t]);
    in.receivedRate[t] = VyrClientMediaSessionGetReceiveRate(m, t);
  }
  in.dataQualityLevel = VyrClientMediaSessionGetMaxQualityLevel(m, kData);
  in.dataQueueDelay = VyrRateShaperGroupGetQueueDelay(m->shapers.get(), kData, VYR_RATE_SHAPER_NORM, 0, 0, now);
  in.dataActualDelay = VyrRateShaperGroupGetQueueDelay(m->shapers.get(), kData, VYR_RATE_SHAPER_NORM, 1, 0, now);
  in.videoQueueDelay = VyrRateShaperGroupGetQueueDelay(m->shapers.get(), kVideo, VYR_RATE_SHAPER_NORM, 0, 0, now);
  in.videoFrameRate = VyrClientMediaSessionGetVideoFrameRate(m);
  in.previousDataDelay = m->lastDataDelay;
  const VyrReallocationResult r = VyrBandwidthReallocationCompute(in);
  // Returning here leaves the targets and shaper rates of the last pass in force; the maxima held
  // in r.encode are not applied.
  if (r.noBandwidth) {
    VyrLog(kBwCat, VYR_LOG_INFO, "No bandwidth is available for reallocation: max %u, remote %u, avail %u",
           in.maxSendBandwidth, in.linkLimit, in.availableBandwidth);
    return;
  }
  if (!r.ran) return;
  // Becomes previousDataDelay in the next pass, where it halves while the data queue is empty.
  m->lastDataDelay = r.dataDelay;
  // A threshold of 0 means that none could be worked out, so the shaper keeps the one it has.
  if (r.videoDelayThreshold) {
    if (VyrRateShaper* video = VyrRateShaperGroupGetShaper(m->shapers.get(), kVideo)) {
      VyrRateShaperScaleThresholds(video, r.videoDelayThreshold);
    }
  }
  for (uint32_t t = 0; t < VYR_REALLOCATION_TYPES; ++t) {
    if (!in.hasConnection[t]) continue;
    // Audio's share is not passed to the shaper; audio is steered only through its encode target.
    if (t != kAudio) VyrRateShaperGroupSetAvailableBandwidth(m->shapers.get(), t, r.alloc[t]);
    VyrClientMediaSessionSetTargetEncodeBitRate(m, t, r.encode[t]);
  }
  logSummary(m, in, r, now);
  std::lock_guard<std::recursive_mutex> g(m->localSourceLock);
  m->lastReallocation = r;
}

}  // namespace

void VyrBandwidthReallocationCalculate(VyrClientMediaSession* m) {
  if (m->destroying) return;
  // Must be set before the lock is tried: a thread that finds the lock taken leaves, and relies on
  // the holder to see the flag. Many requests during one pass therefore end in a single further
  // pass.
  m->reallocationWanted = true;
  for (;;) {
    std::unique_lock<std::mutex> running(m->reallocationLock, std::try_to_lock);
    if (!running) return;  // the running one sees the request
    while (!m->destroying && m->reallocationWanted.exchange(false)) Reallocate(m);
    running.unlock();
    // A request made after the last look, while the lock was still held,
    // found it taken: it is this thread's to run.
    if (m->destroying || !m->reallocationWanted) return;
  }
}

// Sets the target of source type t and spreads it over the enabled senders. A target of 0 is dealt
// with under the locks; otherwise the senders are copied out, so that encoders are asked and set
// without the source lock.
void VyrClientMediaSessionSetTargetEncodeBitRate(VyrClientMediaSession* m, uint32_t t, uint32_t B) {
  if (t >= VYR_CLIENT_SOURCE_TYPES) return;
  std::vector<std::shared_ptr<VyrClientSender>> senders;
  {
    std::lock_guard<std::recursive_mutex> g(m->localSourceLock);
    m->targetEncodeBitRate[t] = B;
    for (auto& [key, s] : m->senders) {
      // Only the entry under a sender's own SSRC counts, so a sender that is also listed under
      // another key does not get two shares.
      if (key != s->source.ssrc || s->source.sourceType != t) continue;
      std::lock_guard<std::recursive_mutex> sg(s->lock);
      if (!s->enabled) continue;
      if (B == 0) {
        s->targetBitRate = 0;
        // Audio is not paused, and neither is a sender that has yet to send. The paused flag makes
        // sure that the encoder is told once.
        if (t != kAudio && s->hasSentSinceStart && !s->paused && s->encoder) {
          s->paused = true;
          if (s->encoder->ops->pause) s->encoder->ops->pause(s->encoder);
        }
        VyrLog(kRateCat, VYR_LOG_DEBUG, "Bit rate set to 0 (out of %u kbps) on source %u [%s]", 0u, s->source.ssrc,
               s->source.name.c_str());
        continue;
      }
      senders.push_back(s);
    }
  }
  if (B == 0 || senders.empty()) return;
  std::vector<VyrTargetShare> shares(senders.size());
  std::vector<VyrEncoder*> encoders(senders.size(), nullptr);
  for (size_t i = 0; i < senders.size(); ++i) {
    VyrClientSender* s = senders[i].get();
    // The reference keeps the encoder alive through both loops, even if the sender changes it
    // meanwhile; the loop at the end gives it back.
    VyrEncoder* e = encoders[i] = VyrClientSenderGetEncoder(s);
    VyrTargetShare& share = shares[i];
    uint32_t rangeMax = 0;
    if (e && e->ops->bitRateRange) e->ops->bitRateRange(e, &share.minimum, &rangeMax);
    share.maxBitRate = e && e->ops->maxBitRate ? e->ops->maxBitRate(e) : 0;
    share.actualRate = VyrClientSenderGetSendBitRate(s);
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    // This is still the previous target, which the measured send rate has to be compared with; the
    // second loop overwrites it.
    share.currentTarget = s->targetBitRate;
    share.hasSent = s->hasSentSinceStart;
  }
  if (!VyrBandwidthDistributeTarget(&shares, B)) {
    VyrLog(kRateCat, VYR_LOG_DEBUG, "Sum max bit rate is 0 for source type %u", t);
  } else {
    for (size_t i = 0; i < senders.size(); ++i) {
      VyrClientSender* s = senders[i].get();
      VyrEncoder* e = encoders[i];
      const VyrTargetShare& share = shares[i];
      bool pause = false, resume = false;
      {
        std::lock_guard<std::recursive_mutex> sg(s->lock);
        // Pausing and resuming are decided under the sender's lock but carried out after it, and
        // only on a change of state.
        if (share.alloc >= share.minimum) {
          resume = s->paused;
          s->paused = false;
        } else if (t != kAudio && s->hasSentSinceStart) {
          pause = !s->paused;
          s->paused = true;
        }
        s->targetBitRate = share.alloc;
      }
      if (e) {
        if (pause && e->ops->pause) e->ops->pause(e);
        if (resume && e->ops->resume) e->ops->resume(e);
        if (share.alloc && e->ops->setTargetBitRate) {
          uint32_t lo = 0, hi = 0xFFFFFFFF;
          if (e->ops->bitRateRange) e->ops->bitRateRange(e, &lo, &hi);
          // The encoder gets a value inside its own range, while targetBitRate keeps the unclamped
          // share. The inner max is needed because std::clamp requires the lower bound not to
          // exceed the upper one.
          e->ops->setTargetBitRate(e, std::clamp(share.alloc, lo, std::max(lo, hi)));
        }
      }
      VyrLog(kRateCat, VYR_LOG_DEBUG, "Bit rate set to %4u kbps (out of %4u) on source %u [%s]", share.alloc / 1000,
             B / 1000, s->source.ssrc, s->source.name.c_str());
    }
  }
  for (VyrEncoder* e : encoders) VyrEncoderRelease(e);
}
