/*
 * Encoders for one local source are installed here, and their output is given RTP headers,
 * recorded in a packet cache and handed to the session. SelectCodec builds the encoder; its
 * packets come in through SendEncodedFrame and leave through Send. Feedback takes the other way:
 * ProcessNack resends a cached packet through the same Send or asks for an intra frame, and
 * ProcessFir asks for one unless the request is redundant. The sender's lock guards the encoder
 * pointers, cache and statistics, and is released before packets go to the session, whose own lock
 * must be taken first.
 */
#include "Vyr/Client/VyrClientSender.h"

#include <algorithm>
#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaPayload/VyrMediaDescription.h"
#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrClientSender";
constexpr const char* kNackCat = "VyrClientSenderNack";
using Guard = std::lock_guard<std::recursive_mutex>;

// Order of sequence numbers across the 16-bit wrap. before(65530, 5) is true, since the difference
// 65525 has its top bit set; before(5, 65530) gives 11 and is false. A number is not before
// itself.
bool before(uint16_t a, uint16_t b) { return (static_cast<uint16_t>(a - b) & 0x8000) != 0; }

// The measured round trip in nanoseconds, held between fixed limits so that a tiny or huge
// measurement can't distort the repeat windows for FIR and NACK.
VyrTime clampedRtt(VyrClientSender* s) {
  VyrTime rtt = static_cast<VyrTime>(VyrClientMediaSessionGetRttMicros(s->session)) * VYR_TIME_NANOS_PER_MICRO;
  return std::clamp(rtt, VYR_CLIENT_MIN_RTT, VYR_CLIENT_MAX_RTT);
}

// Seconds and nanoseconds of a time, as the FIR lines print them.
unsigned secs(VyrTime t) { return static_cast<unsigned>(t / VYR_TIME_NANOS_PER_SECOND); }
unsigned nanos(VyrTime t) { return static_cast<unsigned>(t % VYR_TIME_NANOS_PER_SECOND); }
// Used with restNs for the "%lld.%06ld ms" log lines: 1234567 ns prints as 1.234567.
long long wholeMs(VyrTime t) { return static_cast<long long>(t / VYR_TIME_NANOS_PER_MILLI); }
long restNs(VyrTime t) { return static_cast<long>(t % VYR_TIME_NANOS_PER_MILLI); }

// Does nothing for a null encoder or one without the operation.
void requestIntra(VyrEncoder* e) {
  if (e && e->ops->requestIntra) e->ops->requestIntra(e);
}

ostra::OstraRTPHeader toCacheHeader(const VyrRtpHeader& h) {
  ostra::OstraRTPHeader o;
  o.header.markerBit = h.marker;
  o.header.payloadType = h.payloadType;
  o.header.sequenceNumber = h.sequenceNumber;
  o.header.timestamp = h.timestamp;
  o.header.ssrc = h.ssrc;
  return o;
}

// Takes over the caller's reference. The encoder is stopped first, then the session is told, and
// the reference goes last, so the pointer is valid throughout. Callers have already detached the
// encoder and released the sender's lock.
void releaseEncoder(VyrClientSender* s, VyrEncoder* e) {
  if (!e) return;
  if (e->ops->stop) e->ops->stop(e);
  VyrClientMediaSessionEncoderReleased(s->session, s, e);
  VyrEncoderRelease(e);
}

}  // namespace

