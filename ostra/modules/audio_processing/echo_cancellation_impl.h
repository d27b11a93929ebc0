// The full echo canceller component: one canceller instance per pair of
// output and render channel, run under the module's lock. Excludes the
// mobile echo control.
#pragma once

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/processing_component.h"

namespace ostra {

class AudioProcessingImpl;

// Settings are kept in this object as well as in the instances. The private overrides are the
// hooks for creating, initialising, configuring and freeing an instance, and they read the stored
// members when they run.
class EchoCancellationImpl : public EchoCancellation, public ProcessingComponent {
 public:
  explicit EchoCancellationImpl(const AudioProcessingImpl* apm);
  // Destroy has to run in this destructor: in the base destructor, virtual dispatch would no
  // longer reach the DestroyHandle override here.
  ~EchoCancellationImpl() override { Destroy(); }

  // Neither Process method locks, so the caller must already hold the module's lock.
  int ProcessRenderAudio(const AudioBuffer* audio);
  int ProcessCaptureAudio(AudioBuffer* audio);

  int Enable(bool enable) override;
  bool is_enabled() const override;
  int enable_drift_compensation(bool enable) override;
  bool is_drift_compensation_enabled() const override { return drift_compensation_enabled_; }
  int set_device_sample_rate_hz(int rate) override;
  int device_sample_rate_hz() const override { return device_sample_rate_hz_; }
  int set_stream_drift_samples(int drift) override;
  int stream_drift_samples() const override { return stream_drift_samples_; }
  int set_suppression_level(SuppressionLevel level) override;
  SuppressionLevel suppression_level() const override { return suppression_level_; }
  // Verdict of the last capture block that got past its parameter checks.
  bool stream_has_echo() const override { return stream_has_echo_; }
  int enable_metrics(bool enable) override;
  bool are_metrics_enabled() const override { return metrics_enabled_; }
  int GetMetrics(Metrics* metrics) override;
  int enable_delay_logging(bool enable) override;
  bool is_delay_logging_enabled() const override { return delay_logging_enabled_; }
  int GetDelayMetrics(int* median, int* std) override;
  AecCore* aec_core() const override;

  int Initialize() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  const AudioProcessingImpl* apm_;  // owns this component
  bool drift_compensation_enabled_ = false;
  bool metrics_enabled_ = false;
  SuppressionLevel suppression_level_ = kModerateSuppression;
  // Kept within 8000..96000 by its setter and handed to each instance at initialisation.
  int device_sample_rate_hz_ = 48000;
  int stream_drift_samples_ = 0;
  // True from set_stream_drift_samples until a capture block completes or the enabled component is
  // initialised again.
  bool was_stream_drift_set_ = false;
  bool stream_has_echo_ = false;
  // While false, GetDelayMetrics answers kNotEnabledError.
  bool delay_logging_enabled_ = false;
};

}  // namespace ostra
