// The builders of the compound RTCP packet: one function per packet type,
// each writing at `pos` and checking the room left first. Kept apart from
// the sender's state and its send path in rtcp_sender.cc.
#include "ostra/modules/rtp_rtcp/source/rtcp_sender.h"

#include <cstdlib>
#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// The MxTBR word of TMMBR and TMMBN: 6-bit exponent, 17-bit mantissa and
// the 9-bit measured overhead.
void WriteMxTbr(uint8_t* buffer, uint32_t bitRate, uint32_t overhead) {
  // The smallest exponent whose shifted 17-bit maximum reaches the rate is taken, which keeps as
  // many significant bits as possible.
  uint32_t exponent = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    if (bitRate <= (0x1FFFFu << i)) {
      exponent = i;
      break;
    }
  }
  // The shift drops low bits, so the written rate is never above the requested one. For 256000
  // bit/s, 131071 is too small and 131071 << 1 = 262142 is enough, so the exponent is 1 and the
  // mantissa 128000. The first byte then becomes (1 << 2) + 3 = 7.
  const uint32_t mantissa = bitRate >> exponent;
  buffer[0] = static_cast<uint8_t>((exponent << 2) + ((mantissa >> 15) & 0x03));
  buffer[1] = static_cast<uint8_t>(mantissa >> 7);
  buffer[2] = static_cast<uint8_t>((mantissa << 1) + ((overhead >> 8) & 0x01));
  buffer[3] = static_cast<uint8_t>(overhead);
}

}  // namespace

// Appends the optional own block and then the stored ones, 24 bytes each, and hands the count back
// so that BuildSR or BuildRR can add it to the first byte of their header. A failure is -1 here,
// not kBufferFull.
int32_t RTCPSender::AddReportBlocks(uint8_t* rtcpbuffer, uint32_t& pos, uint8_t& numberOfReportBlocks,
                                    const RTCPReportBlock* received, uint32_t /*NTPsec*/, uint32_t /*NTPfrac*/) {
  // A null `received` is valid and means that there is no own block, so only stored blocks are
  // reported.
  numberOfReportBlocks = received != nullptr ? 1 : 0;
  if (pos + 24 >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "AddReportBlocks");
    return -1;
  }
  if (received != nullptr) {
    // The SR's send time is in the history already (BuildSR); an RR's time
    // must not replace it, or the RTT of the next report about that SR
    // would be measured from the RR.
    WriteBigEndian32(rtcpbuffer + pos, received->remoteSSRC);
    pos += 4;
    rtcpbuffer[pos++] = received->fractionLost;
    WriteBigEndian24(rtcpbuffer + pos, received->cumulativeLost);
    pos += 3;
    WriteBigEndian32(rtcpbuffer + pos, received->extendedHighSeqNum);
    pos += 4;
    WriteBigEndian32(rtcpbuffer + pos, received->jitter);
    pos += 4;
    WriteBigEndian32(rtcpbuffer + pos, received->lastSR);
    pos += 4;
    WriteBigEndian32(rtcpbuffer + pos, received->delaySinceLastSR);
    pos += 4;
  }
  // Five bits count the blocks: the own block and the added ones together
  // never pass 31.
  const size_t room = static_cast<size_t>(kRtcpMaxReportBlocks - numberOfReportBlocks);
  // With an own block there is room for 30 more: of 31 stored blocks, 30 are written and the one
  // with the highest SSRC is left out.
  const size_t added = _reportBlocks.size() < room ? _reportBlocks.size() : room;
  // The added blocks are checked as a group before the first is written, so the loop below needs
  // no check of its own.
  if (pos + added * 24 >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "AddReportBlocks");
    return -1;
  }
  size_t written = 0;
  for (const auto& [ssrc, block] : _reportBlocks) {
    if (written == added) break;
    // The map key is written as the SSRC, not the block's own remoteSSRC.
    WriteBigEndian32(rtcpbuffer + pos, ssrc);
    pos += 4;
    rtcpbuffer[pos++] = block.fractionLost;
    WriteBigEndian24(rtcpbuffer + pos, block.cumulativeLost);
    pos += 3;
    WriteBigEndian32(rtcpbuffer + pos, block.extendedHighSeqNum);
    pos += 4;
    WriteBigEndian32(rtcpbuffer + pos, block.jitter);
    pos += 4;
    WriteBigEndian32(rtcpbuffer + pos, block.lastSR);
    pos += 4;
    WriteBigEndian32(rtcpbuffer + pos, block.delaySinceLastSR);
    pos += 4;
    ++written;
  }
  numberOfReportBlocks = static_cast<uint8_t>(numberOfReportBlocks + written);
  return 0;
}

