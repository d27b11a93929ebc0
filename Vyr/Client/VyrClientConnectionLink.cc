/*
 * Joins one media connection to the session in both directions. Received packets enter through the
 * static callbacks, which recover the link from the connection's `properties`: RTP is counted, its
 * header extensions are parsed and it goes straight to the session, while RTCP passes through the
 * dispatcher, which picks a session handler by packet type. Outgoing calls go the other way, to
 * the connection or its RTCP session, and RTP is sent with the session's bandwidth estimator
 * attached. The link keeps no protocol state of its own, so formats, NACKs and FIRs are read from
 * the connection whenever they are asked for.
 */
#include "Vyr/Client/VyrClientConnectionLink.h"

#include "Platform/Clock/Clock.h"
#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpPacket.h"

namespace {

// The RTCP feedback format number of a full intra request, valid only within payload-specific
// feedback; the same number under another packet type means something else.
constexpr uint8_t kPsfbFir = 4;
constexpr const char* kByeReason = "";

VyrClientConnectionLink* linkOf(VyrMediaConnection* c) { return static_cast<VyrClientConnectionLink*>(c->properties); }

}  // namespace

// Keeps the order of the description. An RTX entry is tied to the format it repairs by
// `associatedPayloadType`, not by its position in the list.
std::vector<VyrClientFormat> VyrClientFormatsOf(const VyrVector<VyrMedia>& media) {
  std::vector<VyrClientFormat> out;
  for (size_t i = 0; i < media.size(); ++i) {
    const VyrMedia& m = media[i];
    out.push_back({m.payloadType, VyrStringGetText(m.name), m.clockRate, m.channels, m.associatedPayloadType});
  }
  return out;
}

VyrClientConnectionLink::VyrClientConnectionLink(VyrClientMediaSession* session, uint32_t sourceType,
                                                 VyrMediaConnection* connection)
    : session_(session), sourceType_(sourceType), connection_(connection) {}

VyrMediaConnectionCallbacks VyrClientConnectionLink::Callbacks() {
  VyrMediaConnectionCallbacks callbacks;
  callbacks.rtpReceived = [](VyrMediaConnection* c, const VyrRtpHeader& header, const uint8_t* payload, size_t size,
                             VyrTime arrival) {
    VyrClientConnectionLink* link = linkOf(c);
    // The rate is in bits and covers what the packet costs on the wire, not just its payload: 1000
    // bytes of payload behind a 12-byte header count as (1012 + overhead) * 8. Counting comes
    // before the session sees the packet, so one that the session then drops is still included.
    VyrRateTrackerUpdate(&c->receiveRateTracker,
                         static_cast<uint32_t>(size + VyrRtpHeaderGetSize(header) + VYR_CLIENT_PACKET_OVERHEAD) * 8,
                         arrival);
    VyrMediaDescriptionMap extensions;
    // All three conditions must hold before the map is handed on. A packet with another profile,
    // an empty extension or one that fails to parse reaches the session with a null pointer, never
    // with a half-filled map. The map lives on this stack frame, so the pointer is good only
    // during the call.
    const bool parsed = header.extensionProfile == VYR_RTP_EXTENSION_PROFILE && !header.extension.empty() &&
                        VyrMediaConnectionParseExtensionHeader(c, header, &extensions);
    VyrClientMediaSessionOnRtpReceivedWithExtensions(link->session_, link->sourceType_, header,
                                                     std::vector<uint8_t>(payload, payload + size),
                                                     parsed ? &extensions : nullptr, arrival);
  };
  callbacks.rtcpReceived = [](VyrMediaConnection* c, const VyrRtcpMessage& message) { linkOf(c)->Dispatch(message); };
  return callbacks;
}

