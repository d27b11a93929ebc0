// Average level of the processed capture stream between two RMS queries.
// Runs under the module's lock.
#pragma once

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/processing_component.h"

namespace ostra {

class AudioProcessingImpl;

class LevelEstimatorImpl : public LevelEstimator, public ProcessingComponent {
 public:
  explicit LevelEstimatorImpl(const AudioProcessingImpl* apm);
  // The handles have to go while this object is still whole: once the base destructor runs, the
  // DestroyHandle override here can no longer be reached.
  ~LevelEstimatorImpl() override { Destroy(); }

  int ProcessStream(AudioBuffer* audio);

  int Enable(bool enable) override;
  bool is_enabled() const override;
  // Reading also clears the sums, so a second call with no audio in between returns 127.
  int RMS() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  const AudioProcessingImpl* apm_;
};

}  // namespace ostra
