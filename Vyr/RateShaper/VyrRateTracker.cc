/*
 * Measures rates over sliding windows: units per second, frames per second and the tick rate of a
 * media clock. The unit tracker adds samples to a ring of time buckets that is allocated on the
 * first update, and readers drop expired buckets from the tail before they use the running totals,
 * which must match the live buckets. A process-wide lock covers building and teardown, while a
 * lock in each tracker covers its samples. The frame tracker keeps a ring of recent frame ids, and
 * the clock tracker averages over a short history and takes no lock itself. A unit tracker must be
 * constructed before its first update, because that sets the window and clears the state flags.
 */
#include "Vyr/RateShaper/VyrRateTracker.h"

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrRateTracker";
constexpr int kBuckets = VYR_RATE_TRACKER_NumSampleBuckets;

// Allocated once and deliberately not deleted, so the mutex stays usable for trackers that are
// torn down during static destruction at process exit.
std::recursive_mutex& processLock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Called from the first update. The flags are tested under the process lock, so of two first
// updates arriving together one allocates and the other finds the work done and also gets true.
bool DoConstructInternal_(VyrRateTracker* t) {
  std::lock_guard<std::recursive_mutex> g(processLock());
  if (t->constructed) {
    VyrLog(kCat, VYR_LOG_WARNING, "Double construction for Rate Tracker");
    return true;
  }
  if (t->destructing) {
    VyrLog(kCat, VYR_LOG_WARNING, "Rate Tracker internal construction failed: the object is being destructed");
    return false;
  }
  if (!t->sampleBucket.empty()) VyrLog(kCat, VYR_LOG_WARNING, "Double memory allocation attempt");
  t->sampleBucket.assign(kBuckets, VyrRateTrackerBucket{});
  t->constructed = true;
  return true;
}

// Empties the buckets but keeps them allocated, so the next update needs no new construction.
void clearAll(VyrRateTracker* t) {
  for (auto& b : t->sampleBucket) b = VyrRateTrackerBucket{};
  t->headIdx = t->tailIdx = 0;
  t->totalUnits = t->sampleCount = t->bucketCount = 0;
}

// The caller must hold the tracker's lock. Subtracts expired buckets from the totals, oldest
// first.
void DoCleanUp_(VyrRateTracker* t, int64_t now) {
  if (t->bucketCount == 0) return;
  const VyrRateTrackerBucket& head = t->sampleBucket[t->headIdx];
  // A reading time older than the newest sample is moved up to it, so a late caller does not see
  // negative ages.
  if (now < head.lastTime) now = head.lastTime;
  if (now - head.lastTime > t->window) {
    clearAll(t);
    return;
  }
  while (t->bucketCount > 0) {
    VyrRateTrackerBucket& tail = t->sampleBucket[t->tailIdx];
    // A bucket is judged by its first sample and leaves as a whole, so its later samples may go
    // slightly before their own time is up.
    if (now - tail.firstTime <= t->window) break;
    t->totalUnits -= tail.units;
    t->sampleCount -= tail.numSamples;
    t->bucketCount--;
    tail = VyrRateTrackerBucket{};
    if (t->bucketCount == 0) {
      t->tailIdx = t->headIdx = 0;
      break;
    }
    t->tailIdx = (t->tailIdx + 1) % kBuckets;
  }
}

// Divides by the full window however little of it has been filled, so the rate climbs gradually
// after a start: 500000 units in a 2 s window give 250000. The product is widened to 64 bits
// before the division.
uint32_t rateOf(VyrRateTracker* t) {
  if (t->bucketCount == 0 || t->window <= 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(t->totalUnits) * 1000000000ULL / static_cast<uint64_t>(t->window));
}

