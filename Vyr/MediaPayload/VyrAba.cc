/*
 * Turns delay measurements into a sending rate at both ends of a media session. On the receiving
 * end, packets feed the loss and delay trackers, and once the start-up gate is open and an
 * interval has passed, the averages go through the bandwidth calculation and out by the callback.
 * On the sending end, arriving feedback goes through the same calculation with a separate
 * algorithm state and sets the local rate. Times inside are nanoseconds, while feedback carries
 * microseconds, hence the factors of 1000.
 */
#include "Vyr/MediaPayload/VyrAba.h"

#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kAbaCat = "VyrAba";
constexpr const char* kAlgCat = "VyrAbaAlgorithm";
// Half a second in nanoseconds: the time one rate decision gets to show its effect before the
// next, except that a decrease may directly follow an increase.
constexpr int64_t kMinSpacing = 500000000;
constexpr int64_t kProbeHeadroomPercent = 120;  // what the rate may be above the measured one
constexpr int64_t kMinRate = 50000;

uint32_t ClampRate(int64_t v) {
  if (v < 0) return 0;
  if (v > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

uint32_t LossWhole(uint32_t loss) { return static_cast<uint32_t>(static_cast<uint64_t>(loss) >> 32); }
// The loss rate is a fraction of 2^32: 0x80000000 gives 500000 here and is logged as 0.500000.
uint32_t LossMillionths(uint32_t loss) {
  return static_cast<uint32_t>((static_cast<uint64_t>(loss) * 1000000) >> 32);
}

// µs between the feedback's timestamp and now, less the receiver's delay;
// an implausible value (a clock step, a reordered report) counts as unknown.
uint32_t RoundTrip(int64_t now, uint32_t timestamp, uint32_t delay) {
  // Unsigned arithmetic keeps the difference right when the microsecond counter wraps. With now at
  // 5000000, timestamp 4900000 and delay 30000 the result is 70000. A negative result wraps to a
  // huge number and, like anything above about 16.8 s, becomes 0.
  uint32_t rtt = static_cast<uint32_t>(now / 1000) - timestamp - delay;
  return rtt > 0xFFFFFF ? 0 : rtt;
}

}  // namespace

bool VyrAbaInitialize() {
  return VyrLogRegisterCategory(kAbaCat, "Automatic Bandwidth Adjustment Framework") &&
         VyrLogRegisterCategory(kAlgCat, "Automatic Bandwidth Adjustment Algorithm") && VyrTfrcTrackersInitialize();
}

bool VyrAbaAlgorithmConstruct(VyrAbaAlgorithm* a) {
  *a = VyrAbaAlgorithm{};
  return true;
}

void VyrAbaAlgorithmDestruct(VyrAbaAlgorithm*) {}

// Thresholds are settings and survive; the averages, sample count and change time start afresh.
// The kept `lastWasNoCongestion` still decides whether a first decrease has to respect the
// spacing.
void VyrAbaAlgorithmReset(VyrAbaAlgorithm* a) {
  VyrAbaAlgorithm fresh;
  fresh.congestionThreshold = a->congestionThreshold;
  fresh.holdThreshold = a->holdThreshold;
  fresh.drainThreshold = a->drainThreshold;
  fresh.lastWasNoCongestion = a->lastWasNoCongestion;
  *a = fresh;
}

// The delay difference `dd` picks the outcome. With the default thresholds, above 20 ms lowers the
// rate, 10 to 20 ms or -10 ms and below leaves it alone, and the range between raises it or pulls
// it down to the headroom. The long-term average is updated in every case, even when the call
// returns 0.
int VyrAbaAlgorithmCalculateBandwidth(VyrAbaAlgorithm* a, uint32_t measuredRate, uint32_t oldRate, const char* name,
                                      uint32_t* newRate, const char* text, int64_t now, int64_t dd, int64_t ad,
                                      uint32_t lossEventRate) {
  const int64_t m = measuredRate;
  const int64_t r = oldRate;
  const char* nm = name ? name : "";
  const char* sep = text ? " " : "";
  const char* tx = text ? text : "";
  const int level = text ? VYR_LOG_INFO : VYR_LOG_DEBUG;

  ++a->sampleCount;
  int64_t& avg = a->avgLongTermBandwidth;
  // The first nine samples move the average halfway to the measured rate so that it settles fast:
  // from 0, two samples of 1000000 give 500000, then 750000.
  if (a->sampleCount <= 9) {
    avg = (avg + m) >> 1;
  } else {
    int64_t dt = now - a->lastSampleTime;
    int64_t w = 4096;
    // The weight makes the average span about 20 s whatever the sample spacing: samples 100 ms
    // apart give w = 200, so a new one counts 1/200. Spacing under about 4.9 ms, or a clock that
    // did not advance, uses 4096.
    if (dt > 0 && dt >= 4882812) w = std::max<int64_t>(20000000000LL / dt, 2);
    int64_t s = a->lastWasNoCongestion ? std::min(r, 120 * m / 100) : m;
    avg = (avg * (w - 1) + s + w / 2) / w;
  }
  avg = std::max<int64_t>(avg, 250000);
  a->lastSampleTime = now;

  if (dd > a->congestionThreshold) {
    if (ad == 0) {
      VyrLog(kAlgCat, VYR_LOG_ERROR, "average_arrival_difference is zero!!! Error in the ABA feedback message.");
      // One second stands in for zero, which would otherwise divide by zero just below. It also
      // leaves the measured rate unscaled.
      ad = 1000000000;
    }
    int64_t percent = std::clamp<int64_t>(110 * dd / ad, 5, 25);
    // `m` comes from 32 bits, so the product fits int64_t. With dd 50 ms, ad 500 ms, m 1000000 and
    // r 1500000, percent is 11, scaled is 2000000, base is held to 1500000 and the new rate is
    // 1335000.
    int64_t scaled = ad < 750000000 ? m * 1000000000 / ad : m;
    int64_t base = std::min(scaled, r);
    int64_t lowered = std::max<int64_t>(base - base * percent / 100, 50000);
    *newRate = ClampRate(lowered);
    // *newRate is already written although 0 is returned, so callers must go by the return value.
    if (now - a->lastChangeTime <= kMinSpacing && !a->lastWasNoCongestion) return 0;
    VyrLog(kAlgCat, level,
           "[%s %s%s]: Congestion : sample %u, avgDD %d ms, measured BW %u bps, old BW %u bps, loss rate %u.%06u: new "
           "BW %u bps, bw lowered by %d percent",
           nm, sep, tx, a->sampleCount, static_cast<int>(dd / 1000000), ClampRate(scaled), oldRate,
           LossWhole(lossEventRate), LossMillionths(lossEventRate), *newRate, static_cast<int>(percent));
    a->lastChangeTime = now;
    a->lastWasNoCongestion = false;
    return 1;
  }
  if (dd >= a->holdThreshold || dd <= -a->drainThreshold) return 0;

  // Arrivals above the average prove the link carries more, so the average is lifted at once.
  if (avg < m) avg = m;
  if (now - a->lastChangeTime <= kMinSpacing) return 0;
  int64_t next;
  // An average near or below the current rate means no better rate is known, so the step is a
  // cautious probe. With r 1000000 and m 950000, p is 110 percent of m, 1045000, which lies within
  // its limits and below q, 1140000.
  if (avg <= r + 10000) {
    int64_t p = std::min(a->probePercent * r / 100, a->probePercent * m / 100);
    p = std::max(p, std::max(m, r) + 10000);
    p = std::min(p, r + 200000);
    int64_t q = std::max(r, (120 * m + 50) / 100);
    next = std::min(p, q);
    a->probing = true;
  } else {
    // The link has recently carried more than `r`, so a quarter of the gap is regained at a time:
    // r 1000000 and avg 1400000 give 1100000, if m is no higher than r.
    next = std::max(r + (avg - r) / 4, std::max(m, r) + 10000);
    a->probing = false;
  }
  // A flat delay also comes from a queue kept full, whose overflow shows
  // only as loss: a rate already further above what arrives than the
  // probing headroom comes down to it, or a sender held above the link
  // would stay there for good.
  const int64_t headroom = std::max<int64_t>((kProbeHeadroomPercent * m + 50) / 100, kMinRate);
  // This is also how the start rate of 100000000 comes down: with 2000000 measured, the first
  // decision gives 2400000.
  if (r > headroom) next = headroom;
  *newRate = ClampRate(next);
  if (*newRate != oldRate) {
    VyrLog(kAlgCat, level,
           "[%s %s%s]: No congestion : sample %u, avgDD %d ms, measured BW %u bps, old BW %u bps, loss rate %u.%06u: "
           "new BW %u bps, avgLongTermBandwidth %d bps, %s ",
           nm, sep, tx, a->sampleCount, static_cast<int>(dd / 1000000), measuredRate, oldRate,
           LossWhole(lossEventRate), LossMillionths(lossEventRate), *newRate, static_cast<int>(avg),
           a->probing ? "probing" : "recovery");
  }
  // Stamped even when the rate came out unchanged, so the spacing counts from the last decision,
  // not the last change.
  a->lastChangeTime = now;
  a->lastWasNoCongestion = true;
  return 1;
}

// Takes no lock, so it must finish before another thread can reach the object.
bool VyrAbaConstruct(VyrAba* aba, VyrAbaFeedbackCb cb, const char* name, void* userData) {
  aba->localAbaRate = aba->abaRate = VYR_ABA_NO_RATE;
  aba->sendEnabled = aba->receiveEnabled = true;
  aba->startupGate = true;
  aba->startupTime = 0;
  aba->lastFeedbackTime = 0;
  aba->rtt = aba->sessionSequence = 0;
  aba->feedbackComputed = aba->feedbackReceived = false;
  aba->feedbackForm = 1;
  aba->feedbackCb = cb;
  aba->userData = userData;
  if (!VyrAbaAlgorithmConstruct(&aba->receiverAlgorithm) || !VyrAbaAlgorithmConstruct(&aba->senderAlgorithm) ||
      !VyrLossEventTrackerConstruct(&aba->lossEventTracker)) {
    return false;
  }
  aba->name = name ? name : "";
  return VyrDelayDiffTrackerConstruct(&aba->delayDiffTracker);
}

void VyrAbaDestruct(VyrAba* aba) {
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  VyrDelayDiffTrackerDestruct(&aba->delayDiffTracker);
  VyrLossEventTrackerDestruct(&aba->lossEventTracker);
  VyrAbaAlgorithmDestruct(&aba->receiverAlgorithm);
  VyrAbaAlgorithmDestruct(&aba->senderAlgorithm);
  aba->name.clear();
}

// Goes back to the state before the first packet, but keeps the enable flags, name, callback and
// feedback form.
void VyrAbaReset(VyrAba* aba) {
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  aba->startupTime = 0;
  aba->startupGate = true;
  aba->localAbaRate = aba->abaRate = VYR_ABA_NO_RATE;
  aba->lastFeedbackTime = 0;
  aba->rtt = 0;
  aba->sessionSequence = 0;
  aba->feedbackComputed = aba->feedbackReceived = false;
  VyrAbaAlgorithmReset(&aba->receiverAlgorithm);
  VyrAbaAlgorithmReset(&aba->senderAlgorithm);
  VyrDelayDiffTrackerReset(&aba->delayDiffTracker);
  VyrLossEventTrackerReset(&aba->lossEventTracker);
}

// With `lastFeedbackTime` at 0, the interval test no longer holds back feedback once the gate
// opens again.
void VyrAbaResetRamp(VyrAba* aba) {
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  aba->startupGate = true;
  aba->startupTime = 0;
  aba->lastFeedbackTime = 0;
}

void VyrAbaRtpPacketReceived(VyrAba* aba, const VyrTfrcData& tfrc, const uint32_t* sessionSeq, int64_t arrivalNanos,
                             uint32_t recvDataRate, const VyrPacketReceiveRecord* record) {
  const int64_t now = plat::Clock::monotonicNanos();
  uint32_t abaRate = 0, lossRate = 0, form = 0;
  int64_t dd = 0, ad = 0;
  {
    std::lock_guard<std::recursive_mutex> g(aba->lock);
    bool newLossEvent = false;
    // Comes before the enable check, so loss events are still tracked while receiving is disabled.
    // The mask keeps the low 24 bits of the sequence number.
    if (sessionSeq) {
      VyrLossEventTrackerUpdate(&aba->lossEventTracker, *sessionSeq & 0xFFFFFF, tfrc.rttMicros, arrivalNanos,
                                &newLossEvent);
    }
    if (!aba->receiveEnabled) return;
    // The first packet starts the clock, and the first one at least a second later opens the gate
    // and may itself prompt feedback. The delay tracker below is fed meanwhile, so its averages
    // have history by then.
    if (aba->startupGate) {
      if (aba->startupTime == 0) {
        aba->startupTime = now;
      } else if (now - aba->startupTime >= 1000000000) {
        aba->startupGate = false;
      }
    }
    VyrDelayDiffTrackerAddPacket_(&aba->delayDiffTracker, tfrc.sendTimeMicros, aba->name.c_str(), arrivalNanos,
                                  record);
    // Feedback goes out at most about once per round trip, or per half second if that is shorter:
    // an RTT of 80000 µs gives 80 ms. A new loss event skips the wait.
    int64_t interval = std::min<int64_t>(static_cast<int64_t>(tfrc.rttMicros) * 1000, 500000000);
    if (aba->startupGate) return;
    if (!newLossEvent && std::max<int64_t>(0, now - aba->lastFeedbackTime) <= interval) return;

    // VYR_ABA_NO_RATE is the largest uint32_t and would enter the calculation as a real rate of
    // about 4.3 Gbps, so it is replaced first.
    if (aba->abaRate == VYR_ABA_NO_RATE) aba->abaRate = VYR_ABA_START_RATE;
    uint32_t old = aba->feedbackComputed ? aba->abaRate : VYR_ABA_START_RATE;
    aba->lastFeedbackTime = now;
    dd = aba->delayDiffTracker.avgDelayDiff;
    ad = aba->delayDiffTracker.avgArrivalDiff;
    lossRate = VyrLossEventTrackerGetLossEventRate(&aba->lossEventTracker);
    uint32_t next = old;
    // This algorithm's spacing and averaging run on packet arrival times, the sender's on the
    // clock at feedback.
    int decided = VyrAbaAlgorithmCalculateBandwidth(&aba->receiverAlgorithm, recvDataRate, old, aba->name.c_str(),
                                                    &next, nullptr, arrivalNanos, dd, ad, lossRate);
    aba->feedbackComputed = true;
    VyrLog(kAbaCat, VYR_LOG_INFO,
           "[%s]: ABA Feedback sent with delayDifference %d us, arrivalDifference %u us, recv data rate %u bps, prev "
           "ABA data rate %u bps, new ABA data rate %u bps (%s)",
           aba->name.c_str(), static_cast<int>(dd / 1000), static_cast<uint32_t>(ad / 1000), recvDataRate, old,
           decided ? next : old, decided ? "updated" : "unchanged");
    if (decided) aba->abaRate = next;
    abaRate = aba->abaRate;
    form = aba->feedbackForm;
  }
  if (ad == 0) VyrLog(kAbaCat, VYR_LOG_ERROR, "arrivalDifference is zero in the feeback message being sent");
  // Works on values copied under the lock, so the callback can call back into this object or block
  // without holding up other threads.
  if (aba->feedbackCb) {
    aba->feedbackCb(aba->userData, tfrc.sendTimeMicros, 0, recvDataRate, lossRate, abaRate,
                    static_cast<int32_t>(dd / 1000), static_cast<uint32_t>(ad / 1000), form);
  }
}

void VyrAbaFeedbackReceived(VyrAba* aba, const VyrAbaFeedback& fb) {
  const int64_t now = plat::Clock::monotonicNanos();
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  if (aba->localAbaRate == VYR_ABA_NO_RATE) aba->localAbaRate = VYR_ABA_START_RATE;
  // Set before the zero check, so a report rejected there still refreshes the round trip.
  aba->rtt = RoundTrip(now, fb.timestamp, fb.delay);
  if (fb.avgArrivalDiff == 0) {
    VyrLog(kAbaCat, VYR_LOG_ERROR, "average_arrival_difference is zero; not using the ABA feedback");
    return;
  }
  uint32_t prev = aba->localAbaRate;
  uint32_t next = prev;
  // The peer contributes what it measured; the rate it decided, `fb.abaRate`, is just logged. The
  // starting point is this end's own rate.
  int decided = VyrAbaAlgorithmCalculateBandwidth(&aba->senderAlgorithm, fb.rate, prev, aba->name.c_str(), &next,
                                                  "sender", now, static_cast<int64_t>(fb.avgDelayDiff) * 1000,
                                                  static_cast<int64_t>(fb.avgArrivalDiff) * 1000, fb.loss);
  aba->feedbackReceived = true;
  if (decided) {
    VyrLog(kAbaCat, VYR_LOG_INFO,
           "[%s]: ABA Feedback received with delayDifference %d us, arrivalDifference %u us, recv data rate %u bps, "
           "recv ABA data rate %u bps, prev local ABA data rate %u bps, new local ABA data rate %u bps",
           aba->name.c_str(), fb.avgDelayDiff, fb.avgArrivalDiff, fb.rate, fb.abaRate, prev, next);
    aba->localAbaRate = next;
  } else {
    VyrLog(kAbaCat, VYR_LOG_INFO,
           "[%s]: ABA Feedback received with delayDifference %d us, arrivalDifference %u us, recv data rate %u bps, "
           "recv ABA data rate %u bps, local ABA data rate %u bps (unchanged)",
           aba->name.c_str(), fb.avgDelayDiff, fb.avgArrivalDiff, fb.rate, fb.abaRate, prev);
  }
}

// This form carries a finished rate, which is adopted as it is, without the algorithm or its
// spacing.
void VyrAbaOldFeedbackReceived(VyrAba* aba, uint32_t timestamp, uint32_t delay, uint32_t bandwidth) {
  const int64_t now = plat::Clock::monotonicNanos();
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  aba->rtt = RoundTrip(now, timestamp, delay);
  VyrLog(kAbaCat, VYR_LOG_INFO, "[%s]: Old ABA Feedback received with bandwidth %u", aba->name.c_str(), bandwidth);
  aba->localAbaRate = bandwidth;
}

uint32_t VyrAbaGetLocalRate(VyrAba* aba) {
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  return aba->sendEnabled ? aba->localAbaRate : VYR_ABA_NO_RATE;
}

uint32_t VyrAbaGetRate(VyrAba* aba) {
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  return aba->receiveEnabled ? aba->abaRate : VYR_ABA_NO_RATE;
}

uint32_t VyrAbaGetRtt(VyrAba* aba) {
  std::lock_guard<std::recursive_mutex> g(aba->lock);
  return aba->rtt;
}
