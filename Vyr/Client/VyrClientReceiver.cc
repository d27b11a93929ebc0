/*
 * Incoming RTP packets of one remote source are counted, matched to a decoder and passed to it,
 * and the frames the decoder returns go on to the session. A packet on the primary SSRC goes
 * straight to the decoder; one on the secondary SSRC must be an RTX packet answering a pending
 * NACK, and is rebuilt as the primary packet it replaces. GetDecoder may swap the decoder on the
 * way, with `switching` keeping a second swap out while the lock is released. NACK and FIR
 * requests go through the session's link for the source type, looked up on each call because there
 * may be none.
 */
#include "Vyr/Client/VyrClientReceiver.h"

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaPayload/VyrMediaDescription.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrClientReceiver";
using Guard = std::lock_guard<std::recursive_mutex>;
// Seconds from the NTP epoch, 1900, to the Unix epoch, 1970: 70 years with 17 leap days are 25567
// days of 86400 seconds.
constexpr uint64_t kNtpToUnixSeconds = 2208988800ULL;
// Added for each packet to the bit rate, but not to the byte counters in the statistics.
constexpr uint32_t kBitsOverhead = VYR_CLIENT_PACKET_OVERHEAD * 8;

// The decoder's NACK window is set again before each packet, so a changed window is in force when
// processPacket runs. The nackWindow operation is optional. A null decoder means the packet is
// dropped here.
void decode(VyrClientReceiver* r, VyrDecoder* d, const VyrRtpHeader& header, const std::vector<uint8_t>& payload) {
  if (!d) return;
  if (d->ops->nackWindow) VyrClientReceiverSetNackWindow(r, d->ops->nackWindow(d));
  d->ops->processPacket(d, header, payload);
}

// The packet reaches the decoder: its NACK tracking counts it as arrived,
// which a packet dropped on the way (no decoder for it) is not.
void keep(VyrClientReceiver* r, uint16_t sequence) {
  if (VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType)) {
    link->PacketKept(r->source.ssrc, sequence);
  }
}

// Uses up the caller's reference. The session is told first, while the decoder is still certain to
// exist.
void dropDecoder(VyrClientReceiver* r, VyrDecoder* d) {
  if (!d) return;
  VyrClientMediaSessionDecoderReleased(r->session, r, d);
  VyrDecoderRelease(d);
}

}  // namespace

std::shared_ptr<VyrClientReceiver> VyrClientReceiverCreate(const VyrClientSourceDescription& source,
                                                           VyrClientMediaSession* session, uint32_t index) {
  // The deleter runs the teardown when the last shared reference goes, while the lock and the
  // trackers it needs still exist.
  std::shared_ptr<VyrClientReceiver> r(new VyrClientReceiver, [](VyrClientReceiver* p) {
    VyrClientReceiverDestroy(p);
    delete p;
  });
  r->source = source;
  r->session = session;
  r->index = index;
  VyrRateTrackerConstruct(&r->receivedBits, VYR_TIME_NANOS_PER_SECOND);
  VyrRateTrackerConstruct(&r->receivedPackets, VYR_TIME_NANOS_PER_SECOND);
  return r;
}

void VyrClientReceiverDestroy(VyrClientReceiver* r) {
  VyrClientReceiverDestroyDecoder(r);
  // The shared pointer may be empty, since Create does not set it. The value loaded from it may be
  // null too, and is passed on as it is.
  if (r->sessionAlive) VyrClientMediaSessionReceiverDestroyed(r->sessionAlive->load(), r->index);
  VyrRateTrackerDestruct(&r->receivedBits);
  VyrRateTrackerDestruct(&r->receivedPackets);
}

