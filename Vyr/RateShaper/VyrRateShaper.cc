#include "Vyr/RateShaper/VyrRateShaper.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

using namespace vyr_shaper_internal;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr const char* kCat = "VyrRateShaper";
constexpr const char* kFeed = "VyrRateShaperFeed";
constexpr const char* kDrop = "VyrRateShaperDrop";
constexpr const char* kClean = "VyrRateShaperClean";
constexpr const char* kTimer = "VyrRateShaperTimer";
constexpr const char* kSeq = "VyrRateShaperSeqNum";
constexpr const char* kThresh = "VyrRateShaperThresh";

uint32_t kbps(uint32_t bps) { return bps / 1000; }

uint32_t fillPercent(const VyrRateShaperQueue& q) { return q.capacity == 0 ? 0 : Count(q) * 100 / q.capacity; }

void notifyThresholds(VyrRateShaper* s, VyrRateShaperQueue& q) {
  if (q.index != VYR_RATE_SHAPER_NORM) return;
  for (auto& slot : s->thresholds) {
    if (!slot.callback) continue;
    uint32_t value = slot.type == 0 ? q.len : slot.type == 1 ? q.frameCount : (s->stopped ? 0 : fillPercent(q));
    bool crossed = value >= slot.value;
    if (crossed == slot.crossed) continue;
    Log(s, kThresh, VYR_LOG_DEBUG, "%s Threshold notified: type %u, value %u, crossed %u -> %u, changeOnly %u", s->label,
        slot.type, slot.value, slot.crossed, crossed, 1u);
    slot.crossed = crossed;
    slot.callback(slot.userData, slot.type, crossed);
  }
}

bool push(VyrRateShaperQueue& q, const VyrRateShaperPacket& entry) {
  uint32_t slots = q.capacity + 1;
  if ((q.tail + 1) % slots == q.head) return false;
  bool wasEmpty = q.head == q.tail;
  uint32_t lastTs = wasEmpty ? 0 : q.ring[(q.tail + slots - 1) % slots].rtpTs;
  q.ring[q.tail] = entry;
  q.tail = (q.tail + 1) % slots;
  q.len += entry.nBytes;
  if (wasEmpty || lastTs != entry.rtpTs) q.frameCount++;
  if (wasEmpty) q.firstTime = entry.feedTime;
  return true;
}

void resetThresholdSlot(VyrRateShaper* s, uint32_t type) {
  VyrRateShaperThreshold& slot = s->thresholds[type];
  Log(s, kThresh, VYR_LOG_DEBUG, "%s Threshold reset: type %u, value %u, crossed %u", s->label, type, slot.value,
      slot.crossed);
  slot = VyrRateShaperThreshold{};
  slot.type = type;
}

uint32_t eraseSourceInQueue(VyrRateShaper* s, VyrRateShaperQueue& q, uint32_t srcId, uint32_t protectedRtpTs,
                            uint16_t protectedSeq, uint32_t protectedCategory) {
  Guard g(q.lock);
  if (Count(q) == 0) return 0;
  uint32_t sizeBefore = q.len;
  uint32_t pBefore = PredictedDelay(s, q.index);
  uint32_t erased = 0;
  uint32_t slots = q.capacity + 1;
  for (uint32_t i = q.head; i != q.tail; i = (i + 1) % slots) {
    VyrRateShaperPacket& e = q.ring[i];
    if (e.erased || e.srcId != srcId || e.category < protectedCategory + 1) continue;
    if (protectedRtpTs != 0 &&
        (e.rtpTs == protectedRtpTs || (static_cast<uint16_t>(e.seq - protectedSeq) & 0x8000) == 0)) {
      continue;
    }
    e.erased = true;
    q.len -= e.nBytes;
    e.nBytes = 0;
    erased++;
    Log(s, kClean, VYR_LOG_DEBUG, "%s Packet erased from queue %u. Reason SOURCE, srcId %u, seq# %u, category %u",
        s->label, q.index, e.srcId, e.seq, e.category);
  }
  if (erased) {
    Log(s, kClean, VYR_LOG_DEBUG,
        "%s %u packets (src %u) removed from queue %u. Protected: rtpTs %u, dropCat %u, seqNum %u. Size: %u -> %u, "
        "p-delay: %u -> %u",
        s->label, erased, srcId, q.index, protectedRtpTs, protectedCategory, protectedSeq, sizeBefore, q.len, pBefore,
        PredictedDelay(s, q.index));
  }
  return erased;
}

}  // namespace

