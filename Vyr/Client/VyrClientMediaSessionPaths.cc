// The moving half of the media session: the send path through the shapers,
// the shapers' callbacks, RTP reception with the decoder cache, and the
// dispatch of RTCP feedback to senders and receivers.
#include <memory>

#include "Platform/Clock/Clock.h"
#include "Vyr/Client/VyrBandwidthReallocation.h"
#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/MediaPayload/VyrRtpExtensionHeader.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

// Moves packets between senders, shapers, links and receivers. An outgoing audio packet goes
// straight to its link; other types are wrapped in a heap record and fed to the shaper, which
// later gives the record back through the send or the drop callback, and either one frees it.
// While a record is queued, marks in its sender show it, and they are set and cleared under the
// local source lock followed by the sender's lock, an order that must be kept. Received RTP feeds
// the rate tracker and estimator before it reaches a receiver, and RTCP feedback is matched to a
// sender or receiver by SSRC.
constexpr const char* kCat = "VyrClientMediaSession";
using Guard = std::lock_guard<std::recursive_mutex>;
constexpr uint32_t kGenericNackBits = 16;

// The fixed per-packet overhead is part of the size given to the shaper. The links' sent sizes are
// treated as including it too, which is why it is subtracted before rtpBytesSent is raised.
uint32_t packetSize(const VyrRtpHeader& h, const std::vector<uint8_t>& payload) {
  return static_cast<uint32_t>(VyrRtpHeaderGetSize(h) + payload.size()) + VYR_CLIENT_PACKET_OVERHEAD;
}

const char* flag(bool b) { return b ? "TRUE" : "FALSE"; }

// The marks a queued packet left in its sender: the queued intra count and
// the cache entry's leaky-bucket mark.
void clearQueuedMarks(VyrClientMediaSession* m, VyrClientSender* s, const VyrClientQueuedPacket* p) {
  Guard g(m->localSourceLock);
  std::lock_guard<std::recursive_mutex> sg(s->lock);
  // The test keeps the count from dropping below zero.
  if (p->isIntra && s->queuedIntraPackets > 0) s->queuedIntraPackets--;
  // The entry may have left the cache while the packet was queued; then there is no mark to clear.
  if (VyrRtpPacketCacheEntry* e = VyrRtpPacketCacheGetEntry(s->cache.get(), p->originalSequence)) {
    e->inShaperQueue = false;
  }
}

}  // namespace

// Returns the bytes sent for audio, the bytes queued for other types, and 0 when the packet was
// not accepted. A non-zero result for video therefore does not mean that the packet has left.
uint32_t VyrClientMediaSessionSend(VyrClientMediaSession* m, uint32_t type, const VyrRtpHeader& header,
                                   const std::vector<uint8_t>& extension, const std::vector<uint8_t>& payload,
                                   VyrTime time, bool isIntra, uint32_t,
                                   uint8_t dropCategory, uint16_t originalSequence) {
  if (!m) return 0;
  VyrClientLink* link = VyrClientMediaSessionGetLink(m, type);
  // Data without a link of its own travels on the video link, but type stays DATA, so its rates
  // and its shaper queue remain separate.
  if (!link && type == VYR_CLIENT_SOURCE_DATA) link = VyrClientMediaSessionGetLink(m, VYR_CLIENT_SOURCE_VIDEO);
  if (!link) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Media connection not found for source type %u", type);
    return 0;
  }
  bool secondary = false;
  std::shared_ptr<VyrClientSender> s = VyrClientMediaSessionGetSender(m, header.ssrc, &secondary);
  if (!s && secondary) {
    // A retransmission on the RTX SSRC belongs to the sender of that SSRC.
    Guard g(m->localSourceLock);
    auto it = m->senders.find(header.ssrc);
    if (it != m->senders.end()) s = it->second;
  }
  if (!s) return 0;
  const uint32_t size = packetSize(header, payload);
  const VyrTime now = plat::Clock::monotonicNanos();
  // An infinite time is the mark of a retransmission. It is left out of the offered rate, since
  // its first transmission was already counted there.
  const bool retransmission = time == VYR_TIME_INFINITE;
  if (!retransmission) VyrRateShaperGroupUpdateRate(m->shapers.get(), type, VYR_CLIENT_RATE_OFFERED, size * 8, now);
  if (m->callbacks.sendObserver) m->callbacks.sendObserver(type, header, time, isIntra);
  // Audio skips the shaper, so it has no queue record and sets no marks.
  if (type == VYR_CLIENT_SOURCE_AUDIO) {
    const uint32_t sent = link->SendRtpExtended(header, extension, payload);
    if (sent) {
      VyrClientMediaSessionCountSent(m, sent * 8, type, VYR_CLIENT_PACKET_ORIGINAL, now);
      std::lock_guard<std::recursive_mutex> sg(s->lock);
      s->stats.rtpBytesSent += sent - VYR_CLIENT_PACKET_OVERHEAD;
    }
    return sent;
  }
  auto* record = new VyrClientQueuedPacket;
  record->link = link;
  record->sourceType = type;
  record->header = header;
  record->extension = extension;
  record->payload = payload;
  // The sender's own SSRC, not the header's: for a packet on the RTX SSRC the two differ, and the
  // shaper callbacks find the sender by this one.
  record->streamSsrc = s->source.ssrc;
  record->time = time;
  record->isIntra = isIntra;
  record->originalSequence = originalSequence;
  const uint32_t packetClass = retransmission ? VYR_CLIENT_PACKET_RETRANSMISSION : VYR_CLIENT_PACKET_ORIGINAL;
  // Held from the feed until the marks are set. The callbacks clear marks under the same lock, so
  // a shaper thread that sends the packet at once must wait; otherwise it could clear first,
  // leaving the intra count one too high and the cache entry marked as queued.
  Guard g(m->localSourceLock);
  if (!VyrRateShaperGroupFeed(m->shapers.get(), type, record, size, header.timestamp, originalSequence, packetClass,
                              dropCategory, s->source.ssrc)) {
    // A refused record still belongs to this method. Once accepted, it belongs to the shaper until
    // a callback takes it.
    delete record;
    return 0;
  }
  std::lock_guard<std::recursive_mutex> sg(s->lock);
  if (isIntra) s->queuedIntraPackets++;
  if (VyrRtpPacketCacheEntry* e = VyrRtpPacketCacheGetEntry(s->cache.get(), originalSequence)) {
    e->inShaperQueue = true;
  }
  return size;
}

