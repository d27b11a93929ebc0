// The release side of the send-rate shaper: one pass of the pacing timer.
#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/Utils/VyrLog.h"

using namespace vyr_shaper_internal;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using Unlock = std::unique_lock<std::recursive_mutex>;

constexpr const char* kCat = "VyrRateShaper";
constexpr const char* kTimer = "VyrRateShaperTimer";
constexpr const char* kWatch = "VyrRateShaperWatch";
constexpr const char* kDrop = "VyrRateShaperDrop";
constexpr const char* kSend = "VyrRateShaperSend";
constexpr const char* kSeq = "VyrRateShaperSeqNum";
constexpr int64_t kMs = 1000000;

// Together with nsecs this splits a nanosecond time for the "%lld.%09ld" log format: 1500000000
// becomes 1 and 500000000.
long long secs(int64_t t) { return static_cast<long long>(t / 1000000000); }
long nsecs(int64_t t) { return static_cast<long>(t % 1000000000); }

// Strict priority: a lower queue is chosen only when those above it are empty. The release loop
// asks again before each packet, so one that arrives in HIGH during a pass goes out next. On
// false, *out is left as it was.
bool nextQueue(VyrRateShaper* s, VyrRateShaperQueue** out) {
  for (int i = VYR_RATE_SHAPER_HIGH; i >= VYR_RATE_SHAPER_LOW; --i) {
    Guard g(s->queues[i].lock);
    if (Count(s->queues[i]) > 0) {
      *out = &s->queues[i];
      return true;
    }
  }
  return false;
}

// The highest active category in 3..dropLevel-1, else 2 (1 at level 2).
int referenceCategory(VyrRateShaper* s) {
  if (s->dropLevel <= 2) return 1;
  // At level 5 with category 4 inactive and 3 active, the result is 3. The release loop uses this
  // category to judge whether congestion lasts.
  for (int c = s->dropLevel - 1; c >= 3; --c) {
    if (s->categories[c].active) return c;
  }
  return 2;
}

void flushAll(VyrRateShaper* s) {
  FlushQueue(s, s->queues[VYR_RATE_SHAPER_LOW]);
  if (s->destructedFlag && *s->destructedFlag) return;
  FlushQueue(s, s->queues[VYR_RATE_SHAPER_NORM]);
  if (s->destructedFlag && *s->destructedFlag) return;
  FlushQueue(s, s->queues[VYR_RATE_SHAPER_HIGH]);
}

// The time at which a burst begun at start has drained at bw bits per second: 1250 bytes at
// 1000000 bit/s are 10000 bits, so the end is 10 ms after start. bw must not be 0; the callers
// test for that first.
int64_t burstEnd(int64_t start, uint32_t bytes, uint32_t bw) {
  return start + static_cast<int64_t>(static_cast<uint64_t>(bytes) * 8 * 1000000000ULL / bw);
}

// Called at most every 500 ms, and only from a pass that found a packet waiting, so an idle shaper
// logs no status. Rates are divided by 1000 for display.
void statusLines(VyrRateShaper* s, int64_t now) {
  VyrRateShaperQueue& norm = s->queues[VYR_RATE_SHAPER_NORM];
  uint32_t aDelay = ActualDelay(norm, now);
  uint32_t rx = VyrRateTrackerGetRate(&s->rx, now) / 1000;
  uint32_t tx = VyrRateTrackerGetRate(&s->tx, now) / 1000;
  Log(s, kCat, VYR_LOG_DEBUG,
      "%s  NORM packets %3u, p-delay %4u, a-delay %4u\t BR: av %4u, rx %4u, tx %4u  dropLevel %u  burst %u", s->label,
      Count(norm), PredictedDelay(s, VYR_RATE_SHAPER_NORM), aDelay, s->availableBandwidth / 1000, rx, tx, s->dropLevel,
      s->maxBurst);
  if (aDelay > 500) {
    Log(s, kCat, VYR_LOG_WARNING, "%s  Rate Shaper congestion: delay %u ms, BR: av %4u, rx %4u, tx %4u", s->label, aDelay,
        s->availableBandwidth / 1000, rx, tx);
  }
  // Cleared after being logged, so the next line reports the largest burst since this one.
  s->maxBurst = 0;
  const VyrRateShaperQueue& high = s->queues[VYR_RATE_SHAPER_HIGH];
  const VyrRateShaperQueue& low = s->queues[VYR_RATE_SHAPER_LOW];
  if (Count(high)) {
    Log(s, kCat, VYR_LOG_DEBUG, "%s  HIGH packets %3u, p-delay %4u, a-delay %4u", s->label, Count(high),
        PredictedDelay(s, VYR_RATE_SHAPER_HIGH), ActualDelay(high, now));
  }
  if (Count(low)) {
    Log(s, kCat, VYR_LOG_DEBUG, "%s  LOW  packets %3u, p-delay %4u, a-delay %4u", s->label, Count(low),
        PredictedDelay(s, VYR_RATE_SHAPER_LOW), ActualDelay(low, now));
  }
  s->lastStatusLog = now;
}