uint32_t DoUpdate_(VyrRateTracker* t, uint32_t units, int64_t now, bool wantRate) {
  // Builds the buckets on first use; a tracker whose destruction has begun refuses the sample and
  // returns 0.
  if (!t->constructed && (t->destructing || !DoConstructInternal_(t))) return 0;
  std::lock_guard<std::recursive_mutex> g(t->lock);
  if (t->sampleBucket.empty()) {
    VyrLog(kCat, VYR_LOG_WARNING, "Failed to update Rate Tracker: buffer is not allocated");
    return 0;
  }
  const int64_t span = t->window / kBuckets;
  VyrRateTrackerBucket* head = &t->sampleBucket[t->headIdx];
  // Small steps back in time are accepted silently and larger ones are logged; in both cases the
  // sample is still counted.
  if (t->bucketCount > 0 && head->lastTime - now > span) {
    int64_t back = head->lastTime - now;
    VyrLog(kCat, VYR_LOG_INFO, "Time has gone backwards by %d.%03d ms", static_cast<int>(back / 1000000),
           static_cast<int>(back / 1000 % 1000));
  }
  if (t->bucketCount > 0) {
    int64_t age = now - head->firstTime;
    // A sample older than the bucket's start counts as age 0 and goes into the current bucket.
    if (age < 0) age = 0;
    if (age > span) {
      // The head moves by one bucket however long the gap was, because buckets carry their own
      // times and are not fixed slots.
      t->headIdx = (t->headIdx + 1) % kBuckets;
      // Meeting the tail means the ring is full: the oldest bucket is taken out of the totals and
      // reused. The count is set to one less than full because the fresh bucket is added to it
      // just below.
      if (t->headIdx == t->tailIdx) {
        VyrRateTrackerBucket& tail = t->sampleBucket[t->tailIdx];
        t->bucketCount = kBuckets - 1;
        t->totalUnits -= tail.units;
        t->sampleCount -= tail.numSamples;
        tail = VyrRateTrackerBucket{};
        t->tailIdx = (t->tailIdx + 1) % kBuckets;
      }
      head = &t->sampleBucket[t->headIdx];
    }
  }
  head->lastTime = now;
  // No samples marks a bucket as fresh, which is why removed buckets are always reset to their
  // empty state.
  if (head->numSamples == 0) {
    head->firstTime = now;
    t->bucketCount++;
  }
  head->numSamples++;
  head->units += units;
  if (units > head->maxSample) head->maxSample = units;
  t->sampleCount++;
  t->totalUnits += units;
  // A plain update skips expiry; old buckets leave at the next read or when the ring wraps.
  if (!wantRate) return 0;
  DoCleanUp_(t, now);
  return rateOf(t);
}

}  // namespace

bool VyrRateTrackerInitialize() {
  // Creates the shared mutex up front; the returned reference is not needed.
  processLock();
  return VyrLogRegisterCategory(kCat, "Rate tracker and calculator");
}

void VyrRateTrackerUninitialize() {}

// Allocates nothing. Clearing the destructing flag also lets a destructed tracker be used again.
void VyrRateTrackerConstruct(VyrRateTracker* t, int64_t windowNanos) {
  t->window = windowNanos;
  t->constructed = false;
  t->destructing = false;
}

void VyrRateTrackerDestruct(VyrRateTracker* t) {
  {
    std::lock_guard<std::recursive_mutex> g(processLock());
    // Raised under the process lock before the buckets are freed, so a first update running at the
    // same time either finishes building beforehand or is turned away.
    t->destructing = true;
  }
  if (t->constructed) {
    std::lock_guard<std::recursive_mutex> g(t->lock);
    t->sampleBucket.clear();
    t->sampleBucket.shrink_to_fit();
    t->constructed = false;
  }
}

void VyrRateTrackerReset(VyrRateTracker* t) {
  if (!t->constructed) return;
  std::lock_guard<std::recursive_mutex> g(t->lock);
  if (t->bucketCount > 0) clearAll(t);
}

int64_t VyrRateTrackerGetWindow(VyrRateTracker* t) { return t->window; }