namespace vyr_shaper_internal {

void Log(VyrRateShaper*, const char* category, int level, const char* format, ...) {
  if (!VyrLogIsEnabled(category, level)) return;
  va_list args;
  va_start(args, format);
  VyrLogV(category, level, format, args);
  va_end(args);
}

uint32_t Count(const VyrRateShaperQueue& q) {
  if (q.capacity == 0) return 0;
  uint32_t slots = q.capacity + 1;
  return (q.tail + slots - q.head) % slots;
}

uint32_t PredictedDelay(VyrRateShaper* s, uint32_t qi) {
  uint64_t bytes = 0;
  for (uint32_t i = qi; i < 3; ++i) bytes += s->queues[i].len;
  if (bytes == 0) return 0;
  uint32_t bw = s->availableBandwidth;
  if (bw == 0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(8 * bytes * 1000 / bw);
}

uint32_t ActualDelay(const VyrRateShaperQueue& q, int64_t now) {
  if (Count(q) == 0 || now == 0 || q.firstTime == 0) return 0;
  int64_t d = now - q.firstTime;
  return d < 0 ? 0 : static_cast<uint32_t>(d / 1000000);
}

bool QueuePop(VyrRateShaper* s, VyrRateShaperQueue& q, VyrRateShaperPacket* out) {
  Guard g(q.lock);
  if (q.capacity == 0 || q.head == q.tail) return false;
  uint32_t slots = q.capacity + 1;
  *out = q.ring[q.head];
  q.ring[q.head] = VyrRateShaperPacket{};
  q.head = (q.head + 1) % slots;
  q.len -= out->nBytes;
  if (q.head == q.tail) {
    q.frameCount = 0;
    q.firstTime = 0;
    q.len = 0;
    if (q.index == VYR_RATE_SHAPER_NORM) {
      for (auto& slot : s->thresholds) {
        if (!slot.callback) continue;
        Log(s, kThresh, VYR_LOG_DEBUG, "%s Threshold notified: type %u, value %u, crossed %u -> %u, changeOnly %u",
            s->label, slot.type, slot.value, slot.crossed, 0u, 0u);
        slot.crossed = false;
        slot.callback(slot.userData, slot.type, false);
      }
    }
  } else {
    const VyrRateShaperPacket& next = q.ring[q.head];
    q.firstTime = next.feedTime;
    if (next.rtpTs != out->rtpTs && q.frameCount > 0) q.frameCount--;
    notifyThresholds(s, q);
  }
  return true;
}

uint32_t QueueEraseAttribute(VyrRateShaper* s, VyrRateShaperQueue& q, int kind, uint32_t value, uint32_t* bytes) {
  static const char* const kReasons[] = {"seqNum", "srcId", "dropCategory"};
  Guard g(q.lock);
  uint32_t erased = 0;
  if (q.capacity == 0) return 0;
  uint32_t slots = q.capacity + 1;
  for (uint32_t i = q.head; i != q.tail; i = (i + 1) % slots) {
    VyrRateShaperPacket& e = q.ring[i];
    if (e.erased) continue;
    bool match = kind == 0 ? e.seq == value : kind == 1 ? e.srcId == value : e.category >= value;
    if (!match) continue;
    e.erased = true;
    q.len -= e.nBytes;
    if (bytes) *bytes += e.nBytes;
    e.nBytes = 0;
    erased++;
    Log(s, kClean, VYR_LOG_DEBUG, "%s Packet erased from queue %u. Reason %s, srcId %u, seq# %u, category %u", s->label,
        q.index, kReasons[kind], e.srcId, e.seq, e.category);
  }
  return erased;
}

uint32_t FlushQueue(VyrRateShaper* s, VyrRateShaperQueue& q) {
  if (q.capacity == 0) return 0;
  bool* flag = s->destructedFlag;
  uint32_t removed = 0;
  VyrRateShaperPacket e;
  while (QueuePop(s, q, &e)) {
    removed++;
    if (s->dropCb) {
      s->dropCb(s->userData, e.packet);
    } else {
      VyrLog(kCat, VYR_LOG_ERROR, "Drop callback not defined");
    }
    if (flag && *flag) return removed;
  }
  if (removed) {
    Guard g(s->lock);
    s->droppedCount += removed;
    Log(s, kCat, VYR_LOG_DEBUG, "%s Queue %u has been flushed, %u packets removed", s->label, q.index, removed);
  }
  return removed;
}

void UpdateQueueStats(VyrRateShaper* s, VyrRateShaperQueue& q, int64_t now) {
  if (!q.collectStats) return;
  Guard g(q.lock);
  uint32_t p = PredictedDelay(s, q.index);
  uint32_t a = ActualDelay(q, now);
  VyrRateTrackerUpdate(&q.pDelayTracker, p, now);
  VyrRateTrackerUpdate(&q.aDelayTracker, a, now);
  if (a > q.maxADelay) q.maxADelay = a;
  if (p > q.maxPDelay) q.maxPDelay = p;
  if (Count(q) > q.maxPackets) q.maxPackets = Count(q);
}

}  // namespace vyr_shaper_internal

VyrRateShaperConfig VyrRateShaperDefaultConfig(int mediaType) {
  VyrRateShaperConfig c;
  if (mediaType == 0) {
    c = {2000, {0xFFFFFFFF, 0xFFFFFFFF, 200, 150, 120, 100, 80, 60}, false, 2, 2000, true};
  } else if (mediaType == 2) {
    c = {4000, {0xFFFFFFFF, 0xFFFFFFFF, 2500, 2000, 1800, 1600, 1200, 800}, true, 2, 10000, true};
  }
  return c;
}

bool VyrRateShaperInitialize() {
  static const char* const kCategories[][2] = {
      {"VyrRateShaper", "Tx bit rate shaper"},
      {"VyrRateShaperSend", "Packets sent by bit rate shaper"},
      {"VyrRateShaperDrop", "Packets dropped by bit rate shaper"},
      {"VyrRateShaperClean", "Packets cleaned from rate shaper queue"},
      {"VyrRateShaperFeed", "Packets fed to the rate shaper"},
      {"VyrRateShaperTimer", "Rate Shaper timer"},
      {"VyrRateShaperWatch", "Rate Shaper watch for bandwidth change"},
      {"VyrRateShaperSeqNum", "Sequence number tracking"},
      {"VyrRateShaperThresh", "Thresholds registered by user"},
  };
  bool ok = VyrRateTrackerInitialize() && VyrFrameRateTrackerInitialize();
  for (auto& c : kCategories) ok = VyrLogRegisterCategory(c[0], c[1]) && ok;
  return ok;
}

void VyrRateShaperUninitialize() {}

std::unique_ptr<VyrRateShaper> VyrRateShaperConstruct(const VyrRateShaperConfig& config, VyrTimerManager* timerManager,
                                                      void* userData, VyrRateShaperSendCb sendCb,
                                                      VyrRateShaperDropCb dropCb) {
  auto s = std::make_unique<VyrRateShaper>();
  if (config.capacity == 0) {
    s->constructed = false;
    s->stopped = true;
    return s;
  }
  if (!timerManager || config.threshold[7] == 0) {
    VyrLog(kCat, VYR_LOG_ERROR, "%s Rate Shaper construction failed", s->label);
    return nullptr;
  }
  s->constructed = true;
  s->sendCb = sendCb;
  s->dropCb = dropCb;
  s->userData = userData;
  s->dropLevel = 8;
  s->availableBandwidth = 100000000;
  s->config = config;
  for (int i = 0; i < 8; ++i) {
    s->percent[i] = (config.threshold[i] * 100 + config.threshold[7] / 2) / config.threshold[7];
  }
  for (uint32_t i = 0; i < 3; ++i) {
    VyrRateShaperQueue& q = s->queues[i];
    q.ring.assign(config.capacity + 1, VyrRateShaperPacket{});
    q.capacity = config.capacity;
    q.index = i;
    q.collectStats = config.collectStats;
    VyrRateTrackerConstruct(&q.pDelayTracker, 1000000000);
    VyrRateTrackerConstruct(&q.aDelayTracker, 1000000000);
  }
  VyrRateTrackerConstruct(&s->rx, 2000000000);
  VyrRateTrackerConstruct(&s->tx, 1000000000);
  VyrRateTrackerConstruct(&s->txInst, 60000000);
  s->timerManager = timerManager;
  VyrRateShaper* raw = s.get();
  s->timer = timerManager->CreateTimer([raw] { VyrRateShaperTimerCallback(raw); });
  s->stopped = false;
  s->timerRunning = false;
  for (uint32_t t = 0; t < 3; ++t) resetThresholdSlot(raw, t);
  return s;
}

void VyrRateShaperDestruct(std::unique_ptr<VyrRateShaper> s) {
  if (!s) return;
  {
    Guard g(s->lock);
    if (s->destructedFlag && s->callbackThread == std::this_thread::get_id()) {
      // Called from inside the running release callback: it stops touching us.
      // From another thread, destroying the timer below waits for it instead.
      *s->destructedFlag = true;
      s->destructedFlag = nullptr;
    }
  }
  if (!s->constructed) return;
  {
    Guard g(s->lock);
    s->stopped = true;
  }
  // The timer goes first, so that no release callback runs while we flush.
  s->timerManager->StopTimer(s->timer);
  s->timerManager->DestroyTimer(s->timer);
  FlushQueue(s.get(), s->queues[VYR_RATE_SHAPER_LOW]);
  FlushQueue(s.get(), s->queues[VYR_RATE_SHAPER_NORM]);
  FlushQueue(s.get(), s->queues[VYR_RATE_SHAPER_HIGH]);
  for (auto& q : s->queues) {
    VyrRateTrackerDestruct(&q.pDelayTracker);
    VyrRateTrackerDestruct(&q.aDelayTracker);
  }
  VyrRateTrackerDestruct(&s->rx);
  VyrRateTrackerDestruct(&s->tx);
  VyrRateTrackerDestruct(&s->txInst);
}

void VyrRateShaperSetName(VyrRateShaper* s, const char* name, int mediaType) {
  if (!s->constructed) return;
  Guard g(s->lock);
  const char* type = mediaType == 0 ? "[Video]" : mediaType == 2 ? "[Data ]" : "[Unsupported]";
  if (name && *name) {
    snprintf(s->label, sizeof s->label, "%s %.63s : ", type, name);
  } else {
    snprintf(s->label, sizeof s->label, "%s", type);
  }
}

bool VyrRateShaperFeedPacket(VyrRateShaper* s, VyrRateShaperPacketHandle packet, uint32_t nBytes, uint32_t rtpTs,
                             uint16_t seq, uint32_t qi, uint32_t c, uint32_t srcId) {
  if (!s->constructed || qi > 2) return false;
  Guard g(s->lock);
  const int64_t now = plat::Clock::monotonicNanos();
  VyrRateShaperQueue& q = s->queues[qi];
  VyrRateShaperQueue& norm = s->queues[VYR_RATE_SHAPER_NORM];
  uint32_t fill = fillPercent(q);
  uint32_t pDelay = PredictedDelay(s, qi);
  uint32_t aDelay = ActualDelay(norm, now);
  if (s->stopped) {
    Log(s, kFeed, VYR_LOG_DEBUG, "%s Failed to feed packet: seq# %4u, srcId %3u (Rate Shaper is stopped)", s->label, seq,
        srcId);
    return false;
  }
  uint32_t rxRate = VyrRateTrackerUpdateAndGetRate(&s->rx, 8 * nBytes, now);
  uint32_t txRate = VyrRateTrackerGetRate(&s->tx, now);
  uint32_t txInstRate = VyrRateTrackerGetRate(&s->txInst, now);
  if (c <= 7) {
    s->categories[c].lastFeed = now;
    s->categories[c].active = true;
  }
  if (c < 2) {
    for (auto& cat : s->categories) {
      if (cat.active && cat.lastFeed != 0 && now != 0 && now - cat.lastFeed > 1000000000) cat.active = false;
    }
  } else {
    if (s->dropLevel < 8 && qi == VYR_RATE_SHAPER_NORM) {
      if (aDelay < s->config.threshold[s->dropLevel]) {
        if (s->recoveryStart == 0) {
          s->recoveryStart = now;
          s->congestionStart = 0;
        } else if (now != 0 && now - s->recoveryStart > 250000000) {
          s->dropLevel++;
          s->congestionStart = s->recoveryStart = 0;
          Log(s, kDrop, VYR_LOG_DEBUG, "%s Drop level set to %u", s->label, s->dropLevel);
        }
      } else {
        s->recoveryStart = 0;
      }
    }
    if (c > 7) {
      VyrLog(kFeed, VYR_LOG_ERROR, "%s Invalid drop category %u", s->label, c);
      return false;
    }
  }
  bool queued = false;
  bool refusedAtFeed = false;
  if (s->config.dropAtFeed) {
    if (qi == VYR_RATE_SHAPER_LOW) {
      bool pass = static_cast<int32_t>(c) < s->dropLevel && aDelay <= s->config.threshold[c] &&
                  (pDelay <= 500 || static_cast<uint64_t>(txRate) * 100 <= 95ULL * s->availableBandwidth);
      refusedAtFeed = !pass;
    } else if (qi == VYR_RATE_SHAPER_NORM) {
      refusedAtFeed = static_cast<int32_t>(c) >= s->dropLevel;
    }
  }
  VyrRateShaperPacket entry{packet, nBytes, rtpTs, static_cast<uint8_t>(c), now, false, srcId, seq};
  if (refusedAtFeed) {
    Log(s, kDrop, VYR_LOG_DEBUG,
        "%s Drop (feed): len %4u, seq# %u, srcId %u, category %u, prio %u, dropLevel %u, p-delay %4u, a-delay %4u, "
        "thresh %u, avBw %4u, rxBr %u, txBr %4u",
        s->label, nBytes, seq, srcId, c, qi, s->dropLevel, pDelay, aDelay, s->config.threshold[c],
        kbps(s->availableBandwidth), kbps(rxRate), kbps(txRate));
  } else if (qi == VYR_RATE_SHAPER_LOW) {
    Guard qg(q.lock);
    queued = push(q, entry);
  } else {
    if ((aDelay > s->config.threshold[2] && pDelay > s->config.thinDelay) || fill > 80) {
      uint32_t erased = QueueEraseAttribute(s, q, 2, 2, nullptr);
      if (erased) {
        Log(s, kClean, VYR_LOG_DEBUG,
            "%s Queue %u thinned, %u packets removed. p-delay %u -> %u, a-delay %u -> %u  BR: av %4u, rx %4u, tx %4u, "
            "txInst %4u",
            s->label, qi, erased, pDelay, PredictedDelay(s, qi), aDelay, ActualDelay(q, now),
            kbps(s->availableBandwidth), kbps(rxRate), kbps(txRate), kbps(txInstRate));
      }
    }
    Guard qg(q.lock);
    queued = push(q, entry);
    if (!queued) {
      Log(s, kDrop, VYR_LOG_DEBUG,
          "%s Drop (overflow): len %4u, seq# %u, srcId %u, prio %u (p-delay %4u, a-delay %4u) avBw %4u, rxBr %4u, "
          "txBr %4u",
          s->label, nBytes, seq, srcId, qi, pDelay, aDelay, kbps(s->availableBandwidth), kbps(rxRate), kbps(txRate));
    } else if (qi == VYR_RATE_SHAPER_NORM && srcId < 1024) {
      if (seq != static_cast<uint16_t>(s->lastFedSeq[srcId] + 1)) {
        Log(s, kSeq, VYR_LOG_DEBUG, "%s Sequence number misordered for src %u: prev %u, this %u", s->label, srcId,
            s->lastFedSeq[srcId], seq);
      }
      s->lastFedSeq[srcId] = seq;
    }
  }
  if (queued) {
    Guard qg(q.lock);
    notifyThresholds(s, q);
    Log(s, kFeed, VYR_LOG_DEBUG,
        "%s Feed: len %4u, seq# %4u, srcId %3u, category %u, prio %u, packets %4u, p-delay %4u, a-delay %4u  BR: av "
        "%4u, rx %4u, tx %4u, txInst %4u",
        s->label, nBytes, seq, srcId, c, qi, Count(q), PredictedDelay(s, qi), ActualDelay(norm, now),
        kbps(s->availableBandwidth), kbps(rxRate), kbps(txRate), kbps(txInstRate));
  }
  UpdateQueueStats(s, q, now);
  if (!s->timerRunning) {
    s->timerRunning = true;
    s->estimatedWake = now;
    VyrRateShaperScheduleTimer(s, now, now);
    Log(s, kTimer, VYR_LOG_DEBUG, "%s Timer started", s->label);
  }
  return queued;
}

void VyrRateShaperStart(VyrRateShaper* s) {
  if (!s->constructed) return;
  Guard g(s->lock);
  s->droppedCount = 0;
  s->stopped = false;
  s->dropLevel = 8;
  s->congestionStart = s->recoveryStart = 0;
  for (auto& c : s->categories) c = VyrRateShaperCategory{};
  for (auto& q : s->queues) {
    Guard qg(q.lock);
    q.maxADelay = q.maxPDelay = q.maxPackets = 0;
  }
}

void VyrRateShaperStop(VyrRateShaper* s) {
  if (!s->constructed) return;
  Guard g(s->lock);
  if (!s->stopped) {
    s->stopped = true;
    s->droppedCount = 0;
  }
}

void VyrRateShaperStopTimer(VyrRateShaper* s) {
  if (!s->constructed) return;
  VyrRateShaperStop(s);
  s->timerManager->StopTimer(s->timer);
  Guard g(s->lock);
  s->timerRunning = false;
}

void VyrRateShaperSetAvailableBandwidth(VyrRateShaper* s, uint32_t bps) {
  Guard g(s->lock);
  s->availableBandwidth = bps;
}

uint32_t VyrRateShaperGetAvailableBandwidth(VyrRateShaper* s) {
  Guard g(s->lock);
  return s->availableBandwidth;
}

int32_t VyrRateShaperGetDropLevel(VyrRateShaper* s) {
  Guard g(s->lock);
  return s->dropLevel;
}

void VyrRateShaperScaleThresholds(VyrRateShaper* s, uint32_t baseDelayMs) {
  if (!s->constructed) return;
  Guard g(s->lock);
  for (int i = 2; i < 8; ++i) {
    s->config.threshold[i] = static_cast<uint32_t>(static_cast<uint64_t>(baseDelayMs) * s->percent[i] / 100);
  }
}

uint32_t VyrRateShaperEraseSource(VyrRateShaper* s, uint32_t qi, uint32_t srcId, uint32_t protectedRtpTs,
                                  uint16_t protectedSeq, uint32_t protectedCategory) {
  if (!s->constructed) return 0;
  Guard g(s->lock);
  if (s->stopped || qi > 3) return 0;
  uint32_t erased = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    if (qi == 3 || qi == i) {
      erased += eraseSourceInQueue(s, s->queues[i], srcId, protectedRtpTs, protectedSeq, protectedCategory);
    }
  }
  return erased;
}

