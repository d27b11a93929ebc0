/*
 * Measures congestion at the receiver in two ways, by delay and by loss. The delay tracker
 * compares how far apart packets arrived with how far apart they were sent, over a sliding window,
 * and smooths the difference. The loss tracker holds gaps in the 24-bit sequence in a short window
 * so that late packets can still fill them, then settles each number as received or lost. Losses
 * close together in time form one event, and the distances between events give the loss event
 * rate. Neither tracker locks, so calls on the same one must not overlap.
 */
#include "Vyr/MediaPayload/VyrTfrcTrackers.h"

#include <cassert>
#include <cinttypes>

#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kDelayCat = "VyrDelayDiffTracker";
constexpr const char* kLossCat = "VyrTfrcLoss";
constexpr uint32_t kSeqMask = 0xFFFFFF;

// In nanoseconds, so one second; samples are limited to this in both directions.
constexpr int64_t kMaxDelayDiff = 1000000000;

}  // namespace

bool VyrTfrcTrackersInitialize() {
  return VyrLogRegisterCategory(kDelayCat, "Delay Difference Calculation") &&
         VyrLogRegisterCategory(kLossCat, "TCP-Friendly Rate Control Loss Event Rate Calculation");
}

// Compares by the shorter way round the 24-bit circle: 0xFFFFFF is less than 0, since the
// difference has bit 23 set. It only gives a meaningful order for numbers less than half the range
// apart.
bool VyrSeqLess(uint32_t a, uint32_t b) {
  assert(a <= kSeqMask && b <= kSeqMask);
  return a != b && ((a - b) & 0x800000) != 0;
}

// Counts steps forward from a to b: from 0xFFFFFE to 1 is 3. When b lies behind a the result is
// large, so the order of the arguments matters.
uint32_t VyrSeqDist(uint32_t a, uint32_t b) {
  assert(a <= kSeqMask && b <= kSeqMask);
  return (b - a) & kSeqMask;
}

uint32_t VyrSeqNext(uint32_t a) {
  assert(a <= kSeqMask);
  return (a + 1) & kSeqMask;
}

// ---------------------------------------------------------------------------
// Delay difference

bool VyrDelayDiffTrackerConstruct(VyrDelayDiffTracker* t) {
  *t = VyrDelayDiffTracker{};
  // The queue is a ring: its size is the capacity, and count says how many entries are in use from
  // head on.
  t->queue.resize(101);
  return true;
}

void VyrDelayDiffTrackerDestruct(VyrDelayDiffTracker* t) {
  t->queue.clear();
  t->queue.shrink_to_fit();
  t->head = t->count = 0;
}

void VyrDelayDiffTrackerReset(VyrDelayDiffTracker* t) {
  // Queued entries stay; they age out of the window.
  t->avgDelayDiff = 0;
  t->avgArrivalDiff = 10000000;
  t->haveReference = false;
  t->referenceArrival = 0;
  t->referenceSendTime = 0;
}

// A full ring is doubled and unrolled so that the oldest entry lands at index 0. With head 40 and
// 101 entries, entry 61 comes from index (40 + 61) % 101 = 0. An empty vector, as Destruct leaves
// it, gets 101 slots again.
static void Push_(VyrDelayDiffTracker* t, int64_t arrival, uint32_t sendTime) {
  if (t->count == t->queue.size()) {
    std::vector<VyrDelayDiffTracker::Entry> grown(t->queue.empty() ? 101 : t->queue.size() * 2);
    for (size_t k = 0; k < t->count; ++k) grown[k] = t->queue[(t->head + k) % t->queue.size()];
    t->queue.swap(grown);
    t->head = 0;
  }
  t->queue[(t->head + t->count) % t->queue.size()] = {arrival, sendTime};
  ++t->count;
  t->lastAdded = arrival;
}

// Needs at least one queued entry.
static void TakeReference_(VyrDelayDiffTracker* t) {
  const VyrDelayDiffTracker::Entry& oldest = t->queue[t->head];
  t->referenceArrival = oldest.arrival;
  t->referenceSendTime = oldest.sendTime;
  t->haveReference = true;
}

