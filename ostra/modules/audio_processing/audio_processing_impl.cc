/*
 * Runs the seven components over each 10 ms block under one recursive lock. A capture block is
 * split into channels, mixed down if asked, divided into two bands at 32 kHz, passed through the
 * components in a fixed order, joined again and written back to the frame. A render block takes
 * the same first steps but is only analyzed by the echo and gain components. Changing the rate or
 * a channel count rebuilds the buffers and initializes every component again, so both directions
 * always work with matching sizes.
 */
#include "ostra/modules/audio_processing/audio_processing_impl.h"

#include "ostra/common_audio/signal_processing/signal_processing_library.h"
#include "ostra/modules/audio_processing/echo_cancellation_impl.h"
#include "ostra/modules/audio_processing/echo_control_mobile_impl.h"
#include "ostra/modules/audio_processing/gain_control_impl.h"
#include "ostra/modules/audio_processing/high_pass_filter_impl.h"
#include "ostra/modules/audio_processing/level_estimator_impl.h"
#include "ostra/modules/audio_processing/noise_suppression_impl.h"
#include "ostra/modules/audio_processing/voice_detection_impl.h"

namespace ostra {

// The constructor only creates the components; the audio buffers appear in Initialize, so a module
// that fails there is deleted and not handed out.
AudioProcessing* AudioProcessing::Create(int id) {
  auto* apm = new AudioProcessingImpl(id);
  if (apm->Initialize() != kNoError) {
    delete apm;
    return nullptr;
  }
  return apm;
}

void AudioProcessing::Destroy(AudioProcessing* apm) { delete apm; }

AudioProcessingImpl::AudioProcessingImpl(int id)
    : id_(id),
      echo_cancellation_(new EchoCancellationImpl(this)),
      echo_control_mobile_(new EchoControlMobileImpl(this)),
      gain_control_(new GainControlImpl(this)),
      high_pass_filter_(new HighPassFilterImpl(this)),
      level_estimator_(new LevelEstimatorImpl(this)),
      noise_suppression_(new NoiseSuppressionImpl(this)),
      voice_detection_(new VoiceDetectionImpl(this)) {
  // Drives initialization, teardown and the count of enabled components. The processing order is
  // not taken from here but written out in ProcessStream.
  component_list_ = {echo_cancellation_, echo_control_mobile_, gain_control_, high_pass_filter_, level_estimator_, noise_suppression_, voice_detection_};
}

// Every component releases its state before the first one is deleted, since they all hold a
// pointer to this module. The guard ends with the body, so the mutex is unlocked before it is
// destroyed as a member.
AudioProcessingImpl::~AudioProcessingImpl() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  for (ProcessingComponent* component : component_list_) component->Destroy();
  delete echo_cancellation_;
  delete echo_control_mobile_;
  delete gain_control_;
  delete high_pass_filter_;
  delete level_estimator_;
  delete noise_suppression_;
  delete voice_detection_;
}

int32_t AudioProcessingImpl::ChangeUniqueId(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  id_ = id;
  return kNoError;
}

int AudioProcessingImpl::Initialize() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  return InitializeLocked();
}

// Expects the lock to be held and the new rate and channel counts to be stored already, as the
// buffers are sized from them. The first component error ends the loop, leaving the components
// after it without initialization.
int AudioProcessingImpl::InitializeLocked() {
  render_audio_ = std::make_unique<AudioBuffer>(num_reverse_channels_, samples_per_channel_);
  capture_audio_ = std::make_unique<AudioBuffer>(num_input_channels_, samples_per_channel_);
  was_stream_delay_set_ = false;
  for (ProcessingComponent* component : component_list_) {
    const int err = component->Initialize();
    if (err != kNoError) return err;
  }
  return kNoError;
}

int AudioProcessingImpl::set_sample_rate_hz(int rate) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (rate == sample_rate_hz_) return kNoError;
  if (rate != 8000 && rate != 16000 && rate != 32000) return kBadParameterError;
  // 32 kHz is taken whatever is enabled: every component that works at 16 kHz
  // at most sees only the lower band, so nothing has to be switched off.
  sample_rate_hz_ = rate;
  // 10 ms of samples: 32000 gives 320 per channel in two bands at 16000, while 8000 gives 80 and
  // keeps 8000 as the split rate.
  samples_per_channel_ = rate / 100;
  split_sample_rate_hz_ = rate == 32000 ? 16000 : rate;
  return InitializeLocked();
}

