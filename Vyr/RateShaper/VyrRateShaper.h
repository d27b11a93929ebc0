// Send-rate shaper: three priority queues (LOW, NORM, HIGH) released by a
// pacing timer at the available bandwidth, with drop categories 0..7 and a
// drop level that delay rules lower and raise.
//
// Feeding, queries and control run on the media session's threads; the
// release callback runs on the timer manager's thread. The shaper's `lock`
// guards `timerRunning` and every field that feeding and the release
// callback share (drop level, category records, congestion and recovery
// starts, bandwidth, counters, wake and send times); each queue's lock
// guards its ring. Lock order: shaper lock, then a queue lock. The send and
// drop callbacks run with no lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Vyr/RateShaper/VyrRateTracker.h"
#include "Vyr/Sdk/VyrTimer.h"

enum { VYR_RATE_SHAPER_LOW = 0, VYR_RATE_SHAPER_NORM = 1, VYR_RATE_SHAPER_HIGH = 2, VYR_RATE_SHAPER_ALL_QUEUES = 3 };

struct VyrRateShaperConfig {
  uint32_t capacity = 0;
  uint32_t threshold[8] = {};
  bool dropAtFeed = false;
  uint32_t frameLimit = 0;
  uint32_t thinDelay = 0;  // ms
  bool collectStats = false;
};

// The media session's records for media type 0 video, 1 audio, 2 data.
VyrRateShaperConfig VyrRateShaperDefaultConfig(int mediaType);

// The shaper's packet handle: owned by the shaper while queued, then given to
// exactly one of the send or drop callbacks.
using VyrRateShaperPacketHandle = void*;
using VyrRateShaperSendCb = int (*)(void* userData, VyrRateShaperPacketHandle packet, uint32_t queue, uint32_t rtpTs);
using VyrRateShaperDropCb = void (*)(void* userData, VyrRateShaperPacketHandle packet);
using VyrRateShaperThresholdCb = void (*)(void* userData, uint32_t type, bool crossed);

struct VyrRateShaperPacket {
  VyrRateShaperPacketHandle packet = nullptr;
  uint32_t nBytes = 0;
  uint32_t rtpTs = 0;
  uint8_t category = 0;
  int64_t feedTime = 0;  // ns, monotonic
  bool erased = false;
  uint32_t srcId = 0;
  uint16_t seq = 0;
};

struct VyrRateShaperQueue {
  std::vector<VyrRateShaperPacket> ring;  // capacity + 1 slots
  uint32_t head = 0;
  uint32_t tail = 0;
  std::recursive_mutex lock;
  uint32_t len = 0;
  uint32_t capacity = 0;
  uint32_t index = 0;
  uint32_t frameCount = 0;
  int64_t firstTime = 0;  // ns, monotonic; 0 while empty
  bool collectStats = false;
  VyrRateTracker pDelayTracker;
  VyrRateTracker aDelayTracker;
  uint32_t maxADelay = 0;  // ms
  uint32_t maxPDelay = 0;  // ms
  uint32_t maxPackets = 0;
};

struct VyrRateShaperCategory {
  int64_t lastFeed = 0;
  bool active = false;
};

struct VyrRateShaperThreshold {
  uint32_t type = 0;
  uint32_t value = 0;
  bool crossed = false;
  VyrRateShaperThresholdCb callback = nullptr;
  void* userData = nullptr;
};

struct VyrRateShaper {
  VyrRateShaperQueue queues[3];
  VyrRateShaperSendCb sendCb = nullptr;
  VyrRateShaperDropCb dropCb = nullptr;
  void* userData = nullptr;
  VyrTimerManager* timerManager = nullptr;
  uint64_t timer = 0;
  int64_t lastSendTime = 0;  // ns, monotonic
  std::recursive_mutex lock;
  bool timerRunning = false;
  uint32_t availableBandwidth = 100000000;
  uint32_t droppedCount = 0;
  VyrRateShaperConfig config;
  bool stopped = true;
  int64_t estimatedWake = 0;
  int64_t expiry = 0;
  bool watching = false;
  int64_t lastStatusLog = 0;
  VyrRateTracker txInst;  // 60 ms of sent bits
  VyrRateTracker tx;      // 1 s of sent bits
  VyrRateTracker rx;      // 2 s of fed bits
  bool constructed = false;
  uint32_t maxBurst = 0;
  uint32_t burstBytes = 0;
  int32_t dropLevel = 8;
  int64_t congestionStart = 0;
  int64_t recoveryStart = 0;
  VyrRateShaperCategory categories[8];
  char label[128] = {};
  uint16_t lastFedSeq[1024] = {};
  uint16_t lastSentSeq[1024] = {};
  VyrRateShaperThreshold thresholds[3];
  uint32_t percent[8] = {};
  bool* destructedFlag = nullptr;
  std::thread::id callbackThread;  // of the release callback that set destructedFlag
};