// Ends a pass without arming the timer again. A zero estimatedWake means "no estimate", which
// makes the next pass report no lateness. destructedFlag must be cleared because it points at a
// local variable of the callback that is about to return.
void lapse(VyrRateShaper* s) {
  s->estimatedWake = 0;
  s->timerRunning = false;
  Log(s, kTimer, VYR_LOG_DEBUG, "%s Timer not reset: no more packets to send", s->label);
  s->destructedFlag = nullptr;
}

}  // namespace

// Remembers the armed time in expiry so that the callback can measure how late the timer fired. A
// time already past is logged as 0 ms ahead but handed to the timer unchanged. For 10500000 ns
// ahead the log shows 10.500 ms.
void VyrRateShaperScheduleTimer(VyrRateShaper* s, int64_t when, int64_t now) {
  s->expiry = when;
  int64_t ahead = when - now < 0 ? 0 : when - now;
  Log(s, kTimer, VYR_LOG_DEBUG, "%s Timer scheduled: %lld.%09ld (%u.%03u ms)", s->label, secs(when), nsecs(when),
      static_cast<unsigned>(ahead / kMs), static_cast<unsigned>(ahead / 1000 % 1000));
  s->timerManager->SetTimer(s->timer, when);
}

// One pass: wait on if a long pause is still running, otherwise send or drop packets until the
// virtual send clock passes real time, then re-arm or let the timer lapse. The bandwidth is read
// once into B, so a change made while the lock is released for a callback takes effect in the next
// pass.
void VyrRateShaperTimerCallback(VyrRateShaper* s) {
  bool destructed = false;
  Unlock lock(s->lock);
  const int64_t now = plat::Clock::monotonicNanos();
  const uint32_t B = s->availableBandwidth;
  if (s->destructedFlag) return;  // never re-entered
  // Doubles as the mark that a pass is running and as the way to learn of destruction inside a
  // callback. Every exit that leaves the shaper alive has to reset it to null, or later passes
  // would return at the test above.
  s->destructedFlag = &destructed;
  s->callbackThread = std::this_thread::get_id();
  // Runs a user callback with no shaper lock held; false when it destroyed us.
  auto unlocked = [&](auto&& call) {
    // The lock lives inside the shaper, so the local flag is tested before locking again; after
    // destruction nothing of s may be touched. Callers must return at once on false.
    lock.unlock();
    call();
    if (destructed) return false;
    lock.lock();
    return true;
  };

  VyrRateShaperQueue* q = nullptr;
  if (!nextQueue(s, &q)) return lapse(s);
  // A stopped shaper sends nothing more: what is still queued is flushed and the timer lapses.
  if (s->stopped) {
    if (!unlocked([&] { flushAll(s); })) return;
    return lapse(s);
  }
  if ((now - s->lastStatusLog) / kMs >= 500) statusLines(s, now);

  int64_t lateness = 0;
  bool watchLate = false;
  // Watching splits a long pause into steps of at most 10 ms so that a bandwidth change is noticed
  // early. The end is worked out afresh from the last send: 125000 bytes at 1 Mbit/s last 1 s, but
  // if the bandwidth rises to 10 Mbit/s the pause ends 100 ms after that send. This relies on
  // burstBytes surviving until the watch is over.
  if (s->watching) {
    int64_t next;
    if (B != 0) {
      int64_t revised = burstEnd(s->lastSendTime, s->burstBytes, B);
      // A burst that ends now is over: waiting for it would re-arm the timer
      // for this very instant, and on a clock that has not moved it would
      // fire again and again.
      if (revised <= now) {
        s->watching = false;
        Log(s, kWatch, VYR_LOG_DEBUG, "%s WATCH OFF :  rev %lld.%09ld, sched %lld.%09ld, avBw %u", s->label,
            secs(revised), nsecs(revised), secs(s->estimatedWake), nsecs(s->estimatedWake), B / 1000);
        // While watching, estimatedWake is just the next polling step, so lateness is taken from
        // the real end of the burst, and watchLate keeps the general formula below from replacing
        // it.
        lateness = now - revised;
        watchLate = true;
      } else {
        // With 4 ms left the timer is set for 4 ms; with 300 ms left it is set for 10 ms and the
        // end is computed again.
        next = std::min(revised, now + 10 * kMs);
        s->estimatedWake = next;
        VyrRateShaperScheduleTimer(s, next, now);
        Log(s, kWatch, VYR_LOG_DEBUG, "%s WATCH CONT: rev %lld.%09ld, sched %lld.%09ld, avBw %u", s->label,
            secs(revised), nsecs(revised), secs(next), nsecs(next), B / 1000);
        s->destructedFlag = nullptr;
        return;
      }
    } else {
      // At zero bandwidth no end can be computed, since it would divide by zero, so the timer
      // polls every 10 ms until there is some.
      next = now + 10 * kMs;
      s->estimatedWake = next;
      VyrRateShaperScheduleTimer(s, next, now);
      Log(s, kWatch, VYR_LOG_DEBUG, "%s WATCH CONT: rev %lld.%09ld, sched %lld.%09ld, avBw %u", s->label, 0LL, 0L,
          secs(next), nsecs(next), 0u);
      s->destructedFlag = nullptr;
      return;
    }
  }
  // Lateness is measured against the ideal wake time and skew against the time the timer was
  // really set for. The two differ because the timer is set no less than 5 ms ahead, even when the
  // ideal time is nearer.
  if (!watchLate) lateness = (s->estimatedWake == 0 || now - s->estimatedWake < 0) ? 0 : now - s->estimatedWake;
  int64_t skew = (s->expiry == 0 || now - s->expiry < 0) ? 0 : now - s->expiry;
  Log(s, kTimer, VYR_LOG_DEBUG, "%s Timer wake-up: estimated %lld.%09ld, now %lld.%09ld, delay %d.%03d ms", s->label,
      secs(s->estimatedWake), nsecs(s->estimatedWake), secs(now), nsecs(now), static_cast<int>(lateness / kMs),
      static_cast<int>(lateness / 1000 % 1000));
  if (skew > 50 * kMs) {
    Log(s, kTimer, skew > 1000 * kMs ? VYR_LOG_WARNING : VYR_LOG_DEBUG,
        "%s Timer delay: scheduled %lld.%09ld, now %lld.%09ld, delay %d.%03d ms", s->label, secs(s->expiry),
        nsecs(s->expiry), secs(now), nsecs(now), static_cast<int>(skew / kMs), static_cast<int>(skew / 1000 % 1000));
  }

  // Release loop on the virtual send clock.
  s->burstBytes = 0;
  // v is when the bytes sent in this pass would have drained, counted from estimatedWake, and T is
  // real time; sending goes on while v has not passed T, which makes up for a late wake-up. With
  // estimatedWake at 100 ms, T at 102 ms and 1 Mbit/s, a 250-byte packet moves v to 102 ms, so one
  // more goes; that one moves v to 104 ms and the loop ends.
  int64_t v = 0;
  int64_t T = now;
  VyrRateShaperQueue& norm = s->queues[VYR_RATE_SHAPER_NORM];
  // A packet due exactly now is sent now: stopping at v == T would let the
  // timer lapse below with packets still queued (on a clock that has not
  // moved since the wake-up, after every drop or erased entry).
  while (v <= T) {
    if (!nextQueue(s, &q)) break;
    int64_t t = plat::Clock::monotonicNanos();
    // Another thread can stop the shaper while the lock is released for a callback, so this is
    // tested before each packet.
    if (s->stopped) {
      if (!unlocked([&] { flushAll(s); })) return;
      break;
    }
    // Nothing is popped without bandwidth; the packets stay queued and the pass is retried in 10
    // ms.
    if (B == 0) {
      v = T + 10 * kMs;
      break;
    }
    const bool isNorm = q == &norm;
    // Read before the pop so that the drop log shows the delay with this packet still queued.
    uint32_t pDelayBefore = PredictedDelay(s, q->index);
    uint32_t rxRate = VyrRateTrackerGetRate(&s->rx, t);
    uint32_t sentBytes = 0;
    VyrRateShaperPacket e;
    if (!QueuePop(s, *q, &e)) {
      VyrLog(kCat, VYR_LOG_ERROR, "%s Falied to pop from %u queue", s->label, q->index);
    } else if (e.erased) {
      // An erased entry keeps its place in the queue until it is popped here and handed to the
      // drop callback. It adds no bytes, so the send clock does not move.
      if (isNorm) s->droppedCount++;
      if (s->dropCb && !unlocked([&] { s->dropCb(s->userData, e.packet); })) return;
    } else {
      const int c = e.category;
      const uint32_t aDelayNorm = ActualDelay(norm, t);
      // A packet is a candidate when its category has reached the drop level, or when its queue
      // holds enough frames and the NORM delay exceeds that category's threshold. In NORM,
      // categories below A are spared: at level 5 with category 4 active, A is 4, so an overdue
      // category 3 packet is still sent while an overdue category 4 packet is dropped.
      bool candidate = c >= s->dropLevel ||
                       (c >= 2 && q->frameCount >= s->config.frameLimit && aDelayNorm > s->config.threshold[c]);
      const int A = referenceCategory(s);
      bool drop = candidate && (c >= A || !isNorm);
      if (!drop) {
        // With no send callback, or one that returns 0, the packet is gone from the queue but
        // counts neither in the rates nor in the burst.
        int sent = 0;
        if (!unlocked([&] { sent = s->sendCb ? s->sendCb(s->userData, e.packet, q->index, e.rtpTs) : 0; })) return;
        if (sent) {
          // The trackers are fed bits, so their rates compare directly with the bandwidth.
          VyrRateTrackerUpdate(&s->tx, 8 * e.nBytes, t);
          VyrRateTrackerUpdate(&s->txInst, 8 * e.nBytes, t);
          s->lastSendTime = t;
          if (e.srcId < 1024) {
            if (q->index != VYR_RATE_SHAPER_LOW) {
              s->lastSentSeq[e.srcId] = e.seq;
            } else if (e.seq <= 64510 && s->lastSentSeq[e.srcId] > e.seq + 1024) {
              Log(s, kSeq, VYR_LOG_DEBUG,
                  "%s The low-priority packet's sequence number is more than %u behind (ssrc %u, low-prio sn %u, "
                  "norm-prio sn %u)",
                  s->label, 1024u, e.srcId, e.seq, s->lastSentSeq[e.srcId]);
            }
          }
          Log(s, kSend, VYR_LOG_DEBUG,
              "%s Send: len %4u, seq# %4u, srcId %3u, category %u, prio %u, packets %u, p-delay %u, a-delay %u  BR: av "
              "%4u, rx %4u, tx %4u, txInst %4u",
              s->label, e.nBytes, e.seq, e.srcId, c, q->index, Count(*q), PredictedDelay(s, q->index),
              static_cast<uint32_t>((t - e.feedTime) / kMs), B / 1000, rxRate / 1000,
              VyrRateTrackerGetRate(&s->tx, t) / 1000, VyrRateTrackerGetRate(&s->txInst, t) / 1000);
          sentBytes = e.nBytes;
        }
        // A single reference-category packet that escapes dropping in NORM ends the congestion
        // period, so only an unbroken run of drops can lower the level.
        if (isNorm && c == A) s->congestionStart = 0;
      } else {
        if (isNorm) s->droppedCount++;
        if (s->dropCb && !unlocked([&] { s->dropCb(s->userData, e.packet); })) return;
        Log(s, kDrop, VYR_LOG_DEBUG,
            "%s Drop (release): len %4u, seq# %u, srcId %u, category %u, prio %u, dropLevel %u, p-delay %4u, a-delay "
            "%4u  BR: av %4u, rx %4u, tx %4u, txInst %4u",
            s->label, e.nBytes, e.seq, e.srcId, c, q->index, s->dropLevel, pDelayBefore,
            static_cast<uint32_t>((t - e.feedTime) / kMs), B / 1000, rxRate / 1000,
            VyrRateTrackerGetRate(&s->tx, t) / 1000, VyrRateTrackerGetRate(&s->txInst, t) / 1000);
        if (isNorm && c == A) {
          // The first drop starts the congestion period and cancels any recovery under way. If
          // drops go on for more than 250 ms, the level falls by one and the NORM queue is swept
          // for the new level. Clearing congestionStart means the next step needs a fresh 250 ms.
          if (s->congestionStart == 0) {
            s->congestionStart = t;
            s->recoveryStart = 0;
          } else if (t != 0 && t - s->congestionStart > 250 * kMs) {
            s->congestionStart = s->recoveryStart = 0;
            s->dropLevel--;
            uint32_t erased = QueueEraseAttribute(s, norm, 2, static_cast<uint32_t>(s->dropLevel), nullptr);
            Log(s, kDrop, VYR_LOG_DEBUG, "%s Drop level set to %u, %u packets erased from queue %u", s->label,
                s->dropLevel, erased, norm.index);
          }
        }
      }
      UpdateQueueStats(s, *q, t);
    }
    int64_t t2 = plat::Clock::monotonicNanos();
    if (t2 - t > 20 * kMs) {
      Log(s, kTimer, VYR_LOG_WARNING, "%s Sending a packet took %u msec", s->label,
          static_cast<unsigned>((t2 - t) / kMs));
    }
    // A pass may run for 250 ms, callbacks included; after that it breaks off and continues 10 ms
    // later.
    if (t2 - now <= 250 * kMs) {
      s->burstBytes += sentBytes;
      // Computed from the burst's total bytes, not added up per packet, so rounding errors do not
      // pile up. After a drop the total is unchanged and the loop carries on.
      v = burstEnd(s->estimatedWake, s->burstBytes, B);
      T = t2;
    } else {
      Log(s, kTimer, VYR_LOG_WARNING, "%s Callback has been executing for %u msec, breaking out", s->label,
          static_cast<unsigned>((t2 - now) / kMs));
      v = t2 + 10 * kMs;
      break;
    }
  }
  if (s->burstBytes > s->maxBurst) s->maxBurst = s->burstBytes;
  // v can be this low only when the queues ran empty or were flushed after a stop. If the last
  // packet pushed v past T, the timer is armed even with empty queues, and the next pass lapses
  // unless packets have arrived.
  if (v <= T) return lapse(s);
  // A pause above 100 ms is not slept through in one go: the watch branch above takes over with
  // the first check 10 ms from T.
  if (v - T > 100 * kMs) {
    int64_t sleep = v - T;
    Log(s, kWatch, VYR_LOG_DEBUG, "%s WATCH ON  : sleep %u.%02u, avBw %u", s->label, static_cast<unsigned>(sleep / kMs),
        static_cast<unsigned>(sleep / 10000 % 100), B / 1000);
    s->watching = true;
    v = T + 10 * kMs;
  }
  // Aims 50 microseconds early. The guard keeps the result above 0, which would read as "no
  // estimate".
  s->estimatedWake = v > 50000 ? v - 50000 : v;
  // The timer is never set closer than 5 ms, but pacing still counts from estimatedWake. If v is T
  // + 2 ms, the timer fires at T + 5 ms and the next pass makes up the roughly 3 ms in between.
  int64_t expiry = std::max(s->estimatedWake, T + 5 * kMs);
  int64_t burstNs = B ? burstEnd(0, s->burstBytes, B) : 0;
  Log(s, kTimer, VYR_LOG_DEBUG,
      "%s Timer: sent %u, est %lld.%09ld (%u.%02u ms from previous, %u.%02u ms from now), expiry %lld.%09ld", s->label,
      s->burstBytes, secs(s->estimatedWake), nsecs(s->estimatedWake), static_cast<unsigned>(burstNs / kMs),
      static_cast<unsigned>(burstNs / 10000 % 100), static_cast<unsigned>((v - T) / kMs),
      static_cast<unsigned>((v - T) / 10000 % 100), secs(expiry), nsecs(expiry));
  VyrRateShaperScheduleTimer(s, expiry, T);
  s->destructedFlag = nullptr;
}