// Writes the header and sender info, records this SR in the history, lets AddReportBlocks append
// the blocks, and finally goes back to fill in the count and length that are known only then.
int32_t RTCPSender::BuildSR(uint8_t* rtcpbuffer, uint32_t& pos, uint32_t NTPsec, uint32_t NTPfrac,
                            const RTCPReportBlock* received) {
  // 52 bytes are 8 of header and SSRC, 20 of sender info and 24 for one report block;
  // AddReportBlocks checks the room for further blocks.
  if (pos + 52 >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "BuildSR");
    return kBufferFull;
  }
  const uint32_t posNumberOfReportBlocks = pos;
  // Version 2 with no padding and a count of zero; the number of blocks is added to this byte once
  // it is known.
  rtcpbuffer[pos++] = 0x80;
  rtcpbuffer[pos++] = 200;
  // The copy runs from the oldest slot down to the newest, because going upwards would spread
  // entry 0 over the whole history. It frees slot 0 for this SR.
  for (int i = kRtcpSendTimeHistory - 2; i >= 0; --i) {
    _lastRTCPTime[i + 1] = _lastRTCPTime[i];
    _lastSendReport[i + 1] = _lastSendReport[i];
  }
  // Stored from the same NTP time that goes into the packet, so that a receiver's echo of it can
  // be matched to the send time.
  _lastRTCPTime[0] = NtpToMs(NTPsec, NTPfrac);
  _lastSendReport[0] = CompactNtp(NTPsec, NTPfrac);
  // The RTP time of now on the stream's own clock: the codec's rate for
  // audio, 90 kHz for video.
  const uint32_t freqHz = _audio ? static_cast<uint32_t>(_rtpRtcp.CurrentSendFrequencyHz()) : 90000;
  // Meaningless while no frame has been captured; the sum below then uses zero in its place.
  const int64_t sinceLastFrameMs = _clock->TimeInMilliseconds() - _lastFrameCaptureTimeMs;
  // The last frame's RTP time is advanced by the time passed since its capture. For video 40 ms
  // after a frame this adds 40 * 90 = 3600 ticks. The unsigned sum wraps at 32 bits, as RTP
  // timestamps do.
  const uint32_t RTPtime =
      _startTimestamp + _lastRTPTimestamp +
      static_cast<uint32_t>((_lastFrameCaptureTimeMs < 0 ? 0 : sinceLastFrameMs) * (freqHz / 1000));
  pos += 2;  // the length, filled last
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, NTPsec);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, NTPfrac);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, RTPtime);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _rtpRtcp.PacketCountSent());
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _rtpRtcp.ByteCountSent());
  pos += 4;
  uint8_t numberOfReportBlocks = 0;
  if (AddReportBlocks(rtcpbuffer, pos, numberOfReportBlocks, received, NTPsec, NTPfrac) < 0) return -1;
  // At most 31 is added to 0x80, so the count cannot spill into the padding and version bits.
  rtcpbuffer[posNumberOfReportBlocks] = static_cast<uint8_t>(rtcpbuffer[posNumberOfReportBlocks] + numberOfReportBlocks);
  // RTCP lengths count 32-bit words minus one. An SR at position 0 with one block ends at 52,
  // giving 13 - 1 - 0 = 12. Dividing the two positions separately relies on the SR starting on a
  // 32-bit boundary.
  WriteBigEndian16(rtcpbuffer + posNumberOfReportBlocks + 2, static_cast<uint16_t>((pos / 4) - 1 - posNumberOfReportBlocks / 4));
  return 0;
}