std::shared_ptr<VyrClientSender> VyrClientSenderCreate(const VyrClientSourceDescription& source,
                                                       VyrClientMediaSession* session, uint32_t index) {
  // Teardown hangs on the last shared reference, and runs while the lock and trackers still exist.
  std::shared_ptr<VyrClientSender> s(new VyrClientSender, [](VyrClientSender* p) {
    VyrClientSenderDestroy(p);
    delete p;
  });
  s->source = source;
  s->headers.SetSsrc(source.ssrc);
  // Without a secondary source the primary SSRC is set, but ProcessNack draws from these headers
  // only when there is a secondary one.
  s->rtxHeaders.SetSsrc(source.hasSecondary ? source.secondarySsrc : source.ssrc);
  VyrRateTrackerConstruct(&s->inputFrames, VYR_TIME_NANOS_PER_SECOND);
  VyrRateTrackerConstruct(&s->sentBits, VYR_TIME_NANOS_PER_SECOND);
  VyrFrameRateTrackerConstruct(&s->sentFrames);
  // Size 0 turns tracking off until SelectCodec sets the size the encoder asks for.
  s->cache = VyrRtpPacketCacheConstruct(0);
  s->session = session;
  s->index = index;
  // Only an audio source with a session takes part in the energy ranking; for others `energy`
  // stays null and is tested before use.
  if (session && source.sourceType == VYR_CLIENT_SOURCE_AUDIO) {
    s->energy = std::make_unique<VyrEnergyRankerCandidate>();
    VyrEnergyRankerCandidateConstruct(s->energy.get(), &session->senderRanker);
    s->energy->name = source.name;
  }
  return s;
}

void VyrClientSenderDestroy(VyrClientSender* s) {
  VyrEncoder* e = nullptr;
  VyrEncoder* pending = nullptr;
  {
    Guard g(s->lock);
    // Both pointers are taken under the lock and released after it.
    std::swap(e, s->encoder);
    std::swap(pending, s->pendingEncoder);
  }
  releaseEncoder(s, e);
  // A pending encoder was never announced to the session, so it is only released, not stopped.
  VyrEncoderRelease(pending);
  {
    Guard g(s->lock);
    // The candidate is destructed before its memory is freed, under the lock that UpdateEnergy
    // also takes.
    if (s->energy) VyrEnergyRankerCandidateDestruct(s->energy.get());
    s->energy.reset();
  }
  if (s->sessionAlive) VyrClientMediaSessionSenderDestroyed(s->sessionAlive->load(), s->index);
  VyrRateTrackerDestruct(&s->inputFrames);
  VyrRateTrackerDestruct(&s->sentBits);
  VyrFrameRateTrackerDestruct(&s->sentFrames);
}

// Installs an encoder for the format unless the current one already matches, then looks up the
// remote RTX format. Returns false when there is no plug-in or the construction fails, and the
// current encoder stays in place then.
bool VyrClientSenderSelectCodec(VyrClientSender* s, const VyrClientFormat& media) {
  bool same = false;
  {
    Guard g(s->lock);
    same = s->encoder && VyrClientFormatSame(s->encoder->media, media);
  }
  if (!same) {
    void* userData = nullptr;
    const VyrEncoderPlugIn* plugIn =
        VyrClientMediaSessionGetEncoderPlugInByMimeType(s->session, media.name.c_str(), &userData);
    if (!plugIn) return false;
    VyrEncoder* fresh = plugIn->construct(s->source, media, s, userData);
    if (!fresh) {
      VyrLog(kCat, VYR_LOG_ERROR, "Encoder construct failure for codec %s", media.name.c_str());
      return false;
    }
    VyrLog(kCat, VYR_LOG_INFO, "Created encoder for codec %s", media.name.c_str());
    VyrEncoder* old = nullptr;
    {
      Guard g(s->lock);
      if (s->switching) {
        // The thread doing the switch installs the latest one.
        VyrEncoder* dropped = s->pendingEncoder;
        // Only the newest encoder waits. The one it displaces was not announced to the session, so
        // a plain release is enough, and the caller gets true before its encoder is in use.
        s->pendingEncoder = fresh;
        VyrEncoderRelease(dropped);
        return true;
      }
      old = s->encoder;
      s->encoder = nullptr;
      s->switching = true;
    }
    // Each pass releases the old encoder and announces the new one without the lock, then looks
    // whether a newer one came in meanwhile. If C arrives while B is replacing A, then A is
    // released, B announced, B released in its turn, and C announced and installed.
    for (;;) {
      releaseEncoder(s, old);
      VyrClientMediaSessionEncoderCreated(s->session, s, fresh);
      Guard g(s->lock);
      if (!s->pendingEncoder) {
        s->encoder = fresh;
        s->payloadType = fresh->media.payloadType;
        // The last FIR was answered by the previous encoder; forgetting it keeps a first request
        // to the new one from being taken for a repeat.
        s->lastFirValid = false;
        const VyrEncoderPlugIn* ops = fresh->ops;
        // Size, frame rate and bit rate are held in the sender, so they carry over to the new
        // encoder. Zero means not set, and each operation is optional.
        if (ops->setSize && s->width && s->height) ops->setSize(fresh, s->width, s->height);
        if (ops->setFrameRate && s->frameRate) ops->setFrameRate(fresh, s->frameRate);
        if (ops->setTargetBitRate && s->targetBitRate) ops->setTargetBitRate(fresh, s->targetBitRate);
        // An encoder without packetCacheSize gets size 0, and its uncached packets are then not
        // tracked.
        VyrRtpPacketCacheSetSize(s->cache.get(), ops->packetCacheSize ? ops->packetCacheSize(fresh) : 0);
        s->switching = false;
        break;
      }
      // The encoder just announced is already out of date, and goes through the full release on
      // the next pass.
      old = fresh;
      fresh = s->pendingEncoder;
      s->pendingEncoder = nullptr;
    }
  }
  VyrClientFormat rtx;
  int32_t pt = 0;
  {
    Guard g(s->lock);
    pt = s->payloadType;
  }
  // The session is asked without our lock, using the payload type copied above.
  if (VyrClientMediaSessionGetRemoteRtxFormat(s->session, s->source.sourceType, pt, &rtx)) {
    Guard g(s->lock);
    s->rtx = rtx;
    s->hasRtx = true;
  }
  return true;
}