int AudioProcessingImpl::set_num_channels(int input_channels, int output_channels) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  // Returning early keeps the filter and component state; a repeated call with the same counts
  // must not interrupt a running stream.
  if (input_channels == num_input_channels_ && output_channels == num_output_channels_) return kNoError;
  if (output_channels > input_channels) return kBadParameterError;
  if (input_channels > 2 || input_channels < 1 || output_channels > 2 || output_channels < 1) {
    return kBadParameterError;
  }
  num_input_channels_ = input_channels;
  num_output_channels_ = output_channels;
  return InitializeLocked();
}

int AudioProcessingImpl::set_num_reverse_channels(int channels) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (channels == num_reverse_channels_) return kNoError;
  if (channels > 2 || channels < 1) return kBadParameterError;
  num_reverse_channels_ = channels;
  return InitializeLocked();
}

// Tells whether any enabled component may change the samples, which decides if the bands must be
// joined and the frame rewritten.
bool AudioProcessingImpl::is_data_processed() const {
  int enabled_count = 0;
  for (ProcessingComponent* component : component_list_) {
    if (component->is_component_enabled()) ++enabled_count;
  }
  // The level estimator and the voice detector only look at the samples.
  if (enabled_count == 0) return false;
  // With exactly one component enabled, either test being true identifies it as a read-only one.
  // Level estimator plus noise suppression counts 2 and fails the next test as well, so the result
  // is true.
  if (enabled_count == 1 && (level_estimator_->is_enabled() || voice_detection_->is_enabled())) return false;
  if (enabled_count == 2 && level_estimator_->is_enabled() && voice_detection_->is_enabled()) return false;
  return true;
}

// Any component error returns at once: later stages are skipped, a stereo block is not copied
// back, and the stream delay stays marked as set.
int AudioProcessingImpl::ProcessStream(AudioFrame* frame) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (frame == nullptr) return kNullPointerError;
  // These three checks protect DeinterleaveFrom, which relies on the buffer's configured size and
  // on storage for the configured channels.
  if (frame->sample_rate_hz_ != sample_rate_hz_) return kBadSampleRateError;
  if (frame->num_channels_ != num_input_channels_) return kBadNumberChannelsError;
  if (frame->samples_per_channel_ != samples_per_channel_) return kBadDataLengthError;

  AudioBuffer* ca = capture_audio_.get();
  ca->DeinterleaveFrom(frame);
  // Mixing comes before the band split, so all later loops need only cover the output channels.
  // The frame's count is changed here because InterleaveTo does not do it.
  if (num_output_channels_ < num_input_channels_) {
    ca->Mix(num_output_channels_);
    frame->num_channels_ = num_output_channels_;
  }

  const bool data_processed = is_data_processed();
  // Voice detection alone also needs the split, although it changes nothing; in that case the
  // bands are not joined later and the full-band samples stay as they came.
  if ((data_processed || voice_detection_->is_enabled()) && sample_rate_hz_ == 32000) {
    for (int i = 0; i < num_output_channels_; ++i) {
      OstraSpl_AnalysisQMF(ca->data(i), ca->low_pass_split_data(i), ca->high_pass_split_data(i),
                           ca->analysis_filter_state1(i), ca->analysis_filter_state2(i));
    }
  }

  int err = high_pass_filter_->ProcessCaptureAudio(ca);
  if (err != kNoError) return err;
  err = gain_control_->AnalyzeCaptureAudio(ca);
  if (err != kNoError) return err;
  err = echo_cancellation_->ProcessCaptureAudio(ca);
  if (err != kNoError) return err;
  // Must happen before noise suppression overwrites the low band; otherwise the reference would
  // already be denoised. It is skipped when either component is off.
  if (echo_control_mobile_->is_enabled() && noise_suppression_->is_enabled()) ca->CopyLowPassToReference();
  err = noise_suppression_->ProcessCaptureAudio(ca);
  if (err != kNoError) return err;
  err = echo_control_mobile_->ProcessCaptureAudio(ca);
  if (err != kNoError) return err;
  err = voice_detection_->ProcessCaptureAudio(ca);
  if (err != kNoError) return err;
  err = gain_control_->ProcessCaptureAudio(ca);
  if (err != kNoError) return err;

  // Uses the value computed before the components ran, so joining happens only for a block that
  // was also split above.
  if (data_processed && sample_rate_hz_ == 32000) {
    for (int i = 0; i < num_output_channels_; ++i) {
      OstraSpl_SynthesisQMF(ca->low_pass_split_data(i), ca->high_pass_split_data(i), ca->data(i),
                            ca->synthesis_filter_state1(i), ca->synthesis_filter_state2(i));
    }
  }
  // Placed after the synthesis so that at 32 kHz it finds the finished full-band signal in the
  // buffer.
  err = level_estimator_->ProcessStream(ca);
  if (err != kNoError) return err;

  // A downmix has to be written back even if no component changed anything, because the mono
  // samples are in the buffer and not in the frame.
  ca->InterleaveTo(frame, data_processed || num_output_channels_ != num_input_channels_);
  // The delay holds for one block only; the caller has to give it again before the next.
  was_stream_delay_set_ = false;
  return kNoError;
}

