// The processing module's implementation: owns the seven components and the
// two block buffers. See audio_processing.h for the threads that call it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"

namespace ostra {

class EchoCancellationImpl;
class EchoControlMobileImpl;
class GainControlImpl;
class HighPassFilterImpl;
class LevelEstimatorImpl;
class NoiseSuppressionImpl;
class VoiceDetectionImpl;
class ProcessingComponent;

class AudioProcessingImpl : public AudioProcessing {
 public:
  explicit AudioProcessingImpl(int id);
  ~AudioProcessingImpl() override;

  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override { return -1; }
  int32_t Process() override { return -1; }

  int Initialize() override;
  int set_sample_rate_hz(int rate) override;
  int sample_rate_hz() const override { return sample_rate_hz_; }
  int set_num_channels(int input_channels, int output_channels) override;
  int num_input_channels() const override { return num_input_channels_; }
  int num_output_channels() const override { return num_output_channels_; }
  int set_num_reverse_channels(int channels) override;
  int num_reverse_channels() const override { return num_reverse_channels_; }
  int ProcessStream(AudioFrame* frame) override;
  int AnalyzeReverseStream(AudioFrame* frame) override;
  int set_stream_delay_ms(int delay) override;
  int stream_delay_ms() const override { return stream_delay_ms_; }
  void set_delay_offset_ms(int offset) override;
  int delay_offset_ms() const override { return delay_offset_ms_; }
  int StartDebugRecording(const char* filename) override;
  int StopDebugRecording() override;

  EchoCancellation* echo_cancellation() const override;
  EchoControlMobile* echo_control_mobile() const override;
  GainControl* gain_control() const override;
  HighPassFilter* high_pass_filter() const override;
  LevelEstimator* level_estimator() const override;
  NoiseSuppression* noise_suppression() const override;
  VoiceDetection* voice_detection() const override;

  virtual int InitializeLocked();

  int split_sample_rate_hz() const { return split_sample_rate_hz_; }
  bool was_stream_delay_set() const { return was_stream_delay_set_; }
  std::recursive_mutex* crit() const { return &crit_; }

 private:
  bool is_data_processed() const;

  int id_;
  EchoCancellationImpl* echo_cancellation_;
  EchoControlMobileImpl* echo_control_mobile_;
  GainControlImpl* gain_control_;
  HighPassFilterImpl* high_pass_filter_;
  LevelEstimatorImpl* level_estimator_;
  NoiseSuppressionImpl* noise_suppression_;
  VoiceDetectionImpl* voice_detection_;
  std::vector<ProcessingComponent*> component_list_;
  mutable std::recursive_mutex crit_;
  std::unique_ptr<AudioBuffer> render_audio_;
  std::unique_ptr<AudioBuffer> capture_audio_;
  int sample_rate_hz_ = 16000;
  int split_sample_rate_hz_ = 16000;
  int samples_per_channel_ = 160;
  int stream_delay_ms_ = 0;
  int delay_offset_ms_ = 0;
  bool was_stream_delay_set_ = false;
  int num_reverse_channels_ = 1;
  int num_input_channels_ = 1;
  int num_output_channels_ = 1;
};

}  // namespace ostra
