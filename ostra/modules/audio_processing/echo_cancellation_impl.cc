/*
 * Runs one canceller instance per pairing of output and render channel, and translates the public
 * settings and error codes into those of the OstraAec_ functions. ProcessRenderAudio buffers the
 * far end in the instances, and ProcessCaptureAudio then cleans the capture block in place against
 * it. A capture block needs a stream delay and, with drift compensation on, a fresh drift value. A
 * changed option is stored first and then pushed to the instances through Configure, or through
 * Initialize for the device rate. The two Process methods take no lock themselves.
 */
#include "ostra/modules/audio_processing/echo_cancellation_impl.h"

#include <mutex>

#include "ostra/modules/audio_processing/audio_processing_impl.h"
#include "ostra/modules/audio_processing/echo_cancellation.h"
#include "ostra/modules/audio_processing/echo_control_mobile.h"

namespace ostra {
namespace {

int16_t MapSuppressionLevel(EchoCancellation::SuppressionLevel level) {
  switch (level) {
    case EchoCancellation::kLowSuppression: return kAecNlpConservative;
    case EchoCancellation::kModerateSuppression: return kAecNlpModerate;
    case EchoCancellation::kHighSuppression: return kAecNlpAggressive;
  }
  // Taken only for a value outside the three cases; set_suppression_level keeps such a value from
  // being stored.
  return kAecNlpModerate;
}

void CopyLevel(const AecLevel& from, EchoCancellation::Statistic* to) {
  to->instant = from.instant;
  to->average = from.average;
  to->maximum = from.max;
  to->minimum = from.min;
}

}  // namespace

EchoCancellationImpl::EchoCancellationImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

// Instances are numbered by output channel, then render channel: with 2 of each, output 1 with
// render 0 is handle 2. ProcessCaptureAudio walks the same order, so the two loops must change
// together, or an instance would get the far end of another pair. A render channel is buffered
// once per output channel, because each instance is fed on its own.
int EchoCancellationImpl::ProcessRenderAudio(const AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  int index = 0;
  for (int i = 0; i < apm_->num_output_channels(); ++i) {
    for (int j = 0; j < audio->num_channels(); ++j) {
      void* h = handle(index++);
      if (OstraAec_BufferFarend(h, audio->low_pass_split_data(j),
                                static_cast<int16_t>(audio->samples_per_split_channel())) != 0) {
        return GetHandleError(h);
      }
    }
  }
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (!apm_->was_stream_delay_set()) return AudioProcessing::kStreamParameterNotSetError;
  // The flag is used up by a completed block, so with compensation on, set_stream_drift_samples
  // must be called before each capture block.
  if (drift_compensation_enabled_ && !was_stream_drift_set_) return AudioProcessing::kStreamParameterNotSetError;
  // Cleared only after the checks, so a refused call keeps the verdict of an earlier block. Below,
  // one instance reporting echo is enough to set it.
  stream_has_echo_ = false;
  int index = 0;
  for (int i = 0; i < audio->num_channels(); ++i) {
    for (int j = 0; j < apm_->num_reverse_channels(); ++j) {
      void* h = handle(index++);
      // Input and output are the same buffers, so with several render channels each instance
      // continues from what the one before it left.
      int err = OstraAec_Process(h, audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                                 audio->low_pass_split_data(i), audio->high_pass_split_data(i),
                                 static_cast<int16_t>(audio->samples_per_split_channel()),
                                 static_cast<int16_t>(apm_->stream_delay_ms()), stream_drift_samples_);
      if (err != 0) {
        err = GetHandleError(h);
        // A clamped delay or an unusable drift estimate still processed the block.
        if (err != AudioProcessing::kBadStreamParameterWarning) return err;
      }
      int status = 0;
      if (OstraAec_get_echo_status(h, &status) != 0) return GetHandleError(h);
      if (status == 1) stream_has_echo_ = true;
    }
  }
  // An early return above skips this, and the drift value then still counts for the next call.
  was_stream_drift_set_ = false;
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::Enable(bool enable) {
  // The mobile control makes the mirrored check under the same mutex, so two concurrent calls
  // cannot both pass.
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  // The two echo controllers would fight over the same echo.
  if (enable && apm_->echo_control_mobile()->is_enabled()) return AudioProcessing::kBadParameterError;
  return EnableComponent(enable);
}

bool EchoCancellationImpl::is_enabled() const { return is_component_enabled(); }

int EchoCancellationImpl::enable_drift_compensation(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  drift_compensation_enabled_ = enable;
  return Configure();
}

// The device rate is an argument of OstraAec_Init and not part of AecConfig, so a change needs
// Initialize where the other setters use Configure. The bounds 8000 and 96000 are themselves
// accepted.
int EchoCancellationImpl::set_device_sample_rate_hz(int rate) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (rate < 8000 || rate > 96000) return AudioProcessing::kBadParameterError;
  device_sample_rate_hz_ = rate;
  return Initialize();
}

// Nothing reaches the instances here; ProcessCaptureAudio passes the value on with the next block.
int EchoCancellationImpl::set_stream_drift_samples(int drift) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  was_stream_drift_set_ = true;
  stream_drift_samples_ = drift;
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::set_suppression_level(SuppressionLevel level) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (level < kLowSuppression || level > kHighSuppression) return AudioProcessing::kBadParameterError;
  suppression_level_ = level;
  return Configure();
}