bool VyrRateShaperRegisterThreshold(VyrRateShaper* s, uint32_t type, uint32_t value, VyrRateShaperThresholdCb callback,
                                    void* userData) {
  if (!s->constructed || type > 2) return false;
  Guard g(s->lock);
  Guard qg(s->queues[VYR_RATE_SHAPER_NORM].lock);
  s->thresholds[type] = {type, value, false, callback, userData};
  Log(s, kThresh, VYR_LOG_DEBUG, "%s Threshold registered: type %u, value %u", s->label, type, value);
  return true;
}

void VyrRateShaperResetThreshold(VyrRateShaper* s, uint32_t type) {
  if (!s->constructed || type > 3) return;
  Guard g(s->lock);
  Guard qg(s->queues[VYR_RATE_SHAPER_NORM].lock);
  for (uint32_t t = 0; t < 3; ++t) {
    if (type == 3 || type == t) resetThresholdSlot(s, t);
  }
}

uint32_t VyrRateShaperGetQueueFill(VyrRateShaper* s, uint32_t qi, uint32_t* perMille, uint32_t* packets,
                                   uint32_t* bytes) {
  if (!s->constructed || qi > 2) return 0;
  Guard g(s->lock);
  if (s->stopped) return 0;
  VyrRateShaperQueue& q = s->queues[qi];
  Guard qg(q.lock);
  uint32_t n = Count(q);
  if (perMille) *perMille = n * 1000 / q.capacity;
  if (packets) *packets = n;
  if (bytes) *bytes = q.len;
  return n * 100 / q.capacity;
}