bool VyrRateShaperInitialize();
void VyrRateShaperUninitialize();

// Null when construction fails. A configuration with capacity 0 gives a
// disabled shaper that refuses every packet and answers 0 to every query.
std::unique_ptr<VyrRateShaper> VyrRateShaperConstruct(const VyrRateShaperConfig& config, VyrTimerManager* timerManager,
                                                      void* userData, VyrRateShaperSendCb sendCb,
                                                      VyrRateShaperDropCb dropCb);
void VyrRateShaperDestruct(std::unique_ptr<VyrRateShaper> shaper);
void VyrRateShaperSetName(VyrRateShaper* s, const char* name, int mediaType);
bool VyrRateShaperFeedPacket(VyrRateShaper* s, VyrRateShaperPacketHandle packet, uint32_t nBytes, uint32_t rtpTs,
                             uint16_t seq, uint32_t queue, uint32_t category, uint32_t srcId);
void VyrRateShaperStart(VyrRateShaper* s);
void VyrRateShaperStop(VyrRateShaper* s);
void VyrRateShaperStopTimer(VyrRateShaper* s);
void VyrRateShaperSetAvailableBandwidth(VyrRateShaper* s, uint32_t bps);
uint32_t VyrRateShaperGetAvailableBandwidth(VyrRateShaper* s);
void VyrRateShaperScaleThresholds(VyrRateShaper* s, uint32_t baseDelayMs);
uint32_t VyrRateShaperEraseSource(VyrRateShaper* s, uint32_t queue, uint32_t srcId, uint32_t protectedRtpTs,
                                  uint16_t protectedSeq, uint32_t protectedCategory);
bool VyrRateShaperRegisterThreshold(VyrRateShaper* s, uint32_t type, uint32_t value, VyrRateShaperThresholdCb callback,
                                    void* userData);
void VyrRateShaperResetThreshold(VyrRateShaper* s, uint32_t type);
uint32_t VyrRateShaperGetQueueFill(VyrRateShaper* s, uint32_t queue, uint32_t* perMille, uint32_t* packets,
                                   uint32_t* bytes);
uint32_t VyrRateShaperGetQueuedPackets(VyrRateShaper* s, uint32_t queue);
uint32_t VyrRateShaperGetQueueDelay(VyrRateShaper* s, uint32_t queue, uint32_t kind, uint32_t statistic, int64_t now);
void VyrRateShaperGetQueueStats(VyrRateShaper* s, uint32_t queue, uint32_t kind, uint32_t statistic, uint32_t* delay,
                                uint32_t* packets, uint32_t* dropped, int32_t* dropLevel);
int32_t VyrRateShaperGetDropLevel(VyrRateShaper* s);

// The release side (VyrRateShaperTimer.cc).
void VyrRateShaperTimerCallback(VyrRateShaper* s);
void VyrRateShaperScheduleTimer(VyrRateShaper* s, int64_t when, int64_t now);

// Shared by feeding and release (VyrRateShaper.cc).
namespace vyr_shaper_internal {
uint32_t Count(const VyrRateShaperQueue& q);
uint32_t PredictedDelay(VyrRateShaper* s, uint32_t q);
uint32_t ActualDelay(const VyrRateShaperQueue& q, int64_t now);
bool QueuePop(VyrRateShaper* s, VyrRateShaperQueue& q, VyrRateShaperPacket* out);
uint32_t QueueEraseAttribute(VyrRateShaper* s, VyrRateShaperQueue& q, int kind, uint32_t value, uint32_t* bytes);
uint32_t FlushQueue(VyrRateShaper* s, VyrRateShaperQueue& q);
void UpdateQueueStats(VyrRateShaper* s, VyrRateShaperQueue& q, int64_t now);
void Log(VyrRateShaper* s, const char* category, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
}  // namespace vyr_shaper_internal
