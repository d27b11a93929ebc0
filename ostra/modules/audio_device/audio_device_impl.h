// The engine's one door to sound hardware. It builds the platform device
// for the chosen layer, owns the buffer between device and engine, and
// guards every device call with an initialized check and a trace line.
// Device trouble is raised as flags on the audio threads and reported to the
// observer from Process, once a second, so no observer runs on them.
//
// Threads: API calls come from the engine's threads; Process runs on the
// module process thread; the device's audio threads reach only the buffer.
// Two locks keep the observer and the transport apart, so reporting an error
// never waits on audio: one guards reading and calling the observer, the
// other the transport's registration.
#pragma once

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/modules/audio_device/audio_device_buffer.h"
#include "ostra/system_wrappers/atomic32.h"

namespace ostra {

class AudioDeviceGeneric;
class AudioDeviceUtility;
class CriticalSectionWrapper;

class AudioDeviceModuleImpl : public AudioDeviceModule {
 public:
  // The module with the creator's reference taken, or null when the layer
  // has no device here.
  static AudioDeviceModule* Create(const int32_t id, const AudioLayer audioLayer = kPlatformDefaultAudio);

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t AddRef() override;
  int32_t Release() override;

  int32_t ActiveAudioLayer(AudioLayer* audioLayer) const override;
  int32_t LastError() const override;
  int32_t RegisterEventObserver(AudioDeviceObserver* eventCallback) override;
  int32_t RegisterAudioCallback(AudioTransport* audioCallback) override;

  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;

  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;

  int32_t SetAGC(bool enable) override;
  bool AGC() const override;
  int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) override;
  int32_t WaveOutVolume(uint16_t* volumeLeft, uint16_t* volumeRight) const override;

  int32_t SpeakerIsAvailable(bool* available) override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t MicrophoneIsAvailable(bool* available) override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;

  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t* minVolume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const override;

  int32_t MicrophoneVolumeIsAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t* minVolume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const override;

  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;
  int32_t MicrophoneBoostIsAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool* enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) const override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;
  int32_t SetRecordingChannel(const ChannelType channel) override;
  int32_t RecordingChannel(ChannelType* channel) const override;

  int32_t SetPlayoutBuffer(const BufferType type, uint16_t sizeMS = 0) override;
  int32_t PlayoutBuffer(BufferType* type, uint16_t* sizeMS) const override;
  int32_t PlayoutDelay(uint16_t* delayMS) const override;
  int32_t RecordingDelay(uint16_t* delayMS) const override;
  int32_t CPULoad(uint16_t* load) const override;

  int32_t StartRawOutputFileRecording(const char pcmFileNameUTF8[kAdmMaxFileNameSize]) override;
  int32_t StopRawOutputFileRecording() override;
  int32_t StartRawInputFileRecording(const char pcmFileNameUTF8[kAdmMaxFileNameSize]) override;
  int32_t StopRawInputFileRecording() override;

  int32_t SetRecordingSampleRate(const uint32_t samplesPerSec) override;
  int32_t RecordingSampleRate(uint32_t* samplesPerSec) const override;
  int32_t SetPlayoutSampleRate(const uint32_t samplesPerSec) override;
  int32_t PlayoutSampleRate(uint32_t* samplesPerSec) const override;

  int32_t ResetAudioDevice() override;
  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool* enabled) const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

  // The platform device and the buffer, for tests that drive them.
  AudioDeviceGeneric* PlatformDevice() { return ptrAudioDevice_; }
  AudioDeviceBuffer* Buffer() { return &audioDeviceBuffer_; }

 protected:
  AudioDeviceModuleImpl(const int32_t id, const AudioLayer audioLayer);
  ~AudioDeviceModuleImpl() override;

  // Step 3 of creation; a test may give its own device and utility.
  virtual int32_t CreatePlatformSpecificObjects();
  int32_t CheckPlatform();
  int32_t AttachAudioBuffer();
  void SetPlatformObjects(AudioDeviceGeneric* device, AudioDeviceUtility* utility);
  static AudioDeviceModule* Finish(AudioDeviceModuleImpl* module);

 private:
  AudioLayer PlatformAudioLayer() const;
  bool CheckInitialized() const { return initialized_; }

  CriticalSectionWrapper& critSectEventCb_;
  CriticalSectionWrapper& critSectAudioCb_;
  AudioDeviceObserver* ptrCbAudioDeviceObserver_ = nullptr;
  AudioDeviceUtility* ptrAudioDeviceUtility_ = nullptr;
  AudioDeviceGeneric* ptrAudioDevice_ = nullptr;
  AudioDeviceBuffer audioDeviceBuffer_;
  int32_t id_;
  AudioLayer platformAudioLayer_;
  uint32_t lastProcessTime_;
  int32_t platformType_ = kPlatformNotSupported;
  bool initialized_ = false;
  mutable int32_t lastError_ = 0;
  Atomic32 refCount_{0};
};

}  // namespace ostra
