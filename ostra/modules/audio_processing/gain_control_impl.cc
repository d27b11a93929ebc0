/*
 * Runs one gain controller per output channel and keeps the microphone level that goes with them.
 * Render audio reaches the controllers as a single low-band signal. Capture audio is analyzed
 * first and then processed in place, with capture_levels_ carrying the level of each channel from
 * one step to the next. In adaptive analog mode the channel levels are averaged into
 * analog_capture_level_, which the caller reads back and answers with set_stream_analog_level
 * before the next block. The mode and limit setters go through Initialize, while the target, gain
 * and limiter setters call Configure.
 */
#include "ostra/modules/audio_processing/gain_control_impl.h"

#include <algorithm>
#include <mutex>

#include "ostra/modules/audio_processing/audio_processing_impl.h"
#include "ostra/modules/audio_processing/gain_control_core.h"

namespace ostra {

GainControlImpl::GainControlImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

int GainControlImpl::ProcessRenderAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  const int16_t* data = audio->low_pass_split_data(0);
  if (audio->num_channels() > 1) {
    // The same far-end signal goes to each controller, so several render channels are mixed down
    // first; a mono stream is read directly.
    audio->CopyAndMixLowPass(1);
    data = audio->mixed_low_pass_data(0);
  }
  for (int i = 0; i < num_handles(); ++i) {
    if (OstraAgc_AddFarend(handle(i), data, static_cast<int16_t>(audio->samples_per_split_channel())) != 0) {
      return GetHandleError(handle(i));
    }
  }
  return AudioProcessing::kNoError;
}

int GainControlImpl::AnalyzeCaptureAudio(AudioBuffer* audio) {
  // Fixed digital mode has no analysis step, so its capture blocks go straight to
  // ProcessCaptureAudio.
  if (!is_component_enabled() || mode_ == kFixedDigital) return AudioProcessing::kNoError;
  if (mode_ == kAdaptiveDigital) {
    for (int i = 0; i < num_handles(); ++i) {
      int32_t level = 0;
      // Each channel starts from the shared analog_capture_level_. The level that comes back is
      // kept per channel, because ProcessCaptureAudio hands it to OstraAgc_Process as the input
      // level of the same block.
      if (OstraAgc_VirtualMic(handle(i), audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                              static_cast<int16_t>(audio->samples_per_split_channel()), analog_capture_level_,
                              &level) != 0) {
        return GetHandleError(handle(i));
      }
      capture_levels_[i] = level;
    }
    return AudioProcessing::kNoError;
  }
  for (int i = 0; i < num_handles(); ++i) {
    if (OstraAgc_AddMic(handle(i), audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                        static_cast<int16_t>(audio->samples_per_split_channel())) != 0) {
      return GetHandleError(handle(i));
    }
  }
  return AudioProcessing::kNoError;
}

int GainControlImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  // Each block in adaptive analog mode needs its own level: the flag is cleared at the end of a
  // successful run, so a second block without a new set_stream_analog_level call stops here before
  // its samples are touched.
  if (mode_ == kAdaptiveAnalog && !was_analog_level_set_) return AudioProcessing::kStreamParameterNotSetError;
  stream_is_saturated_ = false;
  for (int i = 0; i < num_handles(); ++i) {
    int32_t level = 0;
    uint8_t saturation = 0;
    // Input and output are the same buffers. If a channel fails, the channels before it are
    // already processed and have their new levels stored.
    const int err = OstraAgc_Process(handle(i), audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                                     static_cast<int16_t>(audio->samples_per_split_channel()),
                                     audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                                     capture_levels_[i], &level,
                                     apm_->echo_cancellation()->stream_has_echo() ? 1 : 0, &saturation);
    if (err != 0) return GetHandleError(handle(i));
    capture_levels_[i] = level;
    if (saturation == 1) stream_is_saturated_ = true;
  }
  if (mode_ == kAdaptiveAnalog) {
    // Channel levels of 100 and 103 give 203 / 2 = 101. The lower bound of 1 on the divisor covers
    // an empty level list.
    int64_t sum = 0;
    for (int l : capture_levels_) sum += l;
    analog_capture_level_ = static_cast<int>(sum / std::max<size_t>(capture_levels_.size(), 1));
  }
  was_analog_level_set_ = false;
  return AudioProcessing::kNoError;
}

int GainControlImpl::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return EnableComponent(enable);
}

bool GainControlImpl::is_enabled() const { return is_component_enabled(); }