void VyrRateTrackerUpdate(VyrRateTracker* t, uint32_t units, int64_t now) { DoUpdate_(t, units, now, false); }

void VyrRateTrackerUpdateNow(VyrRateTracker* t, uint32_t units) {
  DoUpdate_(t, units, plat::Clock::monotonicNanos(), false);
}

uint32_t VyrRateTrackerUpdateAndGetRate(VyrRateTracker* t, uint32_t units, int64_t now) {
  return DoUpdate_(t, units, now, true);
}

uint32_t VyrRateTrackerGetRate(VyrRateTracker* t, int64_t now) {
  if (!t->constructed) return 0;
  std::lock_guard<std::recursive_mutex> g(t->lock);
  DoCleanUp_(t, now);
  return rateOf(t);
}

uint32_t VyrRateTrackerGetRateNow(VyrRateTracker* t) { return VyrRateTrackerGetRate(t, plat::Clock::monotonicNanos()); }

uint32_t VyrRateTrackerGetAverageSample(VyrRateTracker* t, int64_t now) {
  if (!t->constructed) return 0;
  std::lock_guard<std::recursive_mutex> g(t->lock);
  DoCleanUp_(t, now);
  return t->sampleCount == 0 ? 0 : t->totalUnits / t->sampleCount;
}

// The maximum is kept per bucket, so a large sample stops counting when its bucket expires. The
// walk checks for the head after reading, so a single bucket, where tail and head coincide, is
// still visited.
uint32_t VyrRateTrackerGetMaxSample(VyrRateTracker* t, int64_t now) {
  if (!t->constructed) return 0;
  std::lock_guard<std::recursive_mutex> g(t->lock);
  DoCleanUp_(t, now);
  if (t->bucketCount == 0) return 0;
  uint32_t best = 0;
  for (int i = t->tailIdx;; i = (i + 1) % kBuckets) {
    if (t->sampleBucket[i].maxSample > best) best = t->sampleBucket[i].maxSample;
    if (i == t->headIdx) break;
  }
  return best;
}

uint32_t VyrRateTrackerGetCollectedRate(VyrRateTracker* t) {
  if (!t->constructed) return 0;
  std::lock_guard<std::recursive_mutex> g(t->lock);
  DoCleanUp_(t, plat::Clock::monotonicNanos());
  if (t->bucketCount == 0) return 0;
  int64_t span = t->sampleBucket[t->headIdx].lastTime - t->sampleBucket[t->tailIdx].firstTime;
  if (span <= 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(t->totalUnits) * 1000000000ULL / static_cast<uint64_t>(span));
}

// --- frame rate -------------------------------------------------------------

bool VyrFrameRateTrackerInitialize() {
  processLock();
  return VyrLogRegisterCategory("VyrFrameRateTracker", "Frame rate tracker and calculator");
}

bool VyrFrameRateTrackerConstruct(VyrFrameRateTracker* t) {
  std::lock_guard<std::recursive_mutex> g(processLock());
  t->entries.assign(VYR_FRAME_RATE_TRACKER_Entries, {});
  t->head = t->count = 0;
  return true;
}

void VyrFrameRateTrackerDestruct(VyrFrameRateTracker* t) {
  std::lock_guard<std::recursive_mutex> g(processLock());
  t->entries.clear();
  t->count = 0;
}

// Counts each frame id once while it remains in the ring, so several updates for one frame keep
// the time of the first. A duplicate also returns true; false means the ring has no storage.
bool VyrFrameRateTrackerUpdateWithTime(VyrFrameRateTracker* t, uint32_t frameId, int64_t time) {
  std::lock_guard<std::recursive_mutex> g(t->lock);
  if (t->entries.empty()) return false;
  const int n = VYR_FRAME_RATE_TRACKER_Entries;
  for (int i = 0; i < t->count; ++i) {
    if (t->entries[(t->head + i) % n].frameId == frameId) {
      VyrLog("VyrFrameRateTracker", VYR_LOG_DEBUG, "FrameRate Buffer update: frame [%u] was found in the buffer, not added",
             frameId);
      return true;
    }
  }
  // A full ring gives up its oldest frame, so the reported rate cannot exceed the number of
  // entries.
  if (t->count == n) {
    t->head = (t->head + 1) % n;
    t->count--;
  }
  t->entries[(t->head + t->count) % n] = {frameId, time};
  t->count++;
  return true;
}

