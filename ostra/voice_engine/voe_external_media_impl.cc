#include "ostra/voice_engine/voe_external_media_impl.h"

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

VoEExternalMediaImpl::VoEExternalMediaImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEExternalMediaImpl() - ctor");
}

VoEExternalMediaImpl::~VoEExternalMediaImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoEExternalMediaImpl() - dtor");
}

int VoEExternalMediaImpl::RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                                          VoEMediaProcess& processObject) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "RegisterExternalMediaProcessing(channel=%d, type=%d, processObject=0x%p)", channel, type,
             static_cast<void*>(&processObject));
  VOE_CHECK_INIT(shared_);
  switch (type) {
    case kPlaybackPerChannel:
    case kRecordingPerChannel: {
      VOE_LOCATE_CHANNEL(shared_, channel, "RegisterExternalMediaProcessing() failed to locate channel");
      return channelPtr->RegisterExternalMediaProcessing(type, processObject);
    }
    case kPlaybackAllChannelsMixed:
      return shared_->output_mixer()->RegisterExternalMediaProcessing(processObject);
    case kRecordingAllChannelsMixed:
    case kRecordingPreprocessing:
      return shared_->transmit_mixer()->RegisterExternalMediaProcessing(&processObject, type);
  }
  return -1;
}

int VoEExternalMediaImpl::DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "DeRegisterExternalMediaProcessing(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  switch (type) {
    case kPlaybackPerChannel:
    case kRecordingPerChannel: {
      VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
      return channelPtr->DeRegisterExternalMediaProcessing(type);
    }
    case kPlaybackAllChannelsMixed:
      return shared_->output_mixer()->DeRegisterExternalMediaProcessing();
    case kRecordingAllChannelsMixed:
    case kRecordingPreprocessing:
      return shared_->transmit_mixer()->DeRegisterExternalMediaProcessing(type);
  }
  return -1;
}

int VoEExternalMediaImpl::GetAudioFrame(int channel, int desired_sample_rate_hz, AudioFrame* frame) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), channel),
             "GetAudioFrame(channel=%d, desired_sample_rate_hz=%d)", channel, desired_sample_rate_hz);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "GetAudioFrame() failed to locate channel");
  if (!channelPtr->ExternalMixing()) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError,
                          "GetAudioFrame() was called on channel that is not externally mixed.");
    return -1;
  }
  if (!channelPtr->Playing()) {
    shared_->SetLastError(VE_INVALID_OPERATION, kTraceError,
                          "GetAudioFrame() was called on channel that is not playing.");
    return -1;
  }
  if (desired_sample_rate_hz == -1) {
    shared_->SetLastError(VE_BAD_ARGUMENT, kTraceError, "GetAudioFrame() was called with bad sample rate.");
    return -1;
  }
  if (frame == nullptr) {
    shared_->SetLastError(VE_INVALID_ARGUMENT, kTraceError);
    return -1;
  }
  frame->sample_rate_hz_ = desired_sample_rate_hz == 0 ? -1 : desired_sample_rate_hz;
  return channelPtr->GetAudioFrame(channel, *frame);
}

int VoEExternalMediaImpl::SetExternalMixing(int channel, bool enable) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), channel),
             "SetExternalMixing(channel=%d, enable=%d)", channel, enable);
  VOE_CHECK_INIT(shared_);
  VOE_LOCATE_CHANNEL(shared_, channel, "SetExternalMixing() failed to locate channel");
  return channelPtr->SetExternalMixing(enable);
}

}  // namespace ostra