// Returns true only when the averages took a new sample; false also covers packets that were
// queued while the window is still too short.
bool VyrDelayDiffTrackerAddPacket_(VyrDelayDiffTracker* t, uint32_t sendTimeMicros, const char* name,
                                   int64_t arrivalNanos, const VyrPacketReceiveRecord* record) {
  // A packet held over 50 ms between reception and this call would measure the local machine
  // instead of the network. A reception time of INT64_MAX skips the check.
  if (record && record->receptionTime != INT64_MAX && arrivalNanos - record->receptionTime > 50000000) {
    VyrLog(kDelayCat, VYR_LOG_INFO, "Packet discarded due to system delay of %d ms",
           static_cast<int>((arrivalNanos - record->receptionTime) / 1000000));
    return false;
  }
  if (t->count == 0) {
    Push_(t, arrivalNanos, sendTimeMicros);
    TakeReference_(t);
    return false;
  }
  // Spacing is measured from the last queued packet, so packets dropped here do not push the next
  // accepted one further away.
  if (arrivalNanos < t->lastAdded || arrivalNanos - t->lastAdded < t->minSpacing) return false;
  Push_(t, arrivalNanos, sendTimeMicros);
  // The packet just queued always stays, so there is an entry for the reference.
  while (t->count >= 2 && arrivalNanos - t->queue[t->head].arrival > t->window) {
    t->head = (t->head + 1) % t->queue.size();
    --t->count;
  }
  TakeReference_(t);
  int64_t arrivalDiff = arrivalNanos - t->referenceArrival;
  // Fewer than 5 entries or less than 200 ms give no sample.
  if (t->count < 5 || arrivalDiff < 200000000) return false;
  // The signed 32-bit difference survives the send clock's wrap: from 4294967000 to 704 is 1000
  // us, which becomes 1000000 ns.
  int64_t tsDiff = static_cast<int64_t>(static_cast<int32_t>(sendTimeMicros - t->referenceSendTime)) * 1000;
  // Positive when packets arrive more spread out than they were sent: 250 ms on arrival against
  // 240 ms on sending gives +10 ms.
  int64_t dd = arrivalDiff - tsDiff;
  if (dd > kMaxDelayDiff) {
    VyrLog(kDelayCat, VYR_LOG_WARNING,
           "[%s]: Delay difference is too large: dd = %lld ns: tsDiff = %lld ns (%u us - %u us); arrivalDiff = %lld "
           "ns (%lld ns - %lld ns)",
           name ? name : "", static_cast<long long>(dd), static_cast<long long>(tsDiff), sendTimeMicros,
           t->referenceSendTime, static_cast<long long>(arrivalDiff), static_cast<long long>(arrivalNanos),
           static_cast<long long>(t->referenceArrival));
  }
  if (dd > kMaxDelayDiff) dd = kMaxDelayDiff;
  if (dd < -kMaxDelayDiff) dd = -kMaxDelayDiff;
  // Each sample weighs one sixteenth: from an average of 0, a difference of 10000000 ns moves it
  // to 625000.
  t->avgDelayDiff = (15 * t->avgDelayDiff + dd) >> 4;
  t->avgArrivalDiff = (15 * t->avgArrivalDiff + arrivalDiff) >> 4;
  return true;
}

// ---------------------------------------------------------------------------
// Loss events

bool VyrLossEventTrackerConstruct(VyrLossEventTracker* t) {
  *t = VyrLossEventTracker{};
  return true;
}

void VyrLossEventTrackerDestruct(VyrLossEventTracker* t) { VyrLossEventTrackerReset(t); }

void VyrLossEventTrackerReset(VyrLossEventTracker* t) { *t = VyrLossEventTracker{}; }

