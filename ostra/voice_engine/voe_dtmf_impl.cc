#include "ostra/voice_engine/voe_dtmf_impl.h"

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

namespace {
constexpr int kMinDtmfEventCode = 0;
constexpr int kMaxDtmfEventCode = 15;
constexpr int kMaxTelephoneEventCode = 255;
constexpr int kMinTelephoneEventDuration = 100;
constexpr int kMaxTelephoneEventDuration = 60000;
constexpr int kMinTelephoneEventAttenuation = 0;
constexpr int kMaxTelephoneEventAttenuation = 36;
// The local tone stops this much before the event so that it never runs
// into the next one.
constexpr int kDtmfFeedbackShorteningMs = 80;

bool ToneParametersValid(int eventCode, int lengthMs, int attenuationDb) {
  return eventCode >= kMinDtmfEventCode && eventCode <= kMaxDtmfEventCode && lengthMs >= kMinTelephoneEventDuration &&
         lengthMs <= kMaxTelephoneEventDuration && attenuationDb >= kMinTelephoneEventAttenuation &&
         attenuationDb <= kMaxTelephoneEventAttenuation;
}
}  // namespace

VoEDtmfImpl::VoEDtmfImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEDtmfImpl::VoEDtmfImpl() - ctor");
}

VoEDtmfImpl::~VoEDtmfImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEDtmfImpl::~VoEDtmfImpl() - dtor");
}

int VoEDtmfImpl::SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs, int attenuationDb) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SendTelephoneEvent(channel=%d, eventCode=%d, outOfBand=%d,length=%d, attenuationDb=%d)", channel,
             eventCode, outOfBand, lengthMs, attenuationDb);
  VOE_CHECK_INIT(shared_);
  // The flags are read under the API lock before the channel is held: the
  // API lock always comes first, so that a deletion waiting under it for
  // this handle cannot meet a holder waiting for it.
  bool feedback = false;
  bool direct = false;
  {
    CriticalSectionScoped lock(shared_->crit_sec());
    feedback = _dtmfFeedback;
    direct = _dtmfDirectFeedback;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SendTelephoneEvent() failed to locate channel");
  if (!channelPtr->Sending()) {
    shared_->SetLastError(VE_NOT_SENDING, kTraceError, "SendTelephoneEvent() sending is not active");
    return -1;
  }
  const int maxEventCode = outOfBand ? kMaxTelephoneEventCode : kMaxDtmfEventCode;
  if (eventCode < kMinDtmfEventCode || eventCode > maxEventCode || lengthMs < kMinTelephoneEventDuration ||
      lengthMs > kMaxTelephoneEventDuration || attenuationDb < kMinTelephoneEventAttenuation ||
      attenuationDb > kMaxTelephoneEventAttenuation) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "SendTelephoneEvent() invalid parameter(s)");
    return -1;
  }
  const bool isDtmf = eventCode <= kMaxDtmfEventCode;
  if (isDtmf && feedback && direct) {
    if (shared_->transmit_mixer()) shared_->transmit_mixer()->UpdateMuteMicrophoneTime(lengthMs);
    if (shared_->output_mixer()) {
      shared_->output_mixer()->PlayDtmfTone(static_cast<uint8_t>(eventCode), lengthMs - kDtmfFeedbackShorteningMs,
                                            attenuationDb);
    }
  }
  if (outOfBand) {
    return channelPtr->SendTelephoneEventOutband(static_cast<uint8_t>(eventCode), lengthMs, attenuationDb,
                                                 feedback && !direct);
  }
  return channelPtr->SendTelephoneEventInband(static_cast<uint8_t>(eventCode), lengthMs, attenuationDb,
                                              isDtmf && feedback && !direct);
}

int VoEDtmfImpl::SetSendTelephoneEventPayloadType(int channel, unsigned char type) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetSendTelephoneEventPayloadType(channel=%d, type=%u)", channel, type);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetSendTelephoneEventPayloadType() failed to locate channel");
  return channelPtr->SetSendTelephoneEventPayloadType(type);
}

int VoEDtmfImpl::GetSendTelephoneEventPayloadType(int channel, unsigned char& type) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetSendTelephoneEventPayloadType(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSendTelephoneEventPayloadType() failed to locate channel");
  return channelPtr->GetSendTelephoneEventPayloadType(type);
}

int VoEDtmfImpl::PlayDtmfTone(int eventCode, int lengthMs, int attenuationDb) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "PlayDtmfTone(eventCode=%d, lengthMs=%d, attenuationDb=%d)", eventCode, lengthMs, attenuationDb);
  VOE_CHECK_INIT(shared_);
  if (shared_->audio_device() == nullptr || !shared_->audio_device()->Playing()) {
    shared_->SetLastError(VE_NOT_PLAYING, kTraceError, "PlayDtmfTone() no channel is playing out");
    return -1;
  }
  if (!ToneParametersValid(eventCode, lengthMs, attenuationDb)) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "PlayDtmfTone() invalid tone parameter(s)");
    return -1;
  }
  return shared_->output_mixer()->PlayDtmfTone(static_cast<uint8_t>(eventCode), lengthMs, attenuationDb);
}

int VoEDtmfImpl::StartPlayingDtmfTone(int eventCode, int attenuationDb) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "StartPlayingDtmfTone(eventCode=%d, attenuationDb=%d)", eventCode, attenuationDb);
  VOE_CHECK_INIT(shared_);
  if (shared_->audio_device() == nullptr || !shared_->audio_device()->Playing()) {
    shared_->SetLastError(VE_NOT_PLAYING, kTraceError, "StartPlayingDtmfTone() no channel is playing out");
    return -1;
  }
  if (!ToneParametersValid(eventCode, kMinTelephoneEventDuration, attenuationDb)) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError, "StartPlayingDtmfTone() invalid tone parameter(s)");
    return -1;
  }
  return shared_->output_mixer()->StartPlayingDtmfTone(static_cast<uint8_t>(eventCode), attenuationDb);
}

int VoEDtmfImpl::StopPlayingDtmfTone() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "StopPlayingDtmfTone()");
  VOE_CHECK_INIT(shared_);
  return shared_->output_mixer()->StopPlayingDtmfTone();
}

int VoEDtmfImpl::SetDtmfFeedbackStatus(bool enable, bool directFeedback) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "SetDtmfFeedbackStatus(enable=%d, directFeeback=%d)", enable, directFeedback);
  CriticalSectionScoped lock(shared_->crit_sec());
  _dtmfFeedback = enable;
  _dtmfDirectFeedback = directFeedback;
  return 0;
}

int VoEDtmfImpl::GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetDtmfFeedbackStatus()");
  CriticalSectionScoped lock(shared_->crit_sec());
  enabled = _dtmfFeedback;
  directFeedback = _dtmfDirectFeedback;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "GetDtmfFeedbackStatus() => enabled=%d, directFeedback=%d", enabled, directFeedback);
  return 0;
}

}  // namespace ostra