void VyrClientReceiverReceivePacket(VyrClientReceiver* r, const VyrRtpHeader& header,
                                    const std::vector<uint8_t>& payload) {
  // Without a configured secondary source each packet counts as primary, whatever its SSRC.
  const bool secondary = r->source.hasSecondary && header.ssrc == r->source.secondarySsrc;
  // Fetched before the lock is taken, since a new payload type can switch decoders here and
  // rewrite the two payload types read below. The reference returned is released on each way out
  // of this function.
  VyrDecoder* d = VyrClientReceiverGetDecoder(r, header.payloadType, secondary);
  bool isRtx = false;
  int32_t primaryPt = 0;
  {
    Guard g(r->lock);
    isRtx = header.payloadType == r->rtxPayloadType;
    primaryPt = r->payloadType;
    // Header and payload count as bytes received, even when no decoder was found. With a 12-byte
    // header and a 1000-byte payload, bytesReceived grows by 1012 and the rate tracker by 8096
    // bits plus the overhead.
    const uint32_t size = static_cast<uint32_t>(payload.size() + VyrRtpHeaderGetSize(header));
    r->stats.packetsReceived++;
    r->stats.bytesReceived += size;
    r->stats.payloadBytesReceived += static_cast<uint32_t>(payload.size());
    VyrRateTrackerUpdateNow(&r->receivedBits, size * 8 + kBitsOverhead);
    VyrRateTrackerUpdateNow(&r->receivedPackets, 1);
    if (secondary) {
      VyrLog(kCat, VYR_LOG_DEBUG,
             "Received RTP packet seq %d ts %lu length %lu pt %u from source %u (secondary for source %u).",
             header.sequenceNumber, static_cast<unsigned long>(header.timestamp),
             static_cast<unsigned long>(payload.size()), header.payloadType, header.ssrc, r->source.ssrc);
    } else {
      VyrLog(kCat, VYR_LOG_DEBUG, "Received RTP packet seq %d ts %lu length %lu pt %u from source %u.",
             header.sequenceNumber, static_cast<unsigned long>(header.timestamp),
             static_cast<unsigned long>(payload.size()), header.payloadType, header.ssrc);
    }
  }
  if (!secondary) {
    if (d) keep(r, header.sequenceNumber);
    decode(r, d, header, payload);
    VyrDecoderRelease(d);
    return;
  }
  // Until a decoder with an RTX format is installed, rtxPayloadType is 257, above any RTP payload
  // type, so a secondary packet ends here.
  if (!isRtx) {
    VyrLog(kCat, VYR_LOG_WARNING,
           "Packet seq %d ts %lu length %lu has unsupported payload type %d for secondary source %u (primary source %u)",
           header.sequenceNumber, static_cast<unsigned long>(header.timestamp),
           static_cast<unsigned long>(payload.size()), header.payloadType, header.ssrc, r->source.ssrc);
    VyrDecoderRelease(d);
    return;
  }
  uint16_t original = 0;
  const uint8_t* rest = nullptr;
  size_t restSize = 0;
  // An RTX payload starts with the two-byte original sequence number; the rest is the original
  // payload. A 1002-byte RTX payload therefore gives back 1000 bytes.
  if (!VyrRtxPayloadRead(payload.data(), payload.size(), &original, &rest, &restSize)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unable to parse RTX packet seq %d ts %lu length %lu pt %u from source %u.",
           header.sequenceNumber, static_cast<unsigned long>(header.timestamp),
           static_cast<unsigned long>(payload.size()), header.payloadType, header.ssrc);
    VyrDecoderRelease(d);
    return;
  }
  // Only a packet asked for is taken from the peer's retransmission: one
  // never asked for, or already here, would be decoded twice or, with a
  // wild number, move the stream's position far from the packets to come.
  if (!VyrClientReceiverIsNacking(r, original)) {
    VyrLog(kCat, VYR_LOG_INFO,
           "Ignoring RTX packet seq %d for packet seq %d of source %u: that packet is not being NACKed.",
           header.sequenceNumber, original, r->source.ssrc);
    VyrDecoderRelease(d);
    return;
  }
  VyrLog(kCat, VYR_LOG_DEBUG,
         "Recovered packet seq %d ts %lu length %lu pt %u from RTX packet seq %d for source %u pt %u (on secondary "
         "source %u)",
         original, static_cast<unsigned long>(header.timestamp), static_cast<unsigned long>(restSize), primaryPt,
         header.sequenceNumber, r->source.ssrc, header.payloadType, header.ssrc);
  // Timestamp and marker are kept from the RTX packet; sequence number, payload type and SSRC
  // become those of the lost packet. An RTX packet numbered 7 that carries 500 reaches the decoder
  // as packet 500 of the primary source.
  VyrRtpHeader recovered = header;
  recovered.sequenceNumber = original;
  recovered.payloadType = static_cast<uint8_t>(primaryPt);
  recovered.ssrc = r->source.ssrc;
  std::vector<uint8_t> body(rest, rest + restSize);
  {
    Guard g(r->lock);
    r->stats.packetsRecovered++;
  }
  // Cleared rather than kept: the tracker's loss stays what the path lost.
  VyrClientReceiverClearNack(r, original);
  decode(r, d, recovered, body);
  VyrDecoderRelease(d);
}

