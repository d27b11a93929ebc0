// The Linux device's volume, mute, boost, stereo, AGC, playout-buffer, delay
// and load operations: a sound device of the audio layer has none of the
// controls, so they answer as unsupported.
#include <cstring>

#include "ostra/modules/audio_device/audio_device_linux.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {
int32_t NotSupported(int32_t id) {
  Trace::Add(kTraceWarning, kTraceAudioDevice, id, "  API call not supported on this platform");
  return -1;
}
}  // namespace

int32_t AudioDeviceLinux::SpeakerVolumeIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerVolumeIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetSpeakerVolume(uint32_t volume) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetSpeakerVolume(volume=%u)", volume);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_,
             "AudioDeviceLinux::SetWaveOutVolume(volumeLeft=%u, volumeRight=%u)", volumeLeft, volumeRight);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::WaveOutVolume(uint16_t&, uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "WaveOutVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MaxSpeakerVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MaxSpeakerVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MinSpeakerVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MinSpeakerVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerVolumeStepSize(uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerVolumeStepSize");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerMuteIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerMuteIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetSpeakerMute(bool) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SetSpeakerMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::SpeakerMute(bool&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SpeakerMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneMuteIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneMuteIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneMute(bool) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "SetMicrophoneMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneMute(bool&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneMute");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneBoostIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneBoostIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneBoost(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetMicrophoneBoost(enable=%u)", enable);
  if (!micIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Microphone not initialized");
    return -1;
  }
  if (enable) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, "  SetMicrophoneBoost cannot be enabled on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::MicrophoneBoost(bool& enabled) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneBoost");
  if (!micIsInitialized_) {
    Trace::Add(kTraceError, kTraceAudioDevice, id_, "  Microphone not initialized");
    return -1;
  }
  enabled = false;
  return 0;
}

int32_t AudioDeviceLinux::StereoRecordingIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoRecordingIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetStereoRecording(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetStereoRecording(enable=%u)", enable);
  if (enable) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, " Stereo recording is not supported on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::StereoRecording(bool& enabled) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoRecording");
  enabled = false;
  return 0;
}

int32_t AudioDeviceLinux::StereoPlayoutIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoPlayoutIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetStereoPlayout(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetStereoPlayout(enable=%u)", enable);
  if (enable) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, id_, " Stereo playout is not supported on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceLinux::StereoPlayout(bool& enabled) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "StereoPlayout");
  enabled = false;
  return 0;
}

int32_t AudioDeviceLinux::SetAGC(bool enable) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetAGC(enable=%d)", enable);
  AGC_ = enable;
  return 0;
}

bool AudioDeviceLinux::AGC() const { return AGC_; }

int32_t AudioDeviceLinux::MicrophoneVolumeIsAvailable(bool& available) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneVolumeIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceLinux::SetMicrophoneVolume(uint32_t volume) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetMicrophoneVolume(volume=%u)", volume);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MaxMicrophoneVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MaxMicrophoneVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MinMicrophoneVolume(uint32_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MinMicrophoneVolume");
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::MicrophoneVolumeStepSize(uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "MicrophoneVolumeStepSize");
  return NotSupported(id_);
}


int32_t AudioDeviceLinux::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "AudioDeviceLinux::SetPlayoutBuffer(type=%u, sizeMS=%u)", type,
             sizeMS);
  return NotSupported(id_);
}

int32_t AudioDeviceLinux::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "PlayoutBuffer");
  type = kAdaptiveBufferSize;
  sizeMS = playoutDelay_;
  return 0;
}

int32_t AudioDeviceLinux::PlayoutDelay(uint16_t& delayMS) const {
  delayMS = playoutDelay_;
  return 0;
}

int32_t AudioDeviceLinux::RecordingDelay(uint16_t& delayMS) const {
  delayMS = recordingDelay_;
  return 0;
}

int32_t AudioDeviceLinux::CPULoad(uint16_t&) const {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "CPULoad");
  return NotSupported(id_);
}


}  // namespace ostra