int AudioProcessingImpl::AnalyzeReverseStream(AudioFrame* frame) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (frame == nullptr) return kNullPointerError;
  if (frame->sample_rate_hz_ != sample_rate_hz_) return kBadSampleRateError;
  if (frame->num_channels_ != num_reverse_channels_) return kBadNumberChannelsError;
  if (frame->samples_per_channel_ != samples_per_channel_) return kBadDataLengthError;

  AudioBuffer* ra = render_audio_.get();
  ra->DeinterleaveFrom(frame);
  // Split at 32 kHz whatever is enabled, with filter states separate from the capture side's. No
  // synthesis or InterleaveTo follows, since render audio is only looked at.
  if (sample_rate_hz_ == 32000) {
    for (int i = 0; i < num_reverse_channels_; ++i) {
      OstraSpl_AnalysisQMF(ra->data(i), ra->low_pass_split_data(i), ra->high_pass_split_data(i),
                           ra->analysis_filter_state1(i), ra->analysis_filter_state2(i));
    }
  }
  int err = echo_cancellation_->ProcessRenderAudio(ra);
  if (err != kNoError) return err;
  err = echo_control_mobile_->ProcessRenderAudio(ra);
  if (err != kNoError) return err;
  return gain_control_->ProcessRenderAudio(ra);
}

// Marks the delay as set even when it is clamped. With an offset of -30, a delay of 20 becomes
// -10, is stored as 0 and returns the warning; sums of exactly 0 or 500 pass unchanged.
int AudioProcessingImpl::set_stream_delay_ms(int delay) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  was_stream_delay_set_ = true;
  delay += delay_offset_ms_;
  int ret = kNoError;
  if (delay < 0) {
    delay = 0;
    ret = kBadStreamParameterWarning;
  }
  if (delay > 500) {
    delay = 500;
    ret = kBadStreamParameterWarning;
  }
  stream_delay_ms_ = delay;
  return ret;
}

void AudioProcessingImpl::set_delay_offset_ms(int offset) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  delay_offset_ms_ = offset;
}

int AudioProcessingImpl::StartDebugRecording(const char* filename) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (filename == nullptr) return kNullPointerError;
  return kUnsupportedFunctionError;
}

int AudioProcessingImpl::StopDebugRecording() {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  return kUnsupportedFunctionError;
}

// The getters take no lock: the pointers are set in the constructor and stay the same until the
// destructor.
EchoCancellation* AudioProcessingImpl::echo_cancellation() const { return echo_cancellation_; }
EchoControlMobile* AudioProcessingImpl::echo_control_mobile() const { return echo_control_mobile_; }
GainControl* AudioProcessingImpl::gain_control() const { return gain_control_; }
HighPassFilter* AudioProcessingImpl::high_pass_filter() const { return high_pass_filter_; }
LevelEstimator* AudioProcessingImpl::level_estimator() const { return level_estimator_; }
NoiseSuppression* AudioProcessingImpl::noise_suppression() const { return noise_suppression_; }
VoiceDetection* AudioProcessingImpl::voice_detection() const { return voice_detection_; }

}  // namespace ostra
