// The audio device module's availability, volume, mute, boost, stereo,
// playout buffer, delay and load operations: each checks that the module is
// initialized, asks the device and traces the answer.
#include "ostra/modules/audio_device/audio_device_generic.h"
#include "ostra/modules/audio_device/audio_device_impl.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

#define CHECK_INITIALIZED() \
  do {                      \
    if (!initialized_) return -1; \
  } while (0)

namespace {

// An availability query: the device's answer copied out and traced.
template <typename Query>
int32_t Available(int32_t id, bool initialized, bool* available, Query query) {
  if (!initialized) return -1;
  bool answer = false;
  if (query(answer) == -1) return -1;
  *available = answer;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id, "output: available=%d", answer);
  return 0;
}

}  // namespace

int32_t AudioDeviceModuleImpl::PlayoutIsAvailable(bool* available) {
  return Available(id_, initialized_, available, [&](bool& a) { return ptrAudioDevice_->PlayoutIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::RecordingIsAvailable(bool* available) {
  return Available(id_, initialized_, available, [&](bool& a) { return ptrAudioDevice_->RecordingIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::SpeakerIsAvailable(bool* available) {
  return Available(id_, initialized_, available, [&](bool& a) { return ptrAudioDevice_->SpeakerIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::MicrophoneIsAvailable(bool* available) {
  return Available(id_, initialized_, available, [&](bool& a) { return ptrAudioDevice_->MicrophoneIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::SpeakerVolumeIsAvailable(bool* available) {
  return Available(id_, initialized_, available,
                   [&](bool& a) { return ptrAudioDevice_->SpeakerVolumeIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeIsAvailable(bool* available) {
  return Available(id_, initialized_, available,
                   [&](bool& a) { return ptrAudioDevice_->MicrophoneVolumeIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::SpeakerMuteIsAvailable(bool* available) {
  return Available(id_, initialized_, available, [&](bool& a) { return ptrAudioDevice_->SpeakerMuteIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::MicrophoneMuteIsAvailable(bool* available) {
  return Available(id_, initialized_, available,
                   [&](bool& a) { return ptrAudioDevice_->MicrophoneMuteIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::MicrophoneBoostIsAvailable(bool* available) {
  return Available(id_, initialized_, available,
                   [&](bool& a) { return ptrAudioDevice_->MicrophoneBoostIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::StereoPlayoutIsAvailable(bool* available) const {
  return Available(id_, initialized_, available,
                   [&](bool& a) { return ptrAudioDevice_->StereoPlayoutIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::StereoRecordingIsAvailable(bool* available) const {
  return Available(id_, initialized_, available,
                   [&](bool& a) { return ptrAudioDevice_->StereoRecordingIsAvailable(a); });
}

int32_t AudioDeviceModuleImpl::InitSpeaker() {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->InitSpeaker();
}

int32_t AudioDeviceModuleImpl::InitMicrophone() {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->InitMicrophone();
}

bool AudioDeviceModuleImpl::SpeakerIsInitialized() const {
  if (!initialized_) return false;
  bool answer = ptrAudioDevice_->SpeakerIsInitialized();
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: %d", answer);
  return answer;
}

bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const {
  if (!initialized_) return false;
  bool answer = ptrAudioDevice_->MicrophoneIsInitialized();
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: %d", answer);
  return answer;
}

int32_t AudioDeviceModuleImpl::SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->SetWaveOutVolume(volumeLeft, volumeRight);
}

int32_t AudioDeviceModuleImpl::WaveOutVolume(uint16_t* volumeLeft, uint16_t* volumeRight) const {
  CHECK_INITIALIZED();
  uint16_t left = 0, right = 0;
  if (ptrAudioDevice_->WaveOutVolume(left, right) == -1) return -1;
  *volumeLeft = left;
  *volumeRight = right;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "outputs: volumeLeft=%u, volumeRight=%u", left, right);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetSpeakerVolume(uint32_t volume) {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->SetSpeakerVolume(volume);
}

int32_t AudioDeviceModuleImpl::SpeakerVolume(uint32_t* volume) const {
  CHECK_INITIALIZED();
  uint32_t level = 0;
  if (ptrAudioDevice_->SpeakerVolume(level) == -1) return -1;
  *volume = level;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: volume=%u", level);
  return 0;
}

int32_t AudioDeviceModuleImpl::MaxSpeakerVolume(uint32_t* maxVolume) const {
  CHECK_INITIALIZED();
  uint32_t level = 0;
  if (ptrAudioDevice_->MaxSpeakerVolume(level) == -1) return -1;
  *maxVolume = level;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: maxVolume=%d", static_cast<int>(level));
  return 0;
}

int32_t AudioDeviceModuleImpl::MinSpeakerVolume(uint32_t* minVolume) const {
  CHECK_INITIALIZED();
  uint32_t level = 0;
  if (ptrAudioDevice_->MinSpeakerVolume(level) == -1) return -1;
  *minVolume = level;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: minVolume=%u", level);
  return 0;
}

int32_t AudioDeviceModuleImpl::SpeakerVolumeStepSize(uint16_t* stepSize) const {
  CHECK_INITIALIZED();
  uint16_t step = 0;
  if (ptrAudioDevice_->SpeakerVolumeStepSize(step) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the speaker-volume step size");
    return -1;
  }
  *stepSize = step;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: stepSize=%u", step);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetMicrophoneVolume(uint32_t volume) {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->SetMicrophoneVolume(volume);
}

int32_t AudioDeviceModuleImpl::MicrophoneVolume(uint32_t* volume) const {
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "%s", "MicrophoneVolume");
  CHECK_INITIALIZED();
  uint32_t level = 0;
  if (ptrAudioDevice_->MicrophoneVolume(level) == -1) return -1;
  *volume = level;
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "output: volume=%u", level);
  return 0;
}

int32_t AudioDeviceModuleImpl::MaxMicrophoneVolume(uint32_t* maxVolume) const {
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "%s", "MaxMicrophoneVolume");
  CHECK_INITIALIZED();
  uint32_t level = 0;
  if (ptrAudioDevice_->MaxMicrophoneVolume(level) == -1) return -1;
  *maxVolume = level;
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "output: maxVolume=%d", static_cast<int>(level));
  return 0;
}

int32_t AudioDeviceModuleImpl::MinMicrophoneVolume(uint32_t* minVolume) const {
  CHECK_INITIALIZED();
  uint32_t level = 0;
  if (ptrAudioDevice_->MinMicrophoneVolume(level) == -1) return -1;
  *minVolume = level;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: minVolume=%u", level);
  return 0;
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeStepSize(uint16_t* stepSize) const {
  CHECK_INITIALIZED();
  uint16_t step = 0;
  if (ptrAudioDevice_->MicrophoneVolumeStepSize(step) == -1) return -1;
  *stepSize = step;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: stepSize=%u", step);
  return 0;
}

namespace {
template <typename Query>
int32_t Enabled(int32_t id, bool initialized, bool* enabled, Query query) {
  if (!initialized) return -1;
  bool answer = false;
  if (query(answer) == -1) return -1;
  *enabled = answer;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id, "output: enabled=%u", answer);
  return 0;
}
}  // namespace

int32_t AudioDeviceModuleImpl::SetSpeakerMute(bool enable) {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->SetSpeakerMute(enable);
}

int32_t AudioDeviceModuleImpl::SpeakerMute(bool* enabled) const {
  return Enabled(id_, initialized_, enabled, [&](bool& e) { return ptrAudioDevice_->SpeakerMute(e); });
}

int32_t AudioDeviceModuleImpl::SetMicrophoneMute(bool enable) {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->SetMicrophoneMute(enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneMute(bool* enabled) const {
  return Enabled(id_, initialized_, enabled, [&](bool& e) { return ptrAudioDevice_->MicrophoneMute(e); });
}

int32_t AudioDeviceModuleImpl::SetMicrophoneBoost(bool enable) {
  CHECK_INITIALIZED();
  return ptrAudioDevice_->SetMicrophoneBoost(enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneBoost(bool* enabled) const {
  return Enabled(id_, initialized_, enabled, [&](bool& e) { return ptrAudioDevice_->MicrophoneBoost(e); });
}

int32_t AudioDeviceModuleImpl::StereoPlayout(bool* enabled) const {
  return Enabled(id_, initialized_, enabled, [&](bool& e) { return ptrAudioDevice_->StereoPlayout(e); });
}

int32_t AudioDeviceModuleImpl::StereoRecording(bool* enabled) const {
  return Enabled(id_, initialized_, enabled, [&](bool& e) { return ptrAudioDevice_->StereoRecording(e); });
}

int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable) {
  CHECK_INITIALIZED();
  if (ptrAudioDevice_->RecordingIsInitialized()) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "recording in stereo is not supported");
    return -1;
  }
  if (ptrAudioDevice_->SetStereoRecording(enable) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to enable stereo recording");
    return -1;
  }
  Buffer()->SetRecordingChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable) {
  CHECK_INITIALIZED();
  if (ptrAudioDevice_->PlayoutIsInitialized()) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "unable to set stereo mode while playing side is initialized");
    return -1;
  }
  if (ptrAudioDevice_->SetStereoPlayout(enable) != 0) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "stereo playout is not supported");
    return -1;
  }
  Buffer()->SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::SetRecordingChannel(const ChannelType channel) {
  CHECK_INITIALIZED();
  bool stereo = false;
  if (ptrAudioDevice_->StereoRecording(stereo) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "recording in stereo is not supported");
    return -1;
  }
  return Buffer()->SetRecordingChannel(channel);
}

int32_t AudioDeviceModuleImpl::RecordingChannel(ChannelType* channel) const {
  CHECK_INITIALIZED();
  ChannelType type = kChannelBoth;
  if (audioDeviceBuffer_.RecordingChannel(type) == -1) return -1;
  *channel = type;
  return 0;
}

int32_t AudioDeviceModuleImpl::SetPlayoutBuffer(const BufferType type, uint16_t sizeMS) {
  CHECK_INITIALIZED();
  if (ptrAudioDevice_->PlayoutIsInitialized()) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_,
               "unable to modify the playout buffer while playing side is initialized");
    return -1;
  }
  if (type == kFixedBufferSize && (sizeMS < 10 || sizeMS > 250)) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "size parameter is out of range");
    return -1;
  }
  int32_t result = ptrAudioDevice_->SetPlayoutBuffer(type, sizeMS);
  if (result == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to set the playout buffer (error: %d)", LastError());
    return -1;
  }
  return result;
}

int32_t AudioDeviceModuleImpl::PlayoutBuffer(BufferType* type, uint16_t* sizeMS) const {
  CHECK_INITIALIZED();
  BufferType bufferType = kFixedBufferSize;
  uint16_t size = 0;
  if (ptrAudioDevice_->PlayoutBuffer(bufferType, size) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the buffer type and size");
    return -1;
  }
  *type = bufferType;
  *sizeMS = size;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: type=%u, sizeMS=%u", bufferType, size);
  return 0;
}

int32_t AudioDeviceModuleImpl::PlayoutDelay(uint16_t* delayMS) const {
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "%s", "PlayoutDelay");
  CHECK_INITIALIZED();
  uint16_t delay = 0;
  if (ptrAudioDevice_->PlayoutDelay(delay) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the playout delay");
    return -1;
  }
  *delayMS = delay;
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "output: delayMS=%u", delay);
  return 0;
}

int32_t AudioDeviceModuleImpl::RecordingDelay(uint16_t* delayMS) const {
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "%s", "RecordingDelay");
  CHECK_INITIALIZED();
  uint16_t delay = 0;
  if (ptrAudioDevice_->RecordingDelay(delay) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the recording delay");
    return -1;
  }
  *delayMS = delay;
  Trace::Add(kTraceStream, kTraceAudioDevice, id_, "output: delayMS=%u", delay);
  return 0;
}

int32_t AudioDeviceModuleImpl::CPULoad(uint16_t* load) const {
  CHECK_INITIALIZED();
  uint16_t value = 0;
  if (ptrAudioDevice_->CPULoad(value) == -1) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "failed to retrieve the CPU load");
    return -1;
  }
  *load = value;
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "output: load=%u", value);
  return 0;
}

}  // namespace ostra
