#include "Vyr/PacketCache/VyrRtpPacketCache.h"

#include <algorithm>

#include "Platform/Clock/Clock.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrPacketCache";

bool before(uint16_t a, uint16_t b) { return (static_cast<uint16_t>(a - b) & 0x8000) != 0; }

uint32_t capped(uint32_t size, const void* c) {
  if (size <= VYR_RTP_PACKET_CACHE_MAX_SIZE) return size;
  VyrLog(kCat, VYR_LOG_WARNING, "Requested packet cache size %lu too big, setting to %d for packet cache %p",
         static_cast<unsigned long>(size), static_cast<int>(VYR_RTP_PACKET_CACHE_MAX_SIZE), c);
  return VYR_RTP_PACKET_CACHE_MAX_SIZE;
}

bool inRange(const VyrRtpPacketCache* c, uint16_t s) {
  return c->active && !before(c->endSeq, s) && !before(s, c->startSeq);
}

uint16_t seqOf(const VyrRtpPacketCacheEntry& e) { return e.header.header.sequenceNumber; }

}  // namespace

bool VyrPacketCacheInitialize() { return VyrLogRegisterCategory(kCat, "Packet caching and tracking"); }

std::unique_ptr<VyrRtpPacketCache> VyrRtpPacketCacheConstruct(uint32_t size) {
  auto c = std::make_unique<VyrRtpPacketCache>();
  c->entries.resize(capped(size, c.get()));
  return c;
}

uint32_t VyrRtpPacketCacheGetSize(const VyrRtpPacketCache* c) { return static_cast<uint32_t>(c->entries.size()); }
uint16_t VyrRtpPacketCacheGetStartSeq(const VyrRtpPacketCache* c) { return c->startSeq; }
uint16_t VyrRtpPacketCacheGetEndSeq(const VyrRtpPacketCache* c) { return c->endSeq; }

VyrRtpPacketCacheEntry* VyrRtpPacketCacheGetEntry(VyrRtpPacketCache* c, uint16_t s) {
  if (c->entries.empty() || !inRange(c, s)) return nullptr;
  VyrRtpPacketCacheEntry& e = c->entries[s % c->entries.size()];
  if (e.state == 0 || seqOf(e) != s) return nullptr;
  return &e;
}

bool VyrRtpPacketCacheAddEntry(VyrRtpPacketCache* c, const ostra::OstraRTPHeader& header, VyrPayloadBuffer payload,
                               bool storePayload, bool isStart) {
  const uint16_t s = header.header.sequenceNumber;
  const uint32_t size = VyrRtpPacketCacheGetSize(c);
  if (size == 0) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Not adding entry, c=%p, seq=%d: cacheSize == %lu", static_cast<void*>(c), s, 0UL);
    return false;
  }
  if (c->active && !before(c->endSeq, s) && before(s, c->startSeq)) {
    if (!isStart) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Not adding entry, c=%p, seq=%d: not in range from seq=%d to seq=%d",
             static_cast<void*>(c), s, c->startSeq, c->endSeq);
      return false;
    }
    VyrLog(kCat, VYR_LOG_DEBUG, "Resetting cache: start entry c=%p, seq=%d not in range from seq=%d to seq=%d",
           static_cast<void*>(c), s, c->startSeq, c->endSeq);
    for (auto& e : c->entries) e = VyrRtpPacketCacheEntry{};
    c->active = false;
  }
  VyrRtpPacketCacheEntry& e = c->entries[s % size];
  if (inRange(c, s)) {
    if (e.state != 0 && seqOf(e) == s) {
      VyrLog(kCat, VYR_LOG_DEBUG, "Updating repeated entry, c=%p, seq=%d", static_cast<void*>(c), s);
    }
  } else {
    uint16_t candidate = static_cast<uint16_t>(s - size + 1);
    if (!c->active || before(c->startSeq, candidate)) c->startSeq = candidate;
    c->active = true;
    c->endSeq = s;
    VyrLog(kCat, VYR_LOG_DEBUG, "Adding entry, c=%p, seq=%d", static_cast<void*>(c), s);
  }
  if (isStart && before(c->startSeq, s)) c->startSeq = s;
  e.isStart = isStart;
  e.header = header;
  e.extension.reset();
  if (storePayload) {
    if (!payload) {
      VyrLog(kCat, VYR_LOG_ERROR, "Error adding entry, c=%p, seq=%d", static_cast<void*>(c), s);
      e = VyrRtpPacketCacheEntry{};
      return false;
    }
    e.payload = std::move(payload);
    e.state = 2;
  } else {
    e.payload.reset();
    e.state = 1;
  }
  e.cacheTime = plat::Clock::monotonicNanos();
  e.resendTime = VYR_TIME_INFINITE;
  e.inShaperQueue = false;
  e.nackCounted = false;
  return true;
}

bool VyrRtpPacketCacheSetSize(VyrRtpPacketCache* c, uint32_t size) {
  size = capped(size, c);
  const uint32_t old = VyrRtpPacketCacheGetSize(c);
  if (size == old) return true;
  if (size == 0) {
    c->entries.clear();
    c->active = false;
    return true;
  }
  if (!c->active) {
    c->entries.resize(size);
    return true;
  }
  std::vector<VyrRtpPacketCacheEntry> fresh(size);
  uint32_t keep = std::min(old, size);
  for (uint32_t i = 0; i < keep; ++i) {
    uint16_t s = static_cast<uint16_t>(c->endSeq - keep + 1 + i);
    if (VyrRtpPacketCacheEntry* e = VyrRtpPacketCacheGetEntry(c, s)) fresh[s % size] = *e;
  }
  c->entries.swap(fresh);
  return true;
}
