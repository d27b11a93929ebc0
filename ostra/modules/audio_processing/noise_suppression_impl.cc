/*
 * Passes each capture channel through its own fixed-point noise suppressor, writing the result
 * back over the input bands. The chosen level is kept in level_ and reaches the suppressors
 * through ConfigureHandle, so it outlasts their re-initialization. Setters take the module's lock.
 */
#include "ostra/modules/audio_processing/noise_suppression_impl.h"

#include <mutex>

#include "ostra/modules/audio_processing/audio_processing_impl.h"
#include "ostra/modules/audio_processing/noise_suppression_x.h"

namespace ostra {

NoiseSuppressionImpl::NoiseSuppressionImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

int NoiseSuppressionImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  for (int i = 0; i < num_handles(); ++i) {
    // Output goes over the input, so if a channel fails, the channels before it have already been
    // suppressed.
    const int err = OstraNsx_Process(static_cast<NsxHandle*>(handle(i)), audio->low_pass_split_data(i),
                                     audio->high_pass_split_data(i), audio->low_pass_split_data(i),
                                     audio->high_pass_split_data(i));
    if (err != 0) return AudioProcessing::kUnspecifiedError;
  }
  return AudioProcessing::kNoError;
}

int NoiseSuppressionImpl::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  return EnableComponent(enable);
}

bool NoiseSuppressionImpl::is_enabled() const { return is_component_enabled(); }

int NoiseSuppressionImpl::set_level(Level level) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (level < kLow || level > kVeryHigh) return AudioProcessing::kBadParameterError;
  level_ = level;
  return Configure();
}

float NoiseSuppressionImpl::speech_probability() const {
  // No probability is handed out here; the return value is an error code turned into a float and
  // must not be used as one.
  return static_cast<float>(AudioProcessing::kUnsupportedFunctionError);
}

void* NoiseSuppressionImpl::CreateHandle() const {
  NsxHandle* handle = nullptr;
  if (OstraNsx_Create(&handle) != 0) return nullptr;
  return handle;
}

// Initialization puts the suppressor back to its mildest settings, so ConfigureHandle has to
// follow it each time for level_ to take effect.
int NoiseSuppressionImpl::InitializeHandle(void* handle) const {
  return OstraNsx_Init(static_cast<NsxHandle*>(handle), static_cast<uint32_t>(apm_->sample_rate_hz()));
}

int NoiseSuppressionImpl::ConfigureHandle(void* handle) const {
  // The level is passed on as the mode number, which works as long as kLow to kVeryHigh stay 0 to
  // 3.
  return OstraNsx_set_policy(static_cast<NsxHandle*>(handle), level_);
}

int NoiseSuppressionImpl::DestroyHandle(void* handle) const { return OstraNsx_Free(static_cast<NsxHandle*>(handle)); }

int NoiseSuppressionImpl::num_handles_required() const { return apm_->num_output_channels(); }

int NoiseSuppressionImpl::GetHandleError(void*) const { return AudioProcessing::kUnspecifiedError; }

}  // namespace ostra
