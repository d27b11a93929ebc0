// Linux's device: both directions share one sound device of Platform/Audio
// (ALSA with a card, the synthetic device without). Capture callbacks only
// drop periods into a ring of 10 ms slots, and a worker delivers them every
// 5 ms, so the engine's work never runs on the sound thread; playback
// pulls whole 10 ms blocks and cuts them to what the device asks for. It measures both delays from the device,
// routes playout to the speaker on request and raises the warning flags that
// the module reports.
//
// Threads: the API operations run under the device lock on the module's
// callers' threads; the sound device's capture and playback threads run the
// two callbacks, and "CaptureWorkerThread" the deliveries, none of them under
// the device lock. The slot ring has a lock of its own, held only to copy.
#pragma once

#include <atomic>
#include <memory>

#include "ostra/modules/audio_device/audio_device_generic.h"

namespace plat {
class AudioDevice;
}

namespace ostra {

class CriticalSectionWrapper;
class ThreadWrapper;

class AudioDeviceLinux : public AudioDeviceGeneric {
 public:
  static constexpr uint32_t kMaxSamples10ms = 480;  // 10 ms at 48 kHz, the largest engine rate
  static constexpr int kRecordingSlots = 20;

  explicit AudioDeviceLinux(int32_t id);
  ~AudioDeviceLinux() override;

  int32_t ActiveAudioLayer(AudioLayer& audioLayer) const override;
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

  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool& available) override;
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
  int32_t WaveOutVolume(uint16_t& volumeLeft, uint16_t& volumeRight) const override;

  int32_t SpeakerIsAvailable(bool& available) override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t MicrophoneIsAvailable(bool& available) override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;

  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t& minVolume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const override;

  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t& minVolume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const override;

  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;
  int32_t MicrophoneBoostIsAvailable(bool& available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool& enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;

  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS) override;
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const override;
  int32_t PlayoutDelay(uint16_t& delayMS) const override;
  int32_t RecordingDelay(uint16_t& delayMS) const override;
  int32_t CPULoad(uint16_t& load) const override;

  int32_t SetLoudspeakerStatus(bool enable) override;
  int32_t GetLoudspeakerStatus(bool& enable) const override;
  int32_t ResetAudioDevice() override;

  bool PlayoutWarning() const override { return playWarning_ != 0; }
  bool PlayoutError() const override { return playError_ != 0; }
  bool RecordingWarning() const override { return recWarning_ != 0; }
  bool RecordingError() const override { return recError_ != 0; }
  void ClearPlayoutWarning() override { playWarning_ = 0; }
  void ClearPlayoutError() override { playError_ = 0; }
  void ClearRecordingWarning() override { recWarning_ = 0; }
  void ClearRecordingError() override { recError_ = 0; }

  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

  // The sound device's callbacks (public for the tests that drive them).
  void RecordedPeriod(const int16_t* samples, uint32_t frames);
  void RenderPeriod(int16_t* samples, uint32_t frames);
  // One pass of the capture worker (without its sleep).
  void DeliverFullSlots();

 protected:
  // The capture worker's thread; a test gives its own.
  virtual ThreadWrapper* CreateCaptureWorkerThread();

 private:
  static bool RunCapture(void* device);
  bool CaptureWorkerThread();
  int32_t InitPlayOrRecord();
  int32_t ShutdownPlayOrRecord();
  void UpdatePlayoutDelay();
  void UpdateRecordingDelay();
  void RaiseWarning(std::atomic<uint16_t>& flag, const char* pendingText);

  AudioDeviceBuffer* ptrAudioBuffer_ = nullptr;
  CriticalSectionWrapper& critSect_;
  CriticalSectionWrapper& recSlotsLock_;
  ThreadWrapper* captureWorkerThread_ = nullptr;
  uint32_t captureWorkerThreadId_ = 0;
  int32_t id_;
  std::unique_ptr<plat::AudioDevice> device_;

  bool initialized_ = false;
  bool isShutDown_ = false;
  std::atomic<bool> recording_{false};
  std::atomic<bool> playing_{false};
  bool recIsInitialized_ = false;
  bool playIsInitialized_ = false;
  bool recordingDeviceIsSpecified_ = false;
  bool playoutDeviceIsSpecified_ = false;
  bool micIsInitialized_ = false;
  bool speakerIsInitialized_ = false;
  bool AGC_ = false;

  std::atomic<uint32_t> adbSampFreq_{0};  // the engine rate
  std::atomic<uint16_t> recordingDelay_{0};
  std::atomic<uint16_t> playoutDelay_{0};
  std::atomic<int> deviceCaptureDelayMs_{0};  // from the capture callback
  int32_t playoutDelayMeasurementCounter_ = 9999;   // playback thread
  int32_t recordingDelayHWAndOS_ = 0;               // capture worker
  int32_t recordingDelayMeasurementCounter_ = 9999;

  std::atomic<uint16_t> playWarning_{0};
  std::atomic<uint16_t> playError_{0};
  std::atomic<uint16_t> recWarning_{0};
  std::atomic<uint16_t> recError_{0};

  // Playback thread only (reset while it is stopped).
  int16_t playoutBuffer_[kMaxSamples10ms];
  uint32_t playoutBufferUsed_ = 0;

  // Under recSlotsLock_.
  int16_t recordingBuffer_[kRecordingSlots][kMaxSamples10ms];
  uint32_t recordingLength_[kRecordingSlots];
  uint32_t recordingSeqNumber_[kRecordingSlots];
  uint32_t recordingCurrentSeq_ = 0;
  uint32_t recordingBufferTotalSize_ = 0;
};

}  // namespace ostra
