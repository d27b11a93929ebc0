// Sliding-window rate tracker (50 buckets), frame-rate tracker (frames seen
// in the last second) and clock-rate tracker (RTP ticks per second).
//
// VyrRateTracker and VyrFrameRateTracker lock themselves: any thread may
// update and query them. VyrClockRateTracker has no lock; its owner uses it
// from one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

constexpr int VYR_RATE_TRACKER_NumSampleBuckets = 50;

struct VyrRateTrackerBucket {
  int64_t firstTime = 0;  // ns, monotonic
  int64_t lastTime = 0;  // ns, monotonic
  uint32_t units = 0;
  uint32_t maxSample = 0;
  uint32_t numSamples = 0;
};

struct VyrRateTracker {
  std::vector<VyrRateTrackerBucket> sampleBucket;  // empty until the first update
  std::atomic<bool> constructed{false};  // read before the lock is taken
  bool destructing = false;
  int headIdx = 0;
  int tailIdx = 0;
  uint32_t totalUnits = 0;
  uint32_t sampleCount = 0;
  uint32_t bucketCount = 0;
  std::recursive_mutex lock;
  int64_t window = 0;  // ns
};

bool VyrRateTrackerInitialize();
void VyrRateTrackerUninitialize();
void VyrRateTrackerConstruct(VyrRateTracker* t, int64_t windowNanos);
void VyrRateTrackerDestruct(VyrRateTracker* t);
void VyrRateTrackerReset(VyrRateTracker* t);
int64_t VyrRateTrackerGetWindow(VyrRateTracker* t);
void VyrRateTrackerUpdate(VyrRateTracker* t, uint32_t units, int64_t now);
void VyrRateTrackerUpdateNow(VyrRateTracker* t, uint32_t units);
uint32_t VyrRateTrackerUpdateAndGetRate(VyrRateTracker* t, uint32_t units, int64_t now);
uint32_t VyrRateTrackerGetRate(VyrRateTracker* t, int64_t now);
uint32_t VyrRateTrackerGetRateNow(VyrRateTracker* t);
uint32_t VyrRateTrackerGetAverageSample(VyrRateTracker* t, int64_t now);
uint32_t VyrRateTrackerGetMaxSample(VyrRateTracker* t, int64_t now);
uint32_t VyrRateTrackerGetCollectedRate(VyrRateTracker* t);

constexpr int VYR_FRAME_RATE_TRACKER_Entries = 120;

struct VyrFrameRateTracker {
  struct Entry {
    uint32_t frameId = 0;
    int64_t time = 0;  // ns, monotonic
  };
  std::vector<Entry> entries;
  int head = 0;  // oldest
  int count = 0;
  std::recursive_mutex lock;
};

bool VyrFrameRateTrackerInitialize();
bool VyrFrameRateTrackerConstruct(VyrFrameRateTracker* t);
void VyrFrameRateTrackerDestruct(VyrFrameRateTracker* t);
bool VyrFrameRateTrackerUpdateWithTime(VyrFrameRateTracker* t, uint32_t frameId, int64_t time);
bool VyrFrameRateTrackerUpdate(VyrFrameRateTracker* t, uint32_t frameId);
uint32_t VyrFrameRateTrackerGetRateWithTime(VyrFrameRateTracker* t, int64_t now);
uint32_t VyrFrameRateTrackerGetRate(VyrFrameRateTracker* t);

struct VyrClockRateTracker {
  struct Sample {
    int64_t time;
    uint32_t rtpTs;
  };
  std::deque<Sample> samples;
  uint32_t historyWindowSize = 0;
};

void VyrClockRateTrackerConstruct(VyrClockRateTracker* t, uint32_t historyWindowSize);
void VyrClockRateTrackerDestruct(VyrClockRateTracker* t);
void VyrClockRateTrackerReset(VyrClockRateTracker* t);
void VyrClockRateTrackerUpdate(VyrClockRateTracker* t, uint32_t rtpTs, int64_t time);
uint32_t VyrClockRateTrackerGetRate(VyrClockRateTracker* t, uint32_t rtpTs, int64_t time);