// A retransmission of 9600 bits adds 9600 to the retransmitted, sent and all-sent rates; an
// original adds to the last two. The sent rate thus includes retransmissions.
void VyrClientMediaSessionCountSent(VyrClientMediaSession* m, uint32_t bits, uint32_t type,
                                    VyrClientPacketClass packetClass, VyrTime now) {
  if (packetClass == VYR_CLIENT_PACKET_RETRANSMISSION) {
    VyrRateShaperGroupUpdateRate(m->shapers.get(), type, VYR_CLIENT_RATE_RETRANSMITTED, bits, now);
  }
  VyrRateShaperGroupUpdateRate(m->shapers.get(), type, VYR_CLIENT_RATE_SENT, bits, now);
  VyrRateShaperGroupUpdateRate(m->shapers.get(), VYR_CLIENT_SOURCE_ALL, VYR_CLIENT_RATE_ALL_SENT, bits, now);
}

bool VyrClientMediaSessionSendShaped(VyrClientMediaSession* m, VyrClientQueuedPacket* p) {
  // Takes ownership, so the record is freed on every return below; p stays usable until then.
  std::unique_ptr<VyrClientQueuedPacket> record(p);
  if (m->destroying) return false;
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, p->streamSsrc, &secondary);
  if (!s) {
    VyrLog(kCat, VYR_LOG_INFO, "Failed to find client sender when sending queued RTP packet (ssrc: %d)",
           static_cast<int>(p->streamSsrc));
    return false;
  }
  // Read once, so that the log line and the decision below agree even if the link changes state in
  // between.
  const bool enabled = p->link->IsEnabled();
  VyrLog(kCat, enabled ? 5 : VYR_LOG_DEBUG,
         enabled ? "Shaper sending RTP packet seq %u (realseq %u) ssrc %u: isIntra=%s; isFec=%s"
                 : "Connection not enabled: not sending RTP packet seq %u (realseq %u) ssrc %u: isIntra=%s; isFec=%s",
         p->header.sequenceNumber, p->originalSequence, p->header.ssrc, flag(p->isIntra), flag(false));
  // Done before the enabled test because the packet has left the queue either way; a disabled link
  // must not leave its marks behind.
  clearQueuedMarks(m, s.get(), p);
  // A packet held back by a disabled link counts as handled, not as a failure, and adds nothing to
  // the rates.
  if (!enabled) return true;
  const VyrTime now = plat::Clock::monotonicNanos();
  const bool retransmission = p->time == VYR_TIME_INFINITE;
  if (p->isIntra) {
    std::lock_guard<std::recursive_mutex> sg(s->lock);
    // Stamped when an intra packet leaves the shaper rather than when it was queued, so time spent
    // waiting is not counted.
    s->lastFirTime = now;
  }
  // Recorded under the original sequence number, which is the cache's key, and before the send, so
  // it stands even if the link then fails.
  if (retransmission) VyrClientSenderSetPacketRetransmitTime(s.get(), p->originalSequence, now);
  const uint32_t sent = p->link->SendRtpExtended(p->header, p->extension, p->payload);
  if (!sent) {
    VyrLog(kCat, VYR_LOG_ERROR, "Failed to send shaped RTP packet");
    return false;
  }
  VyrClientMediaSessionCountSent(m, sent * 8, p->sourceType,
                                 retransmission ? VYR_CLIENT_PACKET_RETRANSMISSION : VYR_CLIENT_PACKET_ORIGINAL, now);
  std::lock_guard<std::recursive_mutex> sg(s->lock);
  s->stats.rtpBytesSent += sent - VYR_CLIENT_PACKET_OVERHEAD;
  return true;
}

