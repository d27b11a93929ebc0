// The RTP sender's forwarders to its audio or video sub-sender.
#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender_audio.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender_video.h"

namespace ostra {

int32_t RTPSender::SendTelephoneEvent(uint8_t key, uint16_t timeMs, uint8_t level) {
  return audio_ ? audio_->SendTelephoneEvent(key, timeMs, level) : -1;
}

bool RTPSender::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  return audio_ ? audio_->SendTelephoneEventActive(telephoneEvent) : false;
}

int32_t RTPSender::SetAudioPacketSize(uint16_t packetSizeSamples) {
  return audio_ ? audio_->SetAudioPacketSize(packetSizeSamples) : -1;
}

int32_t RTPSender::SetAudioLevelIndicationStatus(bool enable, uint8_t id) {
  return audio_ ? audio_->SetAudioLevelIndicationStatus(enable, id) : -1;
}

int32_t RTPSender::AudioLevelIndicationStatus(bool& enable, uint8_t& id) const {
  return audio_ ? audio_->AudioLevelIndicationStatus(enable, id) : -1;
}

int32_t RTPSender::SetAudioLevel(uint8_t levelDBov) { return audio_ ? audio_->SetAudioLevel(levelDBov) : -1; }

int32_t RTPSender::SetRED(int8_t payloadType) { return audio_ ? audio_->SetRED(payloadType) : -1; }

int32_t RTPSender::RED(int8_t& payloadType) const { return audio_ ? audio_->RED(payloadType) : -1; }

RtpVideoCodecTypes RTPSender::VideoCodecType() const {
  return video_ ? video_->VideoCodecType() : kRtpGenericVideo;
}

uint32_t RTPSender::MaxConfiguredBitrateVideo() const { return video_ ? video_->MaxConfiguredBitrateVideo() : 0; }

int32_t RTPSender::SendRTPIntraRequest() { return video_ ? video_->SendRTPIntraRequest() : -1; }

int32_t RTPSender::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED, uint8_t payloadTypeFEC) {
  return video_ ? video_->SetGenericFECStatus(enable, payloadTypeRED, payloadTypeFEC) : -1;
}

int32_t RTPSender::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED, uint8_t& payloadTypeFEC) const {
  return video_ ? video_->GenericFECStatus(enable, payloadTypeRED, payloadTypeFEC) : -1;
}

int32_t RTPSender::SetFecParameters(const FecProtectionParams* deltaParams, const FecProtectionParams* keyParams) {
  return video_ ? video_->SetFecParameters(deltaParams, keyParams) : -1;
}

int RTPSender::SelectiveRetransmissions() const { return video_ ? video_->SelectiveRetransmissions() : -1; }

int RTPSender::SetSelectiveRetransmissions(uint8_t settings) {
  return video_ ? video_->SetSelectiveRetransmissions(settings) : -1;
}

uint32_t RTPSender::VideoBitrateSent() const { return video_ ? video_->VideoBitrateSent() : 0; }

uint32_t RTPSender::FecOverheadRate() const { return video_ ? video_->FecOverheadRate() : 0; }

}  // namespace ostra
