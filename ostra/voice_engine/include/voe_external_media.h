// The external-media sub-interface: the client's hooks on 10 ms blocks and
// the pull of an externally mixed channel's audio. Client's thread; the hooks
// are later called on the audio threads.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoiceEngine;
class AudioFrame;

class VoEExternalMedia {
 public:
  static VoEExternalMedia* GetInterface(VoiceEngine* voiceEngine);

  virtual int Release() = 0;
  virtual int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& processObject) = 0;
  virtual int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;
  virtual int SetExternalRecordingStatus(bool enable) = 0;
  virtual int SetExternalPlayoutStatus(bool enable) = 0;
  virtual int ExternalRecordingInsertData(const int16_t speechData10ms[], int lengthSamples, int samplingFreqHz,
                                          int current_delay_ms) = 0;
  virtual int ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz, int current_delay_ms,
                                     int& lengthSamples) = 0;
  virtual int GetAudioFrame(int channel, int desired_sample_rate_hz, AudioFrame* frame) = 0;
  virtual int SetExternalMixing(int channel, bool enable) = 0;

 protected:
  VoEExternalMedia() = default;
  virtual ~VoEExternalMedia() = default;
};

}  // namespace ostra