int GainControlImpl::set_stream_analog_level(int level) {
  // Under the module's lock: a configuration call on another thread may be
  // re-initializing the capture levels at the same moment.
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  // A refused level still counts as set: the block runs on with the level the
  // controller already holds rather than failing for want of one.
  was_analog_level_set_ = true;
  if (level < minimum_capture_level_ || level > maximum_capture_level_) return AudioProcessing::kBadParameterError;
  // A caller that returns the averaged level unchanged must not flatten the channels. With
  // channels at 100 and 103 and an average of 101, setting 101 keeps both as they are, while
  // setting 110 moves both to 110.
  if (mode_ == kAdaptiveAnalog && level != analog_capture_level_) {
    for (int& l : capture_levels_) l = level;
  }
  analog_capture_level_ = level;
  return AudioProcessing::kNoError;
}

int GainControlImpl::stream_analog_level() {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return analog_capture_level_;
}

bool GainControlImpl::stream_is_saturated() const {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return stream_is_saturated_;
}

int GainControlImpl::set_mode(Mode mode) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (mode < kAdaptiveAnalog || mode > kFixedDigital) return AudioProcessing::kBadParameterError;
  const Mode previous = mode_;
  // InitializeHandle reads mode_, so the new mode has to be stored before Initialize runs. On
  // failure the previous mode is put back and initialized again, and the caller gets the error of
  // the first attempt.
  mode_ = mode;
  const int err = Initialize();
  if (err != AudioProcessing::kNoError) {
    mode_ = previous;
    Initialize();
  }
  return err;
}

int GainControlImpl::set_target_level_dbfs(int level) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (level < 0 || level > 31) return AudioProcessing::kBadParameterError;
  target_level_dbfs_ = level;
  // ConfigureHandle reads the member, so the value must be stored before this call.
  return Configure();
}

int GainControlImpl::set_compression_gain_db(int gain) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (gain < 0 || gain > 90) return AudioProcessing::kBadParameterError;
  compression_gain_db_ = gain;
  return Configure();
}

int GainControlImpl::enable_limiter(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  limiter_enabled_ = enable;
  return Configure();
}

int GainControlImpl::set_analog_level_limits(int minimum, int maximum) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (minimum < 0 || maximum > 65535 || maximum < minimum) return AudioProcessing::kBadParameterError;
  minimum_capture_level_ = minimum;
  maximum_capture_level_ = maximum;
  // The controllers take the limits at initialization, so on an enabled component a change also
  // moves the levels to the middle of the new range and asks for a new stream level.
  return Initialize();
}

// While the component is disabled, the level fields keep their old values. Otherwise limits of 0
// and 255 start the level at 127, and limits of 100 and 110 start it at 105.
int GainControlImpl::Initialize() {
  const int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  // The middle of the allowed range (the half width alone would sit at the
  // lower limit's distance from zero, outside the range when it is narrow).
  analog_capture_level_ = minimum_capture_level_ + (maximum_capture_level_ - minimum_capture_level_) / 2;
  // The capture methods index this list by handle number, so it must have one entry per handle.
  capture_levels_.assign(num_handles(), analog_capture_level_);
  was_analog_level_set_ = false;
  return AudioProcessing::kNoError;
}

void* GainControlImpl::CreateHandle() const {
  void* handle = nullptr;
  if (OstraAgc_Create(&handle) != 0) return nullptr;
  return handle;
}

int GainControlImpl::InitializeHandle(void* handle) const {
  // The controller counts adaptive analog, adaptive digital and fixed digital as 1, 2 and 3, hence
  // the added 1; the order of the Mode values must keep matching that.
  return OstraAgc_Init(handle, minimum_capture_level_, maximum_capture_level_, static_cast<int16_t>(mode_ + 1),
                       static_cast<uint32_t>(apm_->sample_rate_hz()));
}

int GainControlImpl::ConfigureHandle(void* handle) const {
  OstraAgc_config_t config;
  // The setters hold these values to 0..31 and 0..90, so the narrowing loses nothing.
  config.targetLevelDbfs = static_cast<int16_t>(target_level_dbfs_);
  config.compressionGaindB = static_cast<int16_t>(compression_gain_db_);
  config.limiterEnable = limiter_enabled_ ? 1 : 0;
  return OstraAgc_set_config(handle, config);
}

int GainControlImpl::DestroyHandle(void* handle) const { return OstraAgc_Free(handle); }

int GainControlImpl::num_handles_required() const { return apm_->num_output_channels(); }

int GainControlImpl::GetHandleError(void* handle) const {
  (void)handle;  // core errors are not mapped
  return AudioProcessing::kUnspecifiedError;
}

}  // namespace ostra