namespace {

// Window entry k (0 = oldest).
VyrLossEventTracker::Recent& RecentAt(VyrLossEventTracker* t, uint32_t k) {
  // Counts back from the newest slot; the added multiple of the window size keeps the unsigned sum
  // from wrapping. With a window of 3, latestRecent 0 and two entries, entry 0 is in slot (0 + 6 -
  // 1) % 3 = 2.
  uint32_t idx = (t->latestRecent + VYR_LOSS_EVENT_TRACKER_NDUPACK * 2 - (t->numRecent - 1 - k)) %
                 VYR_LOSS_EVENT_TRACKER_NDUPACK;
  return t->recent[idx];
}

// The caller must have made room. Entries are pushed with consecutive numbers, which lets Update
// turn a sequence distance into an index.
void PushRecent(VyrLossEventTracker* t, uint32_t seq, bool recvd, int64_t arrival, uint32_t rtt) {
  assert(t->numRecent < VYR_LOSS_EVENT_TRACKER_NDUPACK && "t->numRecent <= VYR_LOSS_EVENT_TRACKER_NDUPACK");
  t->latestRecent = (t->latestRecent + 1) % VYR_LOSS_EVENT_TRACKER_NDUPACK;
  ++t->numRecent;
  t->recent[t->latestRecent] = {seq, recvd, arrival, rtt};
}

// Only the count shrinks, as the newest slot stays where it is; the entry is returned as a copy
// because its slot can be reused.
VyrLossEventTracker::Recent PopOldest(VyrLossEventTracker* t) {
  VyrLossEventTracker::Recent r = RecentAt(t, 0);
  --t->numRecent;
  return r;
}

// Moves the last settled packet forward and stretches the open interval up to it.
void SettleReceived(VyrLossEventTracker* t, const VyrLossEventTracker::Recent& r) {
  t->beforeRecent.seq = r.seq;
  t->beforeRecent.arrival = r.arrival;
  t->beforeRecent.rtt = r.rtt;
  t->beforeRecent.valid = true;
  t->intervals[t->latestInterval].seqEnd = r.seq;
}

// `lost` left the window missing; `after` is the first packet received after it.
void SettleLoss(VyrLossEventTracker* t, uint32_t lost, const VyrLossEventTracker::Recent& after, bool* newLossEvent) {
  int64_t tb = t->beforeRecent.arrival;
  uint32_t span = VyrSeqDist(t->beforeRecent.seq, after.seq);
  int64_t lossTime = tb;
  // Estimates when the lost packet would have arrived, on a line between its received neighbours.
  // With 10 at 100 ms and 14 at 140 ms, packet 12 gets 100 + 40 * 2 / 4 = 120 ms.
  if (span != 0) lossTime = tb + (after.arrival - tb) * VyrSeqDist(t->beforeRecent.seq, lost) / span;
  VyrLossEventTracker::Interval& open = t->intervals[t->latestInterval];
  // The first loss always starts an event. Later ones do so only if more than one round trip time,
  // in microseconds and hence times 1000, has passed since the event began; the rest count to the
  // same event.
  if (t->numIntervals < 2 || lossTime > open.startTime + static_cast<int64_t>(t->lossEventRtt) * 1000) {
    t->latestInterval = (t->latestInterval + 1) % VYR_LOSS_EVENT_TRACKER_NINTERVALS;
    if (t->numIntervals < VYR_LOSS_EVENT_TRACKER_NINTERVALS) ++t->numIntervals;
    // The new interval begins at the lost packet itself. Once the ring is full this overwrites the
    // oldest interval.
    t->intervals[t->latestInterval] = {lost, lost, lossTime};
    t->lossEventRtt = after.rtt;
    *newLossEvent = true;
  } else {
    open.seqEnd = lost;
  }
}

// The first received entry after the window's oldest, else the arriving packet.
VyrLossEventTracker::Recent FirstReceivedAfterOldest(VyrLossEventTracker* t, const VyrLossEventTracker::Recent& pkt) {
  for (uint32_t k = 1; k < t->numRecent; ++k) {
    if (RecentAt(t, k).recvd) return RecentAt(t, k);
  }
  return pkt;
}

void SettleOldest(VyrLossEventTracker* t, const VyrLossEventTracker::Recent& pkt, bool* newLossEvent) {
  // Must be looked up before the pop, which shifts every index by one.
  VyrLossEventTracker::Recent after = FirstReceivedAfterOldest(t, pkt);
  VyrLossEventTracker::Recent r = PopOldest(t);
  if (r.recvd) {
    SettleReceived(t, r);
  } else {
    SettleLoss(t, r.seq, after, newLossEvent);
  }
}

}  // namespace