void VyrClientMediaSessionDropShaped(VyrClientMediaSession* m, VyrClientQueuedPacket* p) {
  // Ownership passes here as in the send callback, so the record is freed even when the session is
  // being destroyed or the sender is gone.
  std::unique_ptr<VyrClientQueuedPacket> record(p);
  if (m->destroying) return;
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, p->streamSsrc, &secondary);
  if (!s) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Shaper dropped RTP packet seq %u (realseq %u) ssrc %u: send stream not found",
           p->header.sequenceNumber, p->originalSequence, p->header.ssrc);
    return;
  }
  VyrLog(kCat, VYR_LOG_DEBUG, "Shaper dropped RTP packet seq %u (realseq %u) ssrc %u: isIntra=%s; isFec=%s",
         p->header.sequenceNumber, p->originalSequence, p->header.ssrc, flag(p->isIntra), flag(false));
  // Without this a dropped packet would still read as queued in its sender.
  clearQueuedMarks(m, s.get(), p);
}

namespace {

void updateDecoderCache(VyrClientMediaSession* m, const std::shared_ptr<VyrClientReceiver>& r) {
  // A limit of zero turns the cache off, and no decoder is evicted.
  if (m->decoderCacheLimit == 0) return;
  const uint32_t type = r->source.sourceType;
  if (type != VYR_CLIENT_SOURCE_VIDEO && type != VYR_CLIENT_SOURCE_DATA) return;
  std::shared_ptr<VyrClientReceiver> evicted;
  {
    Guard g(m->remoteSourceLock);
    auto& cache = m->decoderCache;
    // The list runs from most to least recently used. With a limit of 2 and the list B, A, a
    // packet for C evicts A and leaves C, B; a further packet for B just moves it to the front.
    if (r->inDecoderCache) {
      cache.remove(r.get());
    } else if (cache.size() >= m->decoderCacheLimit) {
      VyrClientReceiver* last = cache.back();
      cache.pop_back();
      last->inDecoderCache = false;
      auto it = m->receivers.find(last->source.ssrc);
      // The list holds bare pointers. The shared pointer from the receiver map keeps the evicted
      // receiver alive after the lock is released.
      if (it != m->receivers.end()) evicted = it->second;
    }
    cache.push_front(r.get());
    r->inDecoderCache = true;
  }
  if (evicted) {
    VyrLog(kCat, VYR_LOG_INFO, "Decoder cache size of %u exceeded. Destroying decoder for %s.", m->decoderCacheLimit,
           evicted->source.name.c_str());
    // Called outside remoteSourceLock, so other look-ups need not wait for a decoder to be torn
    // down.
    VyrClientReceiverDestroyDecoder(evicted.get());
  }
}

}  // namespace

void VyrClientMediaSessionOnRtpReceived(VyrClientMediaSession* m, uint32_t linkType, const VyrRtpHeader& header,
                                        const std::vector<uint8_t>& payload) {
  // Without extensions the estimator is not fed, and the infinite arrival time stands for "now".
  VyrClientMediaSessionOnRtpReceivedWithExtensions(m, linkType, header, payload, nullptr, VYR_TIME_INFINITE);
}