uint32_t VyrClientSenderSendEncodedFrame(VyrClientSender* s, const std::vector<uint8_t>& payload,
                                         const VyrEncoderPacketInfo& info, bool newFrame) {
  VyrRtpHeader header;
  {
    Guard g(s->lock);
    // No encoder has been installed yet, so there is no payload type to put in a header. Returning
    // 0 tells the encoder that nothing was sent.
    if (s->payloadType == VYR_CLIENT_NO_PAYLOAD_TYPE) {
      VyrLog(kCat, VYR_LOG_ERROR, "Unable to get next RTP header");
      return 0;
    }
    // The increment is applied before the header is made, so it belongs to this packet. Increments
    // of 3000, 0, 0 give three packets the same timestamp.
    s->mediaTime += info.timestampIncrement;
    header = s->headers.Next(static_cast<uint8_t>(s->payloadType), info.marker, s->mediaTime);
  }
  std::vector<uint8_t> extension;
  extension.reserve(32);
  if (s->source.sourceType == VYR_CLIENT_SOURCE_AUDIO) {
    const uint8_t id = VyrClientMediaSessionGetEnergySendId(s->session, s->source.sourceType);
    // An id outside the valid range leaves the energy element out, and the packet goes with an
    // empty extension.
    if (id >= 1 && id <= VYR_CLIENT_LAST_EXTENSION_ID) {
      Guard g(s->lock);
      // The element carries the level negated, 0 to 127 below full scale.
      const int32_t level = s->energyLevel < 1 ? -s->energyLevel : 0;
      // A stored level of -30 is written as 30; 0 or above is written as 0.
      VyrEnergyExtensionHeaderAdd(static_cast<uint8_t>(level), s->voice, &extension, id);
    }
  }
  uint32_t sent = VyrClientSenderSend(s, header, extension, payload, info.captureTime, info.cache, info.intra, info.intraStart,
                                      info.priority, info.dropCategory, header.sequenceNumber, newFrame);
  VyrLog(kCat, VYR_LOG_DEBUG, "Sent %lu byte payload, seq=%d, ts=%lu, isIntra=%s, intraStart=%s, marker=%s",
         static_cast<unsigned long>(payload.size()), header.sequenceNumber, static_cast<unsigned long>(header.timestamp),
         info.intra ? "T" : "F", info.intraStart ? "T" : "F", info.marker ? "T" : "F");
  return sent;
}

