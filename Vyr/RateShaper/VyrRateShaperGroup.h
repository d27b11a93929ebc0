// The media session's group of send-rate shapers: one entry per media type
// index 0..4 (0 video, 1 audio, 2 data valid; 3 and 4 never), each with its
// shaper and nine 1 s rate trackers, and one tracker for all media.
//
// The media session owns the group and calls it from its threads; the
// shapers and trackers lock themselves, and `statsStopped` is atomic, so the
// group needs no lock of its own. Construction and destruction happen on
// the session's owning thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Vyr/RateShaper/VyrRateShaper.h"
#include "Vyr/RateShaper/VyrRateTracker.h"

constexpr uint32_t VYR_RATE_SHAPER_GROUP_MEDIA = 5;  // index 5 addresses every valid entry where stated
constexpr uint32_t VYR_RATE_SHAPER_GROUP_TRACKERS = 9;

struct VyrRateShaperGroupEntry {
  std::unique_ptr<VyrRateShaper> shaper;
  VyrRateTracker trackers[VYR_RATE_SHAPER_GROUP_TRACKERS];
  uint32_t index = 0;
  bool valid = false;
};

struct VyrRateShaperGroup {
  VyrRateShaperGroupEntry entries[VYR_RATE_SHAPER_GROUP_MEDIA];
  VyrRateTracker allMedia;
  std::atomic<bool> statsStopped{false};
};

// `configs` are the records of media 0, 1 and 2; one with capacity 0 gives a
// disabled shaper. Null when a shaper cannot be built (nothing is left).
std::unique_ptr<VyrRateShaperGroup> VyrRateShaperGroupConstruct(VyrTimerManager* timerManager, void* userData,
                                                                VyrRateShaperSendCb sendCb,
                                                                VyrRateShaperDropCb dropCb,
                                                                const VyrRateShaperConfig configs[3]);
void VyrRateShaperGroupDestruct(std::unique_ptr<VyrRateShaperGroup> group);

// The entry's shaper, or null for an invalid media index.
VyrRateShaper* VyrRateShaperGroupGetShaper(VyrRateShaperGroup* g, uint32_t media);
void VyrRateShaperGroupSetName(VyrRateShaperGroup* g, uint32_t media, const char* name);
bool VyrRateShaperGroupFeed(VyrRateShaperGroup* g, uint32_t media, VyrRateShaperPacketHandle packet, uint32_t nBytes,
                            uint32_t rtpTs, uint16_t seq, uint32_t queue, uint32_t category, uint32_t srcId);
void VyrRateShaperGroupStart(VyrRateShaperGroup* g, uint32_t media);
void VyrRateShaperGroupStop(VyrRateShaperGroup* g, uint32_t media);
void VyrRateShaperGroupStopTimers(VyrRateShaperGroup* g, uint32_t media);
void VyrRateShaperGroupSetAvailableBandwidth(VyrRateShaperGroup* g, uint32_t media, uint32_t bps);
uint32_t VyrRateShaperGroupGetAvailableBandwidth(VyrRateShaperGroup* g, uint32_t media);
uint32_t VyrRateShaperGroupEraseSource(VyrRateShaperGroup* g, uint32_t media, uint32_t srcId,
                                       uint32_t protectedRtpTs, uint16_t protectedSeq);
bool VyrRateShaperGroupRegisterThreshold(VyrRateShaperGroup* g, uint32_t media, uint32_t type, uint32_t value,
                                         VyrRateShaperThresholdCb callback, void* userData);
void VyrRateShaperGroupResetThreshold(VyrRateShaperGroup* g, uint32_t media, uint32_t type);
uint32_t VyrRateShaperGroupGetQueueDelay(VyrRateShaperGroup* g, uint32_t media, uint32_t queue, uint32_t kind,
                                         uint32_t statistic, int64_t now);
void VyrRateShaperGroupGetQueueStats(VyrRateShaperGroup* g, uint32_t media, uint32_t queue, uint32_t kind,
                                     uint32_t statistic, uint32_t* delay, uint32_t* packets, uint32_t* dropped,
                                     int32_t* dropLevel);
// Tracker slot 0..8 of media 0..4; any other pair is the all-media tracker
// (the session uses media 5, slot 9). Nothing (0) while statistics are stopped.
void VyrRateShaperGroupUpdateRate(VyrRateShaperGroup* g, uint32_t media, uint32_t slot, uint32_t bits, int64_t now);
uint32_t VyrRateShaperGroupGetRate(VyrRateShaperGroup* g, uint32_t media, uint32_t slot, int64_t now);
