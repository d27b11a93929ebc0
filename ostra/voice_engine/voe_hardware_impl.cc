#include "ostra/voice_engine/voe_hardware_impl.h"

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

VoEHardwareImpl::VoEHardwareImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoEHardwareImpl() - ctor");
}

VoEHardwareImpl::~VoEHardwareImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "~VoEHardwareImpl() - dtor");
}

int VoEHardwareImpl::SetAudioDeviceLayer(AudioLayer audioLayer) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "SetAudioDeviceLayer(audioLayer=%d)",
             audioLayer);
  if (shared_->statistics().Initialized()) {
    shared_->SetLastError(VE_ALREADY_INITED, kTraceError);
    return -1;
  }
  const int32_t layer = (audioLayer >= 1 && audioLayer <= 4) ? audioLayer : 0;
  shared_->set_audio_device_layer(layer);
  return 0;
}

int VoEHardwareImpl::GetAudioDeviceLayer(AudioLayer& audioLayer) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetAudioDeviceLayer(devices=?)");
  AudioLayer activeLayer = static_cast<AudioLayer>(shared_->audio_device_layer());
  if (shared_->audio_device() && shared_->audio_device()->ActiveAudioLayer(&activeLayer) != 0) {
    shared_->SetLastError(VE_UNDEFINED_SC_ERR, kTraceError, "  Audio Device error");
    return -1;
  }
  if (activeLayer < 0 || activeLayer > 4) {
    shared_->SetLastError(VE_UNDEFINED_SC_ERR, kTraceError, "  unknown audio layer");
    return 0;
  }
  audioLayer = activeLayer;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "  Output: audioLayer=%d", audioLayer);
  return 0;
}

int VoEHardwareImpl::ResetAudioDevice() {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "ResetAudioDevice()");
  VOE_CHECK_INIT(shared_);
  if (shared_->audio_device()->ResetAudioDevice() < 0) {
    shared_->SetLastError(VE_AUDIO_DEVICE_STEP_FAILED, kTraceError, "  Failed to reset sound device");
    return -1;
  }
  return 0;
}

int VoEHardwareImpl::SetRecordingSampleRate(unsigned int samples_per_sec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", "SetRecordingSampleRate");
  VOE_CHECK_INIT(shared_);
  return shared_->audio_device()->SetRecordingSampleRate(samples_per_sec);
}

int VoEHardwareImpl::RecordingSampleRate(unsigned int* samples_per_sec) const {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", "RecordingSampleRate");
  VOE_CHECK_INIT(shared_);
  uint32_t rate = 0;
  const int32_t result = shared_->audio_device()->RecordingSampleRate(&rate);
  if (samples_per_sec) *samples_per_sec = rate;
  return result;
}

int VoEHardwareImpl::SetPlayoutSampleRate(unsigned int samples_per_sec) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", "SetPlayoutSampleRate");
  VOE_CHECK_INIT(shared_);
  return shared_->audio_device()->SetPlayoutSampleRate(samples_per_sec);
}

int VoEHardwareImpl::PlayoutSampleRate(unsigned int* samples_per_sec) const {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", "PlayoutSampleRate");
  VOE_CHECK_INIT(shared_);
  uint32_t rate = 0;
  const int32_t result = shared_->audio_device()->PlayoutSampleRate(&rate);
  if (samples_per_sec) *samples_per_sec = rate;
  return result;
}

int VoEHardwareImpl::EnableBuiltInAEC(bool enable) {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", "EnableBuiltInAEC");
  VOE_CHECK_INIT(shared_);
  return shared_->audio_device()->EnableBuiltInAEC(enable);
}

bool VoEHardwareImpl::BuiltInAECIsEnabled() const {
  Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), "%s", "BuiltInAECIsEnabled");
  if (!shared_->statistics().Initialized()) {
    shared_->SetLastError(VE_NOT_INITED, kTraceError);
    return false;
  }
  return shared_->audio_device()->BuiltInAECIsEnabled();
}

}  // namespace ostra