// Returns the installed decoder when it fits, and otherwise builds one from the session's plug-in
// for the payload type and swaps it in. The lock is released around the plug-in and session calls,
// so the state is checked again before the swap.
VyrDecoder* VyrClientReceiverGetDecoder(VyrClientReceiver* r, int32_t payloadType, bool isSecondary) {
  {
    Guard g(r->lock);
    // A secondary packet carries the RTX payload type, not the codec's, so it takes whichever
    // decoder is installed.
    if (r->decoder && (isSecondary || payloadType == r->payloadType)) {
      VyrDecoderAddRef(r->decoder);
      return r->decoder;
    }
    // For the same reason a secondary packet can't choose a codec, and must wait until a primary
    // packet has created the decoder.
    if (isSecondary) {
      VyrLog(kCat, VYR_LOG_ERROR, "Received secondary packets before primary packets (payload type %u from source %u)",
             static_cast<unsigned>(payloadType), r->source.ssrc);
      return nullptr;
    }
  }
  VyrClientFormat media;
  void* userData = nullptr;
  const VyrDecoderPlugIn* plugIn =
      VyrClientMediaSessionGetDecoderPlugIn(r->session, r->source.sourceType, payloadType, &media, &userData);
  if (!plugIn) {
    VyrLog(kCat, VYR_LOG_ERROR, "Received unexpected payload type %u from source %u",
           static_cast<unsigned>(payloadType), r->source.ssrc);
    return nullptr;
  }
  VyrDecoder* fresh = plugIn->construct(r->source, media, r, userData);
  if (!fresh) {
    VyrLog(kCat, VYR_LOG_ERROR, "Could not create %s decoder for source %u", media.name.c_str(), r->source.ssrc);
    return nullptr;
  }
  VyrLog(kCat, VYR_LOG_INFO, "Created %s decoder for source %u", media.name.c_str(), r->source.ssrc);
  VyrDecoder* old = nullptr;
  {
    Guard g(r->lock);
    // Another thread is in the middle of a swap: its decoder wins and this packet goes without
    // one. The session was not told of `fresh`, so a plain release is enough.
    if (r->switching) {
      VyrDecoderRelease(fresh);
      return nullptr;
    }
    // The old decoder is detached under the lock but released after it. Until `switching` is
    // cleared, other callers find no decoder and can't install their own.
    old = r->decoder;
    r->decoder = nullptr;
    r->switching = true;
  }
  dropDecoder(r, old);
  VyrClientMediaSessionDecoderCreated(r->session, r, fresh);
  VyrClientFormat rtx;
  const bool hasRtx = VyrClientMediaSessionGetRtxFormat(r->session, r->source.sourceType, payloadType, &rtx);
  Guard g(r->lock);
  // Decoder, payload type and RTX type change under one lock, so a reader never sees the type of
  // one decoder beside another.
  r->decoder = fresh;
  // The construct reference now belongs to the receiver; this second one is for the caller.
  VyrDecoderAddRef(fresh);
  r->payloadType = payloadType;
  r->rtxPayloadType = hasRtx ? rtx.payloadType : VYR_CLIENT_NO_RTX_PAYLOAD_TYPE;
  r->switching = false;
  return fresh;
}

void VyrClientReceiverDestroyDecoder(VyrClientReceiver* r) {
  VyrDecoder* d = nullptr;
  {
    Guard g(r->lock);
    // Swapping in null makes a second call harmless. The next primary packet then finds no decoder
    // and builds a new one, even for the same payload type.
    std::swap(d, r->decoder);
  }
  dropDecoder(r, d);
}