// Shared by first transmissions and retransmissions. It updates the counters, records primary
// packets in the cache, and then hands the packet to the session with the lock released. The
// result is what the session returned; ProcessNack reads 0 as failure.
uint32_t VyrClientSenderSend(VyrClientSender* s, const VyrRtpHeader& header, const std::vector<uint8_t>& extension,
                             const std::vector<uint8_t>& payload, VyrTime time, bool cache, bool isIntra, bool intraStart, uint32_t priority,
                             uint8_t dropCategory, uint16_t sequence, bool newFrame) {
  // RTX packets on the secondary SSRC are kept out of the cache and the frame rate, since they
  // repeat a packet already counted there.
  const bool primary = !(s->source.hasSecondary && header.ssrc == s->source.secondarySsrc);
  if (primary) VyrFrameRateTrackerUpdate(&s->sentFrames, header.timestamp);
  bool raise = false;
  {
    Guard g(s->lock);
    // A new frame arms the raise and its first packet uses it up, so a frame of three packets
    // raises the link limit once.
    if (newFrame) s->linkRateRaised = false;
    if (!s->linkRateRaised) {
      raise = true;
      s->linkRateRaised = true;
    }
    s->hasSentSinceStart = true;
    s->stats.payloadBytes += static_cast<uint32_t>(payload.size());
  }
  // Recorded before it is handed on, so that the send path can mark the
  // entry as waiting in the shaper and a NACK meanwhile finds it there.
  if (primary) {
    Guard g(s->lock);
    const uint32_t size = VyrRtpPacketCacheGetSize(s->cache.get());
    if (cache) {
      s->stats.packetsCached++;
      // The cache gets its own copy of the payload, shared by pointer, so the caller's buffer may
      // change or go away after the call.
      auto buffer = std::make_shared<const std::vector<uint8_t>>(payload);
      bool ok = VyrRtpPacketCacheAddEntry(s->cache.get(), toCacheHeader(header), buffer, true, intraStart);
      if (ok) {
        // "#RXH": its retransmission goes out with the same elements.
        VyrRtpPacketCacheGetEntry(s->cache.get(), header.sequenceNumber)->extension =
            std::make_shared<const std::vector<uint8_t>>(extension);
      }
      VyrLog(kNackCat, ok ? VYR_LOG_DEBUG : VYR_LOG_ERROR,
             ok ? "Cached packet %d (ts %lu) in sender cache for source %u, start=%s"
                : "Error caching packet %d (ts %lu) in sender cache for source %u, start=%s",
             header.sequenceNumber, static_cast<unsigned long>(header.timestamp), s->source.ssrc,
             intraStart ? "true" : "false");
    } else if (size > 0) {
      // A retransmission without RTX comes here with its old sequence number and `cache` false.
      // Its entry must stay as it is, or the stored payload would be lost for a later NACK.
      if (VyrRtpPacketCacheGetEntry(s->cache.get(), header.sequenceNumber)) {
        VyrLog(kNackCat, VYR_LOG_DEBUG,
               "Not tracking non-cached packet %d (ts %lu): already in in sender cache for source %u",
               header.sequenceNumber, static_cast<unsigned long>(header.timestamp), s->source.ssrc);
      } else {
        // Entered without a payload, so that a NACK finds the number and is answered as not
        // cached. An unknown number could make ProcessNack request an intra frame instead.
        const bool ok = VyrRtpPacketCacheAddEntry(s->cache.get(), toCacheHeader(header), nullptr, false, intraStart);
        VyrLog(kNackCat, ok ? VYR_LOG_DEBUG : VYR_LOG_ERROR,
               ok ? "Tracked non-cached packet %d (ts %lu) in sender cache for source %u, start=%s"
                  : "Error tracking non-cached packet %d (ts %lu) in sender cache for source %u, start=%s",
               header.sequenceNumber, static_cast<unsigned long>(header.timestamp), s->source.ssrc,
               intraStart ? "true" : "false");
      }
    } else {
      VyrLog(kNackCat, VYR_LOG_DEBUG,
             "Not tracking packet %d (ts %lu) in sender cache for source %u: cache not enabled",
             header.sequenceNumber, static_cast<unsigned long>(header.timestamp), s->source.ssrc);
    }
  }
  // The session's local-source lock comes before ours, so the link limit and
  // the send path are reached with our lock released.
  if (raise) VyrClientMediaSessionRaiseLinkLimit(s->session, s);
  uint32_t result = VyrClientMediaSessionSend(s->session, s->source.sourceType, header, extension, payload, time,
                                              isIntra,
                                              priority, dropCategory, sequence);
  // The rate grows by what the session returned, while packetsSent below goes up whatever the
  // result is.
  VyrRateTrackerUpdateNow(&s->sentBits, result * 8);
  Guard g(s->lock);
  s->stats.packetsSent++;
  if (intraStart) s->stats.intraStartsSent++;
  return result;
}

