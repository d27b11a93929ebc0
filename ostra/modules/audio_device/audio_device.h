// The voice engine's door to sound hardware: the audio device module's
// interface. Reference counted; the engine's module process thread calls
// its Process about once a second.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_device/audio_device_defines.h"
#include "ostra/modules/utility/module.h"

namespace ostra {

// Apart from Create and the destructor, all members are pure virtual, so an implementation must
// define each of them before it can be instantiated, and a new one added here has to be added
// there too.
class AudioDeviceModule : public Module {
 public:
  // The module for the layer (its implementation's Create), or null when
  // the layer has no device here.
  static AudioDeviceModule* Create(int32_t id, AudioLayer audioLayer = kPlatformDefaultAudio);

  // Lifetime runs through this pair, because the protected destructor rules out a delete through
  // this type.
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

  virtual int32_t ActiveAudioLayer(AudioLayer* audioLayer) const = 0;
  virtual int32_t LastError() const = 0;
  virtual int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) = 0;
  // AudioDeviceBuffer has a method of the same signature that stores the pointer as given; there
  // the transport has to outlive its registration.
  virtual int32_t RegisterAudioCallback(AudioTransport* audioCallback) = 0;

  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;
  virtual bool Initialized() const = 0;

  // The count is a signed 16-bit value, while the calls below take an unsigned index. Check for a
  // negative result before converting it: -1 as uint16_t would be 65535.
  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  // Array parameters are plain pointers in C++, so the compiler does not check the sizes given.
  // The caller has to provide buffers of kAdmMaxDeviceNameSize and kAdmMaxGuidSize characters.
  virtual int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  // Overload chosen by argument type: a WindowsDeviceType value lands here, an integer goes to the
  // index version.
  virtual int32_t SetPlayoutDevice(WindowsDeviceType device) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(WindowsDeviceType device) = 0;

  // The answer is written to *available, and the return value is separate from it, so a caller
  // needs to look at both.
  virtual int32_t PlayoutIsAvailable(bool* available) = 0;
  virtual int32_t InitPlayout() = 0;
  virtual bool PlayoutIsInitialized() const = 0;
  virtual int32_t RecordingIsAvailable(bool* available) = 0;
  virtual int32_t InitRecording() = 0;
  virtual bool RecordingIsInitialized() const = 0;

  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;

  virtual int32_t SetAGC(bool enable) = 0;
  virtual bool AGC() const = 0;
  // Takes left and right as separate 16-bit values, unlike the single 32-bit speaker volume below.
  virtual int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) = 0;
  virtual int32_t WaveOutVolume(uint16_t* volumeLeft, uint16_t* volumeRight) const = 0;

  virtual int32_t SpeakerIsAvailable(bool* available) = 0;
  virtual int32_t InitSpeaker() = 0;
  virtual bool SpeakerIsInitialized() const = 0;
  virtual int32_t MicrophoneIsAvailable(bool* available) = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual bool MicrophoneIsInitialized() const = 0;

  virtual int32_t SpeakerVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerVolume(uint32_t* volume) const = 0;
  // The interface fixes no volume range; the limits and the step are asked of the implementation.
  // The step comes back in 16 bits although the volumes have 32, so the variables passed must
  // differ in type.
  virtual int32_t MaxSpeakerVolume(uint32_t* maxVolume) const = 0;
  virtual int32_t MinSpeakerVolume(uint32_t* minVolume) const = 0;
  virtual int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const = 0;

  virtual int32_t MicrophoneVolumeIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t MicrophoneVolume(uint32_t* volume) const = 0;
  virtual int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const = 0;
  virtual int32_t MinMicrophoneVolume(uint32_t* minVolume) const = 0;
  virtual int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const = 0;

  virtual int32_t SpeakerMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetSpeakerMute(bool enable) = 0;
  virtual int32_t SpeakerMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneMuteIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneMute(bool enable) = 0;
  virtual int32_t MicrophoneMute(bool* enabled) const = 0;
  virtual int32_t MicrophoneBoostIsAvailable(bool* available) = 0;
  virtual int32_t SetMicrophoneBoost(bool enable) = 0;
  virtual int32_t MicrophoneBoost(bool* enabled) const = 0;

  virtual int32_t StereoPlayoutIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoPlayout(bool enable) = 0;
  virtual int32_t StereoPlayout(bool* enabled) const = 0;
  virtual int32_t StereoRecordingIsAvailable(bool* available) const = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoRecording(bool* enabled) const = 0;
  // AudioDeviceBuffer::SetRecordingChannel takes the same type; there it selects both channels or
  // one side of a stereo recording, and is refused for mono.
  virtual int32_t SetRecordingChannel(const ChannelType channel) = 0;
  virtual int32_t RecordingChannel(ChannelType* channel) const = 0;

  // The default for sizeMS comes from the static type of the caller's pointer, not from the
  // override, so an implementation should not declare a different default.
  virtual int32_t SetPlayoutBuffer(const BufferType type, uint16_t sizeMS = 0) = 0;
  virtual int32_t PlayoutBuffer(BufferType* type, uint16_t* sizeMS) const = 0;
  virtual int32_t PlayoutDelay(uint16_t* delayMS) const = 0;
  virtual int32_t RecordingDelay(uint16_t* delayMS) const = 0;
  virtual int32_t CPULoad(uint16_t* load) const = 0;

  // The bound on the array is not enforced either: the function receives only a pointer to the
  // name.
  virtual int32_t StartRawOutputFileRecording(const char pcmFileNameUTF8[kAdmMaxFileNameSize]) = 0;
  virtual int32_t StopRawOutputFileRecording() = 0;
  virtual int32_t StartRawInputFileRecording(const char pcmFileNameUTF8[kAdmMaxFileNameSize]) = 0;
  virtual int32_t StopRawInputFileRecording() = 0;

  // Recording and playout rates are set separately, as in AudioDeviceBuffer, which stores one for
  // each direction.
  virtual int32_t SetRecordingSampleRate(const uint32_t samplesPerSec) = 0;
  virtual int32_t RecordingSampleRate(uint32_t* samplesPerSec) const = 0;
  virtual int32_t SetPlayoutSampleRate(const uint32_t samplesPerSec) = 0;
  virtual int32_t PlayoutSampleRate(uint32_t* samplesPerSec) const = 0;

  virtual int32_t ResetAudioDevice() = 0;
  virtual int32_t SetLoudspeakerStatus(bool enable) = 0;
  virtual int32_t GetLoudspeakerStatus(bool* enabled) const = 0;
  virtual int32_t EnableBuiltInAEC(bool enable) = 0;
  virtual bool BuiltInAECIsEnabled() const = 0;

 protected:
  // Protected, so code holding an AudioDeviceModule pointer cannot delete it; derived classes can
  // still be destroyed by their own code.
  ~AudioDeviceModule() override = default;
};

}  // namespace ostra