bool VyrClientReceiverSendFir(VyrClientReceiver* r) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType);
  // While a FIR is pending, further requests are folded into it: they return false and are not
  // counted.
  if (!link || link->IsFirPending(r->source.ssrc)) return false;
  VyrLog(kCat, VYR_LOG_INFO, "Sending Intra request for source %u", r->source.ssrc);
  VyrClientMediaSessionSendFir(r->session, r->source.sourceType, r->source.ssrc);
  Guard g(r->lock);
  r->stats.firsSent++;
  return true;
}

bool VyrClientReceiverClearFir(VyrClientReceiver* r) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType);
  // Returns false when nothing was pending, unlike VyrClientReceiverClearNack, which counts that
  // as success.
  if (!link || !link->IsFirPending(r->source.ssrc)) return false;
  VyrLog(kCat, VYR_LOG_INFO, "Clearing Intra request for source %u", r->source.ssrc);
  return link->ClearFir(r->source.ssrc);
}

bool VyrClientReceiverSendNack(VyrClientReceiver* r, uint16_t seq) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType);
  // Read before sending, because afterwards the number could be pending through this very call.
  // Two requests for packet 100 with no clearing in between give nacksSent 2 and newNacks 1.
  const bool pending = link && link->IsNacking(r->source.ssrc, seq);
  if (!link || !link->SendNack(r->source.ssrc, seq)) {
    VyrLog(kCat, VYR_LOG_INFO, "Failure sending NACK request for packet %u of source %u", seq, r->source.ssrc);
    return false;
  }
  Guard g(r->lock);
  r->stats.nacksSent++;
  if (pending) {
    VyrLog(kCat, VYR_LOG_INFO, "Sending repeated NACK request for packet %u of source %u", seq, r->source.ssrc);
  } else {
    VyrLog(kCat, VYR_LOG_INFO, "Requested new NACK request for packet %u of source %u", seq, r->source.ssrc);
    r->stats.newNacks++;
  }
  return true;
}

bool VyrClientReceiverClearNack(VyrClientReceiver* r, uint16_t seq) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType);
  if (!link) {
    VyrLog(kCat, VYR_LOG_INFO, "Failure clearing NACK request for packet %u of source %u", seq, r->source.ssrc);
    return false;
  }
  // Nothing left to clear is success; false is left for a missing link or a refusal by the link.
  if (!link->IsNacking(r->source.ssrc, seq)) {
    VyrLog(kCat, VYR_LOG_INFO,
           "No request pending when clearing NACK request for packet %u of source %u (already received?)", seq,
           r->source.ssrc);
    return true;
  }
  VyrLog(kCat, VYR_LOG_INFO, "Cleared NACK request for packet %u of source %u", seq, r->source.ssrc);
  return link->ClearNack(r->source.ssrc, seq);
}

bool VyrClientReceiverIsNacking(VyrClientReceiver* r, uint16_t seq) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType);
  return link && link->IsNacking(r->source.ssrc, seq);
}

bool VyrClientReceiverSetNackWindow(VyrClientReceiver* r, uint32_t count) {
  VyrClientLink* link = VyrClientMediaSessionGetLink(r->session, r->source.sourceType);
  if (link && link->SetNackWindow(r->source.ssrc, count)) return true;
  VyrLog(kCat, VYR_LOG_WARNING, "Failed to set NACK window count to %lu for source %u",
         static_cast<unsigned long>(count), r->source.ssrc);
  return false;
}

void VyrClientReceiverProcessSenderReport(VyrClientReceiver* r, uint64_t ntp, uint32_t rtpTimestamp) {
  Guard g(r->lock);
  if (ntp == 0) {
    // An infinite wall time marks the mapping as absent, and GetWallTime tests it before it uses
    // the stored RTP timestamp.
    r->reportWallTime = VYR_TIME_INFINITE;
    return;
  }
  const uint64_t seconds = ntp >> 32;
  const uint64_t fraction = ntp & 0xFFFFFFFFULL;
  // The upper 32 bits are seconds since 1900, the lower 32 a binary fraction of a second. Seconds
  // 2208988801 with fraction 0x80000000 give 1.5 seconds after the Unix epoch. The fraction's
  // product stays below 2^62, so it fits before the shift.
  r->reportWallTime = static_cast<VyrTime>((seconds - kNtpToUnixSeconds) * VYR_TIME_NANOS_PER_SECOND +
                                           ((fraction * VYR_TIME_NANOS_PER_SECOND) >> 32));
  r->reportRtpTimestamp = rtpTimestamp;
}