// Tests the reasons to ignore the request in a fixed order, and records the sequence number and
// time only when it is honoured.
VyrClientFirOutcome VyrClientSenderProcessFir(VyrClientSender* s, uint8_t firSequence) {
  VyrEncoder* e = VyrClientSenderGetEncoder(s);
  if (!e) {
    VyrLog(kCat, VYR_LOG_INFO, "Received FIR Request prior to encoder selection");
    return VYR_FIR_NO_ENCODER;
  }
  // Read before locking, since it asks the session.
  const VyrTime rtt = clampedRtt(s);
  VyrClientFirOutcome outcome = VYR_FIR_HONOURED;
  {
    Guard g(s->lock);
    const VyrTime now = plat::Clock::monotonicNanos();
    if (!s->enabled) {
      VyrLog(kCat, VYR_LOG_INFO, "Ignoring FIR Request ssrc:%u seq:%u: source is not enabled", s->source.ssrc,
             firSequence);
      outcome = VYR_FIR_NOT_ENABLED;
    } else if (s->queuedIntraPackets > 0) {
      // An intra frame already waiting to go out will serve this request too.
      VyrLog(kCat, VYR_LOG_INFO, "Ignoring FIR Request ssrc:%u seq:%u: %lu Intra slices already queued for source",
             s->source.ssrc, firSequence, static_cast<unsigned long>(s->queuedIntraPackets));
      outcome = VYR_FIR_INTRA_QUEUED;
    } else if (s->lastFirValid && s->lastFirSequence == firSequence && now - s->lastFirTime <= 2 * rtt) {
      // The same sequence number within two round trips is a repeat. With a round trip of 50 ms
      // and FIR 7 honoured at 0 ms, another 7 at 100 ms is ignored and one at 101 ms is honoured;
      // number 8 is not held back by this test.
      VyrLog(kCat, VYR_LOG_INFO,
             "Ignoring retransmission of FIR Request ssrc:%u seq:%u time:%u.%09u lastFirTime=%u.%09u rtt:%u.%09u",
             s->source.ssrc, firSequence, secs(now), nanos(now), secs(s->lastFirTime), nanos(s->lastFirTime),
             secs(rtt), nanos(rtt));
      outcome = VYR_FIR_REPEATED;
    } else {
      s->lastFirValid = true;
      s->lastFirSequence = firSequence;
      // Ignored repeats don't move this time, so a stream of them can't stretch the window.
      s->lastFirTime = now;
      s->stats.firsHonoured++;
      VyrLog(kCat, VYR_LOG_INFO, "Received FIR Request ssrc:%u seq:%u time:%u.%09u rtt:%u.%09u", s->source.ssrc,
             firSequence, secs(now), nanos(now), secs(rtt), nanos(rtt));
    }
  }
  // Called after the lock is released; the reference taken at the top keeps the encoder alive even
  // if it is replaced meanwhile.
  if (outcome == VYR_FIR_HONOURED) requestIntra(e);
  VyrEncoderRelease(e);
  return outcome;
}