void VyrClientMediaSessionOnRtpReceivedWithExtensions(VyrClientMediaSession* m, uint32_t linkType,
                                                      const VyrRtpHeader& header, const std::vector<uint8_t>& payload,
                                                      const VyrMediaDescriptionMap* extensions, VyrTime arrival) {
  if (!m) return;
  const VyrTime now = arrival == VYR_TIME_INFINITE ? plat::Clock::monotonicNanos() : arrival;
  // With a payload of 1000 bytes and a header of 12 this is 8096 bits plus the overhead in bits.
  const uint32_t bits = static_cast<uint32_t>(payload.size() + VyrRtpHeaderGetSize(header)) * 8 +
                        VYR_CLIENT_PACKET_OVERHEAD * 8;
  const uint32_t rate = VyrRateTrackerUpdateAndGetRate(&m->receiveRate, bits, now);
  VyrTfrcData tfrc;
  if (extensions && VyrTfrcExtensionHeaderGet(*extensions, &tfrc.rttMicros, &tfrc.sendTimeMicros)) {
    uint32_t sessionSequence = 0;
    const bool hasSequence = VyrSessionSequenceExtensionHeaderGet(*extensions, &sessionSequence);
    // The estimator needs the sender's timing, so a packet without that extension is passed over;
    // the session sequence is optional and goes in as null when absent.
    VyrAbaRtpPacketReceived(&m->aba, tfrc, hasSequence ? &sessionSequence : nullptr, now, rate, nullptr);
  }
  // A packet taken by the filter has already counted towards receiveRate and the estimator, but it
  // skips the shaper group's received rate below.
  if (m->callbacks.rtpFilter && m->callbacks.rtpFilter(header, payload)) return;
  auto r = VyrClientMediaSessionGetReceiver(m, header.ssrc);
  // The callback gets the chance to add a receiver for the new SSRC; a true answer leads to a
  // second look-up, which may still find none.
  if (!r && m->callbacks.unknownRemoteSource &&
      m->callbacks.unknownRemoteSource(header.ssrc, linkType, header.payloadType)) {
    r = VyrClientMediaSessionGetReceiver(m, header.ssrc);
  }
  uint32_t countedType = linkType;
  if (!r) {
    VyrLog(kCat, VYR_LOG_WARNING, "Packet received for unknown source ID %lu", static_cast<unsigned long>(header.ssrc));
  } else {
    updateDecoderCache(m, r);
    VyrClientReceiverReceivePacket(r.get(), header, payload);
    // The receiver's own type replaces the link's, so data arriving on a video link is counted as
    // data.
    countedType = r->source.sourceType;
  }
  // A packet of an unknown source is still received traffic of its link.
  VyrRateShaperGroupUpdateRate(m->shapers.get(), countedType, VYR_CLIENT_RATE_RECEIVED, bits, now);
}

void VyrClientMediaSessionOnNack(VyrClientMediaSession* m, uint32_t mediaSsrc, uint16_t packetId, uint16_t bitmask) {
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, mediaSsrc, &secondary);
  // The secondary flag merely selects the log text; a NACK without a sender is dropped in both
  // cases.
  if (!s) {
    VyrLog(kCat, VYR_LOG_WARNING,
           secondary ? "Received RTP FB NACK for secondary source %lu" : "Received RTP FB NACK for unknown source %lu",
           static_cast<unsigned long>(mediaSsrc));
    return;
  }
  auto one = [&](uint16_t seq) {
    // The filter is asked for each sequence number, so it can take some packets of a NACK and
    // leave the rest.
    if (m->callbacks.nackFilter && m->callbacks.nackFilter(mediaSsrc, seq)) return;
    VyrClientSenderProcessNack(s.get(), seq);
  };
  one(packetId);
  for (uint32_t n = 0; n < kGenericNackBits; ++n) {
    // Bit n stands for packetId + n + 1, wrapped to 16 bits. With packetId 65534 and bitmask 5,
    // the requests are 65534, 65535 and 1.
    if (bitmask & (1u << n)) one(static_cast<uint16_t>(packetId + n + 1));
  }
}

void VyrClientMediaSessionOnFir(VyrClientMediaSession* m, uint32_t mediaSsrc, uint8_t sequence) {
  bool secondary = false;
  auto s = VyrClientMediaSessionGetSender(m, mediaSsrc, &secondary);
  if (!s) {
    VyrLog(kCat, VYR_LOG_WARNING,
           secondary ? "Received PSFB FIR for secondary source %lu" : "Received PSFB FIR for unknown source %lu",
           static_cast<unsigned long>(mediaSsrc));
    return;
  }
  if (m->callbacks.firFilter && m->callbacks.firFilter(mediaSsrc)) return;
  VyrClientSenderProcessFir(s.get(), sequence);
}

void VyrClientMediaSessionOnReportBlock(VyrClientMediaSession* m, uint32_t ssrc, uint8_t fractionLost,
                                        int32_t cumulativeLost) {
  bool secondary = false;
  // A report block for an unknown source is ignored without a log line.
  if (auto s = VyrClientMediaSessionGetSender(m, ssrc, &secondary)) {
    VyrClientSenderProcessReportBlock(s.get(), fractionLost, cumulativeLost);
  }
}

void VyrClientMediaSessionOnSenderReport(VyrClientMediaSession* m, uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp) {
  auto r = VyrClientMediaSessionGetReceiver(m, ssrc);
  // Used just when the SSRC is the receiver's own, so a report for another SSRC cannot alter its
  // timing.
  if (r && r->source.ssrc == ssrc) VyrClientReceiverProcessSenderReport(r.get(), ntp, rtpTimestamp);
}

void VyrClientMediaSessionOnBye(VyrClientMediaSession* m, uint32_t ssrc) {
  // The lookup and its release are all a BYE does here.
  (void)VyrClientMediaSessionGetReceiver(m, ssrc);
}
