// The video side of the module facade: video payloads sent and received,
// RED with ULP FEC, key-frame requests and the picture feedback (SLI, RPSI)
// a decoder sends back. Threads as in rtp_rtcp.h.
#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// Video payloads run on the 90 kHz RTP clock and have no channels.
constexpr uint32_t kVideoPayloadFrequency = 90000;

}  // namespace

int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const VideoCodec& videoCodec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RegisterReceivePayload(videoCodec)");
  return rtp_receiver_->RegisterReceivePayload(videoCodec.plName, static_cast<int8_t>(videoCodec.plType),
                                               kVideoPayloadFrequency, 0, videoCodec.maxBitrate);
}

int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const VideoCodec& videoCodec, int8_t* plType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ReceivePayloadType(videoCodec)");
  return rtp_receiver_->ReceivePayloadType(videoCodec.plName, kVideoPayloadFrequency, 0, videoCodec.maxBitrate,
                                           plType);
}

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const VideoCodec& videoCodec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RegisterSendPayload(plName:%s plType:%d)", videoCodec.plName,
             videoCodec.plType);
  {
    // A default module splits frames and bit rate by this record.
    std::lock_guard<std::mutex> lock(child_lock_);
    send_video_codec_ = videoCodec;
    simulcast_ = videoCodec.numberOfSimulcastStreams > 1;
  }
  return rtp_sender_.RegisterPayload(videoCodec.plName, static_cast<int8_t>(videoCodec.plType),
                                     kVideoPayloadFrequency, 0, videoCodec.maxBitrate);
}

int32_t ModuleRtpRtcpImpl::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetGenericFECStatus(%s, %u, %u)", enable ? "enable" : "disable",
             payloadTypeRED, payloadTypeFEC);
  return rtp_sender_.SetGenericFECStatus(enable, payloadTypeRED, payloadTypeFEC);
}

int32_t ModuleRtpRtcpImpl::SetKeyFrameRequestMethod(KeyFrameRequestMethod method) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetKeyFrameRequestMethod(method:%u)",
             static_cast<unsigned int>(method));
  key_frame_req_method_ = method;
  return 0;
}

int32_t ModuleRtpRtcpImpl::RequestKeyFrame() {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RequestKeyFrame");
  switch (key_frame_req_method_.load()) {
    case kKeyFrameReqFirRtp:
      return rtp_sender_.SendRTPIntraRequest();
    case kKeyFrameReqPliRtcp:
      return rtcp_sender_.SendRTCP(kRtcpFlagPli);
    case kKeyFrameReqFirRtcp:
      return rtcp_sender_.SendRTCP(kRtcpFlagFir);
  }
  return -1;
}

int32_t ModuleRtpRtcpImpl::SendRTCPSliceLossIndication(uint8_t pictureID) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SendRTCPSliceLossIndication(pictureID:%d)", pictureID);
  return rtcp_sender_.SendRTCP(kRtcpFlagSli, 0, nullptr, false, pictureID);
}

int32_t ModuleRtpRtcpImpl::SendRTCPReferencePictureSelection(uint64_t pictureID) {
  return rtcp_sender_.SendRTCP(kRtcpFlagRpsi, 0, nullptr, false, pictureID);
}

RtpVideoCodecTypes ModuleRtpRtcpImpl::ReceivedVideoCodec() const {
  // An audio stream's payloads have no video codec.
  if (audio_) return kRtpGenericVideo;
  return rtp_receiver_->VideoCodecType();
}

RtpVideoCodecTypes ModuleRtpRtcpImpl::SendVideoCodec() const { return rtp_sender_.VideoCodecType(); }

}  // namespace ostra