// Handles one message of a compound at a time. Feedback about bandwidth is passed on with
// `sourceType_`, as the session needs to know which link it came in on; reports, BYE, NACK and FIR
// are matched by SSRC instead.
void VyrClientConnectionLink::Dispatch(const VyrRtcpMessage& message) {
  switch (message.packetType) {
    case VYR_RTCP_SR:
      VyrClientMediaSessionOnSenderReport(session_, message.senderSsrc, message.senderInfo.ntpTime,
                                          message.senderInfo.rtpTimestamp);
      // A sender report carries the same report blocks as a receiver report, so after its clock
      // pair is stored its blocks are handled by the case below.
      [[fallthrough]];
    case VYR_RTCP_RR:
      for (const auto& block : message.reportBlocks) {
        VyrClientMediaSessionOnReportBlock(session_, block.ssrc, block.fractionLost, block.cumulativeLost);
      }
      break;
    case VYR_RTCP_BYE:
      // One BYE may list several SSRCs, and each is ended separately.
      for (uint32_t ssrc : message.byeSsrcs) VyrClientMediaSessionOnBye(session_, ssrc);
      break;
    case VYR_RTCP_RTPFB:
      if (message.format == VYR_RTCP_RTPFB_NACK) {
        // Each entry names one lost packet and a bit mask for the 16 after it: pid 100 with blp
        // 0x0005 stands for 100, 101 and 103. The pair is passed on as received and is not
        // expanded here.
        for (const auto& nack : message.nacks) VyrClientMediaSessionOnNack(session_, nack.mediaSsrc, nack.pid, nack.blp);
      } else if (message.format == VYR_RTCP_RTPFB_ABAFB && message.hasVendorFeedback) {
        const VyrRtcpRtpfbAbafb& fb = message.rtpfbAbafb;
        VyrClientMediaSessionOnOldBandwidthFeedback(session_, sourceType_, fb.timestamp, fb.delay.value,
                                                    fb.bandwidth);
      }
      break;
    case VYR_RTCP_PSFB:
      // Only the FIR is recognised by its format number; the other messages are told apart by the
      // kind found in their application-layer part. The bandwidth form also needs
      // `hasVendorFeedback`, without which its fields are not read.
      if (message.format == kPsfbFir) {
        for (const auto& fir : message.firs) VyrClientMediaSessionOnFir(session_, fir.ssrc, fir.sequenceNumber);
      } else if (message.afb.kind == VYR_RTCP_PSFB_AFB_ALBR) {
        VyrClientMediaSessionOnAvailableLinkBitRate(session_, message.afb.bitrate);
      } else if (message.afb.kind == VYR_RTCP_PSFB_AFB_ABAFB && message.hasVendorFeedback) {
        const VyrRtcpPsfbAfb& a = message.afb;
        VyrAbaFeedback fb;
        fb.timestamp = a.timestamp;
        fb.delay = a.delay.value;
        fb.rate = a.rate;
        fb.loss = a.loss;
        fb.abaRate = a.abaRate;
        fb.avgDelayDiff = a.avgDelayDiff;
        fb.avgArrivalDiff = a.avgArrivalDiff;
        VyrClientMediaSessionOnBandwidthFeedback(session_, sourceType_, fb);
      }
      break;
    // Other packet types are ignored without an error, so they do not disturb the rest of a
    // compound.
    default:
      break;
  }
}

bool VyrClientConnectionLink::IsEnabled() { return VyrMediaConnectionIsEnabled(connection_); }

void VyrClientConnectionLink::SetEnabled(bool enabled) {
  if (enabled) {
    VyrMediaConnectionEnable(connection_);
  } else {
    VyrMediaConnectionDisable(connection_);
  }
}

uint32_t VyrClientConnectionLink::SendRtp(const VyrRtpHeader& header, const std::vector<uint8_t>& payload) {
  // The estimator belongs to the session, not to the link, so the links of one session all feed
  // the same estimate.
  return VyrMediaConnectionSendRtp(connection_, header, nullptr, payload.data(), payload.size(), plat::Clock::monotonicNanos(), 0,
                                   &session_->aba);
}

uint32_t VyrClientConnectionLink::SendRtpExtended(const VyrRtpHeader& header, const std::vector<uint8_t>& extension,
                                                  const std::vector<uint8_t>& payload) {
  // Without extension bytes the packet takes the plain path, where the connection gets a null
  // extension instead of a pointer to an empty one.
  if (extension.empty()) return SendRtp(header, payload);
  return VyrMediaConnectionSendRtp(connection_, header, &extension, payload.data(), payload.size(),
                                   plat::Clock::monotonicNanos(), 0, &session_->aba);
}

uint8_t VyrClientConnectionLink::EnergySendId() {
  // The shared pointer keeps this state alive while it is read, even if the connection replaces it
  // meanwhile. Before there is a state the answer is the "no extension" id.
  std::shared_ptr<const VyrMediaConnectionState> state = VyrMediaConnectionGetState(connection_);
  return state ? state->energySendId : VYR_CLIENT_NO_EXTENSION_ID;
}

