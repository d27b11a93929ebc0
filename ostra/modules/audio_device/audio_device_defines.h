// Types shared by the audio device module, its buffer and the platform
// devices: the engine's transport and observer interfaces, layers, channel
// types and buffer types.
#pragma once

#include <cstdint>

namespace ostra {

constexpr uint32_t kAdmMaxDeviceNameSize = 128;
constexpr uint32_t kAdmMaxGuidSize = 128;
constexpr uint32_t kAdmMaxFileNameSize = 512;
constexpr uint32_t kMaxBufferSizeBytes = 3840;  // one block, either direction

class AudioTransport {
 public:
  virtual int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples, uint8_t nBytesPerSample,
                                          uint8_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                          int32_t clockDrift, uint32_t currentMicLevel, uint32_t& newMicLevel) = 0;
  virtual int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                                   uint32_t samplesPerSec, void* audioSamples, uint32_t& nSamplesOut) = 0;

 protected:
  virtual ~AudioTransport() = default;
};

class AudioDeviceObserver {
 public:
  enum ErrorCode { kRecordingError = 0, kPlayoutError = 1 };
  enum WarningCode { kRecordingWarning = 0, kPlayoutWarning = 1 };
  virtual void OnErrorIsReported(ErrorCode error) = 0;
  virtual void OnWarningIsReported(WarningCode warning) = 0;

 protected:
  virtual ~AudioDeviceObserver() = default;
};

enum AudioLayer {
  kPlatformDefaultAudio = 0,
  kWindowsWaveAudio = 1,
  kWindowsCoreAudio = 2,
  kLinuxAlsaAudio = 3,
  kLinuxPulseAudio = 4,
  kDummyAudio = 5
};

enum WindowsDeviceType { kDefaultCommunicationDevice = -1, kDefaultDevice = -2 };
enum BufferType { kFixedBufferSize = 0, kAdaptiveBufferSize = 1 };
enum ChannelType { kChannelLeft = 0, kChannelRight = 1, kChannelBoth = 2 };

// Platform types of the module (the platform check's answer).
constexpr int32_t kPlatformNotSupported = 0;
constexpr int32_t kPlatformLinux = 3;

}  // namespace ostra