// Looks the packet up in the cache and decides under the lock between resending, asking for an
// intra frame and ignoring the NACK. What a resend needs is copied out, because cache entries may
// be used only while the lock is held.
VyrClientNackOutcome VyrClientSenderProcessNack(VyrClientSender* s, uint16_t seq) {
  VyrEncoder* e = VyrClientSenderGetEncoder(s);
  if (!e) {
    VyrLog(kNackCat, VYR_LOG_INFO, "Received NACK prior to encoder selection");
    return VYR_NACK_NO_ENCODER;
  }
  // An encoder without nackNeeded is taken to need each packet.
  const bool needed = !e->ops->nackNeeded || e->ops->nackNeeded(e, seq);
  const VyrTime rtt = clampedRtt(s);
  VyrClientNackOutcome outcome = VYR_NACK_RETRANSMITTED;
  VyrRtpHeader header;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> extension;
  {
    Guard g(s->lock);
    s->stats.nacksReceived++;
    const uint32_t src = s->source.ssrc;
    VyrRtpPacketCache* cache = s->cache.get();
    VyrRtpPacketCacheEntry* entry = VyrRtpPacketCacheGetEntry(cache, seq);
    const VyrTime now = plat::Clock::monotonicNanos();
    if (!entry) {
      const uint16_t start = VyrRtpPacketCacheGetStartSeq(cache);
      const uint16_t end = VyrRtpPacketCacheGetEndSeq(cache);
      VyrRtpPacketCacheEntry* oldest = VyrRtpPacketCacheGetEntry(cache, start);
      const uint32_t size = VyrRtpPacketCacheGetSize(cache);
      // A missing packet from before the stream start needs no repair. Take start 100, end 120 and
      // size 64: packet 90 is 30 behind the end, within reach of the cache, so it is ignored as
      // older than the start. Packet 50 is 70 behind and may have been pushed out, so it is
      // ignored only if entry 100 is marked as a start; otherwise an intra frame is requested.
      if (cache->active && before(seq, start) &&
          (static_cast<uint16_t>(end - seq) < size || (oldest && oldest->isStart))) {
        VyrLog(kNackCat, VYR_LOG_INFO,
               "Received NACK for packet %i for source %i: before most recent stream start packet %i.  Ignoring.", seq,
               src, start);
        outcome = VYR_NACK_BEFORE_STREAM_START;
      } else {
        VyrLog(kNackCat, VYR_LOG_INFO,
               "Received NACK for packet %i for source %i: not tracked in sender cache.  Telling encoder to send Intra.",
               seq, src);
        outcome = VYR_NACK_INTRA_REQUESTED;
      }
    } else {
      VyrLog(kNackCat, VYR_LOG_INFO, "Received NACK for packet %i for source %i", seq, src);
      // nacksReceived counts each NACK that gets this far, packetsNacked each tracked packet once.
      if (!entry->nackCounted) {
        entry->nackCounted = true;
        s->stats.packetsNacked++;
      }
      // The packet is still waiting to leave, so a resend would only duplicate it.
      if (entry->inShaperQueue) {
        VyrLog(kNackCat, VYR_LOG_INFO,
               "Ignoring NACK for packet %i for source %i: packet is currently in leaky bucket queue.", seq, src);
        outcome = VYR_NACK_IN_SHAPER_QUEUE;
      } else if (entry->state != 2 || !entry->payload) {
        VyrLog(kNackCat, VYR_LOG_INFO,
               "Ignoring NACK for packet %i for source %i: packet was not cached when transmitted.", seq, src);
        outcome = VYR_NACK_NOT_CACHED;
      } else if (!needed) {
        VyrLog(kNackCat, VYR_LOG_INFO,
               "Ignoring NACK for packet %i for source %i: encoder plug-in indicated NACK not necessary.", seq, src);
        outcome = VYR_NACK_NOT_NEEDED;
      } else if (now - entry->cacheTime > VYR_CLIENT_MAX_PACKET_CACHE_TIME) {
        // Too old to be worth resending; a fresh intra frame repairs the picture instead.
        VyrLog(kNackCat, VYR_LOG_INFO,
               "NACK-ed packet %i (source %i)was initially sent %lld.%06ld ms ago (MaxPacketCacheTime=%lld.%06ld ms). "
               "Telling encoder to send Intra.",
               seq, src, static_cast<long long>((now - entry->cacheTime) / VYR_TIME_NANOS_PER_MILLI),
               static_cast<long>((now - entry->cacheTime) % VYR_TIME_NANOS_PER_MILLI), 5000LL, 0L);
        outcome = VYR_NACK_INTRA_REQUESTED;
      } else if (entry->resendTime != VYR_TIME_INFINITE && now < entry->resendTime + rtt) {
        // The last resend may still be on its way. With a round trip of 40 ms, a NACK 39 ms after
        // the resend is ignored and one at 40 ms is answered.
        VyrLog(kNackCat, VYR_LOG_INFO, "Ignoring NACK for packet %i (source %i): Last retransmitted %lld.%06ld ms ago, "
               "rtt = %lld.%06ld ms", seq, src,
               static_cast<long long>((now - entry->resendTime) / VYR_TIME_NANOS_PER_MILLI),
               static_cast<long>((now - entry->resendTime) % VYR_TIME_NANOS_PER_MILLI),
               static_cast<long long>(rtt / VYR_TIME_NANOS_PER_MILLI),
               static_cast<long>(rtt % VYR_TIME_NANOS_PER_MILLI));
        outcome = VYR_NACK_WITHIN_ROUND_TRIP;
      } else {
        const auto& original = entry->header.header;
        if (s->hasRtx && s->source.hasSecondary) {
          // RFC 4588: the original sequence number, then the original payload.
          header = s->rtxHeaders.Next(static_cast<uint8_t>(s->rtx.payloadType), original.markerBit, 0);
          header.timestamp = original.timestamp;
          if (!VyrRtxPayloadWrite(seq, entry->payload->data(), entry->payload->size(), &payload)) {
            VyrLog(kNackCat, VYR_LOG_INFO, "Ignoring NACK for packet %i (source %i): Unable to encode RTX payload",
                   seq, src);
            outcome = VYR_NACK_SEND_FAILED;
          }
        } else {
          // Without RTX the packet goes out again under its own sequence number and SSRC, as at
          // first.
          VyrLog(kNackCat, VYR_LOG_INFO, "Not using RTX for sending retx packets");
          header.marker = original.markerBit;
          header.payloadType = original.payloadType;
          header.sequenceNumber = original.sequenceNumber;
          header.timestamp = original.timestamp;
          header.ssrc = original.ssrc;
          payload = *entry->payload;
        }
        // Skipped when writing the RTX payload failed, which has already changed the outcome.
        if (outcome == VYR_NACK_RETRANSMITTED) {
          if (entry->extension) {
            extension = *entry->extension;
          } else {
            VyrLog(kNackCat, VYR_LOG_ERROR, "Error constructing extension header for cached packet");
          }
          // resendTime is only read here. It is set through
          // VyrClientSenderSetPacketRetransmitTime, so the waiting time counts from the moment
          // reported there.
          if (entry->resendTime == VYR_TIME_INFINITE) {
            VyrLog(kNackCat, VYR_LOG_INFO,
                   "Received NACK for packet %i, source %i: not previously retransmitted.  Retransmitting.", seq, src);
          } else {
            VyrLog(kNackCat, VYR_LOG_INFO,
                   "Received NACK for packet %i, source %i: Last retransmitted %lld.%06ld ms ago, rtt = %lld.%06ld "
                   "ms.  Retransmitting again.",
                   seq, src, wholeMs(now - entry->resendTime), restNs(now - entry->resendTime), wholeMs(rtt),
                   restNs(rtt));
          }
        }
      }
    }
  }
  // Both cases that ask for an intra frame meet here, once the lock is released.
  if (outcome == VYR_NACK_INTRA_REQUESTED) requestIntra(e);
  VyrEncoderRelease(e);
  // From here only the copies are used. The send below gets `seq`, the original number, beside a
  // header that may carry an RTX number of its own.
  if (outcome != VYR_NACK_RETRANSMITTED) return outcome;
  // Sent with our lock released: the send path takes the local-source lock.
  if (VyrClientSenderSend(s, header, extension, payload, VYR_TIME_INFINITE, false, false, false,
                          VYR_CLIENT_RETRANSMISSION_PRIORITY, 0, seq, false) == 0) {
    return VYR_NACK_SEND_FAILED;
  }
  return VYR_NACK_RETRANSMITTED;
}

