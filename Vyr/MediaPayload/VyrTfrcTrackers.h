// The two signals the receiver feeds bandwidth adjustment: a growing queue
// (read from the "#tfrc" send times, compared over about a second) and
// loss (a TFRC-style rate over the recent gaps in "#session-seq").
//
// Not locked here: the bandwidth record that holds them already serializes
// every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

bool VyrTfrcTrackersInitialize();

// 24-bit session sequence arithmetic.
bool VyrSeqLess(uint32_t a, uint32_t b);
uint32_t VyrSeqDist(uint32_t a, uint32_t b);
uint32_t VyrSeqNext(uint32_t a);

// What the media session knows about a packet's reception; INT64_MAX means
// the reception time is not known.
struct VyrPacketReceiveRecord {
  int64_t receptionTime = INT64_MAX;  // ns, monotonic
};

struct VyrDelayDiffTracker {
  struct Entry {
    int64_t arrival = 0;
    uint32_t sendTime = 0;  // µs, the sender's clock
  };
  int64_t window = 1000000000;
  int64_t minSpacing = 10000000;
  std::vector<Entry> queue;  // ring; doubles when full
  size_t head = 0;           // oldest: the reference packet
  size_t count = 0;
  int64_t referenceArrival = 0;
  uint32_t referenceSendTime = 0;  // µs, the sender's clock
  bool haveReference = false;
  int64_t lastAdded = 0;
  int64_t avgDelayDiff = 0;
  int64_t avgArrivalDiff = 10000000;
};

bool VyrDelayDiffTrackerConstruct(VyrDelayDiffTracker* t);
void VyrDelayDiffTrackerDestruct(VyrDelayDiffTracker* t);
void VyrDelayDiffTrackerReset(VyrDelayDiffTracker* t);
// True when a new delay difference went into the averages.
bool VyrDelayDiffTrackerAddPacket_(VyrDelayDiffTracker* t, uint32_t sendTimeMicros, const char* name,
                                   int64_t arrivalNanos, const VyrPacketReceiveRecord* record);

constexpr int VYR_LOSS_EVENT_TRACKER_NDUPACK = 3;
constexpr int VYR_LOSS_EVENT_TRACKER_NINTERVALS = 9;

struct VyrLossEventTracker {
  struct Recent {
    uint32_t seq = 0;
    bool recvd = false;
    int64_t arrival = 0;
    uint32_t rtt = 0;  // µs
  };
  struct Interval {
    uint32_t seqStart = 0;
    uint32_t seqEnd = 0;
    int64_t startTime = 0;  // ns, monotonic
  };
  Recent recent[VYR_LOSS_EVENT_TRACKER_NDUPACK];
  uint32_t numRecent = 0;
  uint32_t latestRecent = 0;
  struct {
    uint32_t seq = 0;
    int64_t arrival = 0;
    uint32_t rtt = 0;  // µs
    bool valid = false;
  } beforeRecent;
  Interval intervals[VYR_LOSS_EVENT_TRACKER_NINTERVALS];
  uint32_t numIntervals = 0;
  uint32_t latestInterval = 0;
  uint32_t lossEventRtt = 0;  // µs
};

bool VyrLossEventTrackerConstruct(VyrLossEventTracker* t);
void VyrLossEventTrackerDestruct(VyrLossEventTracker* t);
void VyrLossEventTrackerReset(VyrLossEventTracker* t);
void VyrLossEventTrackerUpdate(VyrLossEventTracker* t, uint32_t seq, uint32_t rttMicros, int64_t arrivalNanos,
                               bool* newLossEvent);
uint32_t VyrLossEventTrackerGetLossEventRate(const VyrLossEventTracker* t);