// Has the same shape as BuildSR but without sender info, and it leaves the SR history untouched.
int32_t RTCPSender::BuildRR(uint8_t* rtcpbuffer, uint32_t& pos, uint32_t NTPsec, uint32_t NTPfrac,
                            const RTCPReportBlock* received) {
  // 8 bytes of header and SSRC plus 24 for one report block.
  if (pos + 32 >= kRtcpMaxPacketSize) return kBufferFull;
  const uint32_t posNumberOfReportBlocks = pos;
  rtcpbuffer[pos++] = 0x80;
  rtcpbuffer[pos++] = 201;
  pos += 2;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  uint8_t numberOfReportBlocks = 0;
  if (AddReportBlocks(rtcpbuffer, pos, numberOfReportBlocks, received, NTPsec, NTPfrac) < 0) return -1;
  rtcpbuffer[posNumberOfReportBlocks] = static_cast<uint8_t>(rtcpbuffer[posNumberOfReportBlocks] + numberOfReportBlocks);
  // With one block the packet is 32 bytes long, so the length field is 32 / 4 - 1 = 7.
  WriteBigEndian16(rtcpbuffer + posNumberOfReportBlocks + 2,
                   static_cast<uint16_t>((pos - posNumberOfReportBlocks) / 4 - 1));
  return 0;
}

// Writes one chunk for the own SSRC and one for each mixed source, every chunk holding a single
// CNAME item.
int32_t RTCPSender::BuildSDEC(uint8_t* rtcpbuffer, uint32_t& pos) {
  const size_t lengthCname = strlen(_CNAME);
  if (pos + 12 + lengthCname >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "BuildSDEC");
    return kBufferFull;
  }
  // The whole packet, mixed chunks included, must fit.
  size_t total = 4 + 4 + 2 + lengthCname + 4;
  // Four bytes of padding are assumed for each chunk, the most it can need, so the estimate is
  // never too small.
  for (const auto& [ssrc, cname] : _csrcCNAMEs) total += 4 + 2 + cname.size() + 4;
  if (pos + total >= kRtcpMaxPacketSize) return kBufferFull;
  const uint32_t SDESpos = pos;
  // The chunk count shares this byte with the version, so own and mixed chunks together must stay
  // below 32.
  rtcpbuffer[pos++] = static_cast<uint8_t>(0x80 + 1 + _csrcCNAMEs.size());
  rtcpbuffer[pos++] = 202;
  pos += 2;
  auto writeChunk = [&](uint32_t ssrc, const char* cname, size_t length) {
    WriteBigEndian32(rtcpbuffer + pos, ssrc);
    pos += 4;
    rtcpbuffer[pos++] = 1;  // CNAME
    // One byte holds the length, which limits each name to 255 characters.
    rtcpbuffer[pos++] = static_cast<uint8_t>(length);
    memcpy(rtcpbuffer + pos, cname, length);
    pos += static_cast<uint32_t>(length);
    // One to four zero bytes end the chunk on a 32-bit boundary.
    const uint32_t padding = 4 - ((pos - SDESpos) % 4);
    // The zeros also terminate the item list, so at least one is required. In the first chunk a
    // 5-character name ends at offset 15 and gets one zero; a 6-character name ends at 16, already
    // aligned, and gets four.
    memset(rtcpbuffer + pos, 0, padding);
    pos += padding;
  };
  writeChunk(_SSRC, _CNAME, lengthCname);
  for (const auto& [ssrc, cname] : _csrcCNAMEs) writeChunk(ssrc, cname.data(), cname.size());
  WriteBigEndian16(rtcpbuffer + SDESpos + 2, static_cast<uint16_t>((pos - SDESpos) / 4 - 1));
  return 0;
}

int32_t RTCPSender::BuildExtendedJitterReport(uint8_t* rtcpbuffer, uint32_t& pos,
                                              uint32_t jitterTransmissionTimeOffset) {
  // Only the case without stored report blocks is handled. Otherwise nothing is written and 0 is
  // returned, so the result alone does not show that the part was added.
  if (!_reportBlocks.empty()) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, _id, "Not implemented.");
    return 0;
  }
  if (pos + 8 >= kRtcpMaxPacketSize) return kBufferFull;
  rtcpbuffer[pos++] = 0x81;
  rtcpbuffer[pos++] = 195;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 1;
  WriteBigEndian32(rtcpbuffer + pos, jitterTransmissionTimeOffset);
  pos += 4;
  return 0;
}

