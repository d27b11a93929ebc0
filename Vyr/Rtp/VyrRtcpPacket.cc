/*
 * Builds, serialises and reads the vendor feedback messages and generic NACKs. The Make functions
 * fill plain records, whose delay is either a fixed value or a creation time that is resolved when
 * the record is written. The writers append a common header and then big-endian words to the
 * caller's buffer. In the other direction VyrRtcpParseFeedback walks a datagram, strips padding
 * and hands the bytes after each header it recognises to the matching reader.
 */
#include "Vyr/Rtp/VyrRtcpPacket.h"

#include "Platform/Clock/Clock.h"

namespace {

void put32(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 24));
  out->push_back(static_cast<uint8_t>(v >> 16));
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// Does no bounds check: the caller has already made sure that four bytes are there. The bytes are
// widened before the shift because a byte promoted to int could overflow when moved up by 24.
uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The common header; false unless the format fits 5 bits and the length is
// 4..0x40000 bytes in whole words.
bool WriteSubpacketHeader(std::vector<uint8_t>* out, uint8_t format, uint8_t packetType, uint32_t length, bool padding) {
  // Checked before the first byte is appended, so a refused message leaves the buffer as it was.
  // The upper limit is what the 16-bit length word can hold: 0x40000 / 4 - 1 = 65535.
  if (format >= 32 || length < 4 || length > 0x40000 || length % 4 != 0) return false;
  out->push_back(static_cast<uint8_t>(0x80 | (padding ? 0x20 : 0) | format));
  out->push_back(packetType);
  // The length word counts 32-bit words less one, so a 32-byte message carries 7 and a 44-byte one
  // 10.
  uint32_t words = length / 4 - 1;
  out->push_back(static_cast<uint8_t>(words >> 8));
  out->push_back(static_cast<uint8_t>(words));
  return true;
}

}  // namespace

VyrRtcpRtpfbAbafb VyrRtcpRtpfbAbafbMake(uint32_t senderSsrc, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                        uint32_t loss, uint32_t bandwidth) {
  VyrRtcpRtpfbAbafb pb;
  pb.senderSsrc = senderSsrc;
  pb.timestamp = timestamp;
  pb.delay.value = delay;
  pb.rate = rate;
  pb.loss = loss;
  pb.bandwidth = bandwidth;
  return pb;
}

VyrRtcpRtpfbAbafb VyrRtcpRtpfbAbafbMakeMeasured(uint32_t senderSsrc, uint32_t timestamp, int64_t createdNanos,
                                                uint32_t rate, uint32_t loss, uint32_t bandwidth) {
  VyrRtcpRtpfbAbafb pb = VyrRtcpRtpfbAbafbMake(senderSsrc, timestamp, 0, rate, loss, bandwidth);
  // The value 0 is not what goes out: with measured set, the writer computes the delay from
  // createdNanos, which must come from the monotonic clock it reads.
  pb.delay = {0, true, createdNanos};
  return pb;
}

VyrRtcpPsfbAfb VyrRtcpPsfbAfbAbafbMake(uint32_t senderSsrc, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                       uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff, uint32_t avgArrivalDiff) {
  VyrRtcpPsfbAfb pb;
  pb.senderSsrc = senderSsrc;
  pb.kind = VYR_RTCP_PSFB_AFB_ABAFB;
  pb.timestamp = timestamp;
  pb.delay.value = delay;
  pb.rate = rate;
  pb.loss = loss;
  pb.abaRate = abaRate;
  pb.avgDelayDiff = avgDelayDiff;
  pb.avgArrivalDiff = avgArrivalDiff;
  return pb;
}

VyrRtcpPsfbAfb VyrRtcpPsfbAfbAbafbMakeMeasured(uint32_t senderSsrc, uint32_t timestamp, int64_t createdNanos,
                                               uint32_t rate, uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff,
                                               uint32_t avgArrivalDiff) {
  VyrRtcpPsfbAfb pb =
      VyrRtcpPsfbAfbAbafbMake(senderSsrc, timestamp, 0, rate, loss, abaRate, avgDelayDiff, avgArrivalDiff);
  pb.delay = {0, true, createdNanos};
  return pb;
}

VyrRtcpPsfbAfb VyrRtcpPsfbAfbAlbrMake(uint32_t senderSsrc, uint32_t bitrate) {
  VyrRtcpPsfbAfb pb;
  pb.senderSsrc = senderSsrc;
  pb.kind = VYR_RTCP_PSFB_AFB_ALBR;
  pb.bitrate = bitrate;
  return pb;
}

