// The gain control component: one gain controller per output channel, run on
// the capture path under the module's lock; set_stream_analog_level is for
// the capture thread just before ProcessStream and takes that lock too.
#pragma once

#include <atomic>
#include <vector>

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/processing_component.h"

namespace ostra {

class AudioProcessingImpl;

class GainControlImpl : public GainControl, public ProcessingComponent {
 public:
  explicit GainControlImpl(const AudioProcessingImpl* apm);
  ~GainControlImpl() override { Destroy(); }

  int ProcessRenderAudio(AudioBuffer* audio);
  int AnalyzeCaptureAudio(AudioBuffer* audio);
  int ProcessCaptureAudio(AudioBuffer* audio);

  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_stream_analog_level(int level) override;
  int stream_analog_level() override;
  int set_mode(Mode mode) override;
  Mode mode() const override { return mode_; }
  int set_target_level_dbfs(int level) override;
  int target_level_dbfs() const override { return target_level_dbfs_; }
  int set_compression_gain_db(int gain) override;
  int compression_gain_db() const override { return compression_gain_db_; }
  int enable_limiter(bool enable) override;
  bool is_limiter_enabled() const override { return limiter_enabled_; }
  int set_analog_level_limits(int minimum, int maximum) override;
  int analog_level_minimum() const override { return minimum_capture_level_; }
  int analog_level_maximum() const override { return maximum_capture_level_; }
  bool stream_is_saturated() const override;

  int Initialize() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  const AudioProcessingImpl* apm_;
  // Read by the engine's capture path outside the module's lock (whether
  // analog gain is in use) while the client thread may change it.
  std::atomic<Mode> mode_{kAdaptiveAnalog};
  int minimum_capture_level_ = 0;
  int maximum_capture_level_ = 255;
  bool limiter_enabled_ = true;
  int target_level_dbfs_ = 3;
  int compression_gain_db_ = 9;
  std::vector<int> capture_levels_;
  // Read by the transmit mixer after processing, outside the lock.
  std::atomic<int> analog_capture_level_{0};
  bool was_analog_level_set_ = false;
  bool stream_is_saturated_ = false;
};

}  // namespace ostra