// A PLI has no payload beyond the two SSRCs: 12 bytes, hence the length field of 2.
int32_t RTCPSender::BuildPLI(uint8_t* rtcpbuffer, uint32_t& pos) {
  if (pos + 12 >= kRtcpMaxPacketSize) return kBufferFull;
  rtcpbuffer[pos++] = 0x81;
  rtcpbuffer[pos++] = 206;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 2;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  return 0;
}

// Asks the remote sender for a full intra frame. `repeat` marks the resending of an earlier
// request, which must carry the same sequence number so that it is not taken for a new one.
int32_t RTCPSender::BuildFIR(uint8_t* rtcpbuffer, uint32_t& pos, bool repeat) {
  if (pos + 20 >= kRtcpMaxPacketSize) return kBufferFull;
  // Incremented only after the room check, so a packet that is already full does not use up a
  // number. The 8-bit counter wraps from 255 to 0.
  if (!repeat) ++_sequenceNumberFIR;
  rtcpbuffer[pos++] = 0x84;
  rtcpbuffer[pos++] = 206;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 4;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  // The media source field of a FIR is zero; the stream it is aimed at is named in the entry that
  // follows.
  WriteBigEndian32(rtcpbuffer + pos, 0);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  rtcpbuffer[pos++] = _sequenceNumberFIR;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 0;
  return 0;
}

int32_t RTCPSender::BuildSLI(uint8_t* rtcpbuffer, uint32_t& pos, uint8_t pictureID) {
  if (pos + 16 >= kRtcpMaxPacketSize) return kBufferFull;
  rtcpbuffer[pos++] = 0x82;
  rtcpbuffer[pos++] = 206;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 3;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  // The word is 13 bits of first macroblock, 13 bits of macroblock count and 6 bits of picture ID.
  // First is 0 and the count is at its maximum, so the whole picture is reported; picture ID 5
  // gives 0x0007ffc5. Higher bits of the ID are dropped.
  const uint32_t sliField = (0x1fffu << 6) + (0x3fu & pictureID);
  WriteBigEndian32(rtcpbuffer + pos, sliField);
  pos += 4;
  return 0;
}

// Writes the picture ID in groups of seven bits, most significant first, with the top bit set on
// every byte but the last.
int32_t RTCPSender::BuildRPSI(uint8_t* rtcpbuffer, uint32_t& pos, uint64_t pictureID, uint8_t payloadType) {
  if (pos + 24 >= kRtcpMaxPacketSize) return kBufferFull;
  uint32_t bitsRequired = 7;
  uint8_t bytesRequired = 1;
  // Counts the seven-bit groups needed, at least one. An ID of 300 needs two, since 300 >> 7 is 2
  // and 300 >> 14 is 0. The bound of 63 keeps the shift below the width of the type.
  while ((pictureID >> bitsRequired) > 0 && bitsRequired < 63) {
    bitsRequired += 7;
    ++bytesRequired;
  }
  uint8_t size = 3;
  // The padding count, the payload type and the ID bytes fill one 32-bit word for up to 2 ID
  // bytes, two words for up to 6 and three beyond that; the header and SSRCs account for the other
  // 2 in the length field.
  if (bytesRequired > 6) size = 5;
  else if (bytesRequired > 2) size = 4;
  rtcpbuffer[pos++] = 0x83;
  rtcpbuffer[pos++] = 206;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = size;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  uint8_t paddingBytes = static_cast<uint8_t>(4 - ((2 + bytesRequired) % 4));
  if (paddingBytes == 4) paddingBytes = 0;
  // The field counts padding in bits, not bytes. Three ID bytes leave 4 - (5 % 4) = 3 padding
  // bytes, written as 24.
  rtcpbuffer[pos++] = static_cast<uint8_t>(paddingBytes * 8);
  rtcpbuffer[pos++] = payloadType;
  // For an ID of 300 this loop writes 0x82, and the line after it ends the ID with 0x2c.
  for (int i = bytesRequired - 1; i > 0; --i) {
    rtcpbuffer[pos++] = static_cast<uint8_t>(0x80 | (pictureID >> (i * 7)));
  }
  rtcpbuffer[pos++] = static_cast<uint8_t>(pictureID & 0x7f);
  for (int i = 0; i < paddingBytes; ++i) rtcpbuffer[pos++] = 0;
  return 0;
}