VyrTime VyrClientReceiverGetWallTime(VyrClientReceiver* r, uint32_t rtpTimestamp) {
  Guard g(r->lock);
  // The decoder supplies the clock rate, so without one, or with a rate that can't be a divisor,
  // there is no answer even after a report.
  if (r->reportWallTime == VYR_TIME_INFINITE || !r->decoder || r->decoder->media.clockRate <= 0) {
    return VYR_TIME_INFINITE;
  }
  // The signed difference works across a wrap and for packets older than the report. With a report
  // at 4294967000 and a packet at 8704 it is 9000 ticks, 100 ms at 90000 Hz.
  const int64_t ticks = static_cast<int32_t>(rtpTimestamp - r->reportRtpTimestamp);
  return r->reportWallTime + ticks * VYR_TIME_NANOS_PER_SECOND / r->decoder->media.clockRate;
}

VyrTime VyrClientReceiverGetElapsedTime(VyrClientReceiver* r, uint32_t rtpTimestamp, uint32_t clockRate) {
  if (clockRate == 0) {
    VyrLog(kCat, VYR_LOG_WARNING, "Clock rate is 0 in calculation of elapsed time for RTP timestamp %lu for source %u",
           static_cast<unsigned long>(rtpTimestamp), r->source.ssrc);
    clockRate = VYR_CLIENT_DEFAULT_CLOCK_RATE;
  }
  Guard g(r->lock);
  // The first call only sets the starting point and returns 0; later calls add the step since the
  // previous call. Each step is rounded by itself: 3000 ticks at 90000 Hz add 33333333 ns.
  if (r->elapsed == VYR_TIME_INFINITE) {
    r->elapsed = 0;
  } else {
    // The signed 32-bit difference already steps across a wrap of the time
    // stamp; a stamp that steps back is time going back, not a wrap.
    const int64_t ticks = static_cast<int32_t>(rtpTimestamp - r->elapsedRtpTimestamp);
    r->elapsed += ticks * VYR_TIME_NANOS_PER_SECOND / clockRate;
  }
  r->elapsedRtpTimestamp = rtpTimestamp;
  return r->elapsed;
}

void VyrClientReceiverProcessMedia(VyrClientReceiver* r, const VyrVideoFrame& frame) {
  int32_t pt = 0;
  {
    Guard g(r->lock);
    r->stats.framesDelivered++;
    // Copied under the lock so that the frame can be delivered with the lock released.
    pt = r->payloadType;
  }
  VyrClientMediaSessionDeliverFrame(r->session, r, pt, frame);
}

void VyrClientReceiverAddStatistic(VyrClientReceiver* r, uint32_t index, uint32_t amount) {
  // decoderCounters has three slots; a higher index is ignored.
  if (index >= 3) return;
  Guard g(r->lock);
  r->stats.decoderCounters[index] += amount;
}

VyrClientReceiverStats VyrClientReceiverGetStats(VyrClientReceiver* r) {
  Guard g(r->lock);
  // Rates and losses are filled into the copy and not stored in the receiver. Without a session or
  // link the loss fields stay 0.
  VyrClientReceiverStats out = r->stats;
  const VyrTime now = plat::Clock::monotonicNanos();
  out.bitRate = VyrRateTrackerGetRate(&r->receivedBits, now);
  out.packetRate = VyrRateTrackerGetRate(&r->receivedPackets, now);
  if (VyrClientLink* link = r->session ? VyrClientMediaSessionGetLink(r->session, r->source.sourceType) : nullptr) {
    out.lossCount = link->LossCount(r->source.ssrc);
    out.lossFraction = link->LossFraction(r->source.ssrc);
  }
  return out;
}
