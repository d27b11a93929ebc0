/*
 * Drives one mobile echo control instance per pair of output and render channel and carries the
 * public settings to them. ProcessRenderAudio queues the far end in each instance;
 * ProcessCaptureAudio cleans the lower band in place and then scales the upper band to match.
 * Routing mode and comfort noise reach the instances through Configure, while an echo path needs
 * Initialize, because it is loaded by InitializeHandle. Setters and GetEchoPath lock the module's
 * mutex; the Process methods do not.
 */
#include "ostra/modules/audio_processing/echo_control_mobile_impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ostra/modules/audio_processing/audio_processing_impl.h"
#include "ostra/modules/audio_processing/echo_control_mobile.h"

namespace ostra {

EchoControlMobileImpl::EchoControlMobileImpl(const AudioProcessingImpl* apm) : ProcessingComponent(apm), apm_(apm) {}

// Handles are numbered by output channel, then render channel, as in ProcessCaptureAudio: with 3
// render channels, output 1 and render 2 use handle 5. A different order here would pair an
// instance with the wrong far end.
int EchoControlMobileImpl::ProcessRenderAudio(const AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  int index = 0;
  for (int i = 0; i < apm_->num_output_channels(); ++i) {
    for (int j = 0; j < audio->num_channels(); ++j) {
      void* h = handle(index++);
      if (OstraAecm_BufferFarend(h, audio->low_pass_split_data(j),
                                 static_cast<int16_t>(audio->samples_per_split_channel())) != 0) {
        return GetHandleError(h);
      }
    }
  }
  return AudioProcessing::kNoError;
}

namespace {

// Summed in double because a squared sample can reach 2^30, and two of those already overflow a
// 32-bit int.
double Energy(const int16_t* x, int n) {
  double e = 0;
  for (int i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

}  // namespace

int EchoControlMobileImpl::ProcessCaptureAudio(AudioBuffer* audio) {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  if (!apm_->was_stream_delay_set()) return AudioProcessing::kStreamParameterNotSetError;
  const int n = audio->samples_per_split_channel();
  int index = 0;
  for (int i = 0; i < audio->num_channels(); ++i) {
    const int16_t* noisy = audio->low_pass_reference(i);
    const int16_t* clean = audio->low_pass_split_data(i);
    // Without a reference copy the band itself becomes the noisy input and no clean one is given.
    // OstraAecm_Process insists on the noisy signal but accepts a null clean one.
    if (noisy == nullptr) {
      noisy = clean;
      clean = nullptr;
    }
    int16_t* high = audio->high_pass_split_data(i);
    // Has to be measured before the loop, because the instances overwrite this band.
    const double before = high != nullptr ? Energy(audio->low_pass_split_data(i), n) : 0;
    for (int j = 0; j < apm_->num_reverse_channels(); ++j) {
      void* h = handle(index++);
      // The output lands in the band that also served as input, so with several render channels
      // each instance continues from the result of the one before.
      if (OstraAecm_Process(h, noisy, clean, audio->low_pass_split_data(i), static_cast<int16_t>(n),
                            static_cast<int16_t>(apm_->stream_delay_ms())) != 0) {
        return GetHandleError(h);
      }
    }
    // At 32 kHz the core cleans the lower band only, and the echo's upper
    // band would pass: it takes the gain the lower band got in this block.
    if (high != nullptr && before > 0) {
      // Energy is a squared measure, hence the root: a fall from 4000000 to 1000000 gives a gain
      // of 0.5, and an upper-band sample of 1000 becomes 500. The cap at 1.0 stops the upper band
      // from being raised when the lower band gained energy, and keeps the product within int16_t.
      // The test for before > 0 rules out a division by zero on a silent block.
      const double gain = std::min(1.0, std::sqrt(Energy(audio->low_pass_split_data(i), n) / before));
      for (int k = 0; k < n; ++k) high[k] = static_cast<int16_t>(std::lround(high[k] * gain));
    }
  }
  return AudioProcessing::kNoError;
}

int EchoControlMobileImpl::Enable(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  // The full canceller checks the other way round under the same mutex, so the two cannot both be
  // let through.
  if (enable && apm_->echo_cancellation()->is_enabled()) return AudioProcessing::kBadParameterError;
  return EnableComponent(enable);
}

bool EchoControlMobileImpl::is_enabled() const { return is_component_enabled(); }

// ConfigureHandle casts the mode straight to echoMode, so the order of the RoutingMode values is
// tied to the 0..4 scale of the instance.
int EchoControlMobileImpl::set_routing_mode(RoutingMode mode) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (mode < kQuietEarpieceOrHeadset || mode > kLoudSpeakerphone) return AudioProcessing::kBadParameterError;
  routing_mode_ = mode;
  return Configure();
}

int EchoControlMobileImpl::enable_comfort_noise(bool enable) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  comfort_noise_enabled_ = enable;
  return Configure();
}

// Keeps its own copy, so the caller's buffer may go after the return and later initialisations
// load the path again. One allocation is enough, because the check lets a single size through.
// While the component is disabled Initialize returns at once, and the copy waits for a later
// InitializeHandle.
int EchoControlMobileImpl::SetEchoPath(const void* echo_path, size_t size_bytes) {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (echo_path == nullptr) return AudioProcessing::kNullPointerError;
  if (size_bytes != OstraAecm_echo_path_size_bytes()) return AudioProcessing::kBadParameterError;
  if (!external_echo_path_) external_echo_path_ = std::make_unique<unsigned char[]>(size_bytes);
  std::memcpy(external_echo_path_.get(), echo_path, size_bytes);
  return Initialize();
}

// Reads handle 0 only, the first output channel with the first render channel. A bad pointer or
// size is reported ahead of the disabled state.
int EchoControlMobileImpl::GetEchoPath(void* echo_path, size_t size_bytes) const {
  std::lock_guard<std::recursive_mutex> lock(*apm_->crit());
  if (echo_path == nullptr) return AudioProcessing::kNullPointerError;
  if (size_bytes != OstraAecm_echo_path_size_bytes()) return AudioProcessing::kBadParameterError;
  if (!is_component_enabled()) return AudioProcessing::kNotEnabledError;
  void* h = handle(0);
  if (OstraAecm_GetEchoPath(h, echo_path, size_bytes) != 0) return GetHandleError(h);
  return AudioProcessing::kNoError;
}

int EchoControlMobileImpl::Initialize() {
  if (!is_component_enabled()) return AudioProcessing::kNoError;
  return ProcessingComponent::Initialize();
}

void* EchoControlMobileImpl::CreateHandle() const {
  void* handle = nullptr;
  if (OstraAecm_Create(&handle) != 0) return nullptr;
  return handle;
}

int EchoControlMobileImpl::InitializeHandle(void* handle) const {
  // The split rate: the whole band at 8 and 16 kHz, the lower band at 32 kHz.
  if (OstraAecm_Init(handle, apm_->split_sample_rate_hz()) != 0) return -1;
  // Must follow OstraAecm_Init, because OstraAecm_InitEchoPath refuses an instance that is not
  // initialised. With no stored path, the core keeps what Init gave it.
  if (external_echo_path_ &&
      OstraAecm_InitEchoPath(handle, external_echo_path_.get(), OstraAecm_echo_path_size_bytes()) != 0) {
    return -1;
  }
  return 0;
}

int EchoControlMobileImpl::ConfigureHandle(void* handle) const {
  AecmConfig config;
  config.cngMode = comfort_noise_enabled_ ? 1 : 0;
  config.echoMode = static_cast<int16_t>(routing_mode_);
  return OstraAecm_set_config(handle, config);
}

int EchoControlMobileImpl::DestroyHandle(void* handle) const { return OstraAecm_Free(handle); }

int EchoControlMobileImpl::num_handles_required() const {
  return apm_->num_output_channels() * apm_->num_reverse_channels();
}

// Codes without a case, such as AECM_UNINITIALIZED_ERROR, become kUnspecifiedError.
int EchoControlMobileImpl::GetHandleError(void* handle) const {
  switch (OstraAecm_get_error_code(handle)) {
    case AECM_UNSUPPORTED_FUNCTION_ERROR: return AudioProcessing::kUnsupportedFunctionError;
    case AECM_NULL_POINTER_ERROR: return AudioProcessing::kNullPointerError;
    case AECM_BAD_PARAMETER_ERROR: return AudioProcessing::kBadParameterError;
    case AECM_BAD_PARAMETER_WARNING: return AudioProcessing::kBadStreamParameterWarning;
    default: return AudioProcessing::kUnspecifiedError;
  }
}

}  // namespace ostra