// Packs the receiver's bandwidth estimate and the SSRCs it covers into an application-layer
// feedback message, recognised by the four characters REMB.
int32_t RTCPSender::BuildREMB(uint8_t* rtcpbuffer, uint32_t& pos) {
  if (pos + 20 + 4 * _rembSSRC.size() >= kRtcpMaxPacketSize) return kBufferFull;
  rtcpbuffer[pos++] = 0x8f;
  rtcpbuffer[pos++] = 206;
  rtcpbuffer[pos++] = 0;
  // Five fixed words minus one, plus one word for each SSRC.
  rtcpbuffer[pos++] = static_cast<uint8_t>(_rembSSRC.size() + 4);
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, 0);
  pos += 4;
  memcpy(rtcpbuffer + pos, "REMB", 4);
  pos += 4;
  rtcpbuffer[pos++] = static_cast<uint8_t>(_rembSSRC.size());
  uint8_t brExp = 0;
  // Finds the smallest exponent that fits the rate into an 18-bit mantissa. For 1000000 bit/s,
  // 262143 << 2 = 1048572 is the first bound that suffices, giving exponent 2 and mantissa 250000.
  for (uint32_t i = 0; i < 64; ++i) {
    if (_rembBitrate <= (262143u << i)) {
      brExp = static_cast<uint8_t>(i);
      break;
    }
  }
  const uint32_t brMantissa = _rembBitrate >> brExp;
  rtcpbuffer[pos++] = static_cast<uint8_t>((brExp << 2) + ((brMantissa >> 16) & 0x03));
  rtcpbuffer[pos++] = static_cast<uint8_t>(brMantissa >> 8);
  rtcpbuffer[pos++] = static_cast<uint8_t>(brMantissa);
  for (uint32_t ssrc : _rembSSRC) {
    WriteBigEndian32(rtcpbuffer + pos, ssrc);
    pos += 4;
  }
  return 0;
}

// Writes a request only if it would matter: not when the same limit is already in force, and not
// when stricter limits of others make it redundant. In those cases it returns 0 and leaves `pos`
// alone.
int32_t RTCPSender::BuildTMMBR(uint8_t* rtcpbuffer, uint32_t& pos) {
  bool tmmbrOwner = false;
  TMMBRSet* candidateSet = _tmmbrHelp.CandidateSet();
  // The module asks the RTCP receiver: sender lock, then receiver lock.
  const int32_t lengthOfBoundingSet = _rtpRtcp.BoundingSet(tmmbrOwner, candidateSet);
  if (lengthOfBoundingSet > 0) {
    // An identical rate and overhead pair in the current bounding set means that the limit is
    // already in effect, whoever owns it.
    for (int32_t i = 0; i < lengthOfBoundingSet; ++i) {
      if (candidateSet->Tmmbr(i) == _tmmbr_Send && candidateSet->PacketOH(i) == _packetOH_Send) return 0;
    }
    // An owner's changed request is sent without this test. For a non-owner the own limit is
    // appended to the candidates and the bounding set is computed again, to see whether the
    // request would be part of it.
    if (!tmmbrOwner) {
      candidateSet->VerifyAndAllocateSetKeepingData(static_cast<uint32_t>(lengthOfBoundingSet) + 1);
      candidateSet->SetEntry(static_cast<unsigned>(lengthOfBoundingSet), _tmmbr_Send, _packetOH_Send, _SSRC);
      TMMBRSet* boundingSet = nullptr;
      const int32_t numBoundingSet = _tmmbrHelp.FindTMMBRBoundingSet(boundingSet);
      // A negative result is passed on as zero, because the cast would otherwise turn it into a
      // huge count.
      if (!_tmmbrHelp.IsOwner(_SSRC, static_cast<uint32_t>(numBoundingSet > 0 ? numBoundingSet : 0))) return 0;
    }
  }
  // Tested only after the set lookups, and it also covers the case in which no bounding set exists
  // yet.
  if (_tmmbr_Send == 0) return 0;
  if (pos + 20 >= kRtcpMaxPacketSize) return kBufferFull;
  rtcpbuffer[pos++] = 0x83;
  rtcpbuffer[pos++] = 205;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 4;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, 0);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  WriteMxTbr(rtcpbuffer + pos, _tmmbr_Send * 1000, _packetOH_Send);
  pos += 4;
  return 0;
}

