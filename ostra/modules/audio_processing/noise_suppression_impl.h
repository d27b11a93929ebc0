// Runs the fixed-point noise suppressor on both bands of each capture
// channel. Runs under the module's lock.
#pragma once

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/processing_component.h"

namespace ostra {

class AudioProcessingImpl;

// Several suppressors can exist at once, one per output channel, and they share a single level.
class NoiseSuppressionImpl : public NoiseSuppression, public ProcessingComponent {
 public:
  explicit NoiseSuppressionImpl(const AudioProcessingImpl* apm);
  // Destroy is called here because the DestroyHandle override is out of reach by the time the base
  // destructor runs.
  ~NoiseSuppressionImpl() override { Destroy(); }

  int ProcessCaptureAudio(AudioBuffer* audio);

  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_level(Level level) override;
  Level level() const override { return level_; }
  float speech_probability() const override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  const AudioProcessingImpl* apm_;
  // Held outside the suppressors, since their own initialization resets the mode; ConfigureHandle
  // copies it to each of them.
  Level level_ = kModerate;
};

}  // namespace ostra