int EchoCancellationImpl::enable_metrics(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  metrics_enabled_ = enable;
  return Configure();
}

// Reads handle 0 only, so the figures describe the first output channel against the first render
// channel even when more instances run. The caller's struct is reset before the read, and a
// failing read leaves defaults instead of old figures.
int EchoCancellationImpl::GetMetrics(Metrics* metrics) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (metrics == nullptr) return AudioProcessing::kNullPointerError;
  if (!is_component_enabled() || !metrics_enabled_) return AudioProcessing::kNotEnabledError;
  *metrics = Metrics();
  AecMetrics core_metrics{};
  void* h = handle(0);
  if (OstraAec_GetMetrics(h, &core_metrics) != 0) return GetHandleError(h);
  CopyLevel(core_metrics.rerl, &metrics->residual_echo_return_loss);
  CopyLevel(core_metrics.erl, &metrics->echo_return_loss);
  CopyLevel(core_metrics.erle, &metrics->echo_return_loss_enhancement);
  CopyLevel(core_metrics.aNlp, &metrics->a_nlp);
  return AudioProcessing::kNoError;
}

int EchoCancellationImpl::enable_delay_logging(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  delay_logging_enabled_ = enable;
  return Configure();
}

// Needs the component and delay logging both on, and like GetMetrics reports the pair behind
// handle 0.
int EchoCancellationImpl::GetDelayMetrics(int* median, int* std) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (median == nullptr || std == nullptr) return AudioProcessing::kNullPointerError;
  if (!is_component_enabled() || !delay_logging_enabled_) return AudioProcessing::kNotEnabledError;
  void* h = handle(0);
  if (OstraAec_GetDelayMetrics(h, median, std) != 0) return GetHandleError(h);
  return AudioProcessing::kNoError;
}

// Gives the core of handle 0, or null while disabled. The lock ends with the return and does not
// cover later use of the pointer.
AecCore* EchoCancellationImpl::aec_core() const {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (!is_component_enabled()) return nullptr;
  return OstraAec_aec_core(handle(0));
}

int EchoCancellationImpl::Initialize() {
  const int err = ProcessingComponent::Initialize();
  if (err != AudioProcessing::kNoError || !is_component_enabled()) return err;
  // A drift value set before a restart is not carried over; with compensation on, a new one is due
  // before the next capture block.
  was_stream_drift_set_ = false;
  return AudioProcessing::kNoError;
}

void* EchoCancellationImpl::CreateHandle() const {
  void* handle = nullptr;
  if (OstraAec_Create(&handle) != 0) return nullptr;
  return handle;
}

int EchoCancellationImpl::InitializeHandle(void* handle) const {
  return OstraAec_Init(handle, apm_->sample_rate_hz(), device_sample_rate_hz_);
}

// Builds the whole config from the stored members, so changing one option sends the others along
// unchanged.
int EchoCancellationImpl::ConfigureHandle(void* handle) const {
  AecConfig config;
  config.metricsMode = metrics_enabled_ ? kAecTrue : kAecFalse;
  config.nlpMode = MapSuppressionLevel(suppression_level_);
  config.skewMode = drift_compensation_enabled_ ? kAecTrue : kAecFalse;
  config.delay_logging = delay_logging_enabled_ ? kAecTrue : kAecFalse;
  return OstraAec_set_config(handle, config);
}

int EchoCancellationImpl::DestroyHandle(void* handle) const { return OstraAec_Free(handle); }

int EchoCancellationImpl::num_handles_required() const {
  // Must match the handles the processing loops walk through: 2 output and 3 render channels need
  // 6.
  return apm_->num_output_channels() * apm_->num_reverse_channels();
}

// kBadStreamParameterWarning is the one result after which ProcessCaptureAudio carries on. Codes
// without a case, such as AEC_UNINITIALIZED_ERROR, become kUnspecifiedError.
int EchoCancellationImpl::GetHandleError(void* handle) const {
  switch (OstraAec_get_error_code(handle)) {
    case AEC_UNSUPPORTED_FUNCTION_ERROR: return AudioProcessing::kUnsupportedFunctionError;
    case AEC_BAD_PARAMETER_ERROR: return AudioProcessing::kBadParameterError;
    case AEC_BAD_PARAMETER_WARNING: return AudioProcessing::kBadStreamParameterWarning;
    default: return AudioProcessing::kUnspecifiedError;
  }
}

}  // namespace ostra