// Announces the bounding set in force to the other participants. An empty set still produces a
// valid 12-byte packet with a length field of 2.
int32_t RTCPSender::BuildTMMBN(uint8_t* rtcpbuffer, uint32_t& pos) {
  TMMBRSet* boundingSet = _tmmbrHelp.BoundingSetToSend();
  if (boundingSet == nullptr) return -1;
  // Room is reserved for the full set at 8 bytes an entry, although entries with a zero rate are
  // skipped below.
  if (pos + 12 + boundingSet->lengthOfSet() * 8 >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "BuildTMMBN");
    return kBufferFull;
  }
  const uint32_t start = pos;
  rtcpbuffer[pos++] = 0x84;
  rtcpbuffer[pos++] = 205;
  pos += 2;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, 0);
  pos += 4;
  uint32_t numBoundingSet = 0;
  for (uint32_t n = 0; n < boundingSet->lengthOfSet(); ++n) {
    if (boundingSet->Tmmbr(static_cast<int>(n)) > 0) {
      WriteBigEndian32(rtcpbuffer + pos, boundingSet->Ssrc(static_cast<int>(n)));
      pos += 4;
      WriteMxTbr(rtcpbuffer + pos, boundingSet->Tmmbr(static_cast<int>(n)) * 1000,
                 boundingSet->PacketOH(static_cast<int>(n)));
      pos += 4;
      ++numBoundingSet;
    }
  }
  // Computed from the entries really written: two words for the SSRCs and two for each entry, so 3
  // entries give 8.
  WriteBigEndian16(rtcpbuffer + start + 2, static_cast<uint16_t>(2 + 2 * numBoundingSet));
  return 0;
}

int32_t RTCPSender::BuildAPP(uint8_t* rtcpbuffer, uint32_t& pos) {
  // An APP packet without data is an error of state, reported as -1 so that it differs from a full
  // buffer.
  if (_appData.empty()) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, _id, "%s invalid state", "BuildAPP");
    return -1;
  }
  if (pos + 12 + _appData.size() >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "BuildAPP");
    return kBufferFull;
  }
  rtcpbuffer[pos++] = static_cast<uint8_t>(0x80 + _appSubType);
  rtcpbuffer[pos++] = 204;
  // The 12 fixed bytes are three words, minus one, plus the data. The division is exact only if
  // the data is a whole number of 32-bit words.
  WriteBigEndian16(rtcpbuffer + pos, static_cast<uint16_t>(_appData.size() / 4 + 2));
  pos += 2;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _appName);
  pos += 4;
  memcpy(rtcpbuffer + pos, _appData.data(), _appData.size());
  pos += static_cast<uint32_t>(_appData.size());
  return 0;
}

// Packs the missing sequence numbers into fields of a base number and a 16-bit mask, where bit n
// stands for base + n + 1. The list 100, 102, 105, 130 becomes base 100 with mask 0x0012 and base
// 130 with mask 0.
int32_t RTCPSender::BuildNACK(uint8_t* rtcpbuffer, uint32_t& pos, int32_t nackSize, const uint16_t* nackList) {
  if (pos + 16 >= kRtcpMaxPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, _id, "%s invalid argument", "BuildNACK");
    return kBufferFull;
  }
  const uint32_t start = pos;
  rtcpbuffer[pos++] = 0x81;
  rtcpbuffer[pos++] = 205;
  pos += 2;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  int numOfNackFields = 0;
  int i = 0;
  // A null list or a size of zero leaves a header without fields. Numbers beyond the 253rd field
  // are not sent in this packet.
  while (nackList != nullptr && i < nackSize && numOfNackFields < kRtcpMaxNackFields) {
    const uint16_t nack = nackList[i++];
    uint16_t bitmask = 0;
    if (i < nackSize) {
      const uint16_t limit = static_cast<uint16_t>(nack + 16);
      // The second condition catches a list that wraps: a limit near the top of the 16-bit range
      // followed by a small number is treated as far away and starts a new field.
      const bool far = limit < nackList[i] || (limit > 0xff00 && nackList[i] < 0x0fff);
      if (!far) {
        while (i < nackSize && nackList[i] < limit && !(limit > 0xff00 && nackList[i] < 0x0fff)) {
          const uint16_t shift = static_cast<uint16_t>(nackList[i] - nack - 1);
          // A repeat of the base number gives a shift of 65535 and is consumed without setting a
          // bit. A number below the base would vanish in the same way, which is why the list must
          // ascend.
          if (shift < 16) bitmask = static_cast<uint16_t>(bitmask | (1u << shift));
          ++i;
        }
      }
      if (pos + 4 >= kRtcpMaxPacketSize) return kBufferFull;
    }
    WriteBigEndian16(rtcpbuffer + pos, nack);
    WriteBigEndian16(rtcpbuffer + pos + 2, bitmask);
    pos += 4;
    ++numOfNackFields;
  }
  WriteBigEndian16(rtcpbuffer + start + 2, static_cast<uint16_t>(2 + numOfNackFields));
  return 0;
}

