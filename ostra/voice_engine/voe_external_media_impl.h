// The engine's implementation of the external-media sub-interface. Client's
// thread; the hooks it registers run on the audio threads.
#pragma once

#include "ostra/voice_engine/include/voe_external_media.h"

namespace ostra {

class SharedData;

class VoEExternalMediaImpl : public VoEExternalMedia {
 public:
  int RegisterExternalMediaProcessing(int channel, ProcessingTypes type, VoEMediaProcess& processObject) override;
  int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) override;
  int SetExternalRecordingStatus(bool enable) override;
  int SetExternalPlayoutStatus(bool enable) override;
  int ExternalRecordingInsertData(const int16_t speechData10ms[], int lengthSamples, int samplingFreqHz,
      int current_delay_ms) override;
  int ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz, int current_delay_ms,
      int& lengthSamples) override;
  int GetAudioFrame(int channel, int desired_sample_rate_hz, AudioFrame* frame) override;
  int SetExternalMixing(int channel, bool enable) override;

 protected:
  explicit VoEExternalMediaImpl(SharedData* shared);
  ~VoEExternalMediaImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
