// Between a platform audio device and the engine's audio transport: the
// device hands over each captured 10 ms block and asks for each block to
// play; the buffer knows both formats, may write the raw blocks to files, and
// calls the transport with the data and the measured delays.
//
// Threads: the device's capture thread calls SetVQEData, SetRecordedBuffer
// and DeliverRecordedData; its playout thread RequestPlayoutData and
// GetPlayoutData; the API thread sets formats, files and the transport.
// The state lock guards formats, buffers, files and delays; the callback lock
// the transport, and it is held while the transport runs (never together
// with the state lock).
#pragma once

#include <cstdint>

#include "ostra/modules/audio_device/audio_device_defines.h"

namespace ostra {

class CriticalSectionWrapper;
class FileWrapper;

class AudioDeviceBuffer {
 public:
  AudioDeviceBuffer();
  virtual ~AudioDeviceBuffer();
  AudioDeviceBuffer(const AudioDeviceBuffer&) = delete;
  AudioDeviceBuffer& operator=(const AudioDeviceBuffer&) = delete;

  void SetId(uint32_t id);
  int32_t RegisterAudioCallback(AudioTransport* audioCallback);

  int32_t InitPlayout();
  int32_t InitRecording();

  int32_t SetRecordingSampleRate(uint32_t fsHz);
  int32_t SetPlayoutSampleRate(uint32_t fsHz);
  int32_t RecordingSampleRate() const;
  int32_t PlayoutSampleRate() const;

  int32_t SetRecordingChannels(uint8_t channels);
  int32_t SetPlayoutChannels(uint8_t channels);
  uint8_t RecordingChannels() const;
  uint8_t PlayoutChannels() const;
  int32_t SetRecordingChannel(ChannelType channel);
  int32_t RecordingChannel(ChannelType& channel) const;

  int32_t SetVQEData(uint32_t playDelayMS, uint32_t recDelayMS, int32_t clockDrift);

  int32_t StartInputFileRecording(const char fileName[kAdmMaxFileNameSize]);
  int32_t StopInputFileRecording();
  int32_t StartOutputFileRecording(const char fileName[kAdmMaxFileNameSize]);
  int32_t StopOutputFileRecording();

  int32_t SetRecordedBuffer(const void* audioBuffer, uint32_t nSamples);
  int32_t DeliverRecordedData();
  int32_t RequestPlayoutData(uint32_t nSamples);
  int32_t GetPlayoutData(void* audioBuffer);

  // The level the transport last asked for (for tests and the device).
  uint32_t NewMicLevel() const;

 private:
  int32_t id_ = -1;
  CriticalSectionWrapper& critSect_;
  CriticalSectionWrapper& critSectCb_;
  AudioTransport* ptrCbAudioTransport_ = nullptr;

  uint32_t recSampleRate_ = 0;
  uint32_t playSampleRate_ = 0;
  uint8_t recChannels_ = 0;
  uint8_t playChannels_ = 0;
  ChannelType recChannel_ = kChannelBoth;
  uint8_t recBytesPerSample_ = 0;
  uint8_t playBytesPerSample_ = 0;

  int8_t recBuffer_[kMaxBufferSizeBytes];
  int8_t playBuffer_[kMaxBufferSizeBytes];
  uint32_t recSamples_ = 0;
  uint32_t recSize_ = 0;
  uint32_t playSamples_ = 0;
  uint32_t playSize_ = 0;

  FileWrapper& recFile_;
  FileWrapper& playFile_;

  uint32_t currentMicLevel_ = 0;
  uint32_t newMicLevel_ = 0;
  uint32_t playDelayMS_ = 0;
  uint32_t recDelayMS_ = 0;
  int32_t clockDrift_ = 0;
};

}  // namespace ostra