// Ends the own stream and, if enabled, those of the contributing sources, with the own SSRC first.
int32_t RTCPSender::BuildBYE(uint8_t* rtcpbuffer, uint32_t& pos) {
  const uint8_t csrcs = _includeCSRCs ? _CSRCs : 0;
  if (pos + 8 + 4u * csrcs >= kRtcpMaxPacketSize) return kBufferFull;
  // The own SSRC plus up to 15 CSRCs gives a count of 16 at most, which fits the five bits.
  rtcpbuffer[pos++] = static_cast<uint8_t>(0x80 + 1 + csrcs);
  rtcpbuffer[pos++] = 203;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = static_cast<uint8_t>(1 + csrcs);
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  for (int i = 0; i < csrcs; ++i) {
    WriteBigEndian32(rtcpbuffer + pos, _CSRC[i]);
    pos += 4;
  }
  return 0;
}

// Writes an XR packet of fixed size with a single VoIP metrics block: 8 bytes of header and SSRC,
// then 36 of block, so 44 in all and a length field of 10.
int32_t RTCPSender::BuildVoIPMetric(uint8_t* rtcpbuffer, uint32_t& pos) {
  if (pos + 44 >= kRtcpMaxPacketSize) return kBufferFull;
  rtcpbuffer[pos++] = 0x80;
  rtcpbuffer[pos++] = 207;
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 10;
  WriteBigEndian32(rtcpbuffer + pos, _SSRC);
  pos += 4;
  rtcpbuffer[pos++] = 7;  // VoIP metrics block
  rtcpbuffer[pos++] = 0;
  rtcpbuffer[pos++] = 0;
  // The block has its own length field, also in words minus one: 36 / 4 - 1 = 8. Adding a metric
  // means changing this, the packet length and the room check together.
  rtcpbuffer[pos++] = 8;
  WriteBigEndian32(rtcpbuffer + pos, _remoteSSRC);
  pos += 4;
  const RTCPVoIPMetric& m = _xrVoIPMetric;
  rtcpbuffer[pos++] = m.lossRate;
  rtcpbuffer[pos++] = m.discardRate;
  rtcpbuffer[pos++] = m.burstDensity;
  rtcpbuffer[pos++] = m.gapDensity;
  for (uint16_t v : {m.burstDuration, m.gapDuration, m.roundTripDelay, m.endSystemDelay}) {
    WriteBigEndian16(rtcpbuffer + pos, v);
    pos += 2;
  }
  // The order of the list is the order on the wire. These nine bytes and the reserved one restore
  // 16-bit alignment for the values after them.
  for (uint8_t v : {m.signalLevel, m.noiseLevel, m.RERL, m.Gmin, m.Rfactor, m.extRfactor, m.MOSLQ, m.MOSCQ,
                    m.RXconfig}) {
    rtcpbuffer[pos++] = v;
  }
  rtcpbuffer[pos++] = 0;  // reserved
  for (uint16_t v : {m.JBnominal, m.JBmax, m.JBabsMax}) {
    WriteBigEndian16(rtcpbuffer + pos, v);
    pos += 2;
  }
  return 0;
}

}  // namespace ostra
