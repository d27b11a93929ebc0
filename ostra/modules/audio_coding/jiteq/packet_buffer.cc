// The packet buffer: up to 600 slots and one ring of payload memory, both in
// memory the owner provides.
#include <cstring>

#include "ostra/modules/audio_coding/jiteq/jiteq_instance.h"

namespace jiteq {
namespace {

int WordsOf(int bytes) { return (bytes + 1) >> 1; }

void ClearSlot(PacketBuf* buf, int i) {
  buf->payloadType[i] = -1;
  buf->payloadLengthBytes[i] = 0;
  buf->seqNumber[i] = 0;
  buf->timeStamp[i] = 0;
  buf->waitingTime[i] = 0;
  buf->payloadLocation[i] = 0;
  buf->rcuPlCntr[i] = 0;
}

}  // namespace

int PacketBufferInit(PacketBuf* buf, int maxSlots, int16_t* memory, int memorySizeW16) {
  // The per-slot arrays hold 32-bit fields, so the memory must be 4-aligned.
  if (memorySizeW16 < 150 || memory == nullptr || maxSlots < 2 || maxSlots > kMaxSlots ||
      (reinterpret_cast<uintptr_t>(memory) & 3) != 0 || memorySizeW16 <= 10 * maxSlots)
    return -kPbufferInitError;
  std::memset(buf, 0, sizeof(*buf));
  std::memset(memory, 0, sizeof(int16_t) * memorySizeW16);
  const int n = maxSlots;
  buf->maxInsertPositions = n;
  buf->timeStamp = reinterpret_cast<uint32_t*>(memory);
  buf->payloadLocation = reinterpret_cast<int32_t*>(memory + 2 * n);
  buf->seqNumber = reinterpret_cast<uint16_t*>(memory + 4 * n);
  buf->payloadType = memory + 5 * n;
  buf->payloadLengthBytes = memory + 6 * n;
  buf->rcuPlCntr = memory + 7 * n;
  buf->waitingTime = reinterpret_cast<int32_t*>(memory + 8 * n);
  buf->startPayloadMemory = memory + 10 * n;
  buf->memorySizeW16 = memorySizeW16 - 10 * n;
  for (int i = 0; i < n; ++i) ClearSlot(buf, i);
  return 0;
}

int PacketBufferFlush(PacketBuf* buf) {
  if (buf->startPayloadMemory == nullptr) return 0;
  for (int i = 0; i < buf->maxInsertPositions; ++i) ClearSlot(buf, i);
  buf->numPacketsInBuffer = 0;
  buf->insertPosition = 0;
  buf->currentMemoryPos = 0;
  return 0;
}

int PacketBufferInsert(PacketBuf* buf, const RTPPacket& packet, int16_t* flushed) {
  *flushed = 0;
  if (buf->startPayloadMemory == nullptr) return -1;
  const int words = WordsOf(packet.payloadLen);
  if (packet.payloadLen <= 0 || words > buf->memorySizeW16) return -1;

  if (buf->numPacketsInBuffer > 0) {
    const int n = buf->maxInsertPositions;
    buf->insertPosition = (buf->insertPosition + 1) % n;
    int found = -1;
    if (buf->currentMemoryPos + words <= buf->memorySizeW16) {
      // The oldest payload just ahead of the write position is the next occupied slot.
      for (int k = 1; k <= n; ++k) {
        const int i = (buf->insertPosition + k) % n;
        if (buf->payloadLengthBytes[i] != 0) { found = i; break; }
      }
    } else {
      buf->currentMemoryPos = 0;
      int lowest = buf->memorySizeW16;
      for (int i = 0; i < n; ++i)
        if (buf->payloadLengthBytes[i] != 0 && buf->payloadLocation[i] < lowest) {
          lowest = buf->payloadLocation[i];
          found = i;
        }
      if (found < 0) {
        PacketBufferFlush(buf);
        *flushed = 1;
        return -1;
      }
    }
    if (found >= 0) {
      const int start = buf->payloadLocation[found];
      if (start >= buf->currentMemoryPos && start < buf->currentMemoryPos + words) {
        PacketBufferFlush(buf);
        *flushed = 1;
      }
    }
    if (!*flushed && buf->payloadLengthBytes[buf->insertPosition] != 0) {
      PacketBufferFlush(buf);
      *flushed = 1;
    }
  }
  if (buf->numPacketsInBuffer == 0) {
    buf->currentMemoryPos = 0;
    buf->insertPosition = 0;
  }
  const int slot = buf->insertPosition;
  int16_t* dest = buf->startPayloadMemory + buf->currentMemoryPos;
  dest[words - 1] = 0;
  std::memcpy(dest, packet.payload, packet.payloadLen);
  buf->payloadLocation[slot] = buf->currentMemoryPos;
  buf->payloadLengthBytes[slot] = packet.payloadLen;
  buf->payloadType[slot] = packet.payloadType;
  buf->seqNumber[slot] = packet.seqNumber;
  buf->timeStamp[slot] = packet.timeStamp;
  buf->rcuPlCntr[slot] = packet.rcuPlCntr;
  buf->waitingTime[slot] = 0;
  ++buf->numPacketsInBuffer;
  buf->currentMemoryPos += words;
  return 0;
}

int PacketBufferExtract(PacketBuf* buf, RTPPacket* packet, int slot, int32_t* waitingTime, int16_t* dest,
                        int destWords) {
  if (buf->startPayloadMemory == nullptr) return -kPbufferNotInitialized;
  if (slot < 0 || slot >= buf->maxInsertPositions) return -kOtherError;
  if (buf->payloadLengthBytes[slot] <= 0) {
    packet->payloadLen = 0;
    return -kPbufferNonexistingPacket;
  }
  const int words = WordsOf(buf->payloadLengthBytes[slot]);
  if (words > destWords) return -kOtherError;
  std::memcpy(dest, buf->startPayloadMemory + buf->payloadLocation[slot], sizeof(int16_t) * words);
  packet->payload = reinterpret_cast<const uint8_t*>(dest);
  packet->payloadLen = buf->payloadLengthBytes[slot];
  packet->payloadType = buf->payloadType[slot];
  packet->seqNumber = buf->seqNumber[slot];
  packet->timeStamp = buf->timeStamp[slot];
  packet->rcuPlCntr = buf->rcuPlCntr[slot];
  *waitingTime = buf->waitingTime[slot];
  ClearSlot(buf, slot);
  --buf->numPacketsInBuffer;
  return 0;
}

int PacketBufferFindLowestTimestamp(PacketBuf* buf, uint32_t currentTS, uint32_t* timestamp, int* slot,
                                    int16_t* payloadType, int eraseOld) {
  *timestamp = 0;
  *slot = -1;
  *payloadType = -1;
  if (buf->startPayloadMemory == nullptr) return -kPbufferNotInitialized;
  if (buf->numPacketsInBuffer <= 0) return 0;
  int32_t best = INT32_MAX;
  int16_t bestRcu = 0;
  for (int i = 0; i < buf->maxInsertPositions; ++i) {
    if (buf->payloadType[i] == -1) continue;
    const int32_t diff = static_cast<int32_t>(buf->timeStamp[i] - currentTS);
    if (eraseOld && diff < 0 && diff > -30000) {
      ClearSlot(buf, i);
      --buf->numPacketsInBuffer;
      ++buf->discardedPackets;
      continue;
    }
    if (*slot < 0 || diff < best || (diff == best && buf->rcuPlCntr[i] < bestRcu)) {
      best = diff;
      bestRcu = buf->rcuPlCntr[i];
      *slot = i;
    }
  }
  if (*slot >= 0) {
    *timestamp = buf->timeStamp[*slot];
    *payloadType = buf->payloadType[*slot];
  }
  return 0;
}

int PacketBufferGetPacketSize(const PacketBuf* buf, int slot, const CodecDb* db) {
  if (slot < 0 || slot >= buf->maxInsertPositions || buf->payloadLengthBytes[slot] <= 0) return -1;
  const int codec = CodecDbGetCodec(db, buf->payloadType[slot]);
  if (codec >= 0) {
    const CodecDbEntry* e = CodecDbEntryFor(db, static_cast<int16_t>(codec));
    if (e && e->funcDurationEst) {
      const int d = e->funcDurationEst(
          e->codec_state, reinterpret_cast<const uint8_t*>(buf->startPayloadMemory + buf->payloadLocation[slot]),
          buf->payloadLengthBytes[slot]);
      if (d >= 0) return d;
    }
  }
  return -1;
}

int32_t PacketBufferGetSize(const PacketBuf* buf, const CodecDb* db) {
  if (buf->startPayloadMemory == nullptr) return 0;
  int32_t total = 0;
  int32_t last = buf->packSizeSamples;
  // Asked for several times every 10 ms: the walk stops at the last packet
  // held instead of reading every one of up to 600 slots.
  int left = buf->numPacketsInBuffer;
  for (int i = 0; i < buf->maxInsertPositions && left > 0; ++i) {
    if (buf->payloadLengthBytes[i] <= 0) continue;
    --left;
    const int d = PacketBufferGetPacketSize(buf, i, db);
    if (d >= 0) last = d;
    total += last;
  }
  return total < 0 ? 0 : total;
}

void PacketBufferIncrementWaitingTimes(PacketBuf* buf) {
  if (buf->startPayloadMemory == nullptr) return;
  for (int i = 0; i < buf->maxInsertPositions; ++i)
    if (buf->payloadLengthBytes[i] > 0) ++buf->waitingTime[i];
}

int PacketBufferGetRecommendedSize(const OstraJitEQDecoder* codecs, int count, int netType, int* slots,
                                   int* bytes, int* overhead) {
  static const int kMultiplier[5] = {1, 4, 4, 8, 12};
  int result = 0;
  int maxBytes = 0;
  int maxSlots = 0;
  for (int i = 0; i < count; ++i) {
    int b = 0;
    int s = 0;
    if (CodecDbGetSizeInfo(codecs[i], &b, &s) < 0) result = -kCodecDbUnknownCodec;
    if (b > maxBytes) maxBytes = b;
    if (s > maxSlots) maxSlots = s;
  }
  if (netType < 0 || netType > 4) {
    *slots = 0;
    *bytes = 0;
    *overhead = 0;
    return -kFaultyNetworkType;
  }
  maxBytes += 20 * maxSlots;
  *slots = maxSlots * kMultiplier[netType];
  *bytes = maxBytes * kMultiplier[netType];
  *overhead = 20;
  return result;
}

}  // namespace jiteq
