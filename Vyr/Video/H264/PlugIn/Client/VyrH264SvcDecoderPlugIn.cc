/*
 * Receives the RTP packets of one H.264 SVC source and decides which lost ones to ask for again. A
 * packet first goes to the tracker, which learns its layer and frame numbers from the PACSI at the
 * head of a STAP-A; then its bytes are counted, and unless it is a retransmission it goes on to
 * the shared SVC decoder. The tracker answers through two callbacks that start or stop requests by
 * way of the decoder's hooks. Tracker calls are made under the decoder's lock, and the plug-in
 * table is how the rest of the client reaches this code.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcDecoderPlugIn.h"

#include "Vyr/Client/VyrClientReceiver.h"
#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"

namespace {

constexpr const char* kCat = kVyrH264SvcDecoderPlugIn;
constexpr const char* kNack = kVyrH264SvcDecoderPlugInNack;
constexpr uint32_t kDqPerDependency = 16;

VyrH264SvcDecoderPlugIn* Self(VyrDecoder* d) { return static_cast<VyrH264SvcDecoderPlugIn*>(d); }

// The tracker's user data is the decoder that New passed in, so the cast holds only for trackers
// made there.
void SvcPacketNeeded(VyrH264SvcPacketTracker* t, uint16_t seq) {
  auto* d = static_cast<VyrH264SvcDecoderPlugIn*>(t->userData);
  VyrLog(kNack, VYR_LOG_DEBUG, "SVC tracker indicated RTP packet %u needed for source %u", seq, d->sourceId);
  d->hooks.packetNeeded(d, seq);
}

void SvcPacketNotNeeded(VyrH264SvcPacketTracker* t, uint16_t seq, int reason) {
  auto* d = static_cast<VyrH264SvcDecoderPlugIn*>(t->userData);
  const bool purged = reason == VYR_H264_SVC_PACKET_TRACKER_PURGED;
  VyrLog(kNack, VYR_LOG_DEBUG, "SVC tracker indicated RTP packet %u not needed for source %u: %s.%s", seq, d->sourceId,
         VyrH264SvcTrackerReasonText(reason), purged ? "  Requesting Intra." : "");
  // A received packet normally needs no call, as nothing is being asked for. Other reasons stop
  // the request, and a purge also asks for an intra frame; a tentative purge does not.
  if (reason == VYR_H264_SVC_PACKET_TRACKER_RECEIVED) {
    // A received packet that is still asked for would be sent again for
    // nothing: stop asking rather than trust that it never happens.
    if (d->hooks.isPacketRequested(d, seq)) {
      VyrLog(kNack, VYR_LOG_WARNING, "RTP packet %u of source %u was received while still NACKed: stopping the NACK.",
             seq, d->sourceId);
      d->hooks.packetNotNeeded(d, seq);
    }
    return;
  }
  d->hooks.packetNotNeeded(d, seq);
  if (purged) d->hooks.sendFir(d);
}

void ToSsei(const std::vector<VyrH264SseiLayer>& in, VyrH264Ssei* out) {
  out->layers.clear();
  for (const auto& l : in) {
    VyrH264SvcLayer layer;
    // Dependency and quality share one number: dependency 2 with quality 1 gives 2 * 16 + 1 = 33.
    layer.dq = static_cast<uint8_t>(l.dependencyId * kDqPerDependency + l.qualityId);
    layer.temporalId = l.temporalId;
    out->layers.push_back(layer);
  }
}

// Returns the PACSI's dependency id (0 without one) for the byte count.
uint8_t ProcessPacketForTracker(VyrH264SvcDecoderPlugIn* d, const VyrRtpHeader& h, const std::vector<uint8_t>& p,
                                bool* retransmission) {
  *retransmission = false;
  // Reading p[0] relies on the caller having turned away empty payloads.
  if (VyrH264NalType(p[0]) != VYR_H264_NAL_STAP_A) {
    VyrLog(kNack, VYR_LOG_DEBUG, "Not tracking SVC packet rtpSeq %d received for source %u: not a STAP-A.",
           h.sequenceNumber, d->sourceId);
    return 0;
  }
  std::vector<VyrH264NalSpan> spans;
  if (!VyrH264StapAParse(p.data(), p.size(), &spans)) {
    VyrLog(kNack, VYR_LOG_DEBUG, "Not tracking SVC packet rtpSeq %d received for source %u: error parsing STAP-A.",
           h.sequenceNumber, d->sourceId);
    return 0;
  }
  VyrH264Pacsi pacsi;
  bool havePacsi = false;
  bool haveSsei = false;
  bool seiError = false;
  VyrH264Ssei ssei;
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint8_t* u = p.data() + spans[i].offset;
    const uint8_t type = VyrH264NalType(u[0]);
    // A PACSI counts only as the first unit of the aggregate. If it does not parse, havePacsi
    // stays false and the packet goes untracked.
    if (i == 0 && type == VYR_H264_NAL_PACSI) {
      havePacsi = VyrH264PacsiParse(u, spans[i].length, &pacsi);
      continue;
    }
    if (type != VYR_H264_NAL_SEI) continue;
    std::vector<VyrH264SeiMessage> messages;
    if (!VyrH264SeiScan(VyrH264ToRbsp(u + 1, spans[i].length - 1), &messages)) {
      VyrLog(kNack, VYR_LOG_WARNING, "Error scanning SEI %u for packet on source %u: %s (Err #%d)",
             static_cast<unsigned>(i), d->sourceId, "message runs past the unit", 0);
      // The error is only noted here, because the PACSI's dependency id is still wanted for the
      // byte count.
      seiError = true;
      break;
    }
    for (size_t m = 0; m < messages.size() && !seiError; ++m) {
      if (messages[m].payloadType != VYR_H264_SEI_SCALABILITY_INFO) continue;
      std::vector<VyrH264SseiLayer> layers;
      if (!VyrH264SseiParse(messages[m].payload, &layers)) {
        VyrLog(kNack, VYR_LOG_WARNING, "Error parsing SSEI %u in SEI %u for packet on source %u: %s (Err #%d)",
               static_cast<unsigned>(m), static_cast<unsigned>(i), d->sourceId, "unreadable message", 0);
        seiError = true;
        break;
      }
      // ToSsei clears the list first, so with several scalability messages in a packet the last
      // one wins.
      ToSsei(layers, &ssei);
      haveSsei = true;
    }
    if (seiError) break;
  }
  // Without the Y bit the PACSI carries no TL0PICIDX or IDRPICID, which the tracker info below is
  // filled from.
  if (!havePacsi || !pacsi.y) {
    VyrLog(kNack, VYR_LOG_DEBUG,
           "Not tracking SVC packet rtpSeq %d received for source %u: no PACSI (or PACSI without Y bit).",
           h.sequenceNumber, d->sourceId);
    return havePacsi ? pacsi.header.dependencyId : 0;
  }
  if (seiError) {
    VyrLog(kNack, VYR_LOG_DEBUG, "Not tracking SVC packet rtpSeq %d received for source %u: error parsing SEI.",
           h.sequenceNumber, d->sourceId);
    return pacsi.header.dependencyId;
  }
  VyrLog(kNack, VYR_LOG_DEBUG,
         "Tracking SVC packet rtpSeq %d received for source %u: t %d, d %d, q %d, idr %d, tl0 %d%s%s%s%s%s",
         h.sequenceNumber, d->sourceId, pacsi.header.temporalId, pacsi.header.dependencyId, pacsi.header.qualityId,
         pacsi.idrPicId, pacsi.tl0PicIdx, pacsi.s ? ", S" : "", pacsi.e ? ", E" : "",
         pacsi.header.idrFlag ? ", I" : "", haveSsei ? ", SSEI" : "", "");
  VyrH264SvcPacketInfo info;
  info.dependencyId = pacsi.header.dependencyId;
  info.qualityId = pacsi.header.qualityId;
  info.temporalId = pacsi.header.temporalId;
  info.idrFlag = pacsi.header.idrFlag != 0;
  info.tl0PicIdx = pacsi.tl0PicIdx;
  info.idrPicId = pacsi.idrPicId;
  info.startFlag = pacsi.s;
  info.endFlag = pacsi.e;
  bool consistent = true;
  {
    // The lock covers the tracker call alone and is released before the intra request below. It is
    // recursive, so a callback run inside the call may take it again on this thread.
    std::lock_guard<std::recursive_mutex> g(d->lock);
    consistent = VyrH264SvcPacketTrackerPacketReceived(d->tracker, h.sequenceNumber, info, haveSsei ? &ssei : nullptr,
                                                       nullptr, retransmission);
  }
  if (!consistent) {
    VyrLog(kNack, VYR_LOG_WARNING,
           "Tracker reported inconsistency while tracking SVC packet rtpSeq %d received for source %u.  Requesting "
           "Intra.",
           h.sequenceNumber, d->sourceId);
    d->hooks.sendFir(d);
  }
  return pacsi.header.dependencyId;
}

VyrDecoder* New(const VyrClientSourceDescription& source, const VyrClientFormat& media, VyrClientReceiver* receiver,
                void*) {
  auto* d = new VyrH264SvcDecoderPlugIn;
  if (!VyrSvcDecoderConstruct(d, source, media, receiver, VyrH264SvcDecoderPlugInGetTable())) {
    delete d;
    return nullptr;
  }
  VyrH264SvcPacketTrackerInitialize();
  d->tracker = VyrH264SvcPacketTrackerConstruct(VYR_H264_TRACKER_PACKETS, SvcPacketNeeded, SvcPacketNotNeeded, d);
  if (!d->tracker) {
    // The base was constructed by now, so it has to be destructed before the delete; the earlier
    // failure path has only the object to free.
    VyrSvcDecoderDestruct(d);
    delete d;
    return nullptr;
  }
  return d;
}

void Delete(VyrDecoder* base) {
  auto* d = Self(base);
  {
    // The tracker goes first, while the decoder its callbacks use is still whole. The inner scope
    // matters too: the mutex is a member of d and must be unlocked before d is deleted.
    std::lock_guard<std::recursive_mutex> g(d->lock);
    VyrH264SvcPacketTrackerDestruct(d->tracker);
    d->tracker = nullptr;
  }
  VyrSvcDecoderDestruct(d);
  delete d;
}

}  // namespace

// The result is never null, so it can go straight into a %s.
const char* VyrH264SvcTrackerReasonText(int reason) {
  switch (reason) {
    case VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED: return "unmentioned";
    case VYR_H264_SVC_PACKET_TRACKER_MISSING: return "missing";
    case VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING: return "tentative missing";
    case VYR_H264_SVC_PACKET_TRACKER_RECEIVED: return "received";
    case VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED: return "not needed";
    case VYR_H264_SVC_PACKET_TRACKER_PURGED: return "purged";
    case VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_PURGED: return "tentative purged";
    case VYR_H264_SVC_PACKET_TRACKER_DESTRUCTED: return "tracker destructed";
    default: return "unknown reason";
  }
}

bool VyrH264SvcDecoderPlugInDecode(VyrDecoder* base, const VyrRtpHeader& header, const std::vector<uint8_t>& payload) {
  auto* d = Self(base);
  if (payload.empty()) {
    VyrLog(kCat, VYR_LOG_ERROR, "Media payload missing packet payload");
    return false;
  }
  bool retransmission = false;
  const uint8_t dependency = d->tracker ? ProcessPacketForTracker(d, header, payload, &retransmission) : 0;
  // Bytes are counted before the retransmission check, so repeated packets are in the statistics
  // too. Packets without a readable PACSI are counted under dependency 0.
  if (d->owner) VyrClientReceiverAddStatistic(d->owner, dependency, static_cast<uint32_t>(payload.size()));
  if (retransmission) {
    VyrLog(kCat, VYR_LOG_DEBUG, "RTP packet seq=%u (timestamp %lu) is a retransmission for source %u: ignoring.",
           header.sequenceNumber, static_cast<unsigned long>(header.timestamp), d->sourceId);
    // A retransmission is dropped as handled, not as a failure, hence true.
    return true;
  }
  return VyrSvcDecoderProcessPacket(d, header, payload);
}

// The table is built on the first call and lives until the program ends, so the pointer that New
// hands to the base stays valid.
const VyrDecoderPlugIn* VyrH264SvcDecoderPlugInGetTable() {
  static const VyrDecoderPlugIn table = [] {
    VyrDecoderPlugIn t;
    t.construct = New;
    t.destroy = Delete;
    t.processPacket = [](VyrDecoder* d, const VyrRtpHeader& h, const std::vector<uint8_t>& p) {
      VyrH264SvcDecoderPlugInDecode(d, h, p);
    };
    // The window equals the tracker's capacity, so both must keep using the same constant; with
    // isAvc set it is 0.
    t.nackWindow = [](VyrDecoder* d) { return Self(d)->isAvc ? 0u : VYR_H264_TRACKER_PACKETS; };
    t.queryCore = [](VyrDecoder*) { return VYR_H264_DECODER_CORE; };
    return t;
  }();
  return &table;
}
