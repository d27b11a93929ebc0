// The sent packets of one source, by 16-bit sequence number, so that a packet
// a NACK names can be sent again.
//
// No lock: the sender uses it under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Vyr/Sdk/VyrTime.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

constexpr uint32_t VYR_RTP_PACKET_CACHE_MAX_SIZE = 32767;

using VyrPayloadBuffer = std::shared_ptr<const std::vector<uint8_t>>;

struct VyrRtpPacketCacheEntry {
  uint8_t state = 0;  // 0 empty, 1 tracked (header only), 2 cached
  ostra::OstraRTPHeader header;
  VyrPayloadBuffer payload;
  // The header extension it went with ("#RXH"), for its retransmission;
  // none for an entry that only tracks the packet.
  VyrPayloadBuffer extension;
  int64_t cacheTime = VYR_TIME_INFINITE;  // ns, monotonic
  int64_t resendTime = VYR_TIME_INFINITE;  // ns, monotonic
  bool inShaperQueue = false;
  bool nackCounted = false;
  bool isStart = false;
};

struct VyrRtpPacketCache {
  std::vector<VyrRtpPacketCacheEntry> entries;
  uint16_t startSeq = 0;
  uint16_t endSeq = 0;
  bool active = false;
};

bool VyrPacketCacheInitialize();
std::unique_ptr<VyrRtpPacketCache> VyrRtpPacketCacheConstruct(uint32_t size);
bool VyrRtpPacketCacheSetSize(VyrRtpPacketCache* c, uint32_t size);
uint32_t VyrRtpPacketCacheGetSize(const VyrRtpPacketCache* c);
bool VyrRtpPacketCacheAddEntry(VyrRtpPacketCache* c, const ostra::OstraRTPHeader& header, VyrPayloadBuffer payload,
                               bool storePayload, bool isStart);
VyrRtpPacketCacheEntry* VyrRtpPacketCacheGetEntry(VyrRtpPacketCache* c, uint16_t seq);
uint16_t VyrRtpPacketCacheGetStartSeq(const VyrRtpPacketCache* c);
uint16_t VyrRtpPacketCacheGetEndSeq(const VyrRtpPacketCache* c);