void VyrLossEventTrackerUpdate(VyrLossEventTracker* t, uint32_t seq, uint32_t rttMicros, int64_t arrivalNanos,
                               bool* newLossEvent) {
  assert(seq <= kSeqMask);
  *newLossEvent = false;
  uint32_t latestSeq = t->numRecent ? t->recent[t->latestRecent].seq : t->beforeRecent.seq;
  VyrLog(kLossCat, VYR_LOG_DEBUG,
         "t=%p: packet %lu received, rtt=%u.  t->numRecent=%lu, t->numIntervals=%lu, t->beforeRecent.seq=%lu, "
         "t->latestRecent.seq=%lu",
         static_cast<void*>(t), static_cast<unsigned long>(seq), rttMicros, static_cast<unsigned long>(t->numRecent),
         static_cast<unsigned long>(t->numIntervals), static_cast<unsigned long>(t->beforeRecent.seq),
         static_cast<unsigned long>(latestSeq));
  const VyrLossEventTracker::Recent pkt{seq, true, arrivalNanos, rttMicros};

  // The first packet only sets the starting point. Its interval follows no loss, so a count of 1
  // means that no loss event has been seen.
  if (!t->beforeRecent.valid && t->numRecent == 0 && t->numIntervals == 0) {
    t->beforeRecent = {seq, arrivalNanos, rttMicros, true};
    t->numIntervals = 1;
    t->latestInterval = 0;
    t->intervals[0] = {seq, seq, arrivalNanos};
    t->lossEventRtt = rttMicros;
    return;
  }

  uint32_t ahead = VyrSeqDist(latestSeq, seq);
  uint32_t behind = VyrSeqDist(seq, latestSeq);
  // The smaller of the two distances is the real jump, forward or back. A large one is only
  // logged; the packet is still handled below.
  if ((ahead < behind ? ahead : behind) > 65535) {
    int64_t prevArrival = t->numRecent ? t->recent[t->latestRecent].arrival : t->beforeRecent.arrival;
    VyrLog(kLossCat, VYR_LOG_WARNING,
           "Session sequence number gap of %lu (> 65535) seen in loss event tracker %p: latest packet %lu received at "
           "time %lld.%09ld, previous packet %lu received at time %lld.%09ld.",
           static_cast<unsigned long>(ahead < behind ? ahead : behind), static_cast<void*>(t),
           static_cast<unsigned long>(seq), static_cast<long long>(arrivalNanos / 1000000000),
           static_cast<long>(arrivalNanos % 1000000000), static_cast<unsigned long>(latestSeq),
           static_cast<long long>(prevArrival / 1000000000), static_cast<long>(prevArrival % 1000000000));
  }

  // Numbers before the window are already settled and cannot be changed. The window test is needed
  // as well, since numbers settled as lost lie after beforeRecent.
  bool old = seq == t->beforeRecent.seq || VyrSeqLess(seq, t->beforeRecent.seq) ||
             (t->numRecent > 0 && VyrSeqLess(seq, RecentAt(t, 0).seq));
  if (old) {
    VyrLog(kLossCat, VYR_LOG_INFO,
           "t=%p: ignoring out-of-order or duplicate packet %lu: t->numRecent=%lu, t->beforeRecent.seq=%lu, "
           "t->latestRecent.seq=%lu",
           static_cast<void*>(t), static_cast<unsigned long>(seq), static_cast<unsigned long>(t->numRecent),
           static_cast<unsigned long>(t->beforeRecent.seq), static_cast<unsigned long>(latestSeq));
    return;
  }

  if (t->numRecent > 0 && !VyrSeqLess(latestSeq, seq)) {
    // Inside the window: fill the hole (a duplicate changes nothing).
    uint32_t dist = VyrSeqDist(RecentAt(t, 0).seq, seq);
    assert(dist < VYR_LOSS_EVENT_TRACKER_NDUPACK && "dist < VYR_LOSS_EVENT_TRACKER_NDUPACK");
    VyrLossEventTracker::Recent& e = RecentAt(t, dist);
    // Filling the oldest hole lets the loop at the end settle it, with the received entries that
    // follow. An entry already received keeps its first arrival time.
    if (!e.recvd) e = pkt;
  } else if (t->numRecent == 0) {
    uint32_t gap = VyrSeqDist(t->beforeRecent.seq, seq);
    // In-order packets bypass the window; a gap of 0 was returned above as a duplicate.
    if (gap == 1) {
      SettleReceived(t, pkt);
      return;
    }
    // Missing numbers 3 or more below the packet are lost at once.
    for (uint32_t n = VyrSeqNext(t->beforeRecent.seq); VyrSeqDist(n, seq) >= VYR_LOSS_EVENT_TRACKER_NDUPACK;
         n = VyrSeqNext(n)) {
      SettleLoss(t, n, pkt, newLossEvent);
    }
    // The newest missing numbers may still arrive, so they wait in the window. With a window of 3,
    // 10 settled and 15 arriving, 11 and 12 are lost at once, 13 and 14 are pushed as missing,
    // then 15 as received.
    uint32_t missing = gap - 1 < VYR_LOSS_EVENT_TRACKER_NDUPACK - 1 ? gap - 1 : VYR_LOSS_EVENT_TRACKER_NDUPACK - 1;
    for (uint32_t k = missing; k >= 1; --k) PushRecent(t, (seq - k) & kSeqMask, false, 0, 0);
    PushRecent(t, seq, true, arrivalNanos, rttMicros);
  } else {
    // Newer than the window: advance one number at a time.
    for (uint32_t n = VyrSeqNext(latestSeq);; n = VyrSeqNext(n)) {
      // Makes room by deciding the oldest number: with 13 and 14 missing and 15 received, the
      // arrival of 16 settles 13 as lost.
      if (t->numRecent == VYR_LOSS_EVENT_TRACKER_NDUPACK) SettleOldest(t, pkt, newLossEvent);
      if (n == seq) {
        PushRecent(t, seq, true, arrivalNanos, rttMicros);
        break;
      }
      PushRecent(t, n, false, 0, 0);
    }
  }
  // Received entries at the front leave the window.
  while (t->numRecent > 0 && RecentAt(t, 0).recvd) SettleReceived(t, PopOldest(t));
}