uint32_t VyrRtcpFeedbackDelayValue(const VyrRtcpFeedbackDelay& delay, int64_t nowNanos) {
  if (!delay.measured) return delay.value;
  // Nanoseconds become microseconds: 2,500,000 ns gives 2500. A creation time later than now gives
  // 0 instead of wrapping to a huge unsigned value.
  int64_t d = (nowNanos - delay.createdNanos) / 1000;
  return d < 0 ? 0 : static_cast<uint32_t>(d);
}

// A 4-byte header and seven 32-bit words.
uint32_t VyrRtcpRtpfbAbafbGetPacketLength(const VyrRtcpRtpfbAbafb&) { return 32; }

// Header and two SSRCs take 12 bytes, tag and kind 4 more. ABAFB then adds seven words (12 + 4 +
// 28 = 44) and ALBR one (12 + 4 + 4 = 20).
uint32_t VyrRtcpPsfbAfbGetPacketLength(const VyrRtcpPsfbAfb& pb) {
  switch (pb.kind) {
    case VYR_RTCP_PSFB_AFB_ABAFB: return 44;
    case VYR_RTCP_PSFB_AFB_ALBR: return 20;
    default: return static_cast<uint32_t>(12 + pb.raw.size());
  }
}

bool VyrRtcpRtpfbAbafbWritePacket(const VyrRtcpRtpfbAbafb& pb, std::vector<uint8_t>* out, bool padding) {
  // Resolved at write time, so a measured delay includes the time the record waited in the
  // session's pending list.
  uint32_t delay = VyrRtcpFeedbackDelayValue(pb.delay, plat::Clock::monotonicNanos());
  if (!WriteSubpacketHeader(out, pb.format, pb.packetType, 32, padding)) return false;
  for (uint32_t v : {pb.senderSsrc, pb.mediaSsrc, pb.timestamp, delay, pb.rate, pb.loss, pb.bandwidth}) put32(out, v);
  return true;
}

bool VyrRtcpPsfbAfbWritePacket(const VyrRtcpPsfbAfb& pb, std::vector<uint8_t>* out, bool padding) {
  uint32_t length = VyrRtcpPsfbAfbGetPacketLength(pb);
  // Raw bytes whose count is not a multiple of 4 are refused here, before anything is appended.
  if (!WriteSubpacketHeader(out, pb.format, pb.packetType, length, padding)) return false;
  put32(out, pb.senderSsrc);
  put32(out, pb.mediaSsrc);
  // The raw bytes begin right after the SSRCs and already hold whatever tag the message had, so
  // none is added and a message read as unknown is written back with the same payload.
  if (pb.kind == VYR_RTCP_PSFB_AFB_unknown) {
    out->insert(out->end(), pb.raw.begin(), pb.raw.end());
    return true;
  }
  out->push_back('V');
  out->push_back('y');
  out->push_back(static_cast<uint8_t>(pb.kind >> 8));
  out->push_back(static_cast<uint8_t>(pb.kind));
  if (pb.kind == VYR_RTCP_PSFB_AFB_ALBR) {
    put32(out, pb.bitrate);
    return true;
  }
  uint32_t delay = VyrRtcpFeedbackDelayValue(pb.delay, plat::Clock::monotonicNanos());
  for (uint32_t v : {pb.timestamp, delay, pb.rate, pb.loss, pb.abaRate, static_cast<uint32_t>(pb.avgDelayDiff),
                     pb.avgArrivalDiff}) {
    put32(out, v);
  }
  return true;
}

bool VyrRtcpGenericNackWritePacket(const VyrRtcpGenericNack& nack, std::vector<uint8_t>* out) {
  if (!WriteSubpacketHeader(out, VYR_RTCP_RTPFB_NACK, VYR_RTCP_RTPFB, 16, false)) return false;
  put32(out, nack.senderSsrc);
  put32(out, nack.mediaSsrc);
  // The lost packet's number goes in the upper half, the bitmask of the 16 after it in the lower:
  // pid 100 with blp 0x0005 gives 0x00640005 and names 100, 101 and 103.
  put32(out, (uint32_t{nack.pid} << 16) | nack.blp);
  return true;
}

bool VyrRtcpRtpfbAbafbAssignFromBuffer(VyrRtcpRtpfbAbafb* pb, const uint8_t* start, const uint8_t* end) {
  // The header is already gone, so 32 - 4 = 28 bytes must remain, no more and no less. A refused
  // message leaves the record untouched.
  if (!start || end < start || end - start != 28) return false;
  *pb = VyrRtcpRtpfbAbafb{};
  pb->senderSsrc = get32(start);
  pb->mediaSsrc = get32(start + 4);
  pb->timestamp = get32(start + 8);
  pb->delay.value = get32(start + 12);
  pb->rate = get32(start + 16);
  pb->loss = get32(start + 20);
  pb->bandwidth = get32(start + 24);
  return true;
}

