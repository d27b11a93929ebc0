// The bandwidth reallocation: every 100 ms, after a change of the maximum
// send bandwidth, after bandwidth feedback and when local sources start or
// stop, it splits the send bandwidth between audio, video and data, sets
// each shaper's output rate and each type's target encode rate, and divides
// a type's target among its senders.
//
// The arithmetic is in pure functions (any thread); the session functions
// run on the caller's thread and take the session's locks only inside the
// aggregate queries.
#pragma once

#include <cstdint>
#include <vector>

struct VyrClientMediaSession;

constexpr uint32_t VYR_REALLOCATION_TYPES = 5;
constexpr uint32_t VYR_REALLOCATION_MAX_DELAY_THRESHOLD_MS = 250;
constexpr uint32_t VYR_REALLOCATION_MIN_RTCP_BANDWIDTH = 10000;
constexpr uint32_t VYR_REALLOCATION_UNKNOWN_DELAY = 0xFFFFFFFF;

// The piecewise-linear table of the data share by queue delay (x in 10 ms).
uint32_t VyrBandwidthDelayTable(uint32_t x);
// The data share in percent for a data queue delay (ms) and quality level.
uint32_t VyrBandwidthDataPercent(uint32_t delayMs, uint32_t qualityLevel);
// Three frame times capped at 250 ms for 2..99 frame/s, else 0 (leave it).
uint32_t VyrBandwidthVideoDelayThreshold(uint32_t frameRate);

struct VyrReallocationInput {
  uint32_t maxSendBandwidth = 0;
  uint32_t linkLimit = 0xFFFFFFFF;
  uint32_t availableBandwidth = 0;
  bool hasConnection[VYR_REALLOCATION_TYPES] = {};
  uint32_t enabled[VYR_REALLOCATION_TYPES] = {};
  uint32_t maxRate[VYR_REALLOCATION_TYPES] = {};
  uint32_t rangeMin[VYR_REALLOCATION_TYPES] = {};
  uint32_t rangeMax[VYR_REALLOCATION_TYPES] = {};
  uint32_t dataQualityLevel = 0;
  uint32_t dataQueueDelay = 0;        // first measure, ms
  uint32_t dataActualDelay = 0;       // second measure, ms
  uint32_t previousDataDelay = 0;
  uint32_t videoFrameRate = 0;
  uint32_t videoQueueDelay = 0;       // ms
  uint32_t receivedRate[VYR_REALLOCATION_TYPES] = {};
};

struct VyrReallocationResult {
  bool ran = false;          // false: nothing is changed
  bool noBandwidth = false;  // the "No bandwidth" case
  uint32_t alloc[VYR_REALLOCATION_TYPES] = {};
  uint32_t encode[VYR_REALLOCATION_TYPES] = {};
  uint32_t rtcp[VYR_REALLOCATION_TYPES] = {};  // per connection type, at least 10,000 where one exists
  uint32_t videoDelayThreshold = 0;            // 0: leave the shaper's
  uint32_t dataDelay = 0;                      // to keep as the previous delay
};

VyrReallocationResult VyrBandwidthReallocationCompute(const VyrReallocationInput& in);

// One sender's part of a target distribution.
struct VyrTargetShare {
  uint32_t minimum = 0;
  uint32_t maxBitRate = 0;
  uint32_t actualRate = 0;
  uint32_t currentTarget = 0;
  bool hasSent = false;
  uint32_t alloc = 0;  // out
};

// Divides `target` among the senders; false when their maximum rates sum to 0.
bool VyrBandwidthDistributeTarget(std::vector<VyrTargetShare>* shares, uint32_t target);

void VyrBandwidthReallocationCalculate(VyrClientMediaSession* m);
void VyrClientMediaSessionSetTargetEncodeBitRate(VyrClientMediaSession* m, uint32_t sourceType, uint32_t target);