// Returns the rate as a fraction of 2^32, or 0 before the first loss event.
uint32_t VyrLossEventTrackerGetLossEventRate(const VyrLossEventTracker* t) {
  if (t->numIntervals < 2) return 0;
  // Newest interval first. With eight weights, the interval ring must not hold more than nine.
  static constexpr uint64_t kWeights[8] = {10, 10, 10, 10, 8, 6, 4, 2};
  auto length = [t](uint32_t k) {
    const VyrLossEventTracker::Interval& iv =
        t->intervals[(t->latestInterval + VYR_LOSS_EVENT_TRACKER_NINTERVALS - k) % VYR_LOSS_EVENT_TRACKER_NINTERVALS];
    // Both ends count, so a length is at least 1, and the mask handles an interval that crosses
    // the sequence wrap.
    return static_cast<uint64_t>(((iv.seqEnd - iv.seqStart) & kSeqMask) + 1);
  };
  uint64_t w = 0, t0 = 0, t1 = 0;
  // t0 includes the open interval and t1 leaves it out. Taking the larger means the open interval
  // counts only when it lowers the rate. With 50 open and 100 before it, w is 10, the totals are
  // 500 and 1000, and the rate is 10/1000, or 42949672.
  for (uint32_t i = 0; i + 1 < t->numIntervals; ++i) {
    w += kWeights[i];
    t0 += kWeights[i] * length(i);
    t1 += kWeights[i] * length(i + 1);
  }
  uint64_t total = t0 > t1 ? t0 : t1;
  // If all lengths are 1 the quotient would be 2^32, which does not fit in 32 bits, so the largest
  // value stands for a rate of one.
  if (total == w) return 0xFFFFFFFF;
  return static_cast<uint32_t>((w << 32) / total);
}
