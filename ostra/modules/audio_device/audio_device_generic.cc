#include "ostra/modules/audio_device/audio_device_generic.h"

#include "ostra/system_wrappers/trace.h"

namespace ostra {

int32_t AudioDeviceGeneric::SetRecordingSampleRate(uint32_t) {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Set recording sample rate not supported on this platform");
  return -1;
}

int32_t AudioDeviceGeneric::SetPlayoutSampleRate(uint32_t) {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Set playout sample rate not supported on this platform");
  return -1;
}

int32_t AudioDeviceGeneric::SetLoudspeakerStatus(bool) {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Set loudspeaker status not supported on this platform");
  return -1;
}

int32_t AudioDeviceGeneric::GetLoudspeakerStatus(bool&) const {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Get loudspeaker status not supported on this platform");
  return -1;
}

int32_t AudioDeviceGeneric::ResetAudioDevice() {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Reset audio device not supported on this platform");
  return -1;
}

int32_t AudioDeviceGeneric::SoundDeviceControl(unsigned int, unsigned int, unsigned int, unsigned int) {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Sound device control not supported on this platform");
  return -1;
}

int32_t AudioDeviceGeneric::EnableBuiltInAEC(bool) {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Windows AEC not supported on this platform");
  return -1;
}

bool AudioDeviceGeneric::BuiltInAECIsEnabled() const {
  Trace::Add(kTraceError, kTraceAudioDevice, -1, "Windows AEC not supported on this platform");
  return false;
}

}  // namespace ostra