bool VyrClientConnectionLink::SendNack(uint32_t ssrc, uint16_t s) { return VyrMediaConnectionSendNack(connection_, ssrc, s); }
bool VyrClientConnectionLink::ClearNack(uint32_t ssrc, uint16_t s) {
  return VyrMediaConnectionClearNack(connection_, ssrc, s);
}
bool VyrClientConnectionLink::IsNacking(uint32_t ssrc, uint16_t s) {
  return VyrMediaConnectionIsNacking(connection_, ssrc, s);
}
bool VyrClientConnectionLink::SetNackWindow(uint32_t ssrc, uint32_t count) {
  return VyrMediaConnectionSetNackWindow(connection_, ssrc, count);
}
void VyrClientConnectionLink::PacketKept(uint32_t ssrc, uint16_t s) { VyrMediaConnectionPacketKept(connection_, ssrc, s); }
bool VyrClientConnectionLink::SendFir(uint32_t ssrc) { return VyrMediaConnectionSendFir(connection_, ssrc); }
bool VyrClientConnectionLink::ClearFir(uint32_t ssrc) { return VyrMediaConnectionClearFir(connection_, ssrc); }
bool VyrClientConnectionLink::IsFirPending(uint32_t ssrc) {
  return VyrMediaConnectionIsFirOutstanding(connection_, ssrc);
}
void VyrClientConnectionLink::SendBye(uint32_t ssrc) { VyrMediaConnectionSendByeForMember(connection_, ssrc, kByeReason); }

void VyrClientConnectionLink::Stop() { VyrMediaConnectionStop(connection_); }

std::vector<VyrClientFormat> VyrClientConnectionLink::LocalFormats() {
  return VyrClientFormatsOf(connection_->local.media);
}

std::vector<VyrClientFormat> VyrClientConnectionLink::PeerFormats() {
  // Taken from the negotiated state, unlike the local formats, which come from the connection's
  // own description; the list is empty as long as there is no state.
  auto state = VyrMediaConnectionGetState(connection_);
  return state ? VyrClientFormatsOf(state->media) : std::vector<VyrClientFormat>{};
}

bool VyrClientConnectionLink::SendBandwidthFeedback(const VyrClientBandwidthFeedback& f) {
  VyrRtcpSession* rtcp = connection_->rtpSession.rtcp();
  bool queued = false;
  // The form decides how much of the feedback is sent: the old form leaves out the two average
  // differences, and the ALBR form carries `abaRate` alone. An unknown form returns at once, so no
  // early compound is requested for it.
  switch (f.form) {
    case VYR_CLIENT_FEEDBACK_OLD:
      queued = VyrRtcpSessionSendOldAbaFeedback(rtcp, f.timestamp, f.delay, f.rate, f.loss, f.abaRate);
      break;
    case VYR_CLIENT_FEEDBACK_ABAFB:
      queued = VyrRtcpSessionSendAbaFeedback(rtcp, f.timestamp, f.delay, f.rate, f.loss, f.abaRate, f.avgDelayDiff,
                                             f.avgArrivalDiff);
      break;
    case VYR_CLIENT_FEEDBACK_ALBR:
      queued = VyrRtcpSessionSendAvailableLinkBitrate(rtcp, f.abaRate);
      break;
    default:
      return false;
  }
  // The sender steers by it: it goes in the next early compound, not at the
  // regular interval.
  if (queued) connection_->rtpSession.RequestEarlyFeedback();
  return queued;
}

void VyrClientConnectionLink::SetRoundTripMicros(uint32_t micros) { connection_->roundTripMicros = micros; }

// Adds an RTX format only: the name and channel count in `f` are not used. Once added, the format
// also shows up in LocalFormats, which reads the same list.
bool VyrClientConnectionLink::AddLocalFormat(const VyrClientFormat& f) {
  VyrMedia media;
  if (!VyrMediaConstructRtx(&media, f.payloadType, f.clockRate, f.associatedPayloadType, connection_->allocator)) {
    return false;
  }
  const bool ok = VyrVectorAppend(&connection_->local.media, media);
  // The local object is destructed whether or not the append succeeded; only a failed construction
  // returns without it.
  VyrMediaDestruct(&media);
  return ok;
}

uint32_t VyrClientConnectionLink::LossCount(uint32_t ssrc) { return VyrMediaConnectionGetNackStatistic(connection_, ssrc); }
uint32_t VyrClientConnectionLink::LossFraction(uint32_t ssrc) {
  return VyrMediaConnectionGetLossFraction(connection_, ssrc);
}

bool VyrClientConnectionLink::SetRemoteDescription(const VyrConnection& peer) {
  return VyrMediaConnectionSetRemoteConnection(connection_, peer, false);
}

void VyrClientConnectionLink::SetSourceItems(uint32_t ssrc, const std::string& cname, const std::string& name) {
  VyrMediaConnectionSetSourceItems(connection_, ssrc, cname.c_str(), name.c_str());
}

bool VyrClientConnectionLink::Reset() { return VyrMediaConnectionRestart(connection_); }