uint16_t VyrRtcpPsfbAfbPeekType(const uint8_t* start, const uint8_t* end) {
  // Two SSRCs, the two tag bytes and the kind end at byte 12; a shorter message is reported as
  // kind 0.
  if (!start || end < start || end - start < 12) return 0;
  if (start[8] != 'V' || start[9] != 'y') return 0;
  return get16(start + 10);
}

bool VyrRtcpPsfbAfbAssignFromBuffer(VyrRtcpPsfbAfb* pb, const uint8_t* start, const uint8_t* end) {
  if (!start || end < start || end - start < 8) return false;
  const size_t size = static_cast<size_t>(end - start);
  uint16_t kind = VyrRtcpPsfbAfbPeekType(start, end);
  // These minimums are the written lengths less the 4-byte header: 44 - 4 = 40 and 20 - 4 = 16.
  // Longer messages are accepted and their surplus ignored. The test precedes the reset, so a
  // refusal keeps the record's old contents.
  if ((kind == VYR_RTCP_PSFB_AFB_ABAFB && size < 40) || (kind == VYR_RTCP_PSFB_AFB_ALBR && size < 16)) {
    return false;
  }
  *pb = VyrRtcpPsfbAfb{};
  pb->senderSsrc = get32(start);
  pb->mediaSsrc = get32(start + 4);
  if (kind == VYR_RTCP_PSFB_AFB_ABAFB) {
    pb->kind = kind;
    pb->timestamp = get32(start + 12);
    pb->delay.value = get32(start + 16);
    pb->rate = get32(start + 20);
    pb->loss = get32(start + 24);
    pb->abaRate = get32(start + 28);
    // The wire carries the signed difference as its 32-bit pattern; the cast restores the sign.
    pb->avgDelayDiff = static_cast<int32_t>(get32(start + 32));
    pb->avgArrivalDiff = get32(start + 36);
  } else if (kind == VYR_RTCP_PSFB_AFB_ALBR) {
    pb->kind = kind;
    pb->bitrate = get32(start + 12);
  } else {
    // A tagged message of some other kind lands here too: its kind stays unknown, and the tag and
    // number survive in raw. With just the two SSRCs present, raw is empty.
    pb->raw.assign(start + 8, end);
  }
  return true;
}

// Items are appended as the walk goes, so those found before a malformed header stay in the list
// even when the result is false. An empty datagram gives true.
bool VyrRtcpParseFeedback(const uint8_t* data, size_t size, std::vector<VyrRtcpFeedbackItem>* items) {
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 4) return false;
    const uint8_t* head = data + pos;
    if ((head[0] >> 6) != 2) return false;
    // At least 4, so the walk moves forward on each turn and ends.
    size_t length = (size_t{get16(head + 2)} + 1) * 4;
    if (length > size - pos) return false;
    size_t body = length;
    if (head[0] & 0x20) {
      // Padding: its count is the message's last byte and must leave the header.
      uint8_t pad = head[length - 1];
      // Also refuses padding on a bare 4-byte header, where no count above 0 can fit.
      if (pad == 0 || pad > length - 4) return false;
      body -= pad;
    }
    const uint8_t* start = head + 4;
    const uint8_t* end = head + body;
    const uint8_t format = head[0] & 0x1F;
    VyrRtcpFeedbackItem item{};
    if (head[1] == VYR_RTCP_RTPFB && format == VYR_RTCP_RTPFB_ABAFB) {
      item.kind = VyrRtcpFeedbackItem::kRtpfbAbafb;
      // A feedback message its reader refuses is dropped without ending the walk or changing the
      // result.
      if (VyrRtcpRtpfbAbafbAssignFromBuffer(&item.rtpfb, start, end)) items->push_back(std::move(item));
    } else if (head[1] == VYR_RTCP_PSFB && format == VYR_RTCP_PSFB_AFB) {
      item.kind = VyrRtcpFeedbackItem::kPsfbAfb;
      if (VyrRtcpPsfbAfbAssignFromBuffer(&item.afb, start, end)) items->push_back(std::move(item));
    } else if (head[1] == VYR_RTCP_RTPFB && format == VYR_RTCP_RTPFB_NACK && end - start >= 12) {
      item.kind = VyrRtcpFeedbackItem::kGenericNack;
      uint32_t sender = get32(start);
      uint32_t media = get32(start + 4);
      // Each pid and blp pair becomes its own record with the same SSRCs; a tail shorter than 4
      // bytes is ignored.
      for (const uint8_t* fci = start + 8; end - fci >= 4; fci += 4) {
        item.nacks.push_back({sender, media, get16(fci), get16(fci + 2)});
      }
      items->push_back(std::move(item));
    }
    // Steps by the full length, not by body, since the next header follows the padding.
    pos += length;
  }
  return true;
}
