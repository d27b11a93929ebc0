// Per received source: which of the latest N sequence numbers arrived, which
// are needed and which were requested by a NACK; builds generic NACKs.
//
// A sequence number's slot is its count since the tracker began (the 16-bit
// number extended past each wrap) modulo N, so that N consecutive numbers
// take N distinct slots whether or not N divides 65536. N lies in
// 1..VYR_NACK_TRACKER_MAX_WINDOW: a wider window could not tell serial
// order, so the tracker refuses it.
//
// A packet asked for goes into a NACK only once it has been missing for the
// reordering tolerance: a path with jitter brings packets out of order, and
// one that comes within the tolerance is not asked for at all. Times are
// the platform's monotonic clock.
//
// No lock: the RTCP session calls it under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vyr/Rtp/VyrRtcpPacket.h"

enum VyrNackTrackerState : uint8_t {
  VYR_NACK_TRACKER_NOT_NEEDED = 0,
  VYR_NACK_TRACKER_RECEIVED = 1,
  VYR_NACK_TRACKER_NEEDED = 2,
  VYR_NACK_TRACKER_NACKED = 3,
};

constexpr uint32_t VYR_NACK_TRACKER_MAX_WINDOW = 32768;

struct VyrNackTracker {
  std::vector<uint8_t> state;
  std::vector<int64_t> neededAt;  // per slot: when a needed packet was first asked for
  int64_t reorderTolerance = 0;   // nanoseconds
  uint32_t packetsNeeded = 0;
  uint32_t packetsReceived = 0;
  uint32_t nackedCount = 0;
  uint16_t earliestSeqReceived = 0;
  uint16_t latestSeqSeen = 0;
  // latestSeqSeen extended past the wraps: where the slots are counted from.
  uint64_t latestExtendedSeen = uint64_t{1} << 32;  // never below a window's reach
  bool sawSomething = false;
  bool receivedAny = false;
};

std::unique_ptr<VyrNackTracker> VyrNackTrackerConstruct(uint32_t windowSize);
std::unique_ptr<VyrNackTracker> VyrNackTrackerConstructCopy(const VyrNackTracker& other);
void VyrNackTrackerReset(VyrNackTracker* t);
bool VyrNackTrackerResize(VyrNackTracker* t, uint32_t newSize);
bool VyrNackTrackerPacketReceived(VyrNackTracker* t, uint16_t seq);
bool VyrNackTrackerSendNack(VyrNackTracker* t, uint16_t seq);
bool VyrNackTrackerIsNacking(const VyrNackTracker* t, uint16_t seq);
bool VyrNackTrackerClearNack(VyrNackTracker* t, uint16_t seq);
bool VyrNackTrackerAppendNackPackets(VyrNackTracker* t, uint32_t senderSsrc, uint32_t mediaSsrc,
                                     std::vector<VyrRtcpGenericNack>* list);
uint32_t VyrNackTrackerGetLossFraction(const VyrNackTracker* t);
void VyrNackTrackerSetReorderTolerance(VyrNackTracker* t, int64_t nanos);
// When the earliest packet asked for but not yet named in a NACK will be
// (monotonic nanoseconds), or 0 when none waits.
int64_t VyrNackTrackerNextNackTime(const VyrNackTracker* t);
