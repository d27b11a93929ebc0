// What the gain manager needs of a voice engine: hooks on the capture path
// and the microphone volume. The engine implements these (its external-media
// and volume-control sub-interfaces); tests implement them with fakes.
#pragma once

#include <cstdint>

namespace ostra {

enum ProcessingTypes {
  kPlaybackPerChannel = 0,
  kPlaybackAllChannelsMixed = 1,
  kRecordingPerChannel = 2,
  kRecordingAllChannelsMixed = 3,
  kRecordingPreprocessing = 4,
};

// Called with every 10 ms block of the path it is registered on; it may
// rewrite the samples where they lie. length counts the samples of one
// channel.
class VoEMediaProcess {
 public:
  virtual void Process(int channel, ProcessingTypes type, int16_t audio10ms[], int length, int samplingFreq,
                       bool isStereo) = 0;

 protected:
  virtual ~VoEMediaProcess() = default;
};

class AgcExternalMedia {
 public:
  virtual int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& processObject) = 0;
  virtual int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;

 protected:
  virtual ~AgcExternalMedia() = default;
};

class AgcVolumeControl {
 public:
  virtual int GetMicVolume(unsigned int& volume) = 0;
  virtual int SetMicVolume(unsigned int volume) = 0;

 protected:
  virtual ~AgcVolumeControl() = default;
};

}  // namespace ostra