bool VyrFrameRateTrackerUpdate(VyrFrameRateTracker* t, uint32_t frameId) {
  return VyrFrameRateTrackerUpdateWithTime(t, frameId, plat::Clock::monotonicNanos());
}

// The frames left after expiry are the ones from the last second, so their count is the rate. A
// frame exactly one second old still counts. If even the newest is older than that, the ring is
// emptied in one step.
uint32_t VyrFrameRateTrackerGetRateWithTime(VyrFrameRateTracker* t, int64_t now) {
  std::lock_guard<std::recursive_mutex> g(t->lock);
  if (t->entries.empty() || t->count == 0) return 0;
  const int n = VYR_FRAME_RATE_TRACKER_Entries;
  if (now - t->entries[(t->head + t->count - 1) % n].time > 1000000000) {
    t->count = 0;
    t->head = 0;
    return 0;
  }
  while (t->count > 0 && now - t->entries[t->head].time > 1000000000) {
    t->head = (t->head + 1) % n;
    t->count--;
  }
  return static_cast<uint32_t>(t->count);
}

uint32_t VyrFrameRateTrackerGetRate(VyrFrameRateTracker* t) {
  return VyrFrameRateTrackerGetRateWithTime(t, plat::Clock::monotonicNanos());
}

// --- clock rate -------------------------------------------------------------

void VyrClockRateTrackerConstruct(VyrClockRateTracker* t, uint32_t historyWindowSize) {
  t->samples.clear();
  t->historyWindowSize = historyWindowSize;
}

void VyrClockRateTrackerDestruct(VyrClockRateTracker* t) { t->samples.clear(); }

void VyrClockRateTrackerReset(VyrClockRateTracker* t) { t->samples.clear(); }

void VyrClockRateTrackerUpdate(VyrClockRateTracker* t, uint32_t rtpTs, int64_t time) {
  // A history size of 0 turns the tracker off.
  if (t->historyWindowSize == 0) return;
  if (t->samples.size() >= t->historyWindowSize) t->samples.pop_front();
  t->samples.push_back({time, rtpTs});
}

// Averages the rates between the given point and each stored sample, without storing the point;
// that takes a separate update. A stored sample 3000 ticks and 33333333 ns back yields 90000.
uint32_t VyrClockRateTrackerGetRate(VyrClockRateTracker* t, uint32_t rtpTs, int64_t time) {
  uint32_t sum = 0;
  uint32_t counted = 0;
  for (const auto& s : t->samples) {
    // A sample taken at the same time would cause a division by zero, so it is left out of the
    // average.
    if (s.time == time) {
      if (s.rtpTs != rtpTs) {
        VyrLog("VyrRateTracker", VYR_LOG_WARNING,
               "Clock rate tracker previous sample %lu and current sample %lu are both at monotonic time %lld.%09ld -- "
               "time resolution problem?",
               static_cast<unsigned long>(s.rtpTs), static_cast<unsigned long>(rtpTs),
               static_cast<long long>(time / 1000000000), static_cast<long>(time % 1000000000));
      }
      continue;
    }
    // The unsigned difference read as a signed value survives timestamp wrap-around: from
    // 4294967196 to 100 is 200 ticks. Within 32 bits, the product with 1000000000 still fits in
    // 64.
    int64_t ticks = static_cast<int32_t>(rtpTs - s.rtpTs);
    sum += static_cast<uint32_t>(ticks * 1000000000LL / (time - s.time));
    counted++;
  }
  return counted == 0 ? 0 : sum / counted;
}
