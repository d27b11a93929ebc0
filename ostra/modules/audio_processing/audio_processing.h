// The audio processing module: cleans 10 ms capture blocks in place and looks
// at render blocks for the echo and gain components. Configuration may come
// from any thread; ProcessStream, set_stream_delay_ms and the per-block
// setters belong to the capture thread, AnalyzeReverseStream to the playout
// thread. One recursive lock inside serializes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra {

class EchoCancellation;
class EchoControlMobile;
class GainControl;
class HighPassFilter;
class LevelEstimator;
class NoiseSuppression;
class VoiceDetection;

// Abstract interface whose instances come from Create and go back through Destroy. The component
// pointers it hands out belong to the module and die with it.
class AudioProcessing {
 public:
  // Zero is success and errors are negative, so callers can compare with kNoError.
  enum Error {
    kNoError = 0,
    kUnspecifiedError = -1,
    kCreationFailedError = -2,
    kUnsupportedComponentError = -3,
    kUnsupportedFunctionError = -4,
    kNullPointerError = -5,
    kBadParameterError = -6,
    kBadSampleRateError = -7,
    kBadDataLengthError = -8,
    kBadNumberChannelsError = -9,
    kStreamParameterNotSetError = -11,
    kNotEnabledError = -12,
    // Differs from the errors above: set_stream_delay_ms returns it after storing a value it had
    // to clamp, so the call still took effect.
    kBadStreamParameterWarning = -13,
  };

  // Null when initialization fails.
  static AudioProcessing* Create(int id);
  // Deletes the module and with it every component; no component pointer may be used afterwards.
  // Null is accepted, as delete ignores it.
  static void Destroy(AudioProcessing* apm);

  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  virtual int32_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;
  virtual ~AudioProcessing() = default;

  // Rebuilds both audio buffers and initializes each component again, so band filter history is
  // lost while the rate and channel counts stay.
  virtual int Initialize() = 0;
  // Takes 8000, 16000 or 32000. A new rate initializes the whole module again, and the current one
  // returns at once without disturbing any state. Frames in both directions must then carry this
  // rate.
  virtual int set_sample_rate_hz(int rate) = 0;
  virtual int sample_rate_hz() const = 0;
  // Each count must be 1 or 2, with no more outputs than inputs: 2 in and 1 out is a downmix, 1 in
  // and 2 out is refused. A change initializes the module again.
  virtual int set_num_channels(int input_channels, int output_channels) = 0;
  virtual int num_input_channels() const = 0;
  virtual int num_output_channels() const = 0;
  virtual int set_num_reverse_channels(int channels) = 0;
  virtual int num_reverse_channels() const = 0;
  // The frame must match the configured rate, input channels and 10 ms block size. With fewer
  // outputs than inputs its num_channels_ is lowered too, so a caller reusing the frame for the
  // next stereo block must set it back to 2.
  virtual int ProcessStream(AudioFrame* frame) = 0;
  // Render blocks must have the same rate and block size as capture, but they have their own
  // channel count. The result is kept in the components; nothing is mixed back into the frame.
  virtual int AnalyzeReverseStream(AudioFrame* frame) = 0;
  // Applies to one block: ProcessStream clears the "delay was set" mark when it succeeds, so call
  // this before each block. The offset is added first and the sum is held to 0..500 ms; with an
  // offset of 100, a delay of 450 is stored as 500 and the warning is returned.
  virtual int set_stream_delay_ms(int delay) = 0;
  virtual int stream_delay_ms() const = 0;
  // Used at the next set_stream_delay_ms; a delay already stored is not recalculated.
  virtual void set_delay_offset_ms(int offset) = 0;
  virtual int delay_offset_ms() const = 0;
  // Ends in an error in either case: null gives kNullPointerError, any other name
  // kUnsupportedFunctionError.
  virtual int StartDebugRecording(const char* filename) = 0;
  virtual int StopDebugRecording() = 0;

  virtual EchoCancellation* echo_cancellation() const = 0;
  virtual EchoControlMobile* echo_control_mobile() const = 0;
  virtual GainControl* gain_control() const = 0;
  virtual HighPassFilter* high_pass_filter() const = 0;
  virtual LevelEstimator* level_estimator() const = 0;
  virtual NoiseSuppression* noise_suppression() const = 0;
  virtual VoiceDetection* voice_detection() const = 0;
};

struct AecCore;

class EchoCancellation {
 public:
  enum SuppressionLevel { kLowSuppression = 0, kModerateSuppression = 1, kHighSuppression = 2 };

