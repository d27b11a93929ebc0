// Runs the voice activity detector on the capture low band and hands its
// decision to the frame. Runs under the module's lock; set_stream_has_voice
// is for the capture thread just before ProcessStream.
#pragma once

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/processing_component.h"

namespace ostra {

class AudioProcessingImpl;

class VoiceDetectionImpl : public VoiceDetection, public ProcessingComponent {
 public:
  explicit VoiceDetectionImpl(const AudioProcessingImpl* apm);
  ~VoiceDetectionImpl() override { Destroy(); }

  int ProcessCaptureAudio(AudioBuffer* audio);

  int Enable(bool enable) override;
  bool is_enabled() const override;
  bool stream_has_voice() const override { return stream_has_voice_; }
  int set_stream_has_voice(bool has_voice) override;
  int set_likelihood(Likelihood likelihood) override;
  Likelihood likelihood() const override { return likelihood_; }
  int set_frame_size_ms(int size) override;
  int frame_size_ms() const override { return frame_size_ms_; }

  int Initialize() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  const AudioProcessingImpl* apm_;
  bool stream_has_voice_ = false;
  bool using_external_vad_ = false;
  Likelihood likelihood_ = kLowLikelihood;
  int frame_size_ms_ = 10;
  int frame_size_samples_ = 0;
  int16_t pending_[480] = {};
  int pending_count_ = 0;
};

}  // namespace ostra