void VyrClientSenderProcessReportBlock(VyrClientSender* s, uint8_t fractionLost, int32_t cumulativeLost) {
  // The statistics get the measured round trip, without the limits of clampedRtt.
  const VyrTime rtt = static_cast<VyrTime>(VyrClientMediaSessionGetRttMicros(s->session)) * VYR_TIME_NANOS_PER_MICRO;
  Guard g(s->lock);
  s->stats.roundTrip = rtt;
  s->stats.fractionLost = fractionLost;
  s->stats.packetsLost = cumulativeLost;
}

bool VyrClientSenderSetPacketRetransmitTime(VyrClientSender* s, uint16_t seq, VyrTime time) {
  Guard g(s->lock);
  VyrRtpPacketCacheEntry* entry = VyrRtpPacketCacheGetEntry(s->cache.get(), seq);
  if (!entry) return false;
  // Counts a packet at its first retransmission only; later ones just move the time that
  // ProcessNack measures from. False means the packet is no longer tracked.
  if (entry->resendTime == VYR_TIME_INFINITE) s->stats.packetsRetransmitted++;
  entry->resendTime = time;
  return true;
}

uint32_t VyrClientSenderGetSendBitRate(VyrClientSender* s) { return VyrRateTrackerGetRateNow(&s->sentBits); }