  // One figure in dB: the last value, the long-term average, the extremes.
  struct Statistic {
    int instant = 0;
    int average = 0;
    int maximum = 0;
    int minimum = 0;
  };
  struct Metrics {
    Statistic residual_echo_return_loss;
    Statistic echo_return_loss;
    Statistic echo_return_loss_enhancement;
    Statistic a_nlp;
  };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int enable_drift_compensation(bool enable) = 0;
  virtual bool is_drift_compensation_enabled() const = 0;
  virtual int set_device_sample_rate_hz(int rate) = 0;
  virtual int device_sample_rate_hz() const = 0;
  // The capture thread's drift for the next block; no lock.
  virtual int set_stream_drift_samples(int drift) = 0;
  virtual int stream_drift_samples() const = 0;
  virtual int set_suppression_level(SuppressionLevel level) = 0;
  virtual SuppressionLevel suppression_level() const = 0;
  virtual bool stream_has_echo() const = 0;
  virtual int enable_metrics(bool enable) = 0;
  virtual bool are_metrics_enabled() const = 0;
  virtual int GetMetrics(Metrics* metrics) = 0;
  virtual int enable_delay_logging(bool enable) = 0;
  virtual bool is_delay_logging_enabled() const = 0;
  virtual int GetDelayMetrics(int* median, int* std) = 0;
  // The core of the first instance for its echo-quality figures; null while off.
  virtual AecCore* aec_core() const = 0;

 protected:
  // Protected here and in the other component interfaces, so a caller holding the pointer cannot
  // delete an object the module owns.
  virtual ~EchoCancellation() = default;
};

// Runs after noise suppression. When both are enabled, the module first keeps a copy of the low
// band from before the suppression, so the noisy and the cleaned signal are both available.
class EchoControlMobile {
 public:
  enum RoutingMode { kQuietEarpieceOrHeadset = 0, kEarpiece = 1, kLoudEarpiece = 2, kSpeakerphone = 3, kLoudSpeakerphone = 4 };
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int set_routing_mode(RoutingMode mode) = 0;
  virtual RoutingMode routing_mode() const = 0;
  virtual int enable_comfort_noise(bool enable) = 0;
  virtual bool is_comfort_noise_enabled() const = 0;
  virtual int SetEchoPath(const void* echo_path, size_t size_bytes) = 0;
  virtual int GetEchoPath(void* echo_path, size_t size_bytes) const = 0;

 protected:
  virtual ~EchoControlMobile() = default;
};

// Takes part twice in each capture block: it analyzes the signal before echo cancellation and
// applies its processing after voice detection. It also looks at render blocks.
class GainControl {
 public:
  enum Mode { kAdaptiveAnalog = 0, kAdaptiveDigital = 1, kFixedDigital = 2 };
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  // The capture thread's microphone level for the next block; no lock.
  virtual int set_stream_analog_level(int level) = 0;
  virtual int stream_analog_level() = 0;
  virtual int set_mode(Mode mode) = 0;
  virtual Mode mode() const = 0;
  virtual int set_target_level_dbfs(int level) = 0;
  virtual int target_level_dbfs() const = 0;
  virtual int set_compression_gain_db(int gain) = 0;
  virtual int compression_gain_db() const = 0;
  virtual int enable_limiter(bool enable) = 0;
  virtual bool is_limiter_enabled() const = 0;
  virtual int set_analog_level_limits(int minimum, int maximum) = 0;
  virtual int analog_level_minimum() const = 0;
  virtual int analog_level_maximum() const = 0;
  virtual bool stream_is_saturated() const = 0;

 protected:
  virtual ~GainControl() = default;
};

// First component to see a capture block, so the later stages work on its output.
class HighPassFilter {
 public:
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

 protected:
  virtual ~HighPassFilter() = default;
};

// Sees the block last, after the bands are joined again, and so measures the signal that leaves
// the module. Enabling it alone does not make the module rewrite the samples.
class LevelEstimator {
 public:
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  // Average level since the previous call, in whole dB below full scale
  // (0..127); -12 while disabled.
  virtual int RMS() = 0;

 protected:
  virtual ~LevelEstimator() = default;
};

class NoiseSuppression {
 public:
  enum Level { kLow = 0, kModerate = 1, kHigh = 2, kVeryHigh = 3 };
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual int set_level(Level level) = 0;
  virtual Level level() const = 0;
  virtual float speech_probability() const = 0;

 protected:
  virtual ~NoiseSuppression() = default;
};

// Runs after the echo and noise stages and before the gain is applied, so its decision is based on
// the cleaned signal. Like the level estimator, it does not by itself cause samples to be written
// back.
class VoiceDetection {
 public:
  enum Likelihood { kVeryLowLikelihood = 0, kLowLikelihood = 1, kModerateLikelihood = 2, kHighLikelihood = 3 };
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;
  virtual bool stream_has_voice() const = 0;
  virtual int set_stream_has_voice(bool has_voice) = 0;
  virtual int set_likelihood(Likelihood likelihood) = 0;
  virtual Likelihood likelihood() const = 0;
  virtual int set_frame_size_ms(int size) = 0;
  virtual int frame_size_ms() const = 0;

 protected:
  virtual ~VoiceDetection() = default;
};

}  // namespace ostra