uint32_t VyrRateShaperGetQueuedPackets(VyrRateShaper* s, uint32_t qi) {
  if (!s->constructed || qi > 2) return 0;
  Guard qg(s->queues[qi].lock);
  return Count(s->queues[qi]);
}

uint32_t VyrRateShaperGetQueueDelay(VyrRateShaper* s, uint32_t qi, uint32_t kind, uint32_t statistic, int64_t now) {
  if (!s->constructed || qi > 2 || kind > 1) return 0;
  Guard g(s->lock);
  VyrRateShaperQueue& q = s->queues[qi];
  Guard qg(q.lock);
  if (s->stopped || q.capacity == 0 || Count(q) == 0) return 0;
  uint32_t value = kind == 1 ? ActualDelay(q, now) : PredictedDelay(s, qi);
  if (!q.collectStats) return value;
  VyrRateTracker* t = kind == 1 ? &q.aDelayTracker : &q.pDelayTracker;
  VyrRateTrackerUpdate(t, value, now);
  switch (statistic) {
    case 1: return VyrRateTrackerGetAverageSample(t, now);
    case 2: return VyrRateTrackerGetMaxSample(t, now);
    case 3: return kind == 1 ? q.maxADelay : q.maxPDelay;
    default: return value;
  }
}

void VyrRateShaperGetQueueStats(VyrRateShaper* s, uint32_t qi, uint32_t kind, uint32_t statistic, uint32_t* delay,
                                uint32_t* packets, uint32_t* dropped, int32_t* dropLevel) {
  Guard g(s->lock);
  if (dropped) *dropped = s->droppedCount;
  if (delay) *delay = 0;
  if (packets) *packets = 0;
  if (!s->constructed || s->stopped || qi > 2) return;
  VyrRateShaperQueue& q = s->queues[qi];
  Guard qg(q.lock);
  if (Count(q) == 0 || !q.collectStats) return;
  int64_t now = plat::Clock::monotonicNanos();
  uint32_t value;
  if (kind == 1) {
    value = ActualDelay(q, now);
  } else if (kind == 0) {
    if (s->availableBandwidth == 0) return;
    value = PredictedDelay(s, qi);
  } else {
    return;
  }
  VyrRateTracker* t = kind == 1 ? &q.aDelayTracker : &q.pDelayTracker;
  VyrRateTrackerUpdate(t, value, now);
  uint32_t out = 0;
  switch (statistic) {
    case 0: out = value; break;
    case 1: out = VyrRateTrackerGetAverageSample(t, now); break;
    case 2: out = VyrRateTrackerGetMaxSample(t, now); break;
    case 3: out = kind == 1 ? q.maxADelay : q.maxPDelay; break;
    default: break;
  }
  if (delay) *delay = out;
  if (packets) *packets = Count(q);
  if (dropLevel) *dropLevel = s->dropLevel;
}