int32_t VyrClientSenderEnergyLevel(uint32_t energy, size_t samples) {
  // Silence and unknown energy both give the lowest level, which also keeps zero out of the
  // logarithm.
  if (energy == 0 || energy == VYR_AUDIO_ENERGY_UNKNOWN) return -127;
  // The mean square against a full-scale square wave's.
  const double mean = static_cast<double>(energy) / static_cast<double>(samples ? samples : 1);
  // The energy is a sum of squares over the samples. For 160 samples of amplitude 1024 the mean is
  // 1048576, 1/1024 of full scale, which gives -30.1 and so level -30. A sample count of 0 is
  // treated as 1.
  const double db = 10.0 * std::log10(mean / (32768.0 * 32768.0));
  return std::clamp(static_cast<int32_t>(std::lround(db)), -127, 0);
}

void VyrClientSenderUpdateEnergy(VyrClientSender* s, VyrAudioFrame* frame) {
  // A frame without a measured energy is measured here and changed in place, and then counts as
  // voice. If it is not PCM or has no samples, the previous level and voice flag stay in force.
  if (frame->energy == VYR_AUDIO_ENERGY_UNKNOWN) {
    if (frame->format != VYR_MEDIA_FORMAT_PCM || !frame->samples) return;
    VyrAudioFrameComputeEnergy(frame);
    frame->voice = true;
  }
  const int32_t level = VyrClientSenderEnergyLevel(frame->energy, frame->samplesPerChannel * frame->channels);
  Guard g(s->lock);
  s->energyLevel = level;
  s->voice = frame->voice;
  // The ranker's answer in `quiet` is not used; the level and flag stored above are what
  // SendEncodedFrame writes into packets.
  if (s->energy) {
    bool quiet = false;
    VyrEnergyRankerCandidateUpdate(s->energy.get(), level, frame->voice, &quiet);
  }
}

VyrEncoder* VyrClientSenderGetEncoder(VyrClientSender* s) {
  Guard g(s->lock);
  if (!s->encoder) return nullptr;
  // The reference is taken under the lock, so a switch on another thread can't free the encoder
  // first. The caller must release it.
  VyrEncoderAddRef(s->encoder);
  return s->encoder;
}

void VyrClientSenderReleaseEncoder(VyrClientSender* s) {
  VyrEncoder* e = nullptr;
  {
    Guard g(s->lock);
    // During a switch the pointer is already null and the switching thread owns both encoders, so
    // there is nothing to release here.
    if (s->switching) return;
    std::swap(e, s->encoder);
  }
  releaseEncoder(s, e);
}

uint32_t VyrClientSenderCurrentEncodeRate(VyrClientSender* s) {
  Guard g(s->lock);
  // The rate is 0 until a first packet has been sent, and also without an encoder or its
  // nominalBitRate operation.
  if (!s->hasSentSinceStart || !s->encoder || !s->encoder->ops->nominalBitRate) return 0;
  return s->encoder->ops->nominalBitRate(s->encoder);
}
